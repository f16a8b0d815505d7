// The balance sweep: seeded headless events with the game's real content, run as a
// player would meet them, and the tables that say whether the fight is fair and the
// career climbable. Not a timed test: run it by hand (scripts/balance runs the usual set).
//
//   bench_balance_sweep fair [N]            N derbies per arena, all five cars the game's
//                                           computer driver at the normal quick-race skill
//                                           and random models: wins and time in the derby
//                                           by starting slot, wins by model, and by the
//                                           cars still running how many are set on each
//                                           slot and what it loses, each share with its 95 %
//                                           interval (WM_SEED sets the first seed, 1000 by
//                                           default; WM_BLOCKS=B runs B such blocks, then
//                                           pools them and says how often one run of N
//                                           would fail the check at the pooled shares)
//   bench_balance_sweep ref CAR TUNE EVENT DIFFICULTY [N]
//                                           the reference player (`autopilot skilled`) in
//                                           car number CAR, TUNE none or full, EVENT quick:T
//                                           or career:D:R, DIFFICULTY easy|normal|hard:
//                                           places over N seeds
//   bench_balance_sweep career [SEEDS] [EVENTS]
//                                           fresh installs that play the career with the
//                                           reference player and spend as a saving player
//                                           does: the events it took to reach each goal
//
// Every run forks its seeds over worker processes (WM_JOBS, default 3), one runtime each;
// WM_CATALOGUE=FILE runs them on another catalogue, to try figures before they are shipped.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "content/Content.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/UiSystem.h"
#include "engine/vehicle/ComputerDriver.h"
#include "engine/vehicle/VehicleController.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/garage/garageScript.h"
#include "game/race/CarControl.h"
#include "game/race/RaceAutomation.h"
#include "game/race/mainSceneScript.h"
#include "game/race/raceControllerScript.h"

