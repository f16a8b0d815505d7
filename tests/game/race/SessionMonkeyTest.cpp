// A monkey who plays whole sessions of the real game: the garage, its shops and race
// menus, quick and career races on the real tracks with the real cars, the result and
// back to the garage, over and over, and now and then quits the game at any moment (in a
// shop, at the countdown, mid-race, on the result) and starts it again over the same
// saved state. In the garage it presses whatever a player could press; in a race it
// presses the race's buttons (pause, resume, exit, rescue, the result's way back), drives
// at random or hands the wheel to the autopilot for a while.
//
// Checked after every step: money and gold never below 0; cars owned only ever gained
// and career best places only ever better (a new game aside); nothing paid before a race
// ends, and a race left through EXIT or a quit pays nothing; a result pays exactly what
// its panel shows; the garage's labels show the saved purse; the car raced is the chosen,
// owned one. Checked after every frame of a race: no value goes non-finite, no living car
// stays outside its track longer than the rescue allows, and no race runs longer than
// fifteen game minutes. A failure prints the seed and the steps that led to it.
//
// CI runs two short seeds. scripts/session_monkey runs the long sweep through the
// environment: WM_SESSION_SEEDS, WM_SESSION_FIRST_SEED, WM_SESSION_STEPS (per seed).
// Skipped in the sanitizer build, which is too slow for whole races.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <random>

#include "content/Content.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Label.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiSystem.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/race/CarControl.h"
#include "game/race/RaceAutomation.h"
#include "game/race/TrackBounds.h"
#include "game/race/mainSceneScript.h"
#include "game/race/raceControllerScript.h"
#include "tests/game/LongRuns.h"
#include "tests/game/RaceWatch.h"

namespace wm {
namespace {

using test::EnvInt;

constexpr float kFrame = 1.0f / 60.0f;

// The presses that lead from the garage's menus into a race: the name, single player,
// a race type, a first car bought, RACE, the track or career race chosen, the way back
// from a race's result.
bool TowardsARace(const std::string& name) {
    for (const char* way :
         {"PlayerNameOkButton", "SinglePlayerButton", "RaceTypeSelect", "CarShopButton", "BuyCar", "OK",
          "CarShopBackButton", "Race", "SelectTrackNextButton", "SelectRace", "NewCareerButton"})
        if (name.rfind(way, 0) == 0) return true;
    return false;
}

// What may only grow between two steps, a new game aside.
struct Holdings {
    std::vector<int> owned;      // per car number
    std::vector<int> bestPlace;  // per division and race, 0 for none yet
    static Holdings Read(const Preferences& p, const GameConstants& c) {
        Holdings h;
        for (int n = 1; n <= kSavedCarNumbers; ++n) h.owned.push_back(p.GetInt(keys::CarPrefab(n)));
        for (size_t d = 0; d < c.divisions.size(); ++d)
            for (size_t r = 0; r < c.divisions[d].races.size(); ++r)
                h.bestPlace.push_back(
                    p.GetInt(keys::DivisionRaceLastPlace(static_cast<int>(d), static_cast<int>(r))));
        return h;
    }
};

struct SessionMonkey : ::testing::Test, test::Monkey {
    std::unique_ptr<MemoryPreferences> store;  // the saved state outlives every session of a seed
    GameConstants constants;
    std::unique_ptr<Runtime> rt;
    unsigned seed = 0;
    int sessionOfSeed = 0;  // seeds each session's game apart, so that a seed replays alone

    test::RaceWatch race;  // what the game does in its race scenes
    bool pressedNewGame = false;
    std::string lastScene;
    int framesInScene = 0;
    int framesThisStep = 0;
    // Tally of the run.
    int sessions = 0, quits = 0, steps = 0;

    void SetUp() override {
#ifdef WM_SANITIZED
        GTEST_SKIP() << "whole sessions are for the release build";
#endif
        Log::SetStderrEnabled(EnvInt("WM_SESSION_LOG", 0) != 0);  // the game's log, to look into a seed
    }
    void TearDown() override {
        rt.reset();
        Log::SetStderrEnabled(true);
    }

