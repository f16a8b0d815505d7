// The race's automation commands and the autopilot; see RaceAutomation.h.
#include "game/race/RaceAutomation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/Automation.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/input/PlayerInput.h"
#include "engine/vehicle/VehicleController.h"
#include "game/race/CarControl.h"
#include "game/race/CarRescue.h"
#include "game/race/mainSceneScript.h"
#include "game/race/raceControllerScript.h"

namespace wm {
namespace {

// The running race's director, and the controller the scene builder connected to it.
mainSceneScript* Director(Runtime& rt) {
    return mainSceneScript::Current(rt);
}

raceControllerScript* Controller(Runtime& rt) {
    mainSceneScript* d = Director(rt);
    return d ? d->raceController : nullptr;
}

VehicleController* PlayerVehicle(Runtime& rt) {
    GameObject* car = PlayerCar(rt);
    return car ? car->GetBehaviourInChildren<VehicleController>(true) : nullptr;
}

// Tells two failures apart, a scene with no director and a director whose player car is not set.
// It does not check that the car is really absent, so callers test for that first.
std::string NoCarReason(Runtime& rt) {
    if (!Director(rt))
        return Str("there is no race here (scene '", rt.activeScene(), "' has no race director)");
    return Str("the race in scene '", rt.activeScene(), "' has no player car");
}

// The race keeps its car lists as plain or weak references; either reads as a plain one.
[[maybe_unused]] GameObject* Raw(GameObject* g) {
    return g;
}
[[maybe_unused]] GameObject* Raw(const Ref<GameObject>& g) {
    return g.Get();
}
// Copies the list in order and keeps null entries, such as a weak reference whose object has gone,
// so callers must test each pointer.
template <class List>
std::vector<GameObject*> RawList(const List& list) {
    std::vector<GameObject*> out;
    for (const auto& g : list) out.push_back(Raw(g));
    return out;
}

// Every digit a float or double holds, so two runs compare exactly.
std::string FormatExact(double v) {
    // Seventeen significant digits identify a double exactly, and a float widened to double shows
    // its real value: 0.1f prints as 0.10000000149011612. The longest such text is about 24
    // characters, so 40 bytes hold it with its terminator.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// Refuses a word outside -1..1 instead of clamping it, so a mistyped 15 for 1.5 or 0.15 stops the
// script. The finite test is needed for NaN, which would pass both range comparisons.
std::optional<float> Unit(const std::string& word) {
    auto v = ParseFloat(word);
    if (!v || !std::isfinite(*v) || *v < -1 || *v > 1) return std::nullopt;
    return *v;
}

}  // namespace

std::string RaceState(Runtime& runtime) {
    mainSceneScript* d = Director(runtime);
    raceControllerScript* rc = Controller(runtime);
    // Without a race controller the state reads as running; only a controller whose isRace is
    // false makes it over.
    std::string out = Str("race t=", FormatExact(runtime.time().timeSinceLevelLoad),
                          rc && !rc->isRace ? " over" : " running");
    if (!d) return out;
    for (GameObject* g : RawList(d->sceneCars)) {
        CarControl* c = g ? g->GetBehaviour<CarControl>() : nullptr;
        if (!c) continue;
        Vec3 p = g->transform().position();
        out += Str(" | ", g->name, c->isAlife ? "" : " wrecked", " at ", FormatExact(p.x), ",",
                   FormatExact(p.y), ",", FormatExact(p.z), " hp ", FormatExact(c->hitPoints), " lap ",
                   c->currentLap, " cp ", c->nextCheckpointIndex, " place ", c->racePosition);
    }
    return out;
}

GameObject* PlayerCar(Runtime& runtime) {
    mainSceneScript* d = Director(runtime);
    return d ? d->currentVehicle.Get() : nullptr;
}

RaceAutopilot* ActiveAutopilot(Runtime& runtime) {
    GameObject* car = PlayerCar(runtime);
    return car ? car->GetBehaviour<RaceAutopilot>() : nullptr;
}

void DrivePlayer(Runtime& runtime, float throttle, float steer) {
    // Switches the vehicle to PlayerInput unless it is under external control, in which case
    // usePlayerInput becomes false and the values written below are not forced on it.
    if (VehicleController* vc = PlayerVehicle(runtime)) vc->usePlayerInput = !vc->externalControl;
    PlayerInput& in = PlayerInput::Of(runtime);
    throttle = std::clamp(throttle, -1.0f, 1.0f);
    in.overridden = true;
    // Splits one signed value over two pedals, so that they are never both pressed: 0.7 gives
    // throttle 0.7 and brake 0, while -0.4 gives throttle 0 and brake 0.4.
    in.throttle = std::max(0.0f, throttle);
    in.brake = std::max(0.0f, -throttle);
    in.steering = std::clamp(steer, -1.0f, 1.0f);
    in.handbrake = false;
    in.nos = false;
}

// Zeroes the values as well as dropping the override, so that a throttle or steering angle from
// the last command does not linger in the shared PlayerInput.
void ReleasePlayerControls(Runtime& runtime) {
    PlayerInput& in = PlayerInput::Of(runtime);
    in.throttle = in.brake = in.steering = 0;
    in.handbrake = in.nos = false;
    in.overridden = false;
}

std::string SetAutopilot(Runtime& runtime, bool on) {
    return SetAutopilot(runtime, on ? AutopilotMode::On : AutopilotMode::Off);
}

// Off succeeds even with no car or no autopilot, so callers can use it as a plain reset. The other
// modes need a car and return the reason when there is none.
std::string SetAutopilot(Runtime& runtime, AutopilotMode mode) {
    GameObject* car = PlayerCar(runtime);
    RaceAutopilot* current = car ? car->GetBehaviour<RaceAutopilot>() : nullptr;
    if (mode == AutopilotMode::Off) {
        if (current) {
            // Disabling before destroying runs OnDisable here, inside this call. The drive command
            // relies on that: it switches the autopilot off and then writes its own values, which
            // a later release would wipe out.
            current->SetEnabled(false);  // gives the controls back at once
            runtime.Destroy(current);
        }
        return {};
    }
    if (!car) return NoCarReason(runtime);
    bool skilled = mode == AutopilotMode::Skilled;
    // An autopilot already on the car is retuned in place, so repeated commands never leave two
    // drivers writing the same PlayerInput. Both skilled and skill must change together: the first
    // picks the branch in FixedUpdate, the second sets how sharply the car is driven.
    if (current) {
        current->skilled = skilled;
        current->skill = skilled ? ReferenceSkill() : DriverSkill{};
        if (raceControllerScript* rc = Controller(runtime); rc && !skilled)
            current->skill = rc->driverSkill();
        return {};
    }
    mainSceneScript* d = Director(runtime);
    auto* pilot = car->AddBehaviour<RaceAutopilot>();
    pilot->skilled = skilled;
    if (skilled) pilot->skill = ReferenceSkill();
    // These are the layers the reference player's ray and sphere casts test for walls and scenery,
    // so this must be set before the first FixedUpdate.
    pilot->obstacleLayers = LayerMaskFromNames(runtime, {"Default"});
    // The event type fixes the driving mode here, once. FixedUpdate later looks only at the mode:
    // chasing picks rivals, following waypoints leaves the target alone.
    if (d && !d->isDerby) {
        pilot->mode = DriverMode::FollowWaypoints;
        pilot->nextWaypointPassRadius = 10;
    } else {
        pilot->mode = DriverMode::ChaseTarget;
    }
    return {};
}

void RaceAutopilot::Start() {
    // The player's car takes the player's controls, which this driver now fills.
    if (VehicleController* vc = gameObject().GetBehaviourInChildren<VehicleController>(true))
        vc->usePlayerInput = !vc->externalControl;
    ComputerDriver::Start();
}

// Holds on to the present target while it is alive and listed, even if another rival comes closer,
// so the car does not swing between two cars at similar distances. Distance counts only when a new
// target is needed.
void RaceAutopilot::KeepRivalTarget() {
    auto alive = [this](GameObject* g) {
        if (!g || g == &gameObject() || g->destroyed()) return false;
        CarControl* c = g->GetBehaviour<CarControl>();
        return c && c->isAlife;
    };
    GameObject* current = target.Get();
    raceControllerScript* rc = Controller(runtime());
    std::vector<GameObject*> rivals;
    // The race controller's list is preferred because it holds the cars still in the event; the
    // director's list serves when no controller is connected.
    if (rc) {
        rivals = RawList(rc->sceneCars);
    } else if (mainSceneScript* d = Director(runtime())) {
        rivals = RawList(d->sceneCars);
    }
    // Being listed is tested by comparing pointers, apart from being alive, since a car can leave
    // the field without being wrecked.
    bool stillRacing = current && std::find(rivals.begin(), rivals.end(), current) != rivals.end();
    if (alive(current) && stillRacing) return;
    GameObject* best = nullptr;
    float bestDistance = 1e30f;
    for (GameObject* g : rivals) {
        if (!alive(g)) continue;
        float d = glm::distance(g->transform().position(), transform().position());
        if (d < bestDistance) {
            bestDistance = d;
            best = g;
        }
    }
    // With no living rival left, best is still null and the target is cleared.
    SetTarget(best);
}

// Runs once per physics step. In a derby the target is settled first, because the reference player
// reads and may replace it. Its Play either returns finished controls, as when backing off for a
// run-up, or nothing, having left an aim point and pace on this driver for Think to turn into
// controls.
void RaceAutopilot::FixedUpdate() {
    if (!controller()) return;
    std::optional<VehicleInput> own;
    if (mode == DriverMode::ChaseTarget) {
        KeepRivalTarget();
        if (skilled) {
            std::vector<GameObject*> cars;
            if (raceControllerScript* rc = Controller(runtime())) cars = RawList(rc->sceneCars);
            own = reference.Play(*this, cars, time().fixedDeltaTime);
        }
    } else if (skilled && reference.WantsRescue(*this, time().fixedDeltaTime)) {
        // WantsRescue answers true after three seconds on the roof or almost stationary, then
        // restarts its count, so a car that stays stuck asks again about every three seconds.
        if (auto* rescue = gameObject().GetBehaviour<CarRescue>()) rescue->RequestRescue();
    }
    // Think runs only when the reference player gave no controls of its own.
    VehicleInput want = own ? *own : Think();
    PlayerInput& in = PlayerInput::Of(runtime());
    in.overridden = true;
    in.throttle = std::clamp(want.throttle, 0.0f, 1.0f);
    // A driver may ask for braking through either field, and the stronger request wins: brake 0.2
    // with throttle -0.6 gives brake 0.6, while the line above turns that throttle into 0.
    in.brake = std::clamp(std::max(want.brake, -want.throttle), 0.0f, 1.0f);
    in.steering = std::clamp(want.steering, -1.0f, 1.0f);
    in.handbrake = want.handbrake >= 0.5f;
    in.nos = want.nos;
}

// This is how SetAutopilot hands the car back, and disabling the component by another route has
// the same effect.
void RaceAutopilot::OnDisable() {
    // The controls go back to the player's devices, at rest.
    ReleasePlayerControls(runtime());
}

// The commands keep a pointer to the runtime, and race-state also keeps a reference to the runner,
// so both must outlive the registered commands.
void InstallRaceScriptCommands(ScriptRunner& runner, Runtime& runtime) {
    Runtime* rt = &runtime;
    runner.Register("drive", "drive THROTTLE STEER [SECONDS]", [rt](const ScriptLine& l) -> ScriptResult {
        if (l.args.size() < 2 || l.args.size() > 3)
            return ScriptResult::Fail("drive needs THROTTLE STEER [SECONDS], got '" + l.rest + "'");
        auto throttle = Unit(l.args[0]);
        auto steer = Unit(l.args[1]);
        if (!throttle)
            return ScriptResult::Fail("drive: throttle must be a number from -1 to 1, got '" + l.args[0] +
                                      "'");
        if (!steer)
            return ScriptResult::Fail("drive: steering must be a number from -1 to 1, got '" + l.args[1] +
                                      "'");
        std::optional<float> seconds;
        if (l.args.size() == 3) {
            seconds = ParseFloat(l.args[2]);
            if (!seconds || !std::isfinite(*seconds) || *seconds < 0)
                return ScriptResult::Fail("drive: SECONDS must be a number of seconds, got '" + l.args[2] +
                                          "'");
        }
        // The arguments and the car are checked before anything changes, so a failed drive leaves
        // the autopilot and the present controls as they were.
        if (!PlayerCar(*rt)) return ScriptResult::Fail("drive: " + NoCarReason(*rt));
        // Must come before DrivePlayer: switching off an active autopilot releases the controls,
        // and in the other order it would erase the new values.
        SetAutopilot(*rt, false);
        DrivePlayer(*rt, *throttle, *steer);
        // With no duration the command ends at once and the values stay in PlayerInput until
        // something else writes or releases them.
        if (!seconds) return ScriptResult::Ok();
        // Both deadlines are taken now because the game may be paused later. With time 10,
        // unscaled time 15 and SECONDS 2, the drive ends at time 12, or at unscaled time 17 if the
        // game is then paused. The tiny tolerance below absorbs rounding in the summed frame
        // times.
        double endScaled = rt->time().time + *seconds;
        double endUnscaled = rt->time().unscaledTime + *seconds;
        return ScriptResult::Wait([rt, endScaled, endUnscaled]() {
            // A paused game stands still; count frame time then, as `wait` does.
            bool paused = rt->time().timeScale <= 0;
            bool done =
                paused ? rt->time().unscaledTime + 1e-9 >= endUnscaled : rt->time().time + 1e-9 >= endScaled;
            if (!done) return ScriptResult::Wait(nullptr);
            ReleasePlayerControls(*rt);
            return ScriptResult::Ok();
        });
    });
    runner.Register("autopilot", "autopilot on|skilled|off", [rt](const ScriptLine& l) -> ScriptResult {
        if (l.args.size() != 1 || (l.args[0] != "on" && l.args[0] != "off" && l.args[0] != "skilled"))
            return ScriptResult::Fail("autopilot needs on, skilled or off, got '" + l.rest + "'");
        AutopilotMode mode = l.args[0] == "on"        ? AutopilotMode::On
                             : l.args[0] == "skilled" ? AutopilotMode::Skilled
                                                      : AutopilotMode::Off;
        std::string why = SetAutopilot(*rt, mode);
        if (!why.empty()) return ScriptResult::Fail("autopilot: " + why);
        return ScriptResult::Ok();
    });
    runner.Register("race-state", "race-state", [rt, &runner](const ScriptLine& l) -> ScriptResult {
        if (!l.args.empty()) return ScriptResult::Fail("race-state takes nothing, got '" + l.rest + "'");
        mainSceneScript* d = Director(*rt);
        // RaceState itself copes with a missing director, but a script asking for the state of no
        // race should fail rather than print an empty line.
        if (!d) return ScriptResult::Fail("race-state: " + NoCarReason(*rt));
        runner.out() << RaceState(*rt) << "\n";
        return ScriptResult::Ok();
    });
    runner.Register("wait-result", "wait-result [TIMEOUT]", [rt](const ScriptLine& l) -> ScriptResult {
        if (l.args.size() > 1)
            return ScriptResult::Fail("wait-result takes an optional timeout, got '" + l.rest + "'");
        double timeout = 900;
        if (l.args.size() == 1) {
            auto t = ParseFloat(l.args[0]);
            if (!t || !std::isfinite(*t) || *t < 0)
                return ScriptResult::Fail("wait-result: timeout must be a number of seconds, got '" +
                                          l.args[0] + "'");
            timeout = *t;
        }
        if (!Controller(*rt))
            return ScriptResult::Fail(Str("wait-result: there is no race here (scene '", rt->activeScene(),
                                          "' has no race controller)"));
        std::string scene = rt->activeScene();
        // Counting loads also catches a restart of the same scene, which comparing scene names
        // would miss. The name is copied above because activeScene gives the new scene by the time
        // the message is built.
        uint64_t loads = rt->sceneLoadCount();
        double start = rt->time().unscaledTime;
        return ScriptResult::Wait([rt, scene, loads, start, timeout]() -> ScriptResult {
            if (rt->sceneLoadCount() != loads)
                return ScriptResult::Fail(Str("wait-result: the race in '", scene, "' was left for '",
                                              rt->activeScene(), "' before it ended"));
            raceControllerScript* rc = Controller(*rt);
            GameObject* panel = rt->Find("PlayerPlaceInfo");
            // Done needs both the end of the race and the panel at height exactly 0; a scene with
            // no such panel needs only the first. This is tested before the timeout, so a race
            // found finished on the last poll still succeeds.
            if (rc && !rc->isRace && (!panel || panel->transform().localPosition().y == 0))
                return ScriptResult::Ok();
            // Counts unscaled time, so the timeout still arrives while the game is paused.
            if (rt->time().unscaledTime - start > timeout) {
                size_t left = rc ? rc->sceneCars.size() : 0;
                return ScriptResult::Fail(Str("wait-result: the race in '", scene, "' did not end within ",
                                              timeout, " s (", left, " cars still running)"));
            }
            return ScriptResult::Wait(nullptr);
        });
    });
}

}  // namespace wm