namespace wm {
namespace {

GameConstants LoadCatalogue() {
    if (const char* other = std::getenv("WM_CATALOGUE")) return LoadGameConstants(other);
    return LoadGameConstants((std::filesystem::path(ContentDirectory()) / "catalogue.json").string());
}

int Jobs() {
    const char* j = std::getenv("WM_JOBS");
    int n = j ? std::atoi(j) : 3;
    return std::max(1, n);
}

// Runs work(i) for i in [0, count) over worker processes; each call returns one line.
std::vector<std::string> Fan(int count, const std::function<std::string(int)>& work) {
    int jobs = std::min(Jobs(), std::max(1, count));
    std::vector<std::pair<pid_t, int>> workers;
    for (int w = 0; w < jobs; ++w) {
        int fd[2];
        if (pipe(fd) != 0) std::abort();
        pid_t pid = fork();
        if (pid == 0) {
            close(fd[0]);
            FILE* out = fdopen(fd[1], "w");
            for (int i = w; i < count; i += jobs) std::fprintf(out, "%d %s\n", i, work(i).c_str());
            std::fclose(out);
            _exit(0);
        }
        close(fd[1]);
        workers.emplace_back(pid, fd[0]);
    }
    std::vector<std::string> lines(static_cast<size_t>(count));
    for (auto& [pid, fd] : workers) {
        FILE* in = fdopen(fd, "r");
        char buf[4096];
        while (std::fgets(buf, sizeof buf, in)) {
            std::string line(buf);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            size_t sp = line.find(' ');
            int i = std::atoi(line.substr(0, sp).c_str());
            if (i >= 0 && i < count) lines[static_cast<size_t>(i)] = line.substr(sp + 1);
        }
        std::fclose(in);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return lines;
}

struct Event {
    int track = 0;
    int division = -1;  // career division, or -1 for a quick race
    int race = 0;
};

enum class Driver {
    Reference,  // the player's car on `autopilot skilled`
    Computer,   // the player's car driven as a computer car, target drawn by the rules
};

struct Outcome {
    int place = 0;
    int reward = 0;
    int hits = 0;
    int gold = 0;
    int winnerSlot = -1;  // derbies: the starting slot of the last car running
    int winnerModel = 0;  // its car number
    double seconds = 0;
    std::vector<double> lifetimes;  // derbies: seconds each starting slot stayed in it
    // Derbies, by cars still running (2 to 5) and starting slot: seconds running, seconds
    // of other cars set on it (summed over them), hit points lost.
    struct Phase {
        double seconds = 0, chased = 0, lost = 0;
    };
    std::array<std::array<Phase, 5>, 4> phases{};
    bool ended = false;
};

int ModelOf(CarControl* c) {
    return c && c->carName.size() > 3 ? std::atoi(c->carName.c_str() + 3) : 0;
}

// WM_REFERENCE="fight=40 cruisePace=0.5 ...": the reference player's settings for a
// sweep of them; a name it does not know stops the run.
void TryReferenceSettings(ReferencePlayer& p) {
    const char* text = std::getenv("WM_REFERENCE");
    if (!text) return;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair) {
        size_t eq = pair.find('=');
        std::string name = pair.substr(0, eq);
        float value = eq == std::string::npos ? 0 : std::strtof(pair.c_str() + eq + 1, nullptr);
        float* field = name == "fight"        ? &p.fight
                       : name == "hurtFight"  ? &p.hurtFight
                       : name == "cruisePace" ? &p.cruisePace
                       : name == "reaction"   ? &p.reaction
                                              : nullptr;
        if (!field) {
            std::fprintf(stderr, "WM_REFERENCE: no setting '%s'\n", name.c_str());
            std::exit(2);
        }
        *field = value;
    }
}

// One event from the scene load to its end, on the given saved state.
Outcome RunEvent(GameConstants& constants, Preferences& prefs, int carIndex, const Event& ev, Driver driver,
                 uint64_t seed, bool randomPlayerTuning) {
    prefs.SetInt(keys::carIndex, carIndex);
    prefs.SetInt(keys::trackIndex, ev.track);
    prefs.SetInt(keys::isMultiplayer, 0);
    prefs.SetInt(keys::isCarrier, ev.division >= 0 ? 1 : 0);
    if (ev.division >= 0) {
        prefs.SetInt(keys::currentCarrierDivision, ev.division);
        prefs.SetInt(keys::currentCarrierRace, ev.race);
    }
    SavedState::CareerRefresh(prefs, constants);
    Runtime rt;
    rt.SetPreferences(&prefs);
    rt.random().Seed(seed);
    rt.Instance<GameConstants>() = &constants;
    InstallVehicles(rt);
    InstallUi(rt);
    RegisterContent(rt);
    rt.LoadSceneNow("track" + std::to_string(ev.track + 1));
    rt.RunFrames(1);
    GameObject* rcObject = rt.Find("RaceController");
    raceControllerScript* rc = rcObject ? rcObject->GetBehaviour<raceControllerScript>() : nullptr;
    mainSceneScript* director = rt.Find("mainSceneScript")->GetBehaviour<mainSceneScript>();
    bool derby = director->isDerby;
    std::vector<GameObject*> slots;
    for (auto& g : director->sceneCars) slots.push_back(g.Get());
    GameObject* player = director->currentVehicle.Get();
    CarControl* pc = player->GetBehaviour<CarControl>();
    if (randomPlayerTuning) pc->SetRandomTuning();
    if (driver == Driver::Computer) {
        // The player's slot becomes one more computer car, chasing a car drawn by the rules.
        pc->human = false;
        VehicleController* vc = player->GetBehaviourInChildren<VehicleController>(true);
        vc->usePlayerInput = false;
        // No car is spared in a field of equals.
        for (GameObject* g : slots)
            if (auto* other = g->GetBehaviourInChildren<ComputerDriver>(true)) other->spared = nullptr;
        auto* ai = player->AddBehaviour<ComputerDriver>();
        ai->obstacleLayers = LayerMaskFromNames(rt, {"Default"});
        ai->skill = rc->driverSkill();
        if (!derby) {
            ai->mode = DriverMode::FollowWaypoints;
        } else if (slots.size() > 1) {
            ai->SetTarget(slots[static_cast<size_t>(rt.random().Range(1, static_cast<int>(slots.size())))]);
        }
    } else {
        const char* pilot = std::getenv("WM_PILOT");  // "on" compares the plain autopilot
        SetAutopilot(rt, pilot && std::string(pilot) == "on" ? AutopilotMode::On : AutopilotMode::Skilled);
        if (RaceAutopilot* ap = ActiveAutopilot(rt)) TryReferenceSettings(ap->reference);
    }
    Outcome out;
    const double limit = derby ? 900 : 1500;
    auto running = [&] {
        int n = 0;
        for (GameObject* g : slots)
            if (g && g->GetBehaviour<CarControl>()->isAlife) ++n;
        return n;
    };
    // WM_TRACE=N: every car's state each N frames (30 when not a number).
    const char* traceEvery = std::getenv("WM_TRACE");
    bool trace = traceEvery != nullptr;
    int frames = trace && std::atoi(traceEvery) > 0 ? std::atoi(traceEvery) : 30;
    out.lifetimes.assign(slots.size(), 0);
    auto lived = [&] {
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i] && slots[i]->GetBehaviour<CarControl>()->isAlife)
                out.lifetimes[i] = rt.time().timeSinceLevelLoad;
    };
    std::vector<float> hitPoints;
    for (GameObject* g : slots) hitPoints.push_back(g->GetBehaviour<CarControl>()->hitPoints);
    std::vector<bool> wasRunning(slots.size(), true);
    // Who the field is set on and what each car loses, by the cars running before the step.
    auto watchPhases = [&](int left, double seconds) {
        if (driver != Driver::Computer || !derby || slots.size() != 5) return;
        for (size_t i = 0; i < slots.size(); ++i) {
            CarControl* c = slots[i]->GetBehaviour<CarControl>();
            Outcome::Phase& p = out.phases[std::clamp(left, 2, 5) - 2][i];
            p.lost += std::max(0.0f, hitPoints[i] - std::max(c->hitPoints, 0.0f));
            hitPoints[i] = std::max(c->hitPoints, 0.0f);
            if (!wasRunning[i]) continue;
            wasRunning[i] = c->isAlife;
            p.seconds += seconds;
            for (GameObject* g : slots)
                if (auto* d = g->GetBehaviourInChildren<ComputerDriver>(true);
                    g != slots[i] && g->GetBehaviour<CarControl>()->isAlife && d &&
                    d->target.Get() == slots[i])
                    p.chased += seconds;
        }
    };
    while (rt.time().timeSinceLevelLoad < limit) {
        int left = running();
        rt.RunFrames(frames);
        watchPhases(left, frames / 60.0);
        lived();
        if (trace) {
            std::fprintf(stderr, "t=%5.1f", rt.time().timeSinceLevelLoad);
            for (GameObject* g : slots) {
                CarControl* c = g->GetBehaviour<CarControl>();
                VehicleController* v = g->GetBehaviourInChildren<VehicleController>(true);
                Vec3 at = g->transform().position();
                std::fprintf(stderr, " | %s hp %4.0f v %3.0f at %4.0f %4.0f", c->carName.c_str(),
                             c->hitPoints, v->currentSpeed(), at.x, at.z);
            }
            if (auto* ap = player->GetBehaviour<RaceAutopilot>()) {
                int aimed = -1;
                for (size_t i = 0; i < slots.size(); ++i)
                    if (slots[i] == ap->target.Get()) aimed = static_cast<int>(i);
                std::fprintf(stderr, " | %s at %d", ap->skilled ? ap->reference.doing : "chase", aimed);
            }
            std::fprintf(stderr, "\n");
        }
        bool over = driver == Driver::Computer && derby ? running() <= 1 : !rc->isRace;
        if (over) {
            out.ended = true;
            break;
        }
    }
    out.seconds = rt.time().timeSinceLevelLoad;
    if (driver == Driver::Computer && derby) {
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i] && slots[i]->GetBehaviour<CarControl>()->isAlife) {
                out.winnerSlot = static_cast<int>(i);
                out.winnerModel = ModelOf(slots[i]->GetBehaviour<CarControl>());
            }
    } else if (!rc->isRace) {
        out.place = rc->lastResultPlace();
        out.reward = rc->lastReward();
        out.hits = rc->lastHits();
        out.gold = rc->lastGold();
    }
    rt.Clear();
    return out;
}

