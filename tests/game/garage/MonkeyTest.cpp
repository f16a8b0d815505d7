// A monkey in the garage: a seeded random player who presses whatever a player could press
// at that moment (any visible, unlocked control: arrows, pages, buy, OK, NO, back, the
// name field, options), with a few frames between presses, starting from a random purse
// and garage. After every press the saved state and the screen must still make sense:
// money and gold never below 0, no tuning stage or fitted panel lower than before, cars
// only ever gained (a new game aside), the labels showing what the saved keys hold, and
// the garage still offering something to press. A press that starts an event ends in a
// stand-in track or lobby scene; the monkey then comes back to the garage, as after a race.
//
// CI runs a few short seeds. scripts/monkey runs the long sweep through the environment:
// WM_MONKEY_SEEDS (how many), WM_MONKEY_FIRST_SEED, WM_MONKEY_PRESSES (per seed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <random>

#include "ShopFixture.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "game/data/SavedState.h"
#include "tests/game/LongRuns.h"

namespace wm::test {
namespace {

std::string PathOf(const GameObject& g) {
    std::string path = g.name;
    for (const Transform* t = g.transform().parent(); t; t = t->parent())
        path = t->gameObject().name + "/" + path;
    return path;
}

// What the monkey holds on to between presses: what may only go up.
struct Progress {
    std::array<int, kSavedCarNumbers + 1> owned{};
    std::array<std::array<int, 7>, kSavedCarNumbers + 1> upgrades{};  // 3 stages, 4 panels

    static constexpr std::array<const char*, 7> kNames = {
        "engineTuningIndex", "brakesTuningIndex", "controlTuningIndex", "hoodIndex",
        "trunkIndex",        "LDoorIndex",        "RDoorIndex"};
    static Progress Read(const Preferences& p) {
        Progress r;
        for (int n = 1; n <= kSavedCarNumbers; ++n) {
            r.owned[static_cast<size_t>(n)] = p.GetInt(keys::CarPrefab(n)) == 1;
            for (size_t k = 0; k < kNames.size(); ++k)
                r.upgrades[static_cast<size_t>(n)][k] = p.GetInt(keys::CarKey(keys::CarName(n), kNames[k]));
        }
        return r;
    }
};

struct GarageMonkey : ShopFixture {
    GarageMonkey() {
        for (int n = 1; n <= 6; ++n)
            rt.RegisterTemplate(Str("car", n, "prefab"),
                                [n](Runtime& r) { return BuildDressedTestCar(r, n); });
        rt.app().urlOpener = [](const std::string&) { return true; };
    }

    std::mt19937 gen;
    std::deque<std::string> lastPresses;
    std::string failure;
    int scenesLeft = 0;

    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(gen); }

    // A new player's garage, or a well-played one: a random purse, some cars with random
    // upgrades, and any start menu.
    void RandomStart() {
        const int purses[] = {0, 999, 3999, 10000, 60000, 250000};
        const int golds[] = {0, 3, 4, 9, 40};
        prefs.SetInt("playerMoney", purses[Pick(6)]);
        prefs.SetInt("playerGold", golds[Pick(5)]);
        prefs.SetInt("menuIndex", Pick(3));
        for (int n = 1; n <= 6; ++n) {
            prefs.SetInt(keys::CarPrefab(n), Pick(3) == 0 ? 1 : 0);
            for (const char* suffix : keys::customisationNames) prefs.SetInt(Str("car", n, suffix), 0);
            for (const char* suffix : Progress::kNames)
                prefs.SetInt(
                    Str("car", n, suffix),
                    Pick(2) ? Pick(std::string(suffix).find("Tuning") != std::string::npos ? 5 : 2) : 0);
        }
    }

    // Every control a player could press now, in scene order.
    std::vector<Selectable*> Pressable() {
        std::vector<Selectable*> out = UiSystem::Ensure(rt).ReachableControls();
        std::erase_if(out, [](Selectable* s) {
            return s->gameObject().name == "ExitButton";
        });  // quitting ends the run
        return out;
    }

