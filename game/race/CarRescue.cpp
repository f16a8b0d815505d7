// Out of bounds, stuck and the player's rescue; see CarRescue.h.
#include "game/race/CarRescue.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/input/PlayerInput.h"
#include "engine/physics/Joint.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/vehicle/ComputerDriver.h"
#include "game/race/CarControl.h"
#include "game/race/TrackBounds.h"
#include "game/race/mainSceneScript.h"
#include "game/race/RaceEntry.h"

namespace wm {
namespace {

// Across the road from the checkpoint's middle; the one farthest from other cars is used.
constexpr float kLanes[] = {0.0f, -3.5f, 3.5f};
// A lane with no other car nearer than this is taken at once.
constexpr float kClearDistance = 7;
// Height of a car's origin over the road when it is put down (as on the starting grid).
constexpr float kStandHeight = 0.6f;
// A derby car that stays within this of where it was for the no-progress time is stuck.
constexpr float kStuckDistance = 3;

bool HeldBy(GameObject& part, const Rigidbody* chassis) {
    for (auto& b : part.Behaviours())
        if (auto* j = dynamic_cast<Joint*>(b.get()))
            if (!j->broken() && j->connectedBody() == chassis) return true;
    return false;
}

void Still(GameObject& g) {
    if (auto* rb = g.GetBehaviour<Rigidbody>()) {
        rb->SetVelocity(Vec3(0.0f));
        rb->SetAngularVelocity(Vec3(0.0f));
    }
}

}  // namespace

void CarRescue::Start() {
    car = gameObject().GetBehaviour<CarControl>();
    bounds = TrackBounds::Of(runtime());
}

bool CarRescue::OnTrack() const {
    if (!car || !car->isAlife || car->remoteCopy) return false;
    return director && director->carsReleased() && car->raceController;
}

bool CarRescue::Racing() const {
    return OnTrack() && car->raceController->Running();
}

bool CarRescue::CanRescue() const {
    // A car past its sixth lap has finished and stands where it stopped.
    return Racing() && !car->checkpoints.empty() && car->currentLap < 7;
}

void CarRescue::RequestRescue() {
    if (CanRescue()) requested = true;
}

void CarRescue::Update() {
    if (car && car->human && InputState::Of(runtime()).KeyPressed(Key::R)) RequestRescue();
}

void CarRescue::FixedUpdate() {
    bool racing = Racing();
    if (!racing) {
        sinceProgress = sinceMoved = 0;
        anchor = transform().position();
        requested = false;
        if (!OnTrack()) {
            outside = 0;
            return;
        }
    }
    float dt = static_cast<float>(time().fixedDeltaTime);
    bool lapRace = !car->checkpoints.empty();

    Vec3 at = transform().position();
    bool in = bounds ? bounds->Contains(at) : std::isfinite(at.x + at.y + at.z);
    outside = in ? 0.0f : outside + dt;
    if (outside > outOfBoundsSeconds) {
        ++outCount;
        outside = 0;
        if (!lapRace && !racing) {
            // Nobody is counted out once the event is over: the car drives on from a start.
            Unstick("left the arena after the end");
        } else if (!lapRace) {
            Log::Info(Str(gameObject().name, " left the arena and is out"));
            car->Die();
        } else {
            Rescue("out of bounds");
        }
        return;
    }
    // Once the event is over the cars still driving behind the result are only kept on
    // the track: no stuck, no progress and no player's rescue.
    if (!racing) return;
    if (!lapRace) {
        // A derby car that has not got anywhere for so long is beached, wedged or
        // pinned under another car: it starts again from a start position.
        if (glm::length(at - anchor) > kStuckDistance) {
            anchor = at;
            sinceMoved = 0;
        } else if ((sinceMoved += dt) > noProgressSeconds) {
            Unstick("stuck");
        }
        return;
    }
    if (car->currentLap >= 7) return;

    int progress = car->currentLap * 1000 + car->nextCheckpointIndex;
    if (progress != lastProgress) {
        lastProgress = progress;
        sinceProgress = 0;
    } else {
        sinceProgress += dt;
    }
    if (requested) {
        Rescue("asked for");
    } else if (sinceProgress > noProgressSeconds) {
        Rescue("no progress");
    }
}

void CarRescue::Rescue(const char* why) {
    requested = false;
    outside = sinceProgress = 0;
    const std::vector<Transform*>& cps = car->checkpoints;
    size_t n = cps.size();
    if (n == 0 || static_cast<size_t>(car->nextCheckpointIndex) >= n) return;
    size_t next = static_cast<size_t>(car->nextCheckpointIndex);
    size_t last = (next + n - 1) % n;
    Vec3 from = cps[last]->position();
    Vec3 ahead = cps[next]->position() - from;
    ahead.y = 0;
    if (glm::length(ahead) < 1e-3f) ahead = cps[last]->forward() * Vec3(1, 0, 1);
    if (glm::length(ahead) < 1e-3f) ahead = Vec3(0, 0, 1);
    ahead = glm::normalize(ahead);
    Vec3 right(ahead.z, 0, -ahead.x);
    std::vector<Vec3> lanes;
    for (float lane : kLanes) lanes.push_back(from + right * lane);
    PutDown(Clearest(lanes), glm::degrees(std::atan2(ahead.x, ahead.z)),
            Str("checkpoint ", last, " (", why, ")"));
}

void CarRescue::Unstick(const char* why) {
    sinceMoved = 0;
    mainSceneScript* d = director.Get();
    if (!d || d->respawns.empty()) return;
    std::vector<Vec3> starts;
    for (Transform* t : d->respawns)
        if (t) starts.push_back(t->position());
    Vec3 spot = Clearest(starts);
    // Facing the middle of the arena, as every car starts.
    Vec3 in = -Vec3(spot.x, 0, spot.z);
    float heading = glm::length(in) > 1e-3f ? glm::degrees(std::atan2(in.x, in.z)) : 0.0f;
    PutDown(spot, heading, Str("a start position (", why, ")"));
}

Vec3 CarRescue::Clearest(const std::vector<Vec3>& spots) const {
    std::vector<GameObject*> others;
    if (mainSceneScript* d = director.Get())
        for (const Ref<GameObject>& g : d->sceneCars)
            if (g && g.Get() != &gameObject()) others.push_back(g.Get());
    Vec3 best = spots.empty() ? transform().position() : spots[0];
    float bestGap = -1;
    for (const Vec3& p : spots) {
        float gap = 1e30f;
        for (GameObject* o : others) gap = std::min(gap, glm::length(o->transform().position() - p));
        if (gap > bestGap) {
            bestGap = gap;
            best = p;
        }
        if (gap >= kClearDistance) break;
    }
    return best;
}

void CarRescue::PutDown(Vec3 spot, float heading, const std::string& where) {
    Rigidbody* chassis = gameObject().GetBehaviour<Rigidbody>();
    // Stand it on the ground under the spot, not on a car or a loose part lying there.
    for (const RaycastHit& hit : PhysicsWorld::Of(runtime()).RaycastAll(
             spot + Vec3(0, 8, 0), Vec3(0, -1, 0), 30, LayerMaskFromNames(runtime(), {"Default"}))) {
        if (hit.rigidbody) continue;
        spot.y = hit.point.y;
        break;
    }
    spot.y += kStandHeight;

    // The car and the parts still fastened to it move as one.
    Vec3 oldPos = transform().position();
    Log::Info(
        Str(gameObject().name, " put back at ", where, " from ", oldPos.x, ",", oldPos.y, ",", oldPos.z));
    Quat oldRot = transform().rotation();
    Quat newRot = EulerDegrees(0, heading, 0);
    Quat turn = newRot * glm::inverse(oldRot);
    for (const Ref<GameObject>& part : car->looseParts) {
        GameObject* p = part.Get();
        if (!p || !p->activeInHierarchy() || !HeldBy(*p, chassis)) continue;
        Transform& t = p->transform();
        t.SetPose(spot + turn * (t.position() - oldPos), glm::normalize(turn * t.rotation()));
        Still(*p);
    }
    transform().SetPose(spot, newRot);
    Still(gameObject());
    anchor = spot;
    // A computer driver (or the autopilot) picks up the path from where the car now stands.
    if (auto* driver = gameObject().GetBehaviour<ComputerDriver>();
        driver && driver->mode == DriverMode::FollowWaypoints) {
        driver->waypoints.clear();
        driver->Start();
    }
    ++rescueCount;
}

}  // namespace wm