const char* kDifficultyNames[] = {"easy", "normal", "hard"};

// ---------------------------------------------------------------- fair

// One all-computer derby of the fair sweep, as a worker reports it.
struct FairDerby {
    int block = 0, arena = 0, slot = -1, model = 0;
    bool ended = false;
    double seconds = 0;
    std::array<double, 5> lifetimes{};
    decltype(Outcome::phases) phases{};
    bool won() const { return ended && slot >= 0; }
};

// The fair-fight checks: every starting slot wins at least 10 % of a run's derbies and no
// model more than 35 %, counted in whole derbies so that 8 of 80 passes.
bool SlotShareLow(int wins, int derbies) {
    return 100 * wins < 10 * derbies;
}
bool ModelShareHigh(int wins, int derbies) {
    return 100 * wins > 35 * derbies;
}

// The 95 % interval of a share seen as k of n (Wilson's, which holds near 0 and 1).
std::string Share(int k, int n) {
    if (n <= 0) return "-";
    const double z = 1.96, p = static_cast<double>(k) / n, z2n = z * z / n;
    double mid = (p + z2n / 2) / (1 + z2n);
    double half = z * std::sqrt(p * (1 - p) / n + z2n / (4.0 * n)) / (1 + z2n);
    char text[64];
    std::snprintf(text, sizeof text, "%.0f %% (%.0f-%.0f)", 100 * p, 100 * std::max(0.0, mid - half),
                  100 * std::min(1.0, mid + half));
    return text;
}

