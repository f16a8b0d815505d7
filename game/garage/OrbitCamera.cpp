// Orbit maths: the camera sits on a sphere around the pivot, at yaw and pitch, looking at
// it. Background drags come from the UI system, so a drag that starts on a button never
// turns the view.
#include "game/garage/OrbitCamera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"
#include "engine/input/PlayerInput.h"
#include "engine/ui/UiSystem.h"

namespace wm {

void OrbitCamera::Start() {
    Listen();
    FromCurrentPose();
}

void OrbitCamera::OnEnable() {
    FromCurrentPose();
    pointers.clear();
}

void OrbitCamera::Listen() {
    if (listening) return;
    listening = true;
    UiSystem& ui = UiSystem::Ensure(runtime());
    // The UI system outlives scenes; the weak reference keeps a listener of an earlier
    // garage visit from touching a camera that is gone.
    Ref<OrbitCamera> self(this);
    ui.onBackgroundDragBegin.AddListener([self](const PointerEvent& e) {
        if (self && self->isActiveAndEnabled()) self->pointers[e.pointerId] = e.position;
    });
    ui.onBackgroundDrag.AddListener([self](const PointerEvent& e) {
        if (self && self->isActiveAndEnabled()) self->Drag(e);
    });
    ui.onBackgroundDragEnd.AddListener([self](const PointerEvent& e) {
        if (self) self->EndDrag(e);
    });
}

void OrbitCamera::FromCurrentPose() {
    Vec3 offset = transform().position() - pivot;
    float length = glm::length(offset);
    if (!(length > 1e-4f)) return;
    dist = std::clamp(length, minDistance, maxDistance);
    // The camera looks from the offset toward the pivot, along -offset.
    yawDeg = glm::degrees(std::atan2(-offset.x, -offset.z));
    pitchDeg =
        std::clamp(glm::degrees(std::asin(std::clamp(offset.y / length, -1.0f, 1.0f))), minPitch, maxPitch);
}

void OrbitCamera::Drag(const PointerEvent& e) {
    auto it = pointers.find(e.pointerId);
    if (it == pointers.end()) {
        pointers[e.pointerId] = e.position;
        return;
    }
    lastDragTime = time().unscaledTime;
    if (pointers.size() >= 2) {
        // Pinch: the gap between the first two fingers sets the distance.
        auto a = pointers.begin();
        auto b = std::next(a);
        float before = glm::length(a->second - b->second);
        it->second = e.position;
        float after = glm::length(a->second - b->second);
        if (before > 1 && after > 1) Zoom((before - after) * 0.02f);
        return;
    }
    it->second = e.position;
    // A second finger already on the glass makes this the start of a pinch, not a turn:
    // its own drag only begins once it has moved, a frame or two after the first's.
    int fingers = 0;
    for (const Touch& t : InputState::Of(runtime()).touches) fingers += t.ended ? 0 : 1;
    if (fingers >= 2) return;
    Turn(e.delta.x * degreesPerPixel, e.delta.y * degreesPerPixel);
}

void OrbitCamera::EndDrag(const PointerEvent& e) {
    pointers.erase(e.pointerId);
}

void OrbitCamera::Zoom(float units) {
    dist = std::clamp(dist + units, minDistance, maxDistance);
}

void OrbitCamera::Turn(float yawDegrees, float pitchDegrees) {
    yawDeg = std::fmod(yawDeg + yawDegrees, 360.0f);
    pitchDeg = std::clamp(pitchDeg + pitchDegrees, minPitch, maxPitch);
}

void OrbitCamera::LateUpdate() {
    // The mouse wheel zooms on desktop as a pinch does on a phone: away from the player
    // comes nearer.
    if (float notches = InputState::Of(runtime()).wheel; notches != 0) Zoom(-notches * wheelStep);
    if (idleSpin != 0 && pointers.empty() && time().unscaledTime - lastDragTime > 4)
        Turn(idleSpin * time().unscaledDeltaTime, 0);
    Apply();
}

void OrbitCamera::Apply() {
    Quat look = EulerDegrees(pitchDeg, yawDeg, 0);
    Vec3 forward = look * Forward();
    transform().SetPose(pivot - forward * dist, look);
}

}  // namespace wm
