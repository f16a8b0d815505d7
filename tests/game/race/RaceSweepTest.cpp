// Seeded race sweeps over the real tracks and cars: derbies and six-lap races, driven by
// the autopilot or by a restless player who mixes the autopilot with random `drive`
// input and asks for rescues. Every race must end within fifteen game minutes, no living
// car may stay outside its track's bounds longer than the two seconds it is allowed, and
// no position, speed or hit point may go non-finite. A failure names its seed.
//
// CI runs two races (WM_SWEEP_RACES; WM_SWEEP_FIRST_RACE and WM_SWEEP_FIRST_SEED pick
// where in the sweep); scripts/sweep runs the long sweep and prints the table of every race. Skipped in the
// sanitizer build, which is too slow for whole races (its own tests cover the same code in small).
//
// Also here: the tracks are sealed, a heavy car with the strongest engine driven flat out
// into their walls and barriers never leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>

#include "content/Content.h"
#include "content/Scenes.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Label.h"
#include "engine/ui/UiSystem.h"
#include "engine/vehicle/VehicleController.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/race/CarControl.h"
#include "game/race/CarRescue.h"
#include "game/race/RaceAutomation.h"
#include "game/race/TrackBounds.h"
#include "game/race/mainSceneScript.h"
#include "game/race/raceControllerScript.h"
#include "tests/game/LongRuns.h"

namespace wm {
namespace {

using test::EnvInt;

constexpr double kFrame = 1.0 / 60.0;
constexpr double kLongestRace = 15 * 60;
const int kDerbyTracks[] = {0, 2};
const int kLapTracks[] = {1, 3};

struct RealRace : ::testing::Test {
    std::unique_ptr<MemoryPreferences> store;
    GameConstants constants;
    std::unique_ptr<Runtime> rt;

    void SetUp() override {
#ifdef WM_SANITIZED
        GTEST_SKIP() << "whole races are for the release build";
#endif
        constants = LoadGameConstants(std::string(ContentDirectory()) + "/catalogue.json");
    }