// The chance that a run of n derbies fails a check when the true share is p: the sum of
// the binomial terms whose count of wins fails it (a share of 0 or 1 gives terms of 0).
double RunFails(double p, int n, bool (*fails)(int, int)) {
    double sum = 0;
    for (int k = 0; k <= n; ++k) {
        if (!fails(k, n)) continue;
        double logTerm = std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0);
        if (k > 0) logTerm += k * std::log(p);
        if (k < n) logTerm += (n - k) * std::log1p(-p);
        sum += std::exp(logTerm);
    }
    return sum;
}

// What a set of derbies of one arena adds up to.
struct FairTally {
    int derbies = 0, unended = 0;
    double seconds = 0;
    std::array<int, 5> slotWins{};
    std::array<int, 7> modelWins{};
    std::array<double, 5> life{};
    decltype(Outcome::phases) phases{};
    void Add(const FairDerby& d) {
        ++derbies;
        seconds += d.seconds;
        for (size_t k = 0; k < life.size(); ++k) life[k] += d.lifetimes[k];
        for (size_t left = 0; left < phases.size(); ++left)
            for (size_t s = 0; s < phases[left].size(); ++s) {
                const Outcome::Phase& from = d.phases[left][s];
                Outcome::Phase& p = phases[left][s];
                p.seconds += from.seconds, p.chased += from.chased, p.lost += from.lost;
            }
        if (!d.won()) {
            ++unended;
            return;
        }
        slotWins[static_cast<size_t>(d.slot)]++;
        modelWins[static_cast<size_t>(std::clamp(d.model, 0, 6))]++;
    }
    bool SlotFails() const {
        return std::any_of(slotWins.begin(), slotWins.end(), [&](int w) { return SlotShareLow(w, derbies); });
    }
    bool ModelFails() const {
        return std::any_of(modelWins.begin(), modelWins.end(),
                           [&](int w) { return ModelShareHigh(w, derbies); });
    }
};

// The tables of one seed block, or of all of them pooled.
void PrintFair(const GameConstants& constants, const std::vector<int>& arenas,
               const std::map<int, FairTally>& tally) {
    auto name = [&](int a) { return constants.tracks[static_cast<size_t>(a)].name.c_str(); };
    std::printf(
        "\n| arena | derbies | slot 0 | slot 1 | slot 2 | slot 3 | slot 4 | no winner | mean length |\n"
        "|---|---|---|---|---|---|---|---|---|\n");
    for (int a : arenas) {
        const FairTally& t = tally.at(a);
        std::printf("| %s | %d |", name(a), t.derbies);
        for (int w : t.slotWins) std::printf(" %s |", Share(w, t.derbies).c_str());
        std::printf(" %d | %.0f s |\n", t.unended, t.seconds / t.derbies);
    }
    std::printf(
        "\nMean seconds each starting slot stays in the derby\n\n| arena | slot 0 | slot 1 | slot 2 | "
        "slot 3 | slot 4 |\n|---|---|---|---|---|---|\n");
    for (int a : arenas) {
        std::printf("| %s |", name(a));
        for (double life : tally.at(a).life) std::printf(" %.0f s |", life / tally.at(a).derbies);
        std::printf("\n");
    }
    std::printf(
        "\nBy cars still running: cars set on each slot (mean over the time it runs) / hit points it "
        "loses a minute\n\n| arena | cars running | slot 0 | slot 1 | slot 2 | slot 3 | slot 4 |\n"
        "|---|---|---|---|---|---|---|\n");
    for (int a : arenas)
        for (int left = 5; left >= 2; --left) {
            std::printf("| %s | %d |", name(a), left);
            for (const Outcome::Phase& p : tally.at(a).phases[static_cast<size_t>(left - 2)])
                std::printf(" %.2f / %.0f |", p.seconds > 0 ? p.chased / p.seconds : 0.0,
                            p.seconds > 0 ? 60 * p.lost / p.seconds : 0.0);
            std::printf("\n");
        }
    std::printf("\n| arena |");
    for (size_t m = 0; m < 6; ++m) std::printf(" %s |", constants.vehicles[m].name.c_str());
    std::printf("\n|---|---|---|---|---|---|---|\n");
    for (int a : arenas) {
        std::printf("| %s |", name(a));
        for (size_t m = 1; m <= 6; ++m)
            std::printf(" %s |", Share(tally.at(a).modelWins[m], tally.at(a).derbies).c_str());
        std::printf("\n");
    }
}

