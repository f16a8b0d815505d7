// What the end of a race pays and writes, in the real track scenes: the place's reward
// plus the player's ramming hits, gold for a first career win, a division's completion
// and a derby won against the full field (each paid once), the result panel's lines, the
// whole result in one transaction, and the skill the event gives its computer drivers
// from the saved difficulty.
#include <gtest/gtest.h>

#include "engine/vehicle/ComputerDriver.h"
#include "tests/game/tracks/TrackFixture.h"

namespace wm::tracktest {
namespace {

// A store that counts its transactions and every write made outside one.
class WatchedPrefs : public MemoryPreferences {
  public:
    int transactions = 0;
    int loose = 0;  // writes outside any transaction
    int written = 0;

  protected:
    void Persist(const std::string&, const PrefValue&) override {
        ++written;
        if (!open) ++loose;
    }
    void BeginTransaction() override {
        open = true;
        ++transactions;
    }
    void CommitTransaction() override { open = false; }
    void RollbackTransaction() override { open = false; }

  private:
    bool open = false;
};

using RaceResult = TrackFixture;

TEST_F(RaceResult, PaysRewardHitsAndGoldOnceAndSaysHowTheRaceEnded) {
    const int derbyGold = constants.derbyWinGold;
    const auto& rookie = constants.divisions[0];
    ASSERT_GT(derbyGold, 0);
    ASSERT_GT(rookie.races[0].gold, 0);
    ASSERT_GT(rookie.gold, 0);
    ASSERT_TRUE(constants.tracks[static_cast<size_t>(rookie.races[0].trackIndex)].isDerby);
    ASSERT_TRUE(constants.tracks[static_cast<size_t>(rookie.races.back().trackIndex)].isDerby);
    const int last = static_cast<int>(rookie.races.size()) - 1;
    struct Case {
        const char* name;
        int race;                 // career race in division 0, or -1 for a quick derby on track 0
        int bestBefore;           // the race's best place so far
        std::vector<int> deaths;  // indexes into the director's cars, 0 the player
        int hits;                 // the player's ramming money
        int place;
        const char* title;
        int gold;
    };
    const Case cases[] = {
        {"a quick derby won against the full field", -1, 0, {1, 2, 3, 4}, 15, 1, "WINNER", derbyGold},
        {"wrecked first in a quick derby", -1, 0, {0}, 10, 5, "WRECKED", 0},
        {"wrecked third, hits still paid", -1, 0, {2, 4, 0}, 35, 3, "WRECKED", 0},
        {"a first career win", 0, 3, {1, 2, 3, 4}, 0, 1, "WINNER", derbyGold + rookie.races[0].gold},
        {"a career win won before pays no race gold again", 0, 1, {4, 3, 2, 1}, 5, 1, "WINNER", derbyGold},
        {"the last race's first top three completes the division",
         last,
         0,
         {1, 2, 0},
         0,
         3,
         "WRECKED",
         rookie.gold},
        {"a division completed before pays nothing more", last, 2, {1, 2, 0}, 0, 3, "WRECKED", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPrefs();
        prefs().SetInt(keys::playerMoney, 1000);
        prefs().SetInt(keys::playerGold, 2);
        int track = 0;
        if (c.race >= 0) {
            prefs().SetInt(keys::isCarrier, 1);
            prefs().SetInt(keys::currentCarrierDivision, 0);
            prefs().SetInt(keys::currentCarrierRace, c.race);
            constants.divisions[0].races[static_cast<size_t>(c.race)].lastPlace = c.bestBefore;
            track = rookie.races[static_cast<size_t>(c.race)].trackIndex;
        }
        Start(track);
        RunUntil(0.5);
        std::vector<GameObject*> cars = Cars();
        ASSERT_EQ(cars.size(), 5u);
        Car(cars[0])->roundMoney = c.hits;
        for (int i : c.deaths) {
            Car(cars[static_cast<size_t>(i)])->hitPoints = -5;
            Car(cars[static_cast<size_t>(i)])->Die();
        }
        ASSERT_FALSE(controller().isRace);
        int reward = c.race >= 0
                         ? rookie.races[static_cast<size_t>(c.race)].reward[static_cast<size_t>(c.place - 1)]
                         : controller().placeBonus[static_cast<size_t>(c.place - 1)];
        EXPECT_EQ(prefs().GetInt(keys::playerMoney), 1000 + reward + c.hits);
        EXPECT_EQ(prefs().GetInt(keys::playerGold), 2 + c.gold);
        EXPECT_EQ(Text("ResultTitle"), c.title);
        EXPECT_EQ(Text("PlaceText"), std::to_string(c.place));
        EXPECT_EQ(Text("RewardText"), std::to_string(reward));
        EXPECT_EQ(Text("HitsCaption") + " " + Text("HitsText"), "HITS +" + std::to_string(c.hits));
        EXPECT_EQ(Text("GoldCaption") + " " + Text("GoldText"),
                  c.gold > 0 ? "GOLD +" + std::to_string(c.gold) : " ");
        // Whatever happens afterwards pays nothing more.
        for (GameObject* car : cars) controller().OnCarDeath(car);
        controller().RaceOver(1);
        EXPECT_EQ(prefs().GetInt(keys::playerMoney), 1000 + reward + c.hits);
        EXPECT_EQ(prefs().GetInt(keys::playerGold), 2 + c.gold);
        if (c.race >= 0) constants.divisions[0].races[static_cast<size_t>(c.race)].lastPlace = 0;
    }
}

TEST_F(RaceResult, TitlesNameTheFinish) {
    const std::pair<int, const char*> cases[] = {{2, "FINISHED 2ND"},
                                                 {3, "FINISHED 3RD"},
                                                 {4, "FINISHED 4TH"},
                                                 {11, "FINISHED 11TH"},
                                                 {21, "FINISHED 21ST"}};
    for (const auto& [place, title] : cases) EXPECT_EQ(ResultTitle(place, false), title);
    EXPECT_EQ(ResultTitle(1, true), "WINNER") << "the last car running wins even as it burns";
    EXPECT_EQ(ResultTitle(2, true), "WRECKED");
}

TEST_F(RaceResult, ACareerResultIsOneTransaction) {
    auto watched = std::make_unique<WatchedPrefs>();
    WatchedPrefs* w = watched.get();
    store = std::move(watched);
    rt.SetPreferences(store.get());
    prefs().SetInt(keys::isCarrier, 1);
    prefs().SetInt(keys::currentCarrierDivision, 0);
    const int last = static_cast<int>(constants.divisions[0].races.size()) - 1;
    prefs().SetInt(keys::currentCarrierRace, last);
    Start(constants.divisions[0].races.back().trackIndex);
    RunUntil(0.5);
    Car(Cars()[0])->roundMoney = 10;
    int before = w->transactions, written = w->written, loose = w->loose;
    controller().RaceOver(1);
    EXPECT_EQ(w->transactions - before, 1);
    EXPECT_EQ(w->loose, loose) << "a result key was written outside the transaction";
    // Money, gold, the best place, the division's status and the menu.
    EXPECT_EQ(w->written - written, 5);
    EXPECT_EQ(prefs().GetInt(keys::DivisionStatus(0)), 2);
    EXPECT_EQ(prefs().GetInt(keys::menuIndex), 2);
}

TEST_F(RaceResult, TheSavedDifficultyMovesTheEventsSkill) {
    ASSERT_GE(constants.driverSkills.size(), 3u);
    const int top = static_cast<int>(constants.driverSkills.size()) - 1;
    const int step = constants.difficultyStep;
    auto rung = [&](int r) { return constants.driverSkills[static_cast<size_t>(std::clamp(r, 0, top))]; };
    struct Case {
        const char* name;
        int saved;     // -1: no key
        int division;  // -1: a quick race
        int wantRung;
    };
    const int quick = constants.quickRaceSkill;
    const int lastDivision = static_cast<int>(constants.divisions.size()) - 1;
    const int hardest = constants.divisions.back().skill;
    const Case cases[] = {
        {"no key reads as normal", -1, -1, quick},
        {"easy", 0, -1, quick - step},
        {"normal", 1, -1, quick},
        {"hard", 2, -1, quick + step},
        {"a value out of range reads as normal", 7, -1, quick},
        {"the last division at normal", 1, lastDivision, hardest},
        {"the last division at hard", 2, lastDivision, hardest + step},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPrefs();
        if (c.saved >= 0) prefs().SetInt(keys::difficulty, c.saved);
        int track = 0;
        if (c.division >= 0) {
            prefs().SetInt(keys::isCarrier, 1);
            prefs().SetInt(keys::currentCarrierDivision, c.division);
            prefs().SetInt(keys::currentCarrierRace, 0);
            track = constants.divisions[static_cast<size_t>(c.division)].races[0].trackIndex;
        }
        Start(track);
        RunUntil(0.2);
        EXPECT_EQ(controller().driverSkill(), rung(c.wantRung));
        std::vector<GameObject*> cars = Cars();
        for (size_t i = 1; i < cars.size(); ++i)
            EXPECT_EQ(cars[i]->GetBehaviour<ComputerDriver>()->skill, rung(c.wantRung)) << "car " << i;
        if (c.saved < 0) {
            EXPECT_FALSE(prefs().HasKey(keys::difficulty)) << "a race only reads the key";
        }
    }
    // The gentlest events are the quick races and the first division; each division is
    // sharper than the one before.
    EXPECT_LE(quick, constants.divisions[0].skill);
    for (size_t d = 1; d < constants.divisions.size(); ++d)
        EXPECT_GT(constants.divisions[d].skill, constants.divisions[d - 1].skill) << "division " << d;
}

TEST_F(RaceResult, TheEventIsTheOneSavedWhenItsSceneWasBuilt) {
    // A quick derby is set up and its scene built; then the saved mode keys change under
    // it (as a second window or a stale write would). Director, cars and controller go on
    // with the one event they were handed: offline, four computer cars, a quick race's
    // reward, no career keys and no menu written.
    prefs().SetInt(keys::isCarrier, 0);
    prefs().SetInt(keys::playerMoney, 1000);
    Build(0);
    prefs().SetInt(keys::isMultiplayer, 1);
    prefs().SetInt(keys::isCarrier, 1);
    prefs().SetInt(keys::currentCarrierDivision, 0);
    prefs().SetInt(keys::currentCarrierRace, 0);
    prefs().SetInt(keys::trackIndex, 1);
    rt.RunFrames(1);
    RunUntil(0.5);
    EXPECT_FALSE(director().isMultiplayer);
    EXPECT_TRUE(director().isDerby);
    EXPECT_EQ(director().raceType, 0);
    std::vector<GameObject*> cars = Cars();
    ASSERT_EQ(cars.size(), 5u);
    EXPECT_EQ(controller().playerPlace, 5);
    for (GameObject* car : cars) {
        EXPECT_FALSE(Car(car)->isMultiplayer);
        EXPECT_EQ(Car(car)->raceController, static_cast<RaceEntry*>(&controller()));
        EXPECT_EQ(Car(car)->mainScene(), &director());
    }
    for (size_t i = 1; i < cars.size(); ++i) Car(cars[i])->Die();
    ASSERT_FALSE(controller().isRace);
    EXPECT_EQ(controller().result().place, 1);
    EXPECT_EQ(controller().result().division, -1);
    EXPECT_EQ(controller().result().reward, controller().placeBonus[0]);
    EXPECT_EQ(prefs().GetInt(keys::playerMoney), 1000 + controller().placeBonus[0]);
    EXPECT_FALSE(prefs().HasKey(keys::DivisionRaceLastPlace(0, 0)));
    EXPECT_FALSE(prefs().HasKey(keys::menuIndex));
}

}  // namespace
}  // namespace wm::tracktest
