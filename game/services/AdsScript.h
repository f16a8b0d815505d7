// The game's one link to the advertising service. Lives on "AdsObject", which survives
// scene loads: it initialises the service once, shows the banner at the top centre in
// the scenes listed in ScenesShowBanner (and only there: it takes the banner down when
// another scene loads), and shows a rewarded video when the race
// director asks (the player leaving a race from the pause menu).
#pragma once
#include <string>
#include <vector>

#include "engine/ads/AdService.h"
#include "engine/core/Behaviour.h"

namespace wm {

class AdsScript : public Behaviour, public AdListener {
  public:
    std::string gameId = "3015726";  // the game's identifier at the advertising service
    std::string bannerPlacementId = "banner";
    std::string rewardVideoPlacementId = "rewardedVideo";
    bool testMode = true;
    std::vector<int> ScenesShowBanner;  // scene-list indexes that show the banner
    int loadedLevel = 0;
    int rewardedType = 0;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void OnSceneLoaded(const std::string& sceneName) override;

    void ShowRewardedVideo(int type);
    void ShowInterstitialAds();
    Routine ShowBannerWhenReady();

    bool adsReady() const { return isAdsReady; }

    // AdListener
    void OnAdReady(const std::string& placementId) override;
    void OnAdError(const std::string& message) override {}
    void OnAdStarted(const std::string& placementId) override {}
    void OnAdFinished(const std::string& placementId, ShowResult result) override;

  private:
    AdService* service = nullptr;
    bool isAdsReady = false;
    bool duplicate = false;
};

}  // namespace wm
