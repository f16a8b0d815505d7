// What the player is asking of their car this frame, and the raw input it comes from.
//
// PlayerInput is the one struct every source of the player's controls fills: keyboard,
// game controller, the on-screen touch schemes, the automation script's `drive` and the
// autopilot. The vehicle code copies it into the player's vehicle controller. One per
// runtime (PlayerInput::Of), present headless too.
//
// InputState is the raw device state of a frame (keys, mouse, touches, tilt) that the
// platform writes at the start of each frame and the touch schemes read.
#pragma once
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace wm {

class Runtime;

enum class ControlScheme {
    Buttons = 0,        // on-screen pedals and left/right buttons
    Tilt = 1,           // steer by tilting the device (the mouse stands in without an accelerometer)
    SteeringWheel = 2,  // an on-screen wheel turned by dragging
    Joystick = 3,       // an on-screen stick: sideways steers, up accelerates, down brakes
};

// The scheme the on-screen controls use, one per runtime. The vehicle settings hold it
// for the game (the garage's options write it there); the touch controls read it here
// each frame, so input needs nothing from the vehicle module.
struct ControlSchemeChoice {
    ControlScheme scheme = ControlScheme::Buttons;
    static ControlSchemeChoice& Of(Runtime& runtime);
};

struct PlayerInput {
    float throttle = 0;  // 0..1
    float brake = 0;     // 0..1 (reverse once stopped, as the vehicle decides)
    float steering = 0;  // -1 left .. 1 right
    bool handbrake = false;
    bool nos = false;
    bool pausePressed = false;  // went down this frame (escape, controller start, pause button)

    // A source that takes over the controls (the script's drive, the autopilot) sets this;
    // devices then leave the five driving values alone until it is cleared.
    bool overridden = false;

    static PlayerInput& Of(Runtime& runtime);
};

// Keys the game looks at, independent of the platform's key codes.
enum class Key {
    Up,
    Down,
    Left,
    Right,
    W,
    A,
    S,
    D,
    Space,
    Shift,
    Escape,
    Enter,
    Backspace,
    F11,
    R,  // puts the car back on the track in a lap race
    Count,
};

struct Touch {
    int64_t id = 0;
    Vec2 position{0.0f};  // pixels, origin top-left
    bool began = false;   // went down this frame
    bool ended = false;   // lifted this frame (still listed once)
};

struct InputState {
    bool keyDown[static_cast<int>(Key::Count)] = {};
    bool keyPressed[static_cast<int>(Key::Count)] = {};  // went down this frame
    Vec2 mousePosition{0.0f};                            // pixels, origin top-left
    bool mouseDown = false;
    bool mousePressed = false;   // went down this frame
    bool mouseReleased = false;  // went up this frame
    bool mouseInWindow = false;
    float wheel = 0;             // mouse-wheel notches this frame, positive away from the player
    std::vector<Touch> touches;  // fingers on the screen
    bool touchScreen = false;    // a touch screen exists (or a finger was seen)
    bool hasAccelerometer = false;
    Vec3 acceleration{0, -1, 0};  // in g, device frame
    // Game controller, if one is connected.
    bool controllerConnected = false;
    float controllerSteer = 0;     // left stick x, -1..1
    float controllerThrottle = 0;  // right trigger, 0..1
    float controllerBrake = 0;     // left trigger, 0..1
    bool controllerHandbrake = false;
    bool controllerNos = false;
    bool controllerPausePressed = false;
    int screenWidth = 1280;
    int screenHeight = 720;

    bool KeyDown(Key k) const { return keyDown[static_cast<int>(k)]; }
    bool KeyPressed(Key k) const { return keyPressed[static_cast<int>(k)]; }
    // Clears the per-frame edges; the platform calls it before reading new events.
    void BeginFrame();

    static InputState& Of(Runtime& runtime);
};

// Fills the driving values of `input` from the keyboard and controller of `state`
// (arrows or WASD, space handbrake, shift NOS, escape pause), unless overridden.
// Touch schemes add their own values after this.
void ApplyDeviceInput(const InputState& state, PlayerInput& input);

}  // namespace wm
