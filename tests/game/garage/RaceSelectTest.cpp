// From the main menu to an event: race type choices, the race button in each mode, the
// track selection and its picture, and the career screen's race list.
#include <gtest/gtest.h>

#include "GarageFixture.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/UiRect.h"
#include "game/garage/carrierDisplayScript.h"

namespace wm::test {
namespace {

using RaceSelect = GarageFixture;

// Drives the garage from its menus to a loaded race, mostly through scripts of clicks, waits and
// expectations, and then checks what was saved, which scene is active and what the menus show.
// Saved values and owned cars go in before the garage opens, because a test's starting menu, car
// and track come from them. Two tests also reach into garageScript, setting the track index or
// starting the picture routine themselves, to pin down single steps and frames. Indices count from
// 0, while scene and picture names count from 1, so track index 2 is scene track3.
TEST_F(RaceSelect, QuickRaceStartWritesTheEventAndLoadsTheTrack) {
    prefs.SetInt("menuIndex", 1);
    // Car index 2 is the only car owned, so the race has to save carIndex 2 although the script
    // never picks a car.
    Own({2});
    Open();
    // No track is saved, so the selection starts at index 0 and two presses of the arrow reach
    // index 2. The test track's name carries the index itself, Arena 2, but the scene loaded is
    // track3.
    ASSERT_EQ(
        Run("click SinglePlayerButton\nwait 0.3\nexpect-shown raceTypeMenu\nclick RaceTypeSelect0Button\n"
            "wait 0.3\nexpect-shown garageMenu\nexpect-shown carSpecsMenu\nclick Race\nwait 0.3\n"
            "expect-shown selectTrack\nexpect-hidden garageMenu\nexpect-hidden carSpecsMenu\n"
            "click SelectTrackChange1Button\nclick SelectTrackChange1Button\nwait 0.5\n"
            "expect-text TrackNameText Arena 2\nclick SelectTrackNextButton\nwait-scene track3"),
        "");
    EXPECT_EQ(prefs.GetInt("isMultiplayer"), 0);
    EXPECT_EQ(prefs.GetInt("isCarrier"), 0);
    EXPECT_EQ(prefs.GetInt("trackIndex"), 2);
    EXPECT_EQ(prefs.GetInt("carIndex"), 2);
    EXPECT_EQ(rt.activeScene(), "track3");
}

TEST_F(RaceSelect, OnlineRaceButtonSavesTheCarAndLoadsTheLobby) {
    prefs.SetInt("menuIndex", 1);
    // Set to 1 so that the last check can tell whether the online path touches the career flag; it
    // has to be still 1 once the lobby has loaded.
    prefs.SetInt("isCarrier", 1);
    Own({1, 4});
    garageScript& gs = Open();
    ASSERT_EQ(Run("click MultiplayerButton\nwait 0.3\nexpect-shown garageMenu\nclick GarageChangeCar1Button\n"
                  "wait 0.1"),
              "");
    EXPECT_EQ(gs.currentVehicleIndex, 1);
    EXPECT_EQ(gs.raceType, 1);  // online does not ask for the race type
    // The car on show, index 1, must be in the saved state by the time the lobby is up, since the
    // scene change leaves the garage behind.
    ASSERT_EQ(Run("click Race\nwait-scene multiplayer"), "");
    EXPECT_EQ(prefs.GetInt("isMultiplayer"), 1);
    EXPECT_EQ(prefs.GetInt("carIndex"), 1);
    EXPECT_EQ(prefs.GetInt("isCarrier"), 1);
}

TEST_F(RaceSelect, RaceTypeBackReturnsToTheMainMenu) {
    prefs.SetInt("menuIndex", 1);
    Open();
    ASSERT_EQ(
        Run("click SinglePlayerButton\nwait 0.3\nclick RaceTypeBackButton\nwait 0.3\nexpect-shown mainMenu\n"
            "expect-hidden raceTypeMenu"),
        "");
}

TEST_F(RaceSelect, TrackArrowsSkipAClosedTrackBothWays) {
    // Index 4 is the last of the five tracks, so skipping it also has to cope with the wrap
    // between the end and the start of the list.
    constants.tracks[4].isOpen = false;
    garageScript& gs = Open();
    struct Step {
        int from, step, to;
    };
    // From 3 a step forward meets closed 4 and wraps to 0; from 0 a step back wraps to 4 and goes
    // on to 3. The other two rows are plain steps between open neighbours.
    const Step steps[] = {{3, 1, 0}, {0, -1, 3}, {1, 1, 2}, {2, -1, 1}};
    for (const Step& s : steps) {
        // The index is set directly, so a row does not depend on where the one before it ended.
        gs.trackIndex = s.from;
        gs.OnSelectTrackChangeClick(s.step);
        EXPECT_EQ(gs.trackIndex, s.to) << s.from << " " << s.step;
    }
}

TEST_F(RaceSelect, TrackPictureFoldsSwapsAndOpensToItsFullSize) {
    garageScript& gs = Open();
    // Lets the start-up picture routine finish first; otherwise its changes of height would mix
    // with those of the routine started below.
    rt.RunFrames(10);
    GameObject* image = rt.Find("TrackImage");
    UiRect& rect = UiRect::Of(*image);
    EXPECT_EQ(rect.sizeDelta, Vec2(1000, 600));  // the start-up picture is ready
    EXPECT_EQ(image->GetBehaviour<Image>()->sprite, "track1icon");
    // Height changes by 60 a frame: ten frames fold 600 down to 0 and ten more open it again.
    // Starting the routine alone changes no height, so the first step shows after one frame, at
    // 540.
    gs.StartRoutine(gs.ChangeTrackImage(3));
    EXPECT_EQ(rect.sizeDelta, Vec2(1000, 600));
    rt.RunFrames(1);
    EXPECT_EQ(rect.sizeDelta, Vec2(1000, 540));
    rt.RunFrames(9);
    EXPECT_EQ(rect.sizeDelta, Vec2(1000, 0));
    // With the picture folded flat, sprite and name already belong to index 3: the sprite counts
    // from 1, the name from 0.
    EXPECT_EQ(image->GetBehaviour<Image>()->sprite, "track4icon");
    EXPECT_EQ(rt.Find("TrackNameText")->GetBehaviour<Label>()->text, "Arena 3");
    rt.RunFrames(1);
    EXPECT_EQ(rect.sizeDelta, Vec2(1000, 60));
    rt.RunFrames(9);
    EXPECT_EQ(rect.sizeDelta, Vec2(1000, 600));
    // The routine must end once the picture is open, not linger and keep setting the size.
    EXPECT_EQ(rt.RoutineCount(), 0u);
}

// Whatever the player presses and however fast, the picture and the name show the track
// the garage would start, and a picture routine cut short still opens to full size.
TEST_F(RaceSelect, TrackPictureAndNameFollowTheIndex) {
    prefs.SetInt("menuIndex", 1);
    prefs.SetInt("trackIndex", 2);
    Own({0});
    // The scene is loaded directly to control how many frames pass. A whole picture change takes
    // about twenty, so two leave it unfinished.
    rt.LoadSceneNow("garage");
    rt.RunFrames(2);  // the start-up picture routine is still folding
    garageScript& gs = *rt.FindBehaviour<garageScript>();
    GameObject* image = rt.Find("TrackImage");
    // Reads trackIndex anew at each call, so the picture and name are compared with the track
    // chosen at that moment, not the one saved at the start.
    auto shows = [&] {
        const auto& track = constants.tracks[static_cast<size_t>(gs.trackIndex)];
        EXPECT_EQ(image->GetBehaviour<Image>()->sprite, track.image);
        EXPECT_EQ(rt.Find("TrackNameText")->GetBehaviour<Label>()->text, track.name);
    };
    // The race type choice stops every garage routine, the start-up picture among them.
    ASSERT_EQ(Run("click SinglePlayerButton\nclick RaceTypeSelect0Button"), "");
    shows();
    // Checked with no wait after the clicks: the stopped routine can no longer open the picture,
    // so something else must have restored the height.
    EXPECT_EQ(UiRect::Of(*image).sizeDelta, Vec2(1000, 600));
    ASSERT_EQ(Run("wait 0.3\nclick Race\nwait 0.3"), "");
    // Two steps forward and three back take the index from 2 to 1, which is why track2 loads at
    // the end. No wait stands between the presses, so a new change can begin before the last one
    // has finished.
    for (const char* press :
         {"SelectTrackChange1Button", "SelectTrackChange1Button", "SelectTrackChange-1Button",
          "SelectTrackChange-1Button", "SelectTrackChange-1Button"}) {
        SCOPED_TRACE(press);
        ASSERT_EQ(Run(Str("click ", press)), "");
        shows();
    }
    ASSERT_EQ(Run("click SelectTrackNextButton\nwait-scene track2"), "");
    EXPECT_EQ(prefs.GetInt("trackIndex"), 1);
}

// A race opens when the one before it was finished in the first three, and race 0 is open from the
// start. Place 0 means no result yet, and only places 1 to 3 are written on the button.
TEST_F(RaceSelect, CareerScreenOpensRacesByBestPlace) {
    struct Case {
        int status0;
        std::array<int, 3> places;
        std::array<bool, 3> open;
        std::array<const char*, 3> texts;
        int division;
    };
    // In the third row, second place in race 0 opens race 1, but fifth place there keeps race 2
    // shut and leaves its text empty. In the last row status 2 moves the screen on to division 1,
    // which has no results of its own.
    const Case cases[] = {
        {0, {0, 0, 0}, {true, false, false}, {"", "", ""}, 0},
        {1, {1, 3, 0}, {true, true, true}, {"1 Place", "3 Place", ""}, 0},
        {1, {2, 5, 0}, {true, true, false}, {"2 Place", "", ""}, 0},
        {2, {1, 1, 2}, {true, false, false}, {"", "", ""}, 1},  // complete: the next division shows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.places[0] * 100 + c.places[1] * 10 + c.places[2]);
        // The cases share one saved state, so each pass writes every key it relies on again before
        // the garage is reopened.
        prefs.SetInt("menuIndex", 2);
        prefs.SetInt("isCarrier", 1);
        prefs.SetInt("division0status", c.status0);
        for (int r = 0; r < 3; ++r)
            prefs.SetInt("division0race" + std::to_string(r) + "lastPlace", c.places[static_cast<size_t>(r)]);
        Own({0});
        Open();
        // With the career flag set, the same Race button leads to the career screen and not to the
        // track selection.
        ASSERT_EQ(Run("click Race\nwait 0.3\nexpect-shown carrierMenu\nexpect-hidden garageMenu"), "");
        auto* career = rt.Find("carrierMenu")->GetBehaviour<carrierDisplayScript>();
        EXPECT_EQ(career->division, c.division);
        // Showing the screen is enough to save the division; no race has been chosen yet.
        EXPECT_EQ(prefs.GetInt("currentCarrierDivision"), c.division);
        EXPECT_EQ(career->divisionText->text, "Division " + std::to_string(c.division));
        for (size_t r = 0; r < 3; ++r) {
            GameObject* b = career->races[r];
            EXPECT_EQ(b->GetBehaviour<Button>()->interactable, c.open[r]) << r;
            EXPECT_EQ(b->FindDeep("Place")->GetBehaviour<Label>()->text, c.texts[r]) << r;
            // The division's table gives a track index from 0, so race 1 of division 0, on track
            // 3, shows track4icon.
            int track = constants.divisions[static_cast<size_t>(c.division)].races[r].trackIndex;
            EXPECT_EQ(b->GetBehaviour<Image>()->sprite, "track" + std::to_string(track + 1) + "icon");
        }
    }
}

TEST_F(RaceSelect, EveryDivisionCompleteSaysSoAndOffersANewCareer) {
    // Status 2 on both divisions leaves none to race. The 7 is no real division; it is there so
    // that any write to that key would be noticed.
    SaveInts({{"division0status", 2},
              {"division1status", 2},
              {"division1race2lastPlace", 1},
              {"currentCarrierDivision", 7},
              {"menuIndex", 2},
              {"isCarrier", 1},
              {"playerMoney", 777}});
    Own({2});
    Open();
    ASSERT_EQ(
        Run("click Race\nwait 0.3\nexpect-text DivisionText CAREER COMPLETE\nexpect-hidden RaceRow\n"
            "expect-hidden carrierMenu/Hint\nexpect-hidden SelectRace0Button\nexpect-shown CareerComplete"),
        "");
    EXPECT_EQ(prefs.GetInt("currentCarrierDivision"), 7);  // no division to race: the saved one stays
    // The screen has to rebuild itself in place: race 0 opens and race 1 locks again because the
    // old results are gone.
    ASSERT_EQ(Run("click NewCareerButton\nwait 0.3\nexpect-text DivisionText Division 0\n"
                  "expect-hidden CareerComplete\nexpect-clickable SelectRace0Button\nexpect-locked "
                  "SelectRace1Button"),
              "");
    // The reset must reach past the first division, so a status and a race result of division 1
    // are checked too.
    for (const char* key : {"division0status", "division1status", "division1race2lastPlace"})
        EXPECT_EQ(prefs.GetInt(key), 0) << key;
    EXPECT_EQ(prefs.GetInt("currentCarrierDivision"), 0);
    EXPECT_EQ(prefs.GetInt("playerMoney"), 777);  // a new career, not a new game
    // The owned car survives the reset as well; its key counts from 1, so car index 2 is
    // car3prefab.
    EXPECT_EQ(prefs.GetInt("car3prefab"), 1);
}

TEST_F(RaceSelect, CareerRaceStartsOnItsTrackAndTheBackButtonReturns) {
    prefs.SetInt("menuIndex", 2);
    prefs.SetInt("isCarrier", 1);
    prefs.SetInt("division0status", 1);
    // First place in race 0 is what opens race 1; without it the SelectRace1Button click below
    // could not start a race.
    prefs.SetInt("division0race0lastPlace", 1);
    Own({3});
    Open();
    // Goes back to the garage once before racing, so the career screen must also work on its
    // second opening. The back button is named with its menu to pick the one on this screen.
    ASSERT_EQ(Run("click Race\nwait 0.3\nclick carrierMenu/SelectTrackBackButton\nwait 0.3\nexpect-hidden "
                  "carrierMenu\n"
                  "expect-shown garageMenu\nexpect-shown carSpecsMenu\nclick Race\nwait 0.3\nclick "
                  "SelectRace1Button\n"
                  "wait-scene track4"),
              "");
    EXPECT_EQ(prefs.GetInt("carIndex"), 3);
    EXPECT_EQ(prefs.GetInt("currentCarrierRace"), 1);
    EXPECT_EQ(prefs.GetInt("trackIndex"), 3);  // race 1 of division 0 is run on track (0 + 1 + 2) % 5
}

}  // namespace
}  // namespace wm::test
