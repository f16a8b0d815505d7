// The advertising service as the game sees it: initialise once, ask whether a
// placement is ready, show a placement full screen (or the default one), and show a
// banner at a screen position. Results come back to registered listeners on the main
// thread. The built-in provider (HouseAds.h) needs no network; a store build can plug in
// a network provider behind the same interface.
#pragma once
#include <string>

namespace wm {

enum class ShowResult {
    Failed,    // the advert could not be shown or broke off
    Skipped,   // the player skipped it
    Finished,  // watched to the end
};

enum class BannerPosition {
    TopCenter,     // centred along the top edge
    BottomCenter,  // centred along the bottom edge
};

class AdListener {
  public:
    virtual ~AdListener() = default;
    virtual void OnAdReady(const std::string& placementId) {}
    virtual void OnAdError(const std::string& message) {}
    virtual void OnAdStarted(const std::string& placementId) {}
    virtual void OnAdFinished(const std::string& placementId, ShowResult result) {}
};

class AdService {
  public:
    virtual ~AdService() = default;
    virtual void AddListener(AdListener* listener) = 0;
    virtual void RemoveListener(AdListener* listener) = 0;
    virtual void Initialize(const std::string& gameId, bool testMode) = 0;
    virtual bool IsInitialized() const = 0;
    virtual bool IsReady(const std::string& placementId) const = 0;
    virtual void Show(const std::string& placementId) = 0;
    // The service's default (interstitial) placement.
    virtual void Show() = 0;
    virtual void SetBannerPosition(BannerPosition position) = 0;
    virtual void ShowBanner(const std::string& placementId) = 0;
    // Takes the banner off the screen until it is shown again.
    virtual void HideBanner() = 0;
};

}  // namespace wm
