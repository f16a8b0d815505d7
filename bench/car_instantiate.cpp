// Cost of making a car from its template, as the race start, the garage and the room
// screen do. The runtime's shared car models are built by the first car of each model
// (measured apart); after that a car costs only its object tree and its behaviours' wake-up:
//   BM_Instantiate/N  create car number N (of the six) and destroy it again, in a runtime
//                     with the physics world and the saved-state store, dressed with
//                     bumpers, panels and wheels fitted;
//   BM_FirstCar/N     the same in a fresh runtime with the store of car art emptied first:
//                     includes building the shared model (meshes, wheel styles, bumpers,
//                     paint jobs) for that car;
//   BM_DerbyStart/K   a derby's start in a fresh runtime, as every race of the benchmarks
//                     and sweeps begins: the Scrapyard Bowl loaded and its first frame, which
//                     makes the five cars; K = 0 with the car art built again (the store
//                     emptied first, as for the first race of a process), K = 1 with the art
//                     kept from the race before.
#include <benchmark/benchmark.h>

#include <memory>

#include "content/Content.h"
#include "content/Scenes.h"
#include "content/cars/CarModel.h"
#include "content/cars/CarTemplates.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/UiSystem.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/race/CarControl.h"

namespace wm {
namespace {

struct World {
    MemoryPreferences prefs;
    GameConstants constants = LoadGameConstants(std::string(ContentDirectory()) + "/catalogue.json");
    Runtime rt;
    World() {
        PrepareForCars(rt, prefs, constants);
        for (int n = 1; n <= kCarCount; ++n) {
            std::string key = "car" + std::to_string(n);
            for (const char* part : {"hoodIndex", "trunkIndex", "LDoorIndex", "RDoorIndex"})
                prefs.SetInt(key + part, 1);
            prefs.SetInt(key + "frontBumperIndex", 12);
            prefs.SetInt(key + "rearBumperIndex", 4);
            prefs.SetInt(key + "wheelIndex", 6);
        }
    }
    void MakeAndDrop(int n) {
        GameObject* car = rt.Instantiate("car" + std::to_string(n) + "prefab");
        car->GetBehaviour<CarControl>()->SetBumpers();
        benchmark::DoNotOptimize(car);
        rt.Clear();
    }
};

void BM_Instantiate(benchmark::State& state) {
    World w;
    int n = static_cast<int>(state.range(0));
    w.MakeAndDrop(n);  // builds the shared model
    for (auto _ : state) w.MakeAndDrop(n);
}
BENCHMARK(BM_Instantiate)->DenseRange(1, kCarCount)->Unit(benchmark::kMillisecond);

void BM_FirstCar(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        ClearCarArt();
        auto w = std::make_unique<World>();
        state.ResumeTiming();
        w->MakeAndDrop(n);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstCar)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DerbyStart(benchmark::State& state) {
    Log::SetMinimumLevel(LogLevel::Warning);
    const bool kept = state.range(0) != 0;
    GameConstants constants = LoadGameConstants(std::string(ContentDirectory()) + "/catalogue.json");
    uint64_t seed = 7;
    for (auto _ : state) {
        state.PauseTiming();
        if (!kept) ClearCarArt();
        MemoryPreferences prefs;
        prefs.SetInt(keys::carIndex, 2);
        prefs.SetInt(keys::trackIndex, 0);
        prefs.SetInt(keys::isCarrier, 0);
        auto rt = std::make_unique<Runtime>();
        rt->SetPreferences(&prefs);
        rt->random().Seed(seed++);
        rt->Instance<GameConstants>() = &constants;
        InstallVehicles(*rt);
        InstallUi(*rt);
        RegisterContent(*rt);
        state.ResumeTiming();
        rt->LoadSceneNow("track1");
        rt->RunFrames(1);
        state.PauseTiming();
        state.counters["cars"] = static_cast<double>(rt->FindBehaviours<CarControl>().size());
        rt.reset();
        state.ResumeTiming();
    }
    state.counters["artBuilt"] = static_cast<double>(CarArtStoreState().builds);
}
BENCHMARK(BM_DerbyStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
}  // namespace wm

BENCHMARK_MAIN();
