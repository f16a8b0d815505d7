// The player's input state and the keyboard/controller mapping; see PlayerInput.h.
#include "engine/input/PlayerInput.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"

namespace wm {

PlayerInput& PlayerInput::Of(Runtime& runtime) {
    return runtime.Service<PlayerInput>();
}

ControlSchemeChoice& ControlSchemeChoice::Of(Runtime& runtime) {
    return runtime.Service<ControlSchemeChoice>();
}

InputState& InputState::Of(Runtime& runtime) {
    return runtime.Service<InputState>();
}

// Only what happened within one frame is cleared. Held state such as keyDown, mouseDown and the
// mouse position stays until the platform changes it, so a held key still reads as down.
void InputState::BeginFrame() {
    std::fill(std::begin(keyPressed), std::end(keyPressed), false);
    mousePressed = mouseReleased = false;
    wheel = 0;
    controllerPausePressed = false;
    touches.erase(std::remove_if(touches.begin(), touches.end(), [](const Touch& t) { return t.ended; }),
                  touches.end());
    for (Touch& t : touches) t.began = false;
}

void ApplyDeviceInput(const InputState& s, PlayerInput& in) {
    // Set before the override check, so pausing still works while a script or the autopilot
    // drives.
    in.pausePressed = s.KeyPressed(Key::Escape) || s.controllerPausePressed;
    if (in.overridden) return;
    bool up = s.KeyDown(Key::Up) || s.KeyDown(Key::W);
    bool down = s.KeyDown(Key::Down) || s.KeyDown(Key::S);
    bool left = s.KeyDown(Key::Left) || s.KeyDown(Key::A);
    bool right = s.KeyDown(Key::Right) || s.KeyDown(Key::D);
    float throttle = up ? 1.0f : 0.0f;
    float brake = down ? 1.0f : 0.0f;
    // Left and right together cancel out: 1 - 1 = 0.
    float steer = (right ? 1.0f : 0.0f) - (left ? 1.0f : 0.0f);
    if (s.controllerConnected) {
        throttle = std::max(throttle, s.controllerThrottle);
        brake = std::max(brake, s.controllerBrake);
        // The larger deflection wins: a stick at -0.4 steers when no key is held, but a held key's
        // full 1 beats it.
        if (std::abs(s.controllerSteer) > std::abs(steer)) steer = s.controllerSteer;
    }
    // These assign rather than merge, which drops the last frame's values. TouchControls::Evaluate
    // can only raise them, so it has to come after.
    in.throttle = std::clamp(throttle, 0.0f, 1.0f);
    in.brake = std::clamp(brake, 0.0f, 1.0f);
    in.steering = std::clamp(steer, -1.0f, 1.0f);
    in.handbrake = s.KeyDown(Key::Space) || s.controllerHandbrake;
    in.nos = s.KeyDown(Key::Shift) || s.controllerNos;
}

}  // namespace wm
