// The built-in advertising provider: house adverts for the game itself, with no network.
// After Initialize, every placement becomes ready after a short delay (readyDelay seconds
// of unscaled time, so a paused game does not hold it back). A shown placement is a
// full-screen in-game card with a countdown and a skip button; the rewarded video can
// be skipped only after skipAfter seconds. The banner is a strip at the chosen edge.
// Card and banner are UI objects that survive scene loads. Their words are the game's:
// it hands them over in the runtime's HouseAdCopy.
#pragma once
#include <string>
#include <vector>

#include "engine/ads/AdService.h"
#include "engine/core/Runtime.h"

namespace wm {

class Button;
class Label;

// What the house adverts say. Empty until the game fills it in.
struct HouseAdCopy {
    std::string title;                  // the card's headline
    std::vector<std::string> messages;  // one per card, shown in turn
    std::string banner;                 // the banner strip's line

    // The runtime's copy, made (empty) on first use.
    static HouseAdCopy& Of(Runtime& runtime);
};

class HouseAds : public AdService, public RuntimeSystem {
  public:
    explicit HouseAds(Runtime& runtime);
    ~HouseAds() override;

    float readyDelay = 1.0f;   // seconds after Initialize until placements are ready
    float videoLength = 5.0f;  // seconds a card stays up unless skipped
    float skipAfter = 2.0f;    // rewarded video: seconds before the skip button unlocks
    std::string defaultPlacementId = "video";

    // AdService
    void AddListener(AdListener* listener) override;
    void RemoveListener(AdListener* listener) override;
    void Initialize(const std::string& gameId, bool testMode) override;
    bool IsInitialized() const override { return initialized; }
    bool IsReady(const std::string& placementId) const override;
    void Show(const std::string& placementId) override;
    void Show() override { Show(defaultPlacementId); }
    void SetBannerPosition(BannerPosition position) override { bannerPosition = position; }
    void ShowBanner(const std::string& placementId) override;
    void HideBanner() override;

    // State for the game and for tests.
    bool showingAdvert() const { return !current.empty(); }
    const std::string& showingPlacement() const { return current; }
    bool bannerShown() const { return bannerObject && bannerObject->activeSelf(); }
    int bannerShowCount() const { return bannerShows; }
    // Skips the card now, as the skip button does (when it is unlocked).
    void Skip();

    // RuntimeSystem
    void BeginFrame() override;

  private:
    void Finish(ShowResult result);
    void BuildCard();
    void BuildBanner();
    template <class F>
    void Notify(F&& f) {
        std::vector<AdListener*> copy = listeners;  // a listener may unregister itself
        for (AdListener* l : copy) f(*l);
    }

    Runtime& rt;
    std::vector<AdListener*> listeners;
    bool initialized = false;
    bool testMode = true;
    std::string gameId;
    double initializedAt = 0;
    bool readyReported = false;
    std::string current;
    double shownAt = 0;
    BannerPosition bannerPosition = BannerPosition::TopCenter;
    int bannerShows = 0;
    int cardsShown = 0;
    Ref<GameObject> cardObject;
    Ref<GameObject> bannerObject;
    Label* countdown = nullptr;
    Button* skipButton = nullptr;
};

// The runtime's advertising service: the one installed in runtime.Instance<AdService>()
// if any, otherwise the house provider, made on first use.
AdService& Ads(Runtime& runtime);

}  // namespace wm
