// The garage pages as laid out on screen, at the window shapes the game meets (desktop
// 16:9 at two sizes, a wide phone, a 4:3 tablet): on each page the boxes a player reads
// never overlap each other, and what belongs in a frame stays inside it.
#include <gtest/gtest.h>

#include "ShopFixture.h"
#include "engine/core/Application.h"
#include "engine/ui/UiSystem.h"
#include "game/garage/carrierDisplayScript.h"

namespace wm::test {
namespace {

// Opens garage pages through scripts and compares the screen rectangles of named objects. Paths
// are resolved to objects, objects to rectangles, and two plain functions then judge whether
// rectangles overlap or nest. The first test walks a table of pages at several window sizes; the
// second counts and measures the race tiles of the career row. Saved values, the catalogue and the
// window size must be set before the garage is opened, and the script must have reached its page
// before anything is measured.
struct GarageLayout : ShopFixture {
    // "a/b/c": the object a, then b anywhere below it, then c anywhere below b.
    GameObject* At(const std::string& path) {
        // For "TopBar/MoneyIcon" the first round finds TopBar from the runtime, as g is still
        // null, and the second searches below it for MoneyIcon.
        GameObject* g = nullptr;
        size_t from = 0;
        while (from <= path.size()) {
            size_t to = path.find('/', from);
            std::string part = path.substr(from, to == std::string::npos ? std::string::npos : to - from);
            g = g ? g->FindDeep(part) : rt.Find(part);
            // Stopping at a missing part matters: with g null, the next part would be looked up
            // from the runtime as if it began the path.
            if (!g || to == std::string::npos) break;
            from = to + 1;
        }
        // A fatal ASSERT cannot be used in a function that returns a value, so callers must cope
        // with null.
        EXPECT_NE(g, nullptr) << path;
        return g;
    }
    ScreenRect Rect(const std::string& path) {
        GameObject* g = At(path);
        // A missing object gives a default rectangle instead of a crash, and the test goes on to
        // the other boxes.
        ScreenRect r = g ? UiSystem::Ensure(rt).ScreenRectOf(*g) : ScreenRect{};
        EXPECT_FALSE(r.Empty()) << path << " is not on screen";
        return r;
    }
    // The advert banner's strip: 728 x 90 reference units at the top centre.
    ScreenRect Banner() {
        float w = static_cast<float>(rt.app().screenWidth), h = static_cast<float>(rt.app().screenHeight);
        // The smaller ratio wins: 1440x1080 gives min(0.75, 1) = 0.75, so the strip starts at 720
        // - 273 = 447 and is 546 wide and 67.5 high.
        float s = std::min(w / 1920.0f, h / 1080.0f);
        return {0.5f * w - 364 * s, 0, 728 * s, 90 * s};
    }
};

bool Overlap(const ScreenRect& a, const ScreenRect& b) {
    // The comparisons are strict, so boxes that only share an edge do not overlap: one ending at x
    // = 100 is clear of one starting there.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}
bool Inside(const ScreenRect& inner, const ScreenRect& outer) {
    const float e = 0.5f;  // rounding of the layout
    // The tolerance applies on each side: in a frame from 100 to 300, a box may run from 99.5 to
    // 300.5.
    return inner.x >= outer.x - e && inner.y >= outer.y - e &&
           inner.x + inner.width <= outer.x + outer.width + e &&
           inner.y + inner.height <= outer.y + outer.height + e;
}

TEST_F(GarageLayout, NothingOnAGaragePageOverlapsOrLeavesItsFrame) {
    struct Page {
        const char* name;
        bool ownCar;
        int engineStage;  // of the car on show
        bool career;
        // Must be empty or end in a newline, because "frames 2" is appended directly to it.
        std::string script;                                       // from the garage menu to the page
        std::vector<std::pair<std::string, std::string>> apart;   // never overlapping
        std::vector<std::pair<std::string, std::string>> inside;  // first within second
        std::vector<std::string> clearOfBanner;
    };
    // The arena picker and the career screen use the same clicks; only the career flag decides
    // which of them Race opens.
    const Page pages[] = {
        {"the empty garage",
         false,
         0,
         false,
         "",
         {{"BuyFirstCar", "garageMenu/Tuning"},
          {"BuyFirstCar", "garageMenu/BodyParts"},
          {"BuyFirstCar", "garageMenu/CarShopButton"},
          {"BuyFirstCar", "garageMenu/Race"}},
         {{"BuyFirstCar/CarShopButton", "BuyFirstCar"}},
         {"TopBar/MoneyIcon", "PlayerMoneyText", "TopBar/GoldIcon", "PlayerGoldText"}},
        {"the purse and the name",
         true,
         0,
         false,
         "",
         {{"TopBar/MoneyIcon", "PlayerMoneyText"},
          {"PlayerMoneyText", "TopBar/GoldIcon"},
          {"TopBar/GoldIcon", "PlayerGoldText"},
          {"PlayerNameTopText", "TopBar/MoneyIcon"}},
         {{"PlayerGoldText", "TopBar"}},
         {"TopBar/MoneyIcon", "PlayerMoneyText"}},
        {"engine stages, stage 4 for gold",
         true,
         3,
         false,
         "click Tuning\nwait 0.3\nclick EngineTuningButton\nwait 0.3\n",
         {{"engineTuning", "generalTuning/GeneralTuningBackButton"},
          {"engineTuning", "generalTuning/BodyTuningButton"},
          {"engineTuning", "SocialButton"},
          {"engineTuning/Stage3", "engineTuning/Stage4"},
          {"engineTuning/Stage4/GoldIcon", "engineTuning/Stage4/Price"}},
         {{"engineTuning/Stage1", "engineTuning"},
          {"engineTuning/Stage4", "engineTuning"},
          {"engineTuning/Stage4/GoldIcon", "engineTuning/Stage4"},
          {"engineTuning/Stage4/Price", "engineTuning/Stage4"}},
         {}},
        {"the arena picker",
         true,
         0,
         false,
         "click Race\nwait 0.3\n",
         {{"selectTrack/Title", "TrackFrame"},
          {"selectTrack/Title", "TopBar"},
          {"TrackFrame", "SelectTrackNextButton"},
          {"TrackFrame", "selectTrack/SelectTrackBackButton"},
          {"TrackImage", "TrackInfoText"}},
         {{"TrackImage", "TrackFrame"}, {"TrackInfoText", "TrackFrame"}},
         {}},
        {"the career screen",
         true,
         0,
         true,
         "click Race\nwait 0.3\n",
         {{"DivisionText", "carrierMenu/Hint"},
          {"carrierMenu/Hint", "RaceRow"},
          {"RaceRow", "carrierMenu/SelectTrackBackButton"},
          {"SelectRace0Button", "SelectRace1Button"},
          {"SelectRace1Button", "SelectRace2Button"}},
         {{"SelectRace0Button", "RaceRow"},
          {"SelectRace2Button", "RaceRow"},
          {"SelectRace0Button/PlaceBand", "SelectRace0Button"},
          {"SelectRace2Button/Number", "SelectRace2Button"}},
         {}},
    };
    const std::pair<int, int> screens[] = {{1920, 1080}, {1280, 720}, {2400, 1080}, {1440, 1080}};
    for (const auto& [width, height] : screens)
        for (const Page& page : pages) {
            // Names the page and window size in any failure below, since the paths alone recur
            // across rounds.
            SCOPED_TRACE(Str(page.name, " at ", width, "x", height));
            rt.app().screenWidth = width;
            rt.app().screenHeight = height;
            // The saved state outlives a round, so car ownership is cleared here; otherwise the
            // empty garage could inherit a car from an earlier page.
            for (int n = 1; n <= 6; ++n) prefs.SetInt(Str("car", n, "prefab"), 0);
            // Written in both cases, or the career page, last in the table, would leave its mode
            // on for the next window size.
            prefs.SetInt("isCarrier", page.career ? 1 : 0);
            if (page.ownCar)
                OpenWithCar(123456, 45, {{"engineTuningIndex", page.engineStage}});
            else {
                // Index 2 starts in the garage menu, which shows BuyFirstCar when no car is owned.
                prefs.SetInt("menuIndex", 2);
                Open();
            }
            // Fatal, because measuring boxes after a failed script would judge the wrong page.
            ASSERT_EQ(Run(page.script + "frames 2"), "");
            for (const auto& [a, b] : page.apart)
                EXPECT_FALSE(Overlap(Rect(a), Rect(b))) << a << " overlaps " << b;
            for (const auto& [inner, outer] : page.inside)
                EXPECT_TRUE(Inside(Rect(inner), Rect(outer))) << inner << " leaves " << outer;
            for (const std::string& item : page.clearOfBanner)
                EXPECT_FALSE(Overlap(Rect(item), Banner())) << item << " is under the banner";
        }
}

// A division shows exactly its races, centred in the row; a bigger division shows more.
TEST_F(GarageLayout, TheCareerRowHasATilePerRaceOfTheDivision) {
    // The races are added before the garage opens, so that its row has buttons for the largest
    // division: 3 + 2 = 5.
    GameConstants::race extra;
    extra.trackIndex = 1;
    extra.reward = {300, 200, 100};
    constants.divisions[1].races.push_back(extra);
    constants.divisions[1].races.push_back(extra);  // division 1 has five races
    // With status 0 the row shows division 0 and its three races; with status 2 it moves on to
    // division 1 and its five.
    for (int status0 : {0, 2}) {
        SCOPED_TRACE(status0);
        size_t races = status0 == 2 ? 5 : 3;
        prefs.SetInt("division0status", status0);
        prefs.SetInt("isCarrier", 1);
        OpenWithCar(0, 0);
        ASSERT_EQ(Run("click Race\nwait 0.3\nframes 2"), "");
        auto* career = rt.Find("carrierMenu")->GetBehaviour<carrierDisplayScript>();
        ASSERT_EQ(career->races.size(), 5u);  // buttons for the largest division
        ScreenRect row = Rect("RaceRow");
        float screenMiddle = 0.5f * static_cast<float>(rt.app().screenWidth);
        EXPECT_NEAR(row.Center().x, screenMiddle, 1.0f);
        // The starting values lie far outside any screen, so the first visible tile replaces both.
        float left = 1e9f, right = -1e9f;
        for (size_t r = 0; r < career->races.size(); ++r) {
            EXPECT_EQ(career->races[r]->activeInHierarchy(), r < races) << r;
            // Hidden buttons are left out of the extent; with three races, buttons 3 and 4 would
            // otherwise distort the middle.
            if (r >= races) continue;
            ScreenRect tile = UiSystem::Ensure(rt).ScreenRectOf(*career->races[r]);
            EXPECT_TRUE(Inside(tile, row)) << r;
            left = std::min(left, tile.x);
            right = std::max(right, tile.x + tile.width);
        }
        // Checks the tiles themselves, as a centred row could still hold three tiles pushed to its
        // left.
        EXPECT_NEAR(0.5f * (left + right), screenMiddle, 1.0f);
    }
}

}  // namespace
}  // namespace wm::test