int Fair(int perArena) {
    GameConstants constants = LoadCatalogue();
    std::vector<int> arenas;
    for (size_t t = 0; t < constants.tracks.size(); ++t)
        if (constants.tracks[t].isDerby) arenas.push_back(static_cast<int>(t));
    int total = perArena * static_cast<int>(arenas.size());
    // WM_SEED: the first seed, so a second run of the same size is a fresh sample.
    // WM_BLOCKS: runs of that size side by side, each from 4000 seeds past the last (1000,
    // 5000, 9000, ...), shown one by one and pooled.
    const char* seedText = std::getenv("WM_SEED");
    const uint64_t firstSeed = seedText ? std::strtoull(seedText, nullptr, 10) : 1000;
    const char* blockText = std::getenv("WM_BLOCKS");
    const int blocks = std::max(1, blockText ? std::atoi(blockText) : 1);
    const uint64_t stride = static_cast<uint64_t>(std::max(4000, total));
    auto lines = Fan(total * blocks, [&](int i) {
        GameConstants c = LoadCatalogue();
        MemoryPreferences prefs;
        int arena = arenas[static_cast<size_t>(i % total / perArena)];
        uint64_t seed =
            firstSeed + static_cast<uint64_t>(i / total) * stride + static_cast<uint64_t>(i % total);
        Random pick(seed * 7919);
        int car = pick.Range(0, 6);
        Outcome o = RunEvent(c, prefs, car, Event{arena}, Driver::Computer, seed, true);
        std::ostringstream s;
        s << arena << ' ' << o.winnerSlot << ' ' << o.winnerModel << ' ' << o.ended << ' ' << o.seconds;
        for (size_t k = 0; k < 5; ++k) s << ' ' << (k < o.lifetimes.size() ? o.lifetimes[k] : 0.0);
        for (auto& left : o.phases)
            for (const Outcome::Phase& p : left) s << ' ' << p.seconds << ' ' << p.chased << ' ' << p.lost;
        return s.str();
    });
    std::vector<FairDerby> derbies;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        FairDerby d;
        d.block = static_cast<int>(i) / total;
        in >> d.arena >> d.slot >> d.model >> d.ended >> d.seconds;
        for (double& life : d.lifetimes) in >> life;
        for (auto& left : d.phases)
            for (Outcome::Phase& p : left) in >> p.seconds >> p.chased >> p.lost;
        if (!in) {
            std::cerr << "derby " << i << " reported nothing readable\n";
            return 1;
        }
        derbies.push_back(d);
    }
    std::map<int, FairTally> pooled;
    for (int b = 0; b < blocks; ++b) {
        std::map<int, FairTally> tally;
        for (int a : arenas) tally[a], pooled[a];
        for (const FairDerby& d : derbies)
            if (d.block == b) tally[d.arena].Add(d), pooled[d.arena].Add(d);
        std::printf(
            "\nDerbies, all five cars the computer driver (quick race, normal), random models and tuning, "
            "seeds from %llu (shares with their 95 %% interval)\n",
            static_cast<unsigned long long>(firstSeed + static_cast<uint64_t>(b) * stride));
        PrintFair(constants, arenas, tally);
    }
    if (blocks == 1) return 0;
    std::printf("\nPooled over %d blocks\n", blocks);
    PrintFair(constants, arenas, pooled);
    // Each share on its own: how often a run of the check's size falls on the wrong side
    // of the limit if the pooled share is the true one.
    std::printf(
        "\nA run of %d derbies at the pooled share: the chance it falls under 10 %% (slots) or over "
        "35 %% (models)\n\n| arena | slot 0 | slot 1 | slot 2 | slot 3 | slot 4 |",
        perArena);
    for (size_t m = 0; m < 6; ++m) std::printf(" %s |", constants.vehicles[m].name.c_str());
    std::printf("\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (int a : arenas) {
        const FairTally& t = pooled.at(a);
        std::printf("| %s |", constants.tracks[static_cast<size_t>(a)].name.c_str());
        for (int w : t.slotWins)
            std::printf(" %.1f %% |",
                        100 * RunFails(static_cast<double>(w) / t.derbies, perArena, SlotShareLow));
        for (size_t m = 1; m <= 6; ++m)
            std::printf(" %.1f %% |", 100 * RunFails(static_cast<double>(t.modelWins[m]) / t.derbies,
                                                     perArena, ModelShareHigh));
        std::printf("\n");
    }
    // How often one run of the check's size fails at the pooled shares: runs drawn again
    // and again from the pooled derbies, slots and models together as they came.
    std::printf(
        "\nOne run of %d derbies drawn from the pooled ones (20000 draws): how often a check fails\n\n"
        "| arena | a slot under 10 %% | a model over 35 %% | either |\n|---|---|---|---|\n",
        perArena);
    for (int a : arenas) {
        std::vector<const FairDerby*> from;
        for (const FairDerby& d : derbies)
            if (d.arena == a) from.push_back(&d);
        Random draw(static_cast<uint64_t>(a) + 17);
        const int draws = 20000;
        int slotFails = 0, modelFails = 0, either = 0;
        for (int k = 0; k < draws; ++k) {
            FairTally run;
            for (int j = 0; j < perArena; ++j)
                run.Add(*from[static_cast<size_t>(draw.Range(0, static_cast<int>(from.size())))]);
            bool s = run.SlotFails(), m = run.ModelFails();
            slotFails += s, modelFails += m, either += s || m;
        }
        std::printf("| %s | %.1f %% | %.1f %% | %.1f %% |\n",
                    constants.tracks[static_cast<size_t>(a)].name.c_str(), 100.0 * slotFails / draws,
                    100.0 * modelFails / draws, 100.0 * either / draws);
    }
    return 0;
}

