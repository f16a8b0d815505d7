// The advert banner over the garage never covers a price: at phone, desktop and wide
// window sizes its strip clears the money and gold of the top bar.
#include <gtest/gtest.h>

#include "GarageFixture.h"
#include "engine/ads/HouseAds.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiSystem.h"

namespace wm::test {
namespace {

bool Overlap(const ScreenRect& a, const ScreenRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST_F(GarageFixture, TheBannerClearsTheMoneyAndGold) {
    prefs.SetInt("menuIndex", 2);
    Open();
    AdService& ads = Ads(rt);
    ads.Initialize("test", true);
    rt.RunFor(1.5);
    ads.SetBannerPosition(BannerPosition::TopCenter);
    ads.ShowBanner("banner");
    for (auto [w, h] : {std::pair{1280, 720}, {1920, 1080}, {2400, 1080}, {1440, 1080}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        rt.app().screenWidth = w;
        rt.app().screenHeight = h;
        rt.RunFrames(2);
        UiSystem::Ensure(rt).Layout();
        GameObject* strip = rt.Find("AdsBannerStrip");
        ASSERT_NE(strip, nullptr);
        ScreenRect banner = UiRect::Of(*strip).screenRect();
        ASSERT_FALSE(banner.Empty());
        for (const char* price : {"MoneyIcon", "PlayerMoneyText", "GoldIcon", "PlayerGoldText"}) {
            GameObject* g = rt.Find(price);
            ASSERT_NE(g, nullptr) << price;
            EXPECT_FALSE(Overlap(banner, UiRect::Of(*g).screenRect())) << price;
        }
    }
}

}  // namespace
}  // namespace wm::test