    void Note(const std::string& step) {
        if (EnvInt("WM_SESSION_LOG", 0))
            std::cout << "step " << steps << " " << rt->activeScene() << ": " << step << "\n";
        Remember(Str(rt ? rt->activeScene() : std::string("-"), ": ", step));
    }
    std::string Text(const char* name) {
        return test::RaceWatch::Text(*rt, name);
    }

    // The game starts as the app starts it: the catalogue read afresh, the boot scene,
    // which hands over to the garage.
    void Open() {
        rt.reset();
        constants = LoadGameConstants(std::string(ContentDirectory()) + "/catalogue.json");
        rt = std::make_unique<Runtime>();
        rt->SetPreferences(store.get());
        rt->random().Seed(seed * 7919u + static_cast<unsigned>(sessionOfSeed++));
        rt->Instance<GameConstants>() = &constants;
        rt->app().headless = true;
        rt->app().urlOpener = [](const std::string&) { return true; };
        InstallVehicles(*rt);
        InstallUi(*rt);
        RegisterContent(*rt);
        rt->LoadSceneNow("FirstScene");
        ++sessions;
        race.Forget();
        for (int i = 0; i < 30 && rt->activeScene() != "garage"; ++i) Frame();
        if (rt->activeScene() != "garage") Fail("the game did not reach the garage");
        Run(15);  // its menu fades in
    }

    // The player quits the game at this very moment.
    void Quit(const char* how) {
        ++quits;
        Note(Str("quit ", how));
        if (race.inRace) race.Left(*store, Failer());
        Open();
    }

    // One frame, then what must hold in a race after every frame.
    void Frame() {
        rt->Frame(kFrame);
        std::string scene = rt->activeScene();
        // A scene loaded at the end of a frame has not started yet: it is drawn first
        // after its first frame.
        framesInScene = scene == lastScene ? framesInScene + 1 : 0;
        ++framesThisStep;
        lastScene = scene;
        race.Frame(*rt, *store, Failer());
    }
    test::RaceWatch::Fail Failer() {
        return [this](const std::string& what) { Fail(what); };
    }

    // Runs `frames` frames, stopping early on a failure or a quit of the game itself.
    void Run(int frames) {
        for (int i = 0; i < frames && failure.empty() && !rt->app().quitting(); ++i) Frame();
    }

    void Press(Selectable& control) {
        UiSystem& ui = UiSystem::Ensure(*rt);
        Vec2 at = ui.CheckReach(control).point;
        Note("press " + control.gameObject().name);
        pressedNewGame = control.gameObject().name == "NewGameYesButton";
        ui.PointerMove(at.x, at.y);
        ui.PointerDown(at.x, at.y);
        ui.PointerUp(at.x, at.y);
        Run(1 + Pick(12));
    }

    // One step of play, as a player takes it wherever the game is.
    void Step() {
        ++steps;
        if (Pick(60) == 0) return Quit("at a random moment");
        std::vector<Selectable*> controls = UiSystem::Ensure(*rt).ReachableControls();
        std::erase_if(controls, [](Selectable* s) { return s->gameObject().name == "SocialButton"; });
        if (!race.inRace) {
            // Panels fade for a few frames and an advert's skip unlocks after two seconds; a
            // screen with nothing to press for ten seconds is stuck.
            for (int wait = 0; controls.empty() && wait < 600 && failure.empty(); ++wait) {
                Frame();
                controls = UiSystem::Ensure(*rt).ReachableControls();
            }
            if (controls.empty()) return Fail("nothing to press");
            // A player mostly wants to race: half the presses go the way to a race when
            // one is on screen, and the game's own exit is pressed only now and then.
            std::vector<Selectable*> onward = controls;
            std::erase_if(onward, [](Selectable* c) { return !TowardsARace(c->gameObject().name); });
            if (!onward.empty() && Pick(2)) controls = onward;
            if (Pick(10))
                std::erase_if(controls, [](Selectable* c) { return c->gameObject().name == "ExitButton"; });
            if (controls.empty()) return;
            Press(*controls[static_cast<size_t>(Pick(static_cast<int>(controls.size())))]);
        } else {
            int kind = Pick(10);
            if (kind < 3 && !controls.empty()) {
                Press(*controls[static_cast<size_t>(Pick(static_cast<int>(controls.size())))]);
            } else if (kind < 7) {
                float seconds = Uniform(3, 25);
                Note(Str("autopilot for ", seconds, " s"));
                SetAutopilot(*rt, Pick(2) ? AutopilotMode::On : AutopilotMode::Skilled);
                Run(static_cast<int>(seconds * 60));
                if (race.inRace) SetAutopilot(*rt, false);
            } else if (kind < 9) {
                float throttle = Uniform(-1, 1), steer = Uniform(-1, 1), seconds = Uniform(0.5f, 6);
                Note(Str("drive ", throttle, " ", steer, " for ", seconds, " s"));
                SetAutopilot(*rt, false);
                DrivePlayer(*rt, throttle, steer);
                Run(static_cast<int>(seconds * 60));
                if (race.inRace) ReleasePlayerControls(*rt);
            } else {
                int frames = 1 + Pick(30);
                Note(Str("frames ", frames));
                Run(frames);
            }
        }
        if (rt->app().quitting()) Quit("through the game's exit");
    }

