// Adverts; see AdsScript.h. The service is the runtime's (the built-in house provider
// unless a build installs another).
#include "game/services/AdsScript.h"

#include "engine/ads/HouseAds.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace wm {

void AdsScript::Awake() {
    // One advert controller lasts the whole run: a later scene's own "AdsObject" would
    // register a second listener and a second banner routine, so it removes itself.
    for (AdsScript* other : runtime().FindBehaviours<AdsScript>()) {
        if (other != this && other->gameObject().survivesSceneLoad()) {
            duplicate = true;
            runtime().Destroy(&gameObject());
            return;
        }
    }
    gameObject().DontDestroyOnLoad();
}

void AdsScript::Start() {
    if (duplicate) return;
    service = &Ads(runtime());
    service->AddListener(this);
    service->Initialize(gameId, testMode);
    loadedLevel = runtime().activeSceneIndex();
    StartRoutine(ShowBannerWhenReady());
}

void AdsScript::OnDestroy() {
    if (service) service->RemoveListener(this);
}

void AdsScript::OnSceneLoaded(const std::string&) {
    if (duplicate || !service) return;
    loadedLevel = runtime().activeSceneIndex();
    // A banner shown in an earlier scene would cover this one's HUD or prices: it goes
    // unless this scene is listed too (the routine shows it again then).
    service->HideBanner();
    StartRoutine(ShowBannerWhenReady());
}

Routine AdsScript::ShowBannerWhenReady() {
    while (!service->IsReady(bannerPlacementId)) co_await Wait(0.5);
    for (int scene : ScenesShowBanner) {
        if (scene == loadedLevel) {
            service->SetBannerPosition(BannerPosition::TopCenter);
            service->ShowBanner(bannerPlacementId);
        }
    }
}

void AdsScript::ShowRewardedVideo(int type) {
    if (!isAdsReady || !service) return;
    service->Show(rewardVideoPlacementId);
    rewardedType = type;
}

void AdsScript::ShowInterstitialAds() {
    if (service) service->Show();
}

void AdsScript::OnAdReady(const std::string& placementId) {
    if (placementId == rewardVideoPlacementId) isAdsReady = true;
}

void AdsScript::OnAdFinished(const std::string&, ShowResult result) {
    if (result == ShowResult::Failed) Log::Warning("The ad did not finish due to an error.");
}

}  // namespace wm