    // A fresh runtime with the game's content, seeded, on catalogue track t.
    void Load(int track, int carIndex, unsigned seed) {
        rt = std::make_unique<Runtime>();
        store = std::make_unique<MemoryPreferences>();
        rt->SetPreferences(store.get());
        rt->random().Seed(seed);
        rt->Instance<GameConstants>() = &constants;
        InstallUi(*rt);
        InstallVehicles(*rt);
        RegisterTrackScenes(*rt);
        RegisterCarTemplates(*rt);
        RegisterEffectTemplates(*rt);
        rt->RegisterScene("garage", [](Runtime& r) { r.CreateObject("garage"); });
        store->SetInt(keys::carIndex, carIndex);
        store->SetInt(keys::trackIndex, track);
        rt->LoadSceneNow("track" + std::to_string(track + 1));
        rt->RunFrames(1);
    }
    mainSceneScript* Director() {
        GameObject* g = rt->Find("mainSceneScript");
        return g ? g->GetBehaviour<mainSceneScript>() : nullptr;
    }
    raceControllerScript* Controller() {
        GameObject* g = rt->Find("RaceController");
        return g ? g->GetBehaviour<raceControllerScript>() : nullptr;
    }
};

bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// What one race came to.
struct Outcome {
    unsigned seed = 0;
    int track = 0, carIndex = 0, engine = 0;
    bool restless = false;
    bool ended = false;
    int place = 0;
    double seconds = 0;
    int rescues = 0;        // put back at a checkpoint (lap races)
    int outs = 0;           // out of bounds for more than the allowed time
    int strays = 0;         // times a living car was outside the bounds at all
    double longestOut = 0;  // the longest a living car stayed outside
    std::string fault;      // empty when the race held
};

struct RaceSweep : RealRace {
    // Race k of the sweep: derbies and lap races alternate, each kind over its tracks, the
    // car models and both drivers in turn.
    Outcome Run(int k, unsigned seed) {
        Outcome o;
        o.seed = seed;
        bool derby = k % 2 == 0;
        int j = k / 2;
        o.track = derby ? kDerbyTracks[j % 2] : kLapTracks[j % 2];
        o.restless = (j / 2) % 2 == 1;
        std::mt19937 rng(seed * 2654435761u + 17);
        auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        Load(o.track, 0, seed);  // the catalogue and the scene first, then the player's car is chosen
        int cars = static_cast<int>(constants.vehicles.size());
        o.carIndex = (j + j / 4) % std::max(1, cars);
        o.engine = static_cast<int>(rng() % 5);
        std::string car = Str("car", o.carIndex + 1);
        // The race starts again with the player's car and its stages set.
        store->SetInt(car + "engineTuningIndex", o.engine);
        store->SetInt(car + "brakesTuningIndex", static_cast<int>(rng() % 5));
        store->SetInt(car + "frontBumperIndex", static_cast<int>(rng() % 17));
        store->SetInt(car + "rearBumperIndex", static_cast<int>(rng() % 17));
        store->SetInt(keys::carIndex, o.carIndex);
        rt->LoadSceneNow("track" + std::to_string(o.track + 1));
        rt->RunFrames(1);

        mainSceneScript* d = Director();
        raceControllerScript* rc = Controller();
        TrackBounds* bounds = TrackBounds::Of(*rt);
        if (!d || !rc || !bounds || !d->currentVehicle) {
            o.fault = "the race scene is incomplete";
            return o;
        }
        SetAutopilot(*rt, true);
        double phaseEnds = 0;
        double trace = EnvInt("WM_SWEEP_TRACE", 0);
        std::vector<double> outside(d->sceneCars.size(), 0);
        std::vector<bool> wasOut(d->sceneCars.size(), false);
        for (;;) {
            double now = rt->time().timeSinceLevelLoad;
            if (!rc->isRace) break;
            if (now > kLongestRace) {
                o.fault = Str("did not end within ", kLongestRace, " s (", rc->sceneCars.size(),
                              " cars running): ", RaceState(*rt));
                break;
            }
            if (o.restless && now >= phaseEnds && d->carsReleased()) {
                if (uniform(0, 1) < 0.6f) {
                    SetAutopilot(*rt, true);
                    phaseEnds = now + uniform(5, 25);
                } else {
                    SetAutopilot(*rt, false);
                    DrivePlayer(*rt, uniform(-1, 1), uniform(-1, 1));
                    phaseEnds = now + uniform(1, 6);
                }
                if (!derby && uniform(0, 1) < 0.1f) d->OnRescueClick();
            }
            rt->Frame(static_cast<float>(kFrame));
            // WM_SWEEP_TRACE=N prints the race every N game seconds, to look into a failing seed.
            if (trace > 0 && std::fmod(now, trace) + kFrame > trace) std::cout << RaceState(*rt) << "\n";
            for (size_t i = 0; i < d->sceneCars.size(); ++i) {
                GameObject* g = d->sceneCars[i].Get();
                CarControl* c = g ? g->GetBehaviour<CarControl>() : nullptr;
                if (!c) continue;
                auto* rb = g->GetBehaviour<Rigidbody>();
                Vec3 p = g->transform().position();
                if (!Finite(p) || std::isnan(c->hitPoints) || !std::isfinite(c->resultPosition) ||
                    (rb && (!Finite(rb->velocity()) || !Finite(rb->angularVelocity())))) {
                    o.fault = Str(g->name, " went non-finite at ", now, " s");
                    break;
                }
                bool in = bounds->Contains(p);
                if (!c->isAlife) {
                    outside[i] = 0;
                    continue;
                }
                if (!in && !wasOut[i]) ++o.strays;
                wasOut[i] = !in;
                outside[i] = in ? 0 : outside[i] + kFrame;
                o.longestOut = std::max(o.longestOut, outside[i]);
                // The rescue has two seconds and one physics step to act.
                if (outside[i] > 2.0 + 2 * kFrame + 0.02) {
                    o.fault = Str(g->name, " stayed outside the bounds, alive, at ", p.x, ",", p.y, ",", p.z);
                    break;
                }
            }
            if (!o.fault.empty()) break;
        }
        o.seconds = rt->time().timeSinceLevelLoad;
        o.ended = !rc->isRace;
        o.place = o.ended ? std::atoi(TextOf("PlaceText").c_str()) : 0;
        for (const Ref<GameObject>& g : d->sceneCars)
            if (auto* r = g ? g->GetBehaviour<CarRescue>() : nullptr) {
                o.rescues += r->rescues();
                o.outs += r->outs();
            }
        SetAutopilot(*rt, false);
        return o;
    }
    std::string TextOf(const char* name) {
        GameObject* g = rt->Find(name);
        auto* l = g ? g->GetBehaviour<Label>() : nullptr;
        return l ? l->text : "";
    }
};

TEST_F(RaceSweep, SeededRacesEndInsideTheirTracksWithFiniteValues) {
    int races = EnvInt("WM_SWEEP_RACES", 2);
    int firstRace = EnvInt("WM_SWEEP_FIRST_RACE", 0);
    unsigned first = static_cast<unsigned>(EnvInt("WM_SWEEP_FIRST_SEED", 1));
    std::ostringstream table;
    table << "seed kind  track car eng driver    end  place  seconds rescues outs strays longest-out\n";
    int failures = 0;
    for (int k = firstRace; k < firstRace + races; ++k) {
        unsigned seed = first + static_cast<unsigned>(k);
        Outcome o = Run(k, seed);
        table << std::setw(4) << o.seed << ' ' << (o.track % 2 == 0 ? "derby" : "laps ") << ' '
              << std::setw(5) << o.track + 1 << ' ' << std::setw(3) << o.carIndex + 1 << ' ' << std::setw(3)
              << o.engine << ' ' << (o.restless ? "restless " : "autopilot") << ' '
              << (o.ended ? "yes" : "NO ") << ' ' << std::setw(6) << o.place << ' ' << std::setw(8)
              << std::fixed << std::setprecision(1) << o.seconds << ' ' << std::setw(7) << o.rescues << ' '
              << std::setw(4) << o.outs << ' ' << std::setw(6) << o.strays << ' ' << std::setw(8)
              << std::setprecision(2) << o.longestOut << "\n";
        if (!o.fault.empty()) ++failures;
        EXPECT_TRUE(o.fault.empty()) << "seed " << o.seed << " (race " << k << " of the sweep, track "
                                     << o.track + 1 << ", car " << o.carIndex + 1 << "): " << o.fault;
        EXPECT_TRUE(o.ended) << "seed " << o.seed;
    }
    std::cout << table.str() << races << " races, " << failures << " failed\n";
}

struct Flat {
    const char* name;
    int track;
    float throttle, steer;
    float reach;  // metres from its start the car must get, so that it meets the walls
};

class SealedTrack : public RealRace, public ::testing::WithParamInterface<Flat> {};

// The heaviest car with engine stage 4, flat out into the walls for 25 seconds.
TEST_P(SealedTrack, AHeavyCarFlatOutNeverLeaves) {
    const Flat& f = GetParam();
    int heaviest = static_cast<int>(constants.vehicles.size());
    Load(f.track, heaviest - 1, 11);
    store->SetInt(Str("car", heaviest, "engineTuningIndex"), 4);
    rt->LoadSceneNow("track" + std::to_string(f.track + 1));
    rt->RunFrames(1);
    mainSceneScript* d = Director();
    ASSERT_TRUE(d && d->currentVehicle);
    GameObject* car = d->currentVehicle.Get();
    TrackBounds* bounds = TrackBounds::Of(*rt);
    ASSERT_NE(bounds, nullptr);
    while (rt->time().timeSinceLevelLoad < 5.2) rt->Frame(static_cast<float>(kFrame));
    DrivePlayer(*rt, f.throttle, f.steer);
    float farthest = 0;
    Vec3 start = car->transform().position();
    while (rt->time().timeSinceLevelLoad < 30 && car->GetBehaviour<CarControl>()->isAlife) {
        rt->Frame(static_cast<float>(kFrame));
        Vec3 p = car->transform().position();
        ASSERT_TRUE(bounds->Contains(p)) << "left the track at " << p.x << "," << p.y << "," << p.z
                                         << " after " << rt->time().timeSinceLevelLoad << " s";
        farthest = std::max(farthest, glm::length(p - start));
    }
    EXPECT_EQ(car->GetBehaviour<CarRescue>()->outs(), 0);
    EXPECT_GT(farthest, f.reach) << "it never got to the walls";
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, SealedTrack,
    ::testing::Values(Flat{"ScrapyardReversing", 0, -1, 0}, Flat{"ScrapyardReversingTurning", 0, -1, 0.3f},
                      Flat{"DocksideReversing", 2, -1, 0}, Flat{"DocksideForwardTurning", 2, 1, 0.4f},
                      Flat{"QuarryIntoTheBarrier", 1, 1, 1}, Flat{"MoorlandReversing", 3, -1, -0.4f}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace wm