    void CheckHoldings(const Holdings& before, bool newGame) {
        int money = store->GetInt(keys::playerMoney), gold = store->GetInt(keys::playerGold);
        if (money < 0 || gold < 0) Fail(Str("the purse went below 0: money ", money, ", gold ", gold));
        Holdings now = Holdings::Read(*store, constants);
        if (newGame) return;
        for (size_t n = 0; n < now.owned.size(); ++n)
            if (now.owned[n] < before.owned[n]) Fail(Str("car ", n + 1, " was lost"));
        for (size_t i = 0; i < now.bestPlace.size(); ++i)
            if (before.bestPlace[i] > 0 && (now.bestPlace[i] == 0 || now.bestPlace[i] > before.bestPlace[i]))
                Fail(Str("career race ", i, " best place went from ", before.bestPlace[i], " to ",
                         now.bestPlace[i]));
        // The garage writes its purse labels at its physics step, which a single frame may
        // not reach.
        if (rt->activeScene() == "garage" && framesInScene > 0 && framesThisStep > 1 &&
            (Text("PlayerMoneyText") != std::to_string(money) ||
             Text("PlayerGoldText") != std::to_string(gold)))
            Fail(Str("the garage shows money ", Text("PlayerMoneyText"), " gold ", Text("PlayerGoldText"),
                     ", saved ", money, " ", gold));
    }

    // One seeded run of `count` steps: "" or the failure with the seed and the last steps.
    std::string Play(unsigned s, int count) {
        seed = s;
        sessionOfSeed = 0;
        steps = 0;
        Reseed(s);
        rt.reset();
        store = std::make_unique<MemoryPreferences>();
        store->SetInt(keys::playerMoney, std::array{0, 5000, 60000, 400000}[static_cast<size_t>(Pick(4))]);
        store->SetInt(keys::playerGold, Pick(20));
        Open();
        for (int i = 0; i < count && failure.empty(); ++i) {
            Holdings before = Holdings::Read(*store, constants);
            pressedNewGame = false;
            framesThisStep = 0;
            Step();
            CheckHoldings(before, pressedNewGame);
            if (!failure.empty()) failure = Str("step ", i + 1, ": ", failure);
        }
        return Report("session monkey", s);
    }
};

TEST_F(SessionMonkey, WholeSessionsKeepThePurseTheCarsAndTheRacesTrue) {
    unsigned first = static_cast<unsigned>(EnvInt("WM_SESSION_FIRST_SEED", 1));
    int seeds = EnvInt("WM_SESSION_SEEDS", 2);
    int count = EnvInt("WM_SESSION_STEPS", 250);
    for (unsigned s = first; s < first + static_cast<unsigned>(seeds); ++s) {
        if (std::string failed = Play(s, count); !failed.empty()) ADD_FAILURE() << failed;
    }
    std::cout << "session monkey: " << seeds << " seeds x " << count << " steps: " << sessions
              << " sessions, " << race.racesStarted << " races started, " << race.results << " results, "
              << quits << " quits\n";
}

}  // namespace
}  // namespace wm
