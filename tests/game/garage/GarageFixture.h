// A headless garage for the garage tests: the real "garage" scene over an in-memory
// saved state, a small catalogue (six cars, five tracks, two divisions) and small test
// cars registered as "car1prefab" ... "car6prefab", with empty stand-ins for the scenes
// the garage hands over to. Scripts drive it through the same UI commands as the game's
// automation, so button names and paths are checked as a player would meet them.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "content/Content.h"
#include "content/Scenes.h"
#include "engine/core/Automation.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Panel.h"
#include "engine/ui/UiAutomation.h"
#include "engine/ui/UiSystem.h"
#include "engine/vehicle/VehicleController.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/GameConstants.h"
#include "game/garage/garageScript.h"
#include "game/race/CarControl.h"

namespace wm::test {

// A car with what the garage touches: a controller with its figures and the car behaviour.
inline GameObject* BuildGarageTestCar(Runtime& rt, int number) {
    GameObject* root = rt.CreateObject("testcar" + std::to_string(number));
    root->AddBehaviour<Rigidbody>()->SetMass(1000);
    auto* vc = root->AddBehaviour<VehicleController>();
    vc->maxEngineTorque = 100.0f + 10.0f * static_cast<float>(number);
    auto* car = root->AddBehaviour<CarControl>();
    car->carName = "car" + std::to_string(number);
    car->frontBumpers = rt.CreateObject("frontBumpers", root);
    car->rearBumpers = rt.CreateObject("rearBumpers", root);
    for (int i = 1; i <= 18; ++i) {
        rt.CreateObject("bf" + std::to_string(i), car->frontBumpers)->tag = "tuning";
        rt.CreateObject("br" + std::to_string(i), car->rearBumpers)->tag = "tuning";
    }
    return root;
}

// An in-memory store that counts how the game writes to it: transactions committed and
// writes made outside any transaction.
struct CountingPreferences : MemoryPreferences {
    int commits = 0;
    int loneWrites = 0;
    void Reset() { commits = loneWrites = 0; }

  protected:
    void Persist(const std::string&, const PrefValue&) override { loneWrites += depth == 0 ? 1 : 0; }
    void BeginTransaction() override { ++depth; }
    void CommitTransaction() override {
        --depth;
        ++commits;
    }
    void RollbackTransaction() override { --depth; }

  private:
    int depth = 0;
};

struct GarageFixture : ::testing::Test {
    CountingPreferences prefs;
    GameConstants constants;
    Runtime rt;
    LogCapture log;

    GarageFixture() {
        Log::SetStderrEnabled(false);
        rt.SetPreferences(&prefs);
        rt.random().Seed(11);
        InstallVehicles(rt);
        InstallUi(rt);
        // The shipped catalogue: the shop's cars, prices and figures and the quick-race
        // rewards are its own. The tracks and the career are the fixture's.
        constants = LoadGameConstants(std::string(ContentDirectory()) + "/catalogue.json");
        constants.tracks.clear();
        constants.divisions.clear();
        for (int t = 0; t < 5; ++t) {
            GameConstants::track track;
            track.name = "Arena " + std::to_string(t);
            track.image = "track" + std::to_string(t + 1) + "icon";
            constants.tracks.push_back(track);
        }
        for (int d = 0; d < 2; ++d) {
            GameConstants::division division;
            division.name = "Division " + std::to_string(d);
            for (int r = 0; r < 3; ++r) {
                GameConstants::race race;
                race.trackIndex = (d + r + 2) % 5;
                race.reward = {300, 200, 100};
                division.races.push_back(race);
            }
            constants.divisions.push_back(division);
        }
        rt.Instance<GameConstants>() = &constants;
        for (int n = 1; n <= 6; ++n)
            rt.RegisterTemplate("car" + std::to_string(n) + "prefab",
                                [n](Runtime& r) { return BuildGarageTestCar(r, n); });
        for (int t = 1; t <= 5; ++t)
            rt.RegisterScene("track" + std::to_string(t),
                             [](Runtime& r) { r.CreateObject("mainSceneScript"); });
        rt.RegisterScene("multiplayer", [](Runtime& r) { r.CreateObject("Lobby"); });
        RegisterGarageScene(rt);
    }
    ~GarageFixture() override { Log::SetStderrEnabled(true); }

    // Saves each whole number under its key, as a saved game holds it.
    void SaveInts(std::initializer_list<std::pair<const char*, int>> values) {
        for (const auto& [key, value] : values) prefs.SetInt(key, value);
    }
    // Checks that each key holds its whole number.
    void ExpectInts(std::initializer_list<std::pair<const char*, int>> values) {
        for (const auto& [key, value] : values) EXPECT_EQ(prefs.GetInt(key), value) << key;
    }

    // Loads the garage and lets the fades of its start run out.
    garageScript& Open() {
        rt.LoadSceneNow("garage");
        rt.RunFrames(15);
        garageScript* gs = rt.FindBehaviour<garageScript>();
        EXPECT_NE(gs, nullptr);
        return *gs;
    }

    // Runs automation lines against the running garage; returns "" or the failure.
    std::string Run(const std::string& script) {
        std::ostringstream out, err;
        ScriptRunner runner(rt, out, err);
        InstallUiScriptCommands(runner, rt);
        if (!runner.LoadText(script)) return err.str();
        for (int frame = 0; frame < 100000 && runner.Tick(); ++frame) rt.Frame(1.0f / 60.0f);
        printed = out.str();
        return runner.exitCode() == 0 ? std::string() : err.str();
    }
    std::string printed;

    Panel* PanelOf(const char* name) {
        GameObject* g = rt.Find(name);
        return g ? g->GetBehaviour<Panel>() : nullptr;
    }
    void Own(std::initializer_list<int> catalogueIndexes) {
        for (int i : catalogueIndexes) prefs.SetInt("car" + std::to_string(i + 1) + "prefab", 1);
    }
    CarControl* CarOnShow(garageScript& gs) {
        return gs.currentVehicle ? gs.currentVehicle->GetBehaviour<CarControl>() : nullptr;
    }
};

}  // namespace wm::test
