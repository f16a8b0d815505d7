// House adverts say what the game hands them: its title, its messages in turn and its
// banner line; with nothing handed over the card still shows and finishes.
#include <gtest/gtest.h>

#include "engine/ads/HouseAds.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Label.h"

namespace wm {
namespace {

struct HouseAdsFixture : ::testing::Test {
    Runtime rt;
    HouseAds& house = static_cast<HouseAds&>(Ads(rt));
    void SetUp() override {
        house.Initialize("test", true);
        rt.RunFor(house.readyDelay + 0.1f);
    }
    std::string Text(const std::string& path) {
        GameObject* g = rt.Find(path);
        return g && g->GetBehaviour<Label>() ? g->GetBehaviour<Label>()->text : "<missing " + path + ">";
    }
};

TEST_F(HouseAdsFixture, CardsAndBannerSayTheGamesCopyInTurn) {
    HouseAdCopy& copy = HouseAdCopy::Of(rt);
    copy.title = "TITLE";
    copy.messages = {"first", "second"};
    copy.banner = "banner line";
    for (const char* expected : {"first", "second", "first"}) {
        SCOPED_TRACE(expected);
        house.Show("video");
        ASSERT_TRUE(house.showingAdvert());
        EXPECT_EQ(Text("AdsTitle"), "TITLE");
        EXPECT_EQ(Text("AdsMessage"), expected);
        house.Skip();
        rt.RunFrames(1);  // the card goes at the end of the frame
        EXPECT_FALSE(house.showingAdvert());
    }
    house.ShowBanner("banner");
    EXPECT_EQ(Text("AdsBanner/AdsBannerStrip/Text"), "banner line");
}

TEST_F(HouseAdsFixture, WithoutCopyTheCardIsBlankAndStillFinishes) {
    house.Show("video");
    ASSERT_TRUE(house.showingAdvert());
    EXPECT_EQ(Text("AdsTitle"), "");
    EXPECT_EQ(Text("AdsMessage"), "");
    rt.RunFor(house.videoLength + 0.5f);
    EXPECT_FALSE(house.showingAdvert());
}

}  // namespace
}  // namespace wm