// ---------------------------------------------------------------- ref

void Tune(Preferences& prefs, int carNumber, bool full) {
    std::string car = keys::CarName(carNumber);
    int stage = full ? 4 : 0;
    for (const char* k : {"engineTuningIndex", "brakesTuningIndex", "controlTuningIndex"})
        prefs.SetInt(keys::CarKey(car, k), stage);
    for (const char* k : {"frontBumperIndex", "rearBumperIndex"})
        prefs.SetInt(keys::CarKey(car, k), full ? 18 : 0);
    for (const char* k : {"hoodIndex", "trunkIndex", "LDoorIndex", "RDoorIndex"})
        prefs.SetInt(keys::CarKey(car, k), full ? 1 : 0);
}

bool ParseEvent(const std::string& text, const GameConstants& c, Event& ev) {
    if (text.rfind("quick:", 0) == 0) {
        ev.track = std::atoi(text.c_str() + 6);
        return ev.track >= 0 && static_cast<size_t>(ev.track) < c.tracks.size();
    }
    int d = 0, r = 0;
    if (std::sscanf(text.c_str(), "career:%d:%d", &d, &r) != 2) return false;
    if (d < 0 || static_cast<size_t>(d) >= c.divisions.size()) return false;
    if (r < 0 || static_cast<size_t>(r) >= c.divisions[static_cast<size_t>(d)].races.size()) return false;
    ev.division = d;
    ev.race = r;
    ev.track = c.divisions[static_cast<size_t>(d)].races[static_cast<size_t>(r)].trackIndex;
    return true;
}