    // One press as a finger makes it: at the control's centre (a slider anywhere along its
    // length), then a field gets typed into and confirmed.
    void Press(Selectable& control) {
        UiSystem& ui = UiSystem::Ensure(rt);
        UiReach reach = ui.CheckReach(control);
        Vec2 at = reach.point;
        std::string note = PathOf(control.gameObject());
        if (dynamic_cast<Slider*>(&control)) {
            ScreenRect r = ui.ScreenRectOf(control.gameObject());
            at.x = r.x + std::uniform_real_distribution<float>(0, 1)(gen) * r.width;
            note += Str(" at x ", at.x);
        }
        ui.PointerMove(at.x, at.y);
        ui.PointerDown(at.x, at.y);
        ui.PointerUp(at.x, at.y);
        if (auto* field = dynamic_cast<InputField*>(&control); field && ui.focusedField() == field) {
            const char* names[] = {"", "Ann", "O'Brien 😀", "a very long name typed by a bored thumb", " "};
            std::string typed = names[Pick(5)];
            for (int i = 0; i < 25; ++i) ui.KeyBackspace();
            ui.TextInput(typed);
            ui.KeySubmit();
            note += Str(" typed '", typed, "'");
        }
        int frames = 1 + Pick(10);
        note += Str(", frames ", frames);
        lastPresses.push_back(note);
        if (lastPresses.size() > 20) lastPresses.pop_front();
        rt.RunFrames(1 + frames);  // the press's own frame, then "frames 1..10"
    }

    void Fail(const std::string& what) {
        if (failure.empty()) failure = what;
    }

    // Everything that must hold after a press.
    void Check(const Progress& before, bool newGame) {
        int money = prefs.GetInt("playerMoney"), gold = prefs.GetInt("playerGold");
        if (money < 0 || gold < 0) Fail(Str("the purse went below 0: money ", money, ", gold ", gold));
        Progress now = Progress::Read(prefs);
        for (int n = 1; n <= kSavedCarNumbers && !newGame; ++n) {
            size_t i = static_cast<size_t>(n);
            if (now.owned[i] < before.owned[i]) Fail(Str("car ", n, " was lost"));
            for (size_t k = 0; k < Progress::kNames.size(); ++k)
                if (now.upgrades[i][k] < before.upgrades[i][k])
                    Fail(Str("car ", n, " ", Progress::kNames[k], " went down from ", before.upgrades[i][k],
                             " to ", now.upgrades[i][k]));
        }
        if (newGame && (money != kStartMoney || gold != 0 || now.owned != Progress{}.owned))
            Fail("the new game did not start afresh");
        garageScript* gs = rt.FindBehaviour<garageScript>();
        if (!gs) return Fail("no garage");
        if (gs->playerMoney != money || gs->playerGold != gold)
            Fail(Str("the garage holds money ", gs->playerMoney, " gold ", gs->playerGold, ", the store ",
                     money, " ", gold));
        if (Text("PlayerMoneyText") != std::to_string(money))
            Fail("the money label shows " + Text("PlayerMoneyText"));
        if (Text("PlayerGoldText") != std::to_string(gold))
            Fail("the gold label shows " + Text("PlayerGoldText"));
        if (Text("PlayerNameTopText") != prefs.GetString("playerName"))
            Fail("the name shows '" + Text("PlayerNameTopText") + "'");
        if (CarControl* car = CarOnShow(*gs)) {
            if (prefs.GetInt(car->carName + "prefab") != 1) Fail(car->carName + " is on show but not owned");
            const char* panels[] = {"engineTuning", "brakesTuning", "controlTuning"};
            for (int p = 0; p < 3; ++p) {
                int stage = prefs.GetInt(car->carName + Progress::kNames[static_cast<size_t>(p)]);
                int held[] = {car->engineTuningIndex, car->brakesTuningIndex, car->controlTuningIndex};
                if (held[p] != stage)
                    Fail(Str(car->carName, " shows stage ", held[p], " of ", panels[p], ", saved ", stage));
                for (int s = 1; s <= 4; ++s)
                    if (Interactable(Str(panels[p], "/Panel/Stage", s)) != (s == stage + 1))
                        Fail(Str(panels[p], " stage ", s, " is ",
                                 Interactable(Str(panels[p], "/Panel/Stage", s)) ? "for sale" : "locked",
                                 " at saved stage ", stage));
            }
        }
        if (CarControl* car = CarOnShow(*gs); car && PanelOf("PartsTuning")->interactable)
            for (const char* part : {"hood", "trunk", "LDoor", "RDoor"}) {
                std::string button = part[0] == 'h' ? "Hood" : part[0] == 't' ? "Trunk" : part;
                std::string key = car->carName + (part[0] == 'h'   ? "hoodIndex"
                                                  : part[0] == 't' ? "trunkIndex"
                                                                   : Str(part, "Index"));
                if (Interactable("PartsTuning/Panel/" + button) != (prefs.GetInt(key) == 0))
                    Fail(Str("the ", button, " button disagrees with ", key, " = ", prefs.GetInt(key)));
            }
        if (PanelOf("carShopMenu")->interactable) {
            bool owned = prefs.GetInt(keys::CarPrefab(gs->carShopCarIndex + 1)) == 1;
            std::string price = Text("carPrice");
            if ((price == "OWNED") != owned)
                Fail(Str("the shop shows '", price, "' for car ", gs->carShopCarIndex + 1));
        }
        // The community button is always there; the garage itself must offer a way on.
        std::vector<Selectable*> ways = Pressable();
        std::erase_if(ways, [](Selectable* c) { return c->gameObject().name == "SocialButton"; });
        if (ways.empty()) Fail("nothing left to press but the community button");
    }

