// Adverts: the banner per listed scene, readiness polling, the rewarded video from a
// race exit, and what a failed or skipped advert leaves behind.
#include <gtest/gtest.h>

#include "engine/ads/HouseAds.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "game/services/AdsScript.h"

namespace wm {
namespace {

struct AdsFixture : ::testing::Test {
    Runtime rt;
    AdsScript* ads = nullptr;
    void SetUp() override {
        rt.RegisterScene("FirstScene", [this](Runtime& r) {
            ads = r.CreateObject("AdsObject")->AddBehaviour<AdsScript>();
            ads->ScenesShowBanner = {1, 2, 2};
        });
        rt.RegisterScene("garage", [](Runtime& r) { r.CreateObject("garage"); });
        rt.RegisterScene("track1", [](Runtime& r) {
            r.CreateObject("mainSceneScript");
            // A track holding its own "AdsObject" must not start a second controller.
            r.CreateObject("AdsObject")->AddBehaviour<AdsScript>();
        });
        rt.RegisterScene("track2", [](Runtime& r) { r.CreateObject("mainSceneScript"); });
    }
    HouseAds& House() { return *rt.GetSystem<HouseAds>(); }
};

TEST_F(AdsFixture, BannerShowsInListedScenesOnly) {
    rt.LoadSceneNow("FirstScene");  // index 0: not listed
    rt.RunFor(2);
    EXPECT_EQ(House().bannerShowCount(), 0);
    rt.LoadSceneNow("garage");  // index 1
    rt.RunFor(1);
    EXPECT_EQ(House().bannerShowCount(), 1);
    EXPECT_TRUE(House().bannerShown());
    rt.LoadSceneNow("track1");  // index 2, listed twice
    rt.RunFor(1);
    EXPECT_EQ(House().bannerShowCount(), 3);
    EXPECT_EQ(rt.FindBehaviours<AdsScript>().size(), 1u);
    rt.LoadSceneNow("track2");  // not listed: the banner shown before goes at once
    EXPECT_FALSE(House().bannerShown());
    rt.RunFor(1);
    EXPECT_EQ(House().bannerShowCount(), 3);
    EXPECT_FALSE(House().bannerShown());
    rt.LoadSceneNow("garage");  // listed again: back once the routine finds it ready
    rt.RunFor(1);
    EXPECT_TRUE(House().bannerShown());
}

// A service that never gets ready, counting how often it is asked.
struct NeverReady : AdService {
    int asks = 0;
    int shows = 0;
    void AddListener(AdListener*) override {}
    void RemoveListener(AdListener*) override {}
    void Initialize(const std::string&, bool) override {}
    bool IsInitialized() const override { return true; }
    bool IsReady(const std::string&) const override {
        ++const_cast<NeverReady*>(this)->asks;
        return false;
    }
    void Show(const std::string&) override { ++shows; }
    void Show() override { ++shows; }
    void SetBannerPosition(BannerPosition) override {}
    void ShowBanner(const std::string&) override { ++shows; }
    void HideBanner() override {}
};

TEST_F(AdsFixture, BannerRoutineAsksEveryHalfSecondAndNotInAPause) {
    NeverReady never;
    rt.Instance<AdService>() = &never;
    rt.LoadSceneNow("garage");
    rt.CreateObject("AdsObject")->AddBehaviour<AdsScript>();
    rt.RunFor(5.01);
    EXPECT_EQ(never.asks, 11);  // at 0, 0.5, ... 5.0
    rt.time().timeScale = 0;
    rt.RunFrames(300);
    EXPECT_EQ(never.asks, 11);
    EXPECT_EQ(never.shows, 0);
    rt.Clear();  // the controller lets go of the service before the service goes
    rt.Instance<AdService>() = nullptr;
}

TEST_F(AdsFixture, RewardedVideoOnlyOnceReadyAndResults) {
    rt.LoadSceneNow("FirstScene");
    rt.Frame(1.0f / 60);
    ads->ShowRewardedVideo(0);  // the service has not reported ready: nothing, no delay
    EXPECT_FALSE(House().showingAdvert());
    rt.RunFor(1.5);
    ASSERT_TRUE(ads->adsReady());
    ads->ShowRewardedVideo(3);
    EXPECT_EQ(ads->rewardedType, 3);
    EXPECT_EQ(House().showingPlacement(), "rewardedVideo");
    LogCapture log;
    House().Skip();  // locked for the first seconds of a rewarded video
    EXPECT_TRUE(House().showingAdvert());
    rt.RunFor(2.5);
    House().Skip();
    EXPECT_FALSE(House().showingAdvert());
    EXPECT_FALSE(log.Contains("The ad did not finish due to an error."));
    // Showing while another is up fails: the warning once per failure.
    ads->ShowInterstitialAds();
    ads->ShowInterstitialAds();
    EXPECT_EQ(log.Count("The ad did not finish due to an error."), 1u);
    rt.RunFor(6);  // the interstitial runs to its end
    EXPECT_FALSE(House().showingAdvert());
    EXPECT_EQ(log.Count("The ad did not finish due to an error."), 1u);
}

}  // namespace
}  // namespace wm