int Reference(int carNumber, bool full, const std::string& eventText, int difficulty, int n) {
    GameConstants constants = LoadCatalogue();
    Event ev;
    if (!ParseEvent(eventText, constants, ev)) {
        std::cerr << "no such event '" << eventText << "' (quick:T or career:D:R)\n";
        return 2;
    }
    auto lines = Fan(n, [&](int i) {
        GameConstants c = LoadCatalogue();
        MemoryPreferences prefs;
        prefs.SetInt(keys::difficulty, difficulty);
        Tune(prefs, carNumber, full);
        Outcome o =
            RunEvent(c, prefs, carNumber - 1, ev, Driver::Reference, 500 + static_cast<uint64_t>(i), false);
        std::ostringstream s;
        s << o.place << ' ' << o.reward << ' ' << o.hits << ' ' << o.gold << ' ' << o.ended;
        return s.str();
    });
    std::vector<int> places(7);
    double hits = 0, reward = 0;
    for (const std::string& l : lines) {
        std::istringstream in(l);
        int place, rw, h, g, ended;
        in >> place >> rw >> h >> g >> ended;
        places[static_cast<size_t>(std::clamp(ended ? place : 0, 0, 6))]++;
        hits += h;
        reward += rw;
    }
    int top3 = places[1] + places[2] + places[3];
    std::printf(
        "| %s | car %d %s | %s | %d | %.0f %% | %.0f %% | %.1f | %.0f | %.0f | %d |\n", eventText.c_str(),
        carNumber, full ? "full" : "stock", kDifficultyNames[difficulty], n, 100.0 * places[1] / n,
        100.0 * top3 / n,
        [&] {
            double s = 0;
            int k = 0;
            for (int p = 1; p <= 6; ++p)
                s += p * places[static_cast<size_t>(p)], k += places[static_cast<size_t>(p)];
            return k ? s / k : 0.0;
        }(),
        reward / n, hits / n, places[0]);
    return 0;
}

// ---------------------------------------------------------------- career

// The next career race a player would play: the first race of the first unfinished
// division not yet in the top three. False once the career is complete.
bool NextCareerRace(Preferences& prefs, const GameConstants& c, Event& ev) {
    for (size_t d = 0; d < c.divisions.size(); ++d) {
        if (prefs.GetInt(keys::DivisionStatus(static_cast<int>(d))) == 2) continue;
        const auto& races = c.divisions[d].races;
        for (size_t r = 0; r < races.size(); ++r) {
            int best = prefs.GetInt(keys::DivisionRaceLastPlace(static_cast<int>(d), static_cast<int>(r)));
            if (best >= 1 && best <= 3) continue;
            ev.division = static_cast<int>(d);
            ev.race = static_cast<int>(r);
            ev.track = races[r].trackIndex;
            return true;
        }
        // Every race top three but the last was not: replay the last.
        ev.division = static_cast<int>(d);
        ev.race = static_cast<int>(races.size()) - 1;
        ev.track = races.back().trackIndex;
        return true;
    }
    return false;
}

// The shop's price lists, as the garage scene holds them.
struct Prices {
    std::vector<int> cars, engine;
};

Prices GaragePrices(GameConstants& constants) {
    MemoryPreferences prefs;
    Runtime rt;
    rt.SetPreferences(&prefs);
    rt.Instance<GameConstants>() = &constants;
    InstallVehicles(rt);
    InstallUi(rt);
    RegisterContent(rt);
    rt.LoadSceneNow("garage");
    rt.RunFrames(2);
    Prices p;
    for (garageScript* gs : rt.FindBehaviours<garageScript>()) {
        p.cars = gs->carPrices;
        p.engine = gs->engineTuninigPrices;
    }
    rt.Clear();
    return p;
}

