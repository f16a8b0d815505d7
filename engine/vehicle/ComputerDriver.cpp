// The computer driver: aims at its target or its next waypoint, feels for obstacles with
// three rays ahead, and backs out when it pushes without moving.
#include "engine/vehicle/ComputerDriver.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"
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

Vec3 ComputerDriver::AimPoint() {
    if (mode == DriverMode::ChaseTarget) {
        GameObject* t = target.Get();
        if (!t) return transform().position();
        Vec3 p = t->transform().position();
        if (auto* rb = t->GetBehaviour<Rigidbody>())
            p += rb->velocity() * 0.3f;  // lead a moving target a little
        return p;
    }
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
    if (mode == DriverMode::ChaseTarget && target && hit.rigidbody &&
        &hit.rigidbody->gameObject() == target.Get())
        return true;
    hitDistance = hit.distance;
    return false;
}

float ComputerDriver::AvoidObstacles(float steer, float speedKmh, float& throttleScale) {
    VehicleController* c = car.Get();
    float vmax = c ? std::max(1.0f, c->maxSpeed) : 120.0f;
    float length = lookAheadMin + (lookAheadMax - lookAheadMin) * Clamp(speedKmh / vmax, 0, 1);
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
    if (!leftClear) steer += 1.3f * (1 - dl / length);
    if (!rightClear) steer -= 1.3f * (1 - dr / length);
    if (!centerClear) {
        // Turn toward the side with more room (the wanted side when both are open).
        float side = dr > dl ? 1.0f : (dl > dr ? -1.0f : (steer >= 0 ? 1.0f : -1.0f));
        steer += side * 1.6f * (1 - dc / length);
        if (dc < length * 0.35f) throttleScale = 0.6f;
    }
    return Clamp(steer, -1, 1);
}

VehicleInput ComputerDriver::Think() {
    VehicleInput in;
    VehicleController* c = car.Get();
    if (!c) return in;
    float dt = time().fixedDeltaTime;
    float speedKmh = c->currentSpeed();

    if (reverseTimer > 0) {
        reverseTimer -= dt;
        in.throttle = -1;
        in.steering = reverseSteer;
        return in;
    }

    Vec3 aim = AimPoint();
    Vec3 to = Flat(aim - transform().position());
    float dist = glm::length(to);
    if (dist < 0.5f || (mode == DriverMode::FollowWaypoints && waypoints.empty()) ||
        (mode == DriverMode::ChaseTarget && !target)) {
        in.brake = 1;
        return in;
    }
    Vec3 fwd = Flat(transform().forward());
    float angle = SignedAngle(fwd, to);
    float steer = Clamp(angle / glm::radians(35.0f), -1, 1);
    float throttle = 1;

    if (mode == DriverMode::ChaseTarget) {
        // Close behind the car and facing away from the target: back round toward it.
        if (std::fabs(angle) > glm::radians(120.0f) && dist < 10) {
            throttle = -1;
            steer = -steer;
        }
    } else {
        // Slow down for the corner at the next waypoint.
        int n = static_cast<int>(waypoints.size());
        if (n >= 3) {
            Vec3 here = waypoints[static_cast<size_t>(waypointIndex)];
            Vec3 next = waypoints[static_cast<size_t>((waypointIndex + 1) % n)];
            float corner = std::fabs(SignedAngle(to, Flat(next - here)));
            float wanted = c->maxSpeed * (1.0f - 0.65f * Clamp(corner / glm::radians(90.0f), 0, 1));
            float braking = 15 + speedKmh * 0.35f;
            if (dist > braking) wanted = c->maxSpeed;
            wanted = std::min(wanted, c->maxSpeed * (1.0f - 0.5f * std::fabs(steer)) + 20);
            if (speedKmh > wanted + 4) {
                throttle = 0;
                in.brake = Clamp((speedKmh - wanted) / 30.0f, 0.2f, 1.0f);
            } else if (speedKmh > wanted) {
                throttle = 0.3f;
            }
        }
    }

    // Lift off and brake into a turn too sharp to make at this speed.
    if (throttle > 0 && std::fabs(angle) > glm::radians(35.0f) && speedKmh > 35) {
        throttle = 0.1f;
        in.brake = std::max(
            in.brake, Clamp((std::fabs(angle) - glm::radians(35.0f)) / glm::radians(60.0f), 0.2f, 0.8f));
    }
    float throttleScale = 1;
    if (throttle > 0) steer = AvoidObstacles(steer, speedKmh, throttleScale);
    in.steering = steer;
    in.throttle = throttle * throttleScale;

    // Pushing without moving: back out, turning the other way.
    if (std::fabs(in.throttle) > 0.3f && speedKmh < 3 && time().timeSinceLevelLoad > 0.5) {
        stuckTimer += dt;
        if (stuckTimer > stuckTime) {
            stuckTimer = 0;
            reverseTimer = reverseTime;
            reverseSteer = steer >= 0 ? -1.0f : 1.0f;
        }
    } else if (speedKmh > 6) {
        stuckTimer = 0;
    }
    in.nos = c->nos && std::fabs(steer) < 0.15f && dist > 25;
    return in;
}

void ComputerDriver::FixedUpdate() {
    if (!car) car = gameObject().GetBehaviour<VehicleController>();
    VehicleController* c = car.Get();
    if (!c) return;
    c->Drive(Think());
}

}  // namespace wm
