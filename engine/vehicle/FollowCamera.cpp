// The follow camera: eases toward its place behind the car and pulls in when a wall is
// between the car and that place.
#include "engine/vehicle/FollowCamera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/Preferences.h"
#include "engine/render/Camera.h"
#include "engine/vehicle/VehicleController.h"

namespace wm {

void FollowCamera::SetTarget(VehicleController* car) {
    target = car;
    placed = false;
}

void FollowCamera::Start() {
    if (runtime().HasPreferences() && prefs().HasKey("cameraDistance")) {
        float saved = prefs().GetFloat("cameraDistance");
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

void FollowCamera::Place(float dt, bool snap) {
    VehicleController* car = target.Get();
    if (!car) return;
    const Transform& ct = car->transform();
    Vec3 carPos = ct.position();
    Vec3 fwd = ct.forward();
    fwd.y = 0;
    fwd = glm::length(fwd) > 1e-3f ? glm::normalize(fwd) : smoothedForward;
    if (snap) {
        smoothedForward = fwd;
    } else {
        float k = 1.0f - std::exp(-rotationDamping * dt);
        Vec3 f = smoothedForward + (fwd - smoothedForward) * k;
        smoothedForward = glm::length(f) > 1e-3f ? glm::normalize(f) : fwd;
    }
    Vec3 desired = carPos - smoothedForward * distance + Vec3(0, height, 0);
    if (snap) {
        smoothedPosition = desired;
    } else {
        smoothedPosition += (desired - smoothedPosition) * (1.0f - std::exp(-positionDamping * dt));
    }
    // Never through a wall: stop short of whatever stands between the car and the camera.
    Vec3 look = carPos + Vec3(0, lookHeight, 0);
    Vec3 pos = smoothedPosition;
    Vec3 ray = pos - look;
    float len = glm::length(ray);
    if (len > 1e-3f) {
        RaycastHit hit;
        if (PhysicsWorld::Of(runtime()).Raycast(look, ray, hit, len + wallMargin, wallLayers,
                                                QueryTriggers::Ignore, car->body()))
            pos = look + ray / len * std::max(0.3f, hit.distance - wallMargin);
    }
    Vec3 view = look - pos;
    transform().SetPose(pos, glm::length(view) > 1e-4f ? LookRotation(view, Up()) : transform().rotation());
    if (auto* cam = gameObject().GetBehaviour<Camera>()) cam->farClipPlane = farClip;
    placed = true;
}

}  // namespace wm