// A fresh install played event after event. Policy "cars": every penny saved for the next
// car, bought as soon as it can be paid, and driven from then on. Policy "stage4": the
// engine ladder of the car in hand, each stage bought as soon as it can be paid, the
// fourth with gold. Returns "goal event" pairs.
std::string Campaign(uint64_t seed, int events, bool carsPolicy, const Prices& prices) {
    GameConstants c = LoadCatalogue();
    MemoryPreferences prefs;
    Random random(seed);
    SavedState::EnsureGarageDefaults(prefs, c, random);
    // The first car, as a new player buys it.
    int money = prefs.GetInt(keys::playerMoney) - prices.cars[0];
    prefs.SetInt(keys::playerMoney, money);
    prefs.SetInt(keys::CarPrefab(1), 1);
    int owned = 1;
    std::ostringstream goals;
    int wins = 0, top3 = 0, plays = 0, goldEarned = 0;
    for (int e = 1; e <= events; ++e) {
        Event ev;
        if (!NextCareerRace(prefs, c, ev)) ev = Event{e % 2 == 0 ? 2 : 0};
        int goldBefore = prefs.GetInt(keys::playerGold);
        Outcome o = RunEvent(c, prefs, owned - 1, ev, Driver::Reference,
                             seed * 1000 + static_cast<uint64_t>(e), false);
        goldEarned += prefs.GetInt(keys::playerGold) - goldBefore;
        ++plays;
        wins += o.place == 1;
        top3 += o.place >= 1 && o.place <= 3;
        money = prefs.GetInt(keys::playerMoney);
        if (carsPolicy) {
            while (owned < 6 && money >= prices.cars[static_cast<size_t>(owned)]) {
                money -= prices.cars[static_cast<size_t>(owned)];
                ++owned;
                prefs.SetInt(keys::playerMoney, money);
                prefs.SetInt(keys::CarPrefab(owned), 1);
                goals << "car" << owned << ' ' << e << ' ';
            }
            if (owned == 6) break;
        } else {
            std::string key = keys::CarKey(keys::CarName(owned), "engineTuningIndex");
            int stage = prefs.GetInt(key);
            while (stage < 3 && money >= prices.engine[static_cast<size_t>(stage)]) {
                money -= prices.engine[static_cast<size_t>(stage)];
                ++stage;
                prefs.SetInt(keys::playerMoney, money);
                prefs.SetInt(key, stage);
                goals << "stage" << stage << ' ' << e << ' ';
            }
            int gold = prefs.GetInt(keys::playerGold);
            if (stage == 3 && gold >= prices.engine[3]) {
                prefs.SetInt(keys::playerGold, gold - prices.engine[3]);
                prefs.SetInt(key, 4);
                goals << "stage4 " << e << ' ';
                break;
            }
        }
    }
    goals << "wins " << wins << " top3 " << top3 << " plays " << plays << " gold " << goldEarned;
    return goals.str();
}

int Career(int seeds, int events) {
    GameConstants constants = LoadCatalogue();
    Prices prices = GaragePrices(constants);
    if (prices.cars.size() < 6 || prices.engine.size() < 4) {
        std::cerr << "the garage has no price lists\n";
        return 2;
    }
    for (bool carsPolicy : {true, false}) {
        auto lines = Fan(seeds, [&](int i) {
            return Campaign(77 + static_cast<uint64_t>(i), events, carsPolicy, prices);
        });
        std::printf("\n%s (%d fresh installs, up to %d events each)\n\n",
                    carsPolicy ? "Saving for the next car" : "Engine ladder to stage 4 on gold", seeds,
                    events);
        std::printf("| install | events to each goal | wins / events | gold earned |\n|---|---|---|---|\n");
        for (size_t i = 0; i < lines.size(); ++i) {
            std::istringstream in(lines[i]);
            std::string word, row;
            int value = 0, wins = 0, plays = 0, gold = 0;
            while (in >> word >> value) {
                if (word == "wins")
                    wins = value;
                else if (word == "plays")
                    plays = value;
                else if (word == "gold")
                    gold = value;
                else if (word != "top3")
                    row += word + " " + std::to_string(value) + ", ";
            }
            std::printf("| %zu | %s | %d / %d | %d |\n", i + 1, row.c_str(), wins, plays, gold);
        }
    }
    return 0;
}

int Usage() {
    std::cerr
        << "usage: bench_balance_sweep fair [N] | ref CAR none|full quick:T|career:D:R easy|normal|hard [N]"
           " | career [SEEDS] [EVENTS]\n";
    return 2;
}

}  // namespace
}  // namespace wm

int main(int argc, char** argv) {
    using namespace wm;
    Log::SetMinimumLevel(LogLevel::Warning);
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) return Usage();
    auto num = [&](size_t i, int fallback) { return i < a.size() ? std::atoi(a[i].c_str()) : fallback; };
    if (a[0] == "fair") return Fair(num(1, 40));
    if (a[0] == "career") return Career(num(1, 8), num(2, 100));
    if (a[0] == "ref" && a.size() >= 5) {
        int difficulty = -1;
        for (int d = 0; d < 3; ++d)
            if (a[4] == kDifficultyNames[d]) difficulty = d;
        if (difficulty < 0 || (a[2] != "none" && a[2] != "full")) return Usage();
        return Reference(std::atoi(a[1].c_str()), a[2] == "full", a[3], difficulty, num(5, 40));
    }
    return Usage();
}
