// The follow camera: turns after the car, keeps its place relative to it, rises over
// other cars and pulls in when a wall is between the car and that place.
#include "engine/vehicle/FollowCamera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/Preferences.h"
#include "engine/render/Camera.h"
#include "engine/vehicle/VehicleController.h"

namespace wm {
namespace {

// The car a body belongs to, if it is a car's own body (not a loose panel or a prop).
const VehicleController* CarOf(const Rigidbody* body) {
    if (!body) return nullptr;
    return body->gameObject().GetBehaviour<VehicleController>();
}

}  // namespace

void FollowCamera::SetTarget(VehicleController* car) {
    target = car;
    placed = false;
}

void FollowCamera::Start() {
    if (!farClipKey.empty() && runtime().HasPreferences() && prefs().HasKey(farClipKey)) {
        float saved = prefs().GetFloat(farClipKey);
        if (std::isfinite(saved) && saved > 0) farClip = saved;
    }
    if (auto* cam = gameObject().GetBehaviour<Camera>()) cam->farClipPlane = farClip;
    SnapToTarget();
}

void FollowCamera::SnapToTarget() {
    placed = false;
    Place(0, true);
}

void FollowCamera::LateUpdate() {
    Place(time().deltaTime, !placed);
}

bool FollowCamera::CarInTheWay(const Vec3& look, const Vec3& at, const VehicleController& car) const {
    PhysicsWorld& world = PhysicsWorld::Of(const_cast<Runtime&>(runtime()));
    Vec3 ray = at - look;
    float len = glm::length(ray);
    auto otherCar = [&car](const Rigidbody* body) {
        const VehicleController* other = CarOf(body);
        return other && other != &car;
    };
    if (len > 1e-3f &&
        world.RayBlocked(look, ray / len, len + carClearance, wallLayers, QueryTriggers::Ignore, otherCar))
        return true;
    auto moving = [](const Rigidbody* body) { return body != nullptr; };  // no car is scenery
    for (Collider* c : world.OverlapSphere(at, carClearance, wallLayers, QueryTriggers::Ignore, moving)) {
        const VehicleController* other = CarOf(c->attachedRigidbody());
        if (other && other != &car) return true;
    }
    return false;
}

void FollowCamera::Place(float dt, bool snap) {
    VehicleController* car = target.Get();
    if (!car) return;
    const Transform& ct = car->transform();
    Vec3 carPos = ct.position();
    Vec3 fwd = ct.forward();
    fwd.y = 0;
    fwd = glm::length(fwd) > 1e-3f ? glm::normalize(fwd) : smoothedForward;
    float follow = snap ? 1.0f : 1.0f - std::exp(-positionDamping * dt);
    if (snap) {
        smoothedForward = fwd;
    } else {
        float k = 1.0f - std::exp(-rotationDamping * dt);
        Vec3 f = smoothedForward + (fwd - smoothedForward) * k;
        smoothedForward = glm::length(f) > 1e-3f ? glm::normalize(f) : fwd;
    }
    // The offset from the car, not a point in the world, is what eases: at speed the
    // camera keeps its distance instead of trailing further and further behind.
    Vec3 desiredOffset = -smoothedForward * distance + Vec3(0, height, 0);
    smoothedOffset = snap ? desiredOffset : smoothedOffset + (desiredOffset - smoothedOffset) * follow;
    Vec3 look = carPos + Vec3(0, lookHeight, 0);
    Vec3 pos = carPos + smoothedOffset;

    // Over another car rather than inside it: the lowest lift that clears every car.
    float wantedLift = maxLift;
    for (float tryLift = 0; tryLift <= maxLift + 1e-3f; tryLift += maxLift / 4) {
        if (!CarInTheWay(look, pos + Vec3(0, tryLift, 0), *car)) {
            wantedLift = tryLift;
            break;
        }
    }
    // Rising is quick (never a frame inside a car), settling back is gentle.
    if (snap || wantedLift > smoothedLift)
        smoothedLift = wantedLift;
    else
        smoothedLift += (wantedLift - smoothedLift) * (1.0f - std::exp(-2.0f * dt));
    pos.y += smoothedLift;

    // Never through a wall: stop short of the first piece of scenery between the car and
    // the camera. Cars and loose parts do not count here; the lift has dealt with cars.
    Vec3 ray = pos - look;
    float len = glm::length(ray);
    if (len > 1e-3f) {
        PhysicsWorld& world = PhysicsWorld::Of(runtime());
        RaycastHit hit;
        auto scenery = [](const Rigidbody* body) { return !body || (!CarOf(body) && body->isKinematic()); };
        if (world.RaycastWhere(look, ray / len, hit, len + wallMargin, wallLayers, QueryTriggers::Ignore,
                               scenery))
            pos = look + ray / len * std::max(0.3f, hit.distance - wallMargin);
    }
    // Level with the horizon: the view turns about the world's up, never the car's.
    Vec3 view = look - pos;
    transform().SetPose(pos, glm::length(view) > 1e-4f ? LookRotation(view, Up()) : transform().rotation());
    if (auto* cam = gameObject().GetBehaviour<Camera>()) cam->farClipPlane = farClip;
    placed = true;
}

}  // namespace wm
