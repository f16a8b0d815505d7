// Whole races run headless, as the scripted play-throughs and CI run them: a five-car
// derby in the Scrapyard Bowl until one car is left running, and a six-lap race on the
// Quarry Ring until the player's car (on the autopilot, like the other four computer
// drivers) has crossed the line after its sixth lap. The game's real content: catalogue,
// track scenes, car and effect templates. Each iteration is one race from the scene
// load; the counter "sim_per_wall" is simulated seconds per wall second, "sim_per_cpu"
// the same per second of this thread's processor time (steadier on a busy machine),
// "bullet_share" the part of that processor time spent inside Bullet (its step and the
// casts), "awake" the moving bodies (cars, wrecks, loose parts, props) awake on average
// and "sim_s" the race's length in game time. Each race also writes one line to
// standard error: its seed, the order the cars were wrecked in (to the second) and every
// car's exact end state, so a change meant only to be faster can be shown to leave the
// races as they were.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <tuple>

#include "content/Content.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/UiSystem.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/race/CarControl.h"
#include "game/race/RaceAutomation.h"
#include "game/race/raceControllerScript.h"

namespace wm {
namespace {

struct RaceRun {
    double simulated = 0;
    bool finished = false;
    double awake = 0;   // moving bodies awake, summed over the race's seconds
    int awakeEnd = 0;   // and at its end, of
    int bodiesEnd = 0;  // the moving bodies then
    double cpu = 0;     // this thread's processor seconds for the race
    double bullet = 0;  // of which inside Bullet
};

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Counts the cars still running and writes each newly wrecked one (its place in the
// scene's car order and the second) to `wrecks`.
int CarsRunning(Runtime& rt, std::vector<const CarControl*>& out, std::string& wrecks) {
    int n = 0, index = 0;
    for (CarControl* c : rt.FindBehaviours<CarControl>()) {
        ++index;
        n += c->isAlife;
        if (c->isAlife || std::find(out.begin(), out.end(), c) != out.end()) continue;
        out.push_back(c);
        wrecks += Str(" ", index, "@", static_cast<int>(rt.time().timeSinceLevelLoad));
    }
    return n;
}

// The moving bodies in the scene and how many of them are awake.
std::pair<int, int> AwakeBodies(Runtime& rt) {
    int awake = 0, all = 0;
    for (Rigidbody* rb : rt.FindBehaviours<Rigidbody>()) {
        if (rb->isKinematic()) continue;
        ++all;
        awake += !rb->IsSleeping();
    }
    return {awake, all};
}

// One race from the scene load to its end (or `limit` seconds of game time).
RaceRun RunRace(int trackIndex, int carIndex, bool derby, double limit, uint64_t seed) {
    GameConstants constants =
        LoadGameConstants((std::filesystem::path(ContentDirectory()) / "catalogue.json").string());
    const double cpuStart = ThreadSeconds();
    MemoryPreferences prefs;
    Runtime rt;
    rt.SetPreferences(&prefs);
    rt.random().Seed(seed);
    rt.Instance<GameConstants>() = &constants;
    InstallVehicles(rt);
    InstallUi(rt);
    RegisterContent(rt);
    prefs.SetInt(keys::carIndex, carIndex);
    prefs.SetInt(keys::trackIndex, trackIndex);
    prefs.SetInt(keys::isCarrier, 0);
    if (!derby) {
        // A tuned, armoured car, so the player sees the sixth lap as a prepared player would.
        const std::string car = "car" + std::to_string(carIndex + 1);
        for (const char* stage : {"engineTuningIndex", "brakesTuningIndex", "controlTuningIndex"})
            prefs.SetInt(car + stage, 4);
        for (const char* bumper : {"frontBumperIndex", "rearBumperIndex"}) prefs.SetInt(car + bumper, 12);
        for (const char* panel : {"hoodIndex", "trunkIndex", "LDoorIndex", "RDoorIndex"})
            prefs.SetInt(car + panel, 1);
    }
    rt.LoadSceneNow("track" + std::to_string(trackIndex + 1));
    rt.RunFrames(1);
    SetAutopilot(rt, true);
    RaceRun run;
    GameObject* rcObject = rt.Find("RaceController");
    raceControllerScript* rc = rcObject ? rcObject->GetBehaviour<raceControllerScript>() : nullptr;
    const double start = rt.time().timeSinceLevelLoad;
    std::vector<const CarControl*> out;
    std::string wrecks;
    double uncounted = 0;
    while (rt.time().timeSinceLevelLoad - start < limit) {
        rt.RunFrames(60);
        const double counting = ThreadSeconds();  // not the game's time: left out of the race's
        std::tie(run.awakeEnd, run.bodiesEnd) = AwakeBodies(rt);
        run.awake += run.awakeEnd;
        uncounted += ThreadSeconds() - counting;
        bool over = derby ? CarsRunning(rt, out, wrecks) <= 1 : (rc && !rc->isRace);
        if (over) {
            run.finished = true;
            break;
        }
    }
    run.simulated = rt.time().timeSinceLevelLoad;
    const std::string end = RaceState(rt);
    if (auto* world = rt.GetSystem<PhysicsWorld>()) run.bullet = world->BulletSeconds();
    rt.Clear();
    run.cpu = ThreadSeconds() - cpuStart - uncounted;
    std::fprintf(stderr,
                 "seed %llu: %.0f sim s per processor s; wrecked%s; awake at the end %d of %d bodies; %s\n",
                 static_cast<unsigned long long>(seed), run.simulated / run.cpu, wrecks.c_str(), run.awakeEnd,
                 run.bodiesEnd, end.c_str());
    return run;
}

struct Totals {
    double simulated = 0, cpu = 0, bullet = 0, awake = 0;
    int finished = 0, races = 0;
    void Add(const RaceRun& run) {
        simulated += run.simulated;
        awake += run.awake;
        cpu += run.cpu;
        bullet += run.bullet;
        finished += run.finished;
        ++races;
    }
};

void Report(benchmark::State& state, const Totals& t) {
    state.counters["sim_s"] = benchmark::Counter(t.simulated / t.races);
    state.counters["sim_per_wall"] = benchmark::Counter(t.simulated, benchmark::Counter::kIsRate);
    state.counters["sim_per_cpu"] = benchmark::Counter(t.simulated / t.cpu);
    state.counters["bullet_share"] = benchmark::Counter(t.bullet / t.cpu);
    state.counters["finished"] = benchmark::Counter(static_cast<double>(t.finished) / t.races);
    state.counters["awake"] = benchmark::Counter(t.awake / t.simulated);
}

// Races of one kind, seeded 7, 8, 9, ... one an iteration.
void RunRaces(benchmark::State& state, int trackIndex, int carIndex, bool derby, double limit) {
    Log::SetMinimumLevel(LogLevel::Warning);
    Totals t;
    for (auto _ : state)
        t.Add(RunRace(trackIndex, carIndex, derby, limit, 7 + static_cast<uint64_t>(t.races)));
    Report(state, t);
}

struct RaceKind {
    const char* name;
    int trackIndex, carIndex;
    bool derby;
    double limit;  // seconds of game time
};
const RaceKind kRaceKinds[] = {
    {"BM_WholeDerby", 0, 2, true, 900},
    // The derby's first minute, all five cars fighting: the same stretch of game time for
    // any build, so two builds compare on like work even where their races end apart.
    {"BM_DerbyFirstMinute", 0, 2, true, 60},
    {"BM_WholeSixLapRace", 1, 5, false, 1200},
};

[[maybe_unused]] const bool kRegistered = [] {
    // WM_RACE_SEEDS races of each kind (default 3): more seeds for a steadier figure
    // where races that start alike go different ways.
    const char* seeds = std::getenv("WM_RACE_SEEDS");
    const int races = seeds && std::atoi(seeds) > 0 ? std::atoi(seeds) : 3;
    for (const RaceKind& k : kRaceKinds)
        benchmark::RegisterBenchmark(k.name, RunRaces, k.trackIndex, k.carIndex, k.derby, k.limit)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(races)
            ->UseRealTime();
    return true;
}();

}  // namespace
}  // namespace wm

BENCHMARK_MAIN();
