// The computer driver: aims at its target or its next waypoint, feels for obstacles with
// three rays ahead, and works itself free when it pushes without getting anywhere. Its
// skill blurs what it sees of its target (late, now and then, a little to one side) and
// softens how it drives (pace, braking into head-ons, overshooting, seeing scenery).
#include "engine/vehicle/ComputerDriver.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/vehicle/VehicleController.h"

namespace wm {

namespace {

float Clamp(float v, float lo, float hi) {
    return std::min(hi, std::max(lo, v));
}

Vec3 Flat(Vec3 v) {
    v.y = 0;
    return v;
}

// km/h faster than a target running away from it that a chaser lets itself go, whatever
// its chase pace: two cars that hold the same pace would otherwise circle for ever.
constexpr float kCatchUpKmh = 12;
// Seconds a chase may go on without the chaser getting any closer to its target before it
// breaks off, and how long at most it then drives straight on.
constexpr float kNoProgressSeconds = 6;
constexpr float kBreakOffSeconds = 2;
// The share of its chase pace a driver comes on at while another car nearer its target
// goes for it first.
constexpr float kWaitTurnPace = 0.6f;
// Metres within which a driver's aim no longer misses to one side; at twice that it
// misses by its full aim error.
constexpr float kAimSureWithin = 8;
// Metres within which, and the cosine of the angle off its nose inside which, the car it
// spares counts as in its way.
constexpr float kSparedNear = 15;
constexpr float kSparedAhead = 0.35f;
// Meeting a car about to hit it: seconds ahead a driver of full defence sees it coming;
// km/h below which a car does no harm, and m/s of closing below which a contact does
// none (the rules' damage threshold); the cosine of the angle off its heading inside
// which this car lies for it to count as driving at it; degrees off the nose inside
// which it is met nose first.
constexpr float kWarnSeconds = 1.5f;
constexpr float kHurtingKmh = 15;
constexpr float kHarmlessClosing = 5;
constexpr float kComingAt = 0.82f;
constexpr float kMeetWithin = 60;

float SignedAngle(const Vec3& from, const Vec3& to) {
    // Positive when `to` lies to the right of `from`, seen from above (+x right of +z).
    return std::atan2(from.z * to.x - from.x * to.z, from.x * to.x + from.z * to.z);
}

}  // namespace

void ComputerDriver::Start() {
    car = gameObject().GetBehaviour<VehicleController>();
    if (mode != DriverMode::FollowWaypoints || !waypoints.empty()) return;
    GameObject* path = waypointPath.Get();
    if (!path && !waypointPathName.empty()) path = runtime().Find(waypointPathName);
    if (path)
        for (Transform* t : path->transform().children()) waypoints.push_back(t->position());
    // Start at the waypoint nearest the car.
    float best = 1e30f;
    for (size_t i = 0; i < waypoints.size(); ++i) {
        float d = glm::length(Flat(waypoints[i] - transform().position()));
        if (d < best) {
            best = d;
            waypointIndex = static_cast<int>(i);
        }
    }
}

GameObject* ComputerDriver::ChaseObject() {
    GameObject* t = target.Get();
    if (t != &gameObject()) return t;
    // Set on its own car: the nearest other car still driving, looked for once a second.
    standInTimer -= time().fixedDeltaTime;
    GameObject* held = standIn.Get();
    VehicleController* heldCar = held ? held->GetBehaviour<VehicleController>() : nullptr;
    if (heldCar && heldCar->canControl && standInTimer > 0) return held;
    standInTimer = 1;
    GameObject* best = nullptr;
    float bestDistance = 1e30f;
    for (VehicleController* other : runtime().FindBehaviours<VehicleController>()) {
        if (&other->gameObject() == &gameObject() || !other->canControl || !other->isActiveAndEnabled())
            continue;
        float d = glm::length(Flat(other->transform().position() - transform().position()));
        if (d < bestDistance) {
            bestDistance = d;
            best = &other->gameObject();
        }
    }
    standIn = best;
    return best;
}

void ComputerDriver::GatherOtherCars(float dt) {
    otherCarsTimer -= dt;
    if (otherCarsTimer > 0) return;
    otherCarsTimer = 1;
    otherCars.clear();
    for (VehicleController* other : runtime().FindBehaviours<VehicleController>())
        if (&other->gameObject() != &gameObject()) otherCars.push_back(other);
}

bool ComputerDriver::FindIncoming(float warnSeconds, Incoming& out) const {
    VehicleController* own = car.Get();
    if (!own || warnSeconds <= 0) return false;
    Vec3 pos = transform().position();
    Vec3 mine = Flat(own->velocity());
    bool found = false;
    for (const Ref<VehicleController>& held : otherCars) {
        VehicleController* other = held.Get();
        if (!other || !other->canControl || !other->isActiveAndEnabled()) continue;
        Vec3 offset = Flat(other->transform().position() - pos);
        Vec3 theirs = Flat(other->velocity());
        Vec3 closingBy = theirs - mine;
        float gap = glm::length(offset);
        if (gap < 1e-3f) continue;
        // Driving at this car (not only this car driving at it), fast enough to hurt, and
        // closing fast enough that the hit would.
        float speed = glm::length(theirs);
        if (speed * 3.6f < kHurtingKmh || glm::dot(theirs, -offset) < kComingAt * speed * gap) continue;
        float closing = -glm::dot(offset, closingBy) / gap;
        if (closing < kHarmlessClosing) continue;
        float seconds = gap / closing;
        if (seconds > warnSeconds || (found && seconds >= out.seconds)) continue;
        out = Incoming{other, offset, seconds};
        found = true;
    }
    return found;
}

bool ComputerDriver::Defend(VehicleInput& in) {
    // Against the car it spares a driver defends by its own skill; against any other by
    // the skill it fights rivals with.
    Incoming threat;
    float against = AgainstRivals(skill).defence;
    if (!FindIncoming(kWarnSeconds * std::max(skill.defence, against), threat)) return false;
    bool fromSpared = spared.Get() && &threat.car->gameObject() == spared.Get();
    if (threat.seconds > kWarnSeconds * (fromSpared ? skill.defence : against)) return false;
    Vec3 fwd = Flat(transform().forward());
    if (glm::length(fwd) < 1e-3f) return false;
    fwd = glm::normalize(fwd);
    float bearing = SignedAngle(fwd, threat.offset);
    in.throttle = 1;
    if (std::fabs(bearing) < glm::radians(kMeetWithin)) {
        // Coming from ahead: turn the nose onto it and meet it at speed, so it pays too.
        in.steering = Clamp(bearing / glm::radians(35.0f), -1, 1);
    } else {
        // From the side or behind: run at full throttle, turning away from its side by as
        // much as it comes from the side (straight on from behind, where turning would
        // only let it close faster), so it misses or arrives slower than it came.
        float away = bearing > 0 ? -1.0f : 1.0f;
        in.steering = away * std::fabs(std::sin(bearing));
        VehicleController* c = car.Get();
        in.nos = c && c->nos;
    }
    return true;
}

float ComputerDriver::ChaseTopSpeed(GameObject* goingFor, const Vec3& to, float dist, float angle) {
    float full = std::max(1.0f, car.Get()->maxSpeed);
    float top = full * Clamp(driving.chasePace, 0.05f, 1);
    // A target running away ahead is run down a little faster than it runs.
    if (goingFor && dist > 4 && std::fabs(angle) < glm::radians(40.0f))
        if (auto* rb = goingFor->GetBehaviour<Rigidbody>()) {
            float away = glm::dot(Flat(rb->velocity()), to / dist) * 3.6f;
            if (away > 0) top = std::max(top, std::min(full, away + kCatchUpKmh));
        }
    // Another car already nearer the same target and going for it: this one waits its
    // turn, coming on slower, so no car is set upon by the whole field at once.
    if (goingFor)
        for (const Ref<VehicleController>& held : otherCars) {
            VehicleController* g = held.Get();
            ComputerDriver* other = g ? g->gameObject().GetBehaviour<ComputerDriver>() : nullptr;
            if (other && other->chased == goingFor && other->isActiveAndEnabled() &&
                glm::length(Flat(other->transform().position() - goingFor->transform().position())) < dist) {
                top *= kWaitTurnPace;
                break;
            }
        }
    // The spared car is met at the mercy's share of that, chased or only in the way.
    GameObject* s = spared.Get();
    if (!s || skill.mercy <= 0) return top;
    bool meets = s == goingFor;
    if (!meets) {
        Vec3 toSpared = Flat(s->transform().position() - transform().position());
        Vec3 fwd = Flat(transform().forward());
        float d = glm::length(toSpared);
        meets = d < kSparedNear && (d < 1e-3f || glm::length(fwd) < 1e-3f ||
                                    glm::dot(toSpared / d, glm::normalize(fwd)) > kSparedAhead);
    }
    return meets ? top * (1 - Clamp(skill.mercy, 0, 0.95f)) : top;
}

Vec3 ComputerDriver::ChaseAim() {
    if (aimOverride) return *aimOverride;
    GameObject* t = chased;
    if (!t) return transform().position();
    double now = time().time;
    if (t != sightedTarget) {
        sightings.clear();
        sightedTarget = t;
        reaimTimer = 0;
    }
    Sighting seen{now, t->transform().position(), Vec3(0.0f)};
    if (auto* rb = t->GetBehaviour<Rigidbody>()) seen.velocity = rb->velocity();
    sightings.push_back(seen);
    // Keep just enough to look back by the reaction delay.
    while (sightings.size() > 1 && sightings[1].time <= now - static_cast<double>(driving.reactionDelay))
        sightings.pop_front();
    reaimTimer -= time().fixedDeltaTime;
    if (reaimTimer <= 0) {
        reaimTimer = std::max(0.0f, driving.reaimInterval);
        const Sighting& late = sightings.front();
        aimSeen = late.position + late.velocity * driving.lead;
        aimSide = driving.aimError > 0 ? random().Range(-driving.aimError, driving.aimError) : 0.0f;
    }
    Vec3 to = Flat(aimSeen - transform().position());
    float len = glm::length(to);
    if (aimSide == 0 || len < 1e-3f) return aimSeen;
    // The miss is in judging a car far off; one close in is not missed by metres.
    float judged = Clamp((len - kAimSureWithin) / kAimSureWithin, 0, 1);
    return aimSeen + Vec3(to.z, 0, -to.x) / len * aimSide * judged;
}

Vec3 ComputerDriver::AimPoint() {
    if (mode == DriverMode::ChaseTarget) return ChaseAim();
    if (waypoints.empty()) return transform().position();
    Vec3 pos = transform().position();
    int n = static_cast<int>(waypoints.size());
    for (int guard = 0; guard < n; ++guard) {
        if (glm::length(Flat(waypoints[static_cast<size_t>(waypointIndex)] - pos)) > nextWaypointPassRadius)
            break;
        waypointIndex = (waypointIndex + 1) % n;
        if (waypointIndex == 0) ++laps;
    }
    return waypoints[static_cast<size_t>(waypointIndex)];
}

bool ComputerDriver::RayClear(const Vec3& from, const Vec3& dir, float length, float& hitDistance) const {
    VehicleController* c = car.Get();
    Rigidbody* own = c ? c->body() : nullptr;
    RaycastHit hit;
    if (!PhysicsWorld::Of(runtime()).Raycast(from, dir, hit, length, obstacleLayers, QueryTriggers::Ignore,
                                             own))
        return true;
    // The car being chased is what we want to hit.
    if (mode == DriverMode::ChaseTarget && chased && hit.rigidbody && &hit.rigidbody->gameObject() == chased)
        return true;
    hitDistance = hit.distance;
    return false;
}

float ComputerDriver::AvoidObstacles(float steer, float speedKmh, float& throttleScale) {
    VehicleController* c = car.Get();
    float sight = Clamp(driving.avoidance, 0, 1);
    if (sight <= 0) return steer;
    float vmax = c ? std::max(1.0f, c->maxSpeed) : 120.0f;
    float length = lookAheadMin + (lookAheadMax - lookAheadMin) * Clamp(speedKmh / vmax, 0, 1);
    length *= 0.35f + 0.65f * sight;  // a careless driver sees scenery late
    Vec3 fwd = Flat(transform().forward());
    if (glm::length(fwd) < 1e-3f) return steer;
    fwd = glm::normalize(fwd);
    Vec3 right(fwd.z, 0, -fwd.x);
    Vec3 origin = transform().position() + Vec3(0, 0.6f, 0) + fwd * 1.5f;
    auto turn = [&](float deg) {
        float a = glm::radians(deg);
        return fwd * std::cos(a) + right * std::sin(a);
    };
    float dl = length, dc = length, dr = length;
    bool leftClear = RayClear(origin - right * 0.7f, turn(-28), length, dl);
    bool centerClear = RayClear(origin, fwd, length, dc);
    bool rightClear = RayClear(origin + right * 0.7f, turn(28), length, dr);
    if (!leftClear) steer += sight * 1.3f * (1 - dl / length);
    if (!rightClear) steer -= sight * 1.3f * (1 - dr / length);
    if (!centerClear) {
        // Turn toward the side with more room (the wanted side when both are open).
        float side = dr > dl ? 1.0f : (dl > dr ? -1.0f : (steer >= 0 ? 1.0f : -1.0f));
        steer += side * sight * 1.6f * (1 - dc / length);
        if (dc < length * 0.35f) throttleScale = 1 - 0.4f * sight;
    }
    return Clamp(steer, -1, 1);
}

void ComputerDriver::WatchProgress(const VehicleInput& in, float dt) {
    VehicleController* c = car.Get();
    Vec3 pos = transform().position();
    if (!c->canControl || time().timeSinceLevelLoad < 0.5) {
        // Held at the start: nothing to get free from.
        anchor = pos;
        stuckTimer = 0;
        attempts = 0;
        return;
    }
    // Real progress since the last try started: the tries worked.
    if (glm::length(Flat(pos - anchor)) > 4) {
        anchor = pos;
        attempts = 0;
    }
    float speedKmh = c->currentSpeed();
    if (std::fabs(in.throttle) > 0.3f && speedKmh < 4) {
        stuckTimer += dt;
    } else if (speedKmh > 6) {
        stuckTimer = 0;
    }
    if (stuckTimer <= stuckTime) return;
    // Wedged: the first try backs out turning away from where it wanted to go; if the car
    // is still in the same spot after that, the next pulls forward on the other lock, and
    // every pair of tries after swaps sides and lasts longer.
    stuckTimer = 0;
    anchor = pos;
    ++attempts;
    float wanted = in.steering >= 0 ? 1.0f : -1.0f;
    if (attempts > 1) wanted = lastWantedSide;
    lastWantedSide = wanted;
    bool swap = ((attempts - 1) / 2) % 2 == 1;
    float side = swap ? -wanted : wanted;
    bool back = attempts % 2 == 1;
    recoverThrottle = back ? -1.0f : 1.0f;
    recoverSteer = back ? -side : side;
    recoverTimer = reverseTime * (1.0f + 0.5f * static_cast<float>(std::min(attempts - 1, 4)));
}

VehicleInput ComputerDriver::Think() {
    VehicleInput in;
    VehicleController* c = car.Get();
    if (!c) return in;
    float dt = time().fixedDeltaTime;
    float speedKmh = c->currentSpeed();

    if (recoverTimer > 0) {
        recoverTimer -= dt;
        in.throttle = recoverThrottle;
        in.steering = recoverSteer;
        return in;
    }

    GatherOtherCars(dt);
    if (mode == DriverMode::ChaseTarget && !aimOverride && Defend(in)) {
        WatchProgress(in, dt);
        return in;
    }
    chased = mode == DriverMode::ChaseTarget ? ChaseObject() : nullptr;
    driving =
        mode == DriverMode::ChaseTarget && (!chased || chased != spared.Get()) ? AgainstRivals(skill) : skill;
    Vec3 aim = AimPoint();
    Vec3 to = Flat(aim - transform().position());
    float dist = glm::length(to);
    if (dist < 0.5f || (mode == DriverMode::FollowWaypoints && waypoints.empty()) ||
        (mode == DriverMode::ChaseTarget && !chased && !aimOverride)) {
        in.brake = 1;
        return in;
    }
    Vec3 fwd = Flat(transform().forward());
    float angle = SignedAngle(fwd, to);
    float steer = Clamp(angle / glm::radians(35.0f), -1, 1);
    float throttle = 1;
    float pace = Clamp(driving.pace, 0.1f, 1);

    if (mode == DriverMode::ChaseTarget && !aimOverride) {
        if (chased != closingOn) {
            closingOn = chased;
            closest = 1e30f;
            noProgress = 0;
        }
        float gap =
            chased ? glm::length(Flat(chased->transform().position() - transform().position())) : dist;
        if (gap < closest - 1 || std::fabs(angle) < glm::radians(30.0f)) {
            // Closer, or with the target ahead of its nose: getting somewhere.
            closest = std::min(closest, gap);
            noProgress = 0;
        } else if ((noProgress += dt) > kNoProgressSeconds) {
            noProgress = 0;
            closest = 1e30f;
            breakOff = random().Range(kBreakOffSeconds / 2, kBreakOffSeconds);
        }
        if (breakOff > 0) {
            breakOff -= dt;
            float scale = 1;
            in.steering = AvoidObstacles(0, speedKmh, scale);
            in.throttle = pace * scale;
            WatchProgress(in, dt);
            return in;
        }
    }
    if (mode == DriverMode::ChaseTarget) {
        throttle = pace;
        // A gentle driver also chases slower: it holds its speed under its share of top
        // speed, so it arrives at a fight later and hits with less.
        float top = ChaseTopSpeed(chased, to, dist, angle);

        if (top < std::max(1.0f, c->maxSpeed) && speedKmh > top)
            throttle = speedKmh > top + 5 ? 0.0f : 0.3f * pace;
        // A target that slipped past: a sharp driver turns back at once, a slack one
        // carries on for a while first.
        bool behind = std::fabs(angle) > glm::radians(100.0f) && dist < 15;
        if (behind && !targetBehind) missTimer = driving.missCarryOn;
        targetBehind = behind;
        if (missTimer > 0) {
            missTimer -= dt;
            steer *= 0.2f;
        } else if (std::fabs(angle) > glm::radians(120.0f) && dist < 10) {
            // Close behind the car and facing away from the target: back round toward it.
            throttle = -1;
            steer = -steer;
        }
        // A head-on coming: a timid driver brakes, a hard one keeps its foot down.
        GameObject* t = chased;
        if (driving.headOnBrake > 0 && t && !aimOverride && throttle > 0) {
            Vec3 theirs = Flat(t->transform().forward());
            float theirKmh = 0;
            if (auto* rb = t->GetBehaviour<Rigidbody>()) theirKmh = glm::length(rb->velocity()) * 3.6f;
            float closing = speedKmh + theirKmh;
            bool facing = glm::length(theirs) > 1e-3f && glm::dot(glm::normalize(theirs), -to / dist) > 0.8f;
            if (facing && theirKmh > 15 && std::fabs(angle) < glm::radians(25.0f) &&
                dist < 4 + closing * 0.12f) {
                throttle *= 1 - Clamp(driving.headOnBrake, 0, 1);
                in.brake = Clamp(driving.headOnBrake, 0, 1);
            }
        }
    } else {
        // Slow down for the corner at the next waypoint.
        int n = static_cast<int>(waypoints.size());
        float top = c->maxSpeed * pace;
        if (n >= 3) {
            Vec3 here = waypoints[static_cast<size_t>(waypointIndex)];
            Vec3 next = waypoints[static_cast<size_t>((waypointIndex + 1) % n)];
            float corner = std::fabs(SignedAngle(to, Flat(next - here)));
            float wanted = top * (1.0f - 0.65f * Clamp(corner / glm::radians(90.0f), 0, 1));
            float braking = 15 + speedKmh * 0.35f;
            if (dist > braking) wanted = top;
            wanted = std::min(wanted, top * (1.0f - 0.5f * std::fabs(steer)) + 20);
            if (speedKmh > wanted + 4) {
                throttle = 0;
                in.brake = Clamp((speedKmh - wanted) / 30.0f, 0.2f, 1.0f);
            } else if (speedKmh > wanted) {
                throttle = 0.3f;
            }
        } else if (speedKmh > top) {
            throttle = 0.3f;
        }
    }

    // Lift off and brake into a turn too sharp to make at this speed.
    if (throttle > 0 && std::fabs(angle) > glm::radians(35.0f) && speedKmh > driving.turnSpeed) {
        throttle = 0.1f;
        in.brake = std::max(
            in.brake, Clamp((std::fabs(angle) - glm::radians(35.0f)) / glm::radians(60.0f), 0.2f, 0.8f));
    }
    float throttleScale = 1;
    if (throttle > 0) steer = AvoidObstacles(steer, speedKmh, throttleScale);
    in.steering = steer;
    in.throttle = throttle * throttleScale;

    WatchProgress(in, dt);
    in.nos = c->nos && std::fabs(steer) < 0.15f && dist > 25 && pace >= 0.95f;
    return in;
}

void ComputerDriver::OnCollisionEnter(const Collision& collision) {
    // A real hit on the car it goes for: the chase got somewhere.
    if (collision.rigidbody && &collision.rigidbody->gameObject() == chased &&
        glm::length(collision.relativeVelocity) > 5) {
        closest = 1e30f;
        noProgress = 0;
    }
}

void ComputerDriver::FixedUpdate() {
    if (!car) car = gameObject().GetBehaviour<VehicleController>();
    VehicleController* c = car.Get();
    if (!c) return;
    c->Drive(Think());
}

}  // namespace wm
