// A headless race runtime for the track tests: the real catalogue, an in-memory saved
// state, a seeded generator, the UI system, the track scenes and the test cars, and a
// stand-in "garage" scene for the way out of a race.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "content/Content.h"
#include "content/Scenes.h"
#include "engine/core/Automation.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Label.h"
#include "engine/ui/UiAutomation.h"
#include "engine/ui/UiSystem.h"
#include "engine/vehicle/VehicleController.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/race/CarControl.h"
#include "game/race/RaceAutomation.h"
#include "game/race/mainSceneScript.h"
#include "game/race/raceControllerScript.h"
#include "tests/game/tracks/TrackTestCar.h"

namespace wm::tracktest {

struct TrackFixture : ::testing::Test {
    std::unique_ptr<MemoryPreferences> store = std::make_unique<MemoryPreferences>();
    GameConstants constants;
    Runtime rt;
    std::ostringstream out, err;
    std::unique_ptr<ScriptRunner> runner;

    void SetUp() override {
        constants =
            LoadGameConstants((std::filesystem::path(ContentDirectory()) / "catalogue.json").string());
        rt.SetPreferences(store.get());
        rt.random().Seed(7);
        rt.Instance<GameConstants>() = &constants;
        InstallUi(rt);
        InstallVehicles(rt);
        RegisterTrackScenes(rt);
        RegisterTrackTestCars(rt);
        rt.RegisterScene("garage", [](Runtime& r) { r.CreateObject("garage"); });
        NewRunner();
    }

    // A fresh script runner with the UI and race commands (a runner runs one script).
    void NewRunner() {
        runner = std::make_unique<ScriptRunner>(rt, out, err);
        InstallUiScriptCommands(*runner, rt);
        InstallRaceScriptCommands(*runner, rt);
    }

    Preferences& prefs() { return *store; }
    // Starts again from an empty saved state.
    void ClearPrefs() {
        store = std::make_unique<MemoryPreferences>();
        rt.SetPreferences(store.get());
    }

    // Sets up a quick race on catalogue track t and builds its scene; nothing has started yet.
    void Build(int t, int carIndex = 0) {
        prefs().SetInt(keys::carIndex, carIndex);
        prefs().SetInt(keys::trackIndex, t);
        rt.LoadSceneNow("track" + std::to_string(t + 1));
    }
    // Builds and runs the first frame, so the director has made the cars.
    void Start(int t, int carIndex = 0) {
        Build(t, carIndex);
        rt.RunFrames(1);
    }

    mainSceneScript& director() {
        GameObject* g = rt.Find("mainSceneScript");
        EXPECT_NE(g, nullptr);
        return *g->GetBehaviour<mainSceneScript>();
    }
    raceControllerScript& controller() {
        GameObject* g = rt.Find("RaceController");
        EXPECT_NE(g, nullptr);
        return *g->GetBehaviour<raceControllerScript>();
    }
    // The director's cars, player first, as plain pointers.
    std::vector<GameObject*> Cars() {
        std::vector<GameObject*> cars;
        for (const auto& g : director().sceneCars) cars.push_back(Raw(g));
        return cars;
    }
    static GameObject* Raw(GameObject* g) { return g; }
    static GameObject* Raw(const Ref<GameObject>& g) { return g.Get(); }

    std::string Text(const char* name) {
        GameObject* g = rt.Find(name);
        Label* l = g ? g->GetBehaviour<Label>() : nullptr;
        return l ? l->text : std::string("<no label ") + name + ">";
    }
    static VehicleController* Vehicle(GameObject* car) {
        return car ? car->GetBehaviourInChildren<VehicleController>(true) : nullptr;
    }
    static CarControl* Car(GameObject* car) { return car ? car->GetBehaviour<CarControl>() : nullptr; }

    // Runs a script to its end (bounded by `maxFrames`); returns the runner's exit code.
    int RunScript(const std::string& text, int maxFrames = 60 * 60) {
        NewRunner();
        EXPECT_TRUE(runner->LoadText(text, "test"));
        for (int i = 0; i < maxFrames && runner->Tick(); ++i) rt.Frame(1.0f / 60.0f);
        return runner->exitCode();
    }
    // Runs frames until `seconds` of game time since the scene loaded.
    void RunUntil(double seconds) {
        while (rt.time().timeSinceLevelLoad + 1e-9 < seconds) rt.Frame(1.0f / 60.0f);
    }
};

}  // namespace wm::tracktest