    // One seeded play: returns "" or the failure with the seed and the last presses.
    std::string Play(int seed, int presses) {
        gen.seed(static_cast<unsigned>(seed));
        rt.random().Seed(static_cast<uint32_t>(seed));
        lastPresses.clear();
        failure.clear();
        RandomStart();
        rt.LoadSceneNow("garage");
        rt.RunFrames(15);
        for (int press = 0; press < presses && failure.empty(); ++press) {
            std::vector<Selectable*> choices = Pressable();
            if (choices.empty()) {
                Fail("nothing to press");
                break;
            }
            Selectable* control = choices[static_cast<size_t>(Pick(static_cast<int>(choices.size())))];
            bool newGame = control->gameObject().name == "NewGameYesButton";
            Progress before = Progress::Read(prefs);
            Press(*control);
            if (rt.activeScene() != "garage") {  // an event started: back from it, as after a race
                ++scenesLeft;
                rt.LoadSceneNow("garage");
                rt.RunFrames(15);
            }
            Check(before, newGame);
            if (!failure.empty()) failure = Str("press ", press + 1, ": ", failure);
        }
        if (failure.empty()) return {};
        return SeedReport("monkey", static_cast<unsigned>(seed), failure, lastPresses);
    }
};

TEST_F(GarageMonkey, RandomPressesKeepThePurseTheCarsAndTheScreenTrue) {
    int first = EnvInt("WM_MONKEY_FIRST_SEED", 1);
    int seeds = EnvInt("WM_MONKEY_SEEDS", 3);
    int presses = EnvInt("WM_MONKEY_PRESSES", 300);
    for (int seed = first; seed < first + seeds; ++seed) {
        log.Clear();
        if (std::string failed = Play(seed, presses); !failed.empty()) ADD_FAILURE() << failed;
    }
    std::printf("monkey: %d seeds x %d presses, %d events started and returned from\n", seeds, presses,
                scenesLeft);
}

}  // namespace
}  // namespace wm::test
