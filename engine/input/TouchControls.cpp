// The on-screen race controls; see TouchControls.h. Layouts are fractions of the window
// so they sit in the same places on every screen; sizes follow the window height.
#include "engine/input/TouchControls.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"

namespace wm {
namespace {

bool InCircle(Vec2 p, Vec2 c, float diameter) {
    return glm::length(p - c) <= diameter * 0.5f;
}
bool InBox(Vec2 p, Vec2 c, Vec2 size) {
    return std::abs(p.x - c.x) <= size.x * 0.5f && std::abs(p.y - c.y) <= size.y * 0.5f;
}

// An active shape is 1.8 times as opaque: at the default opacity of 0.45, an alpha of 1 becomes
// 0.45 at rest and 0.81 while pressed.
Vec4 Faded(const Vec4& c, float opacity, bool active) {
    return Vec4(Vec3(c), c.a * opacity * (active ? 1.8f : 1.0f));
}

}  // namespace

void TouchControls::Evaluate(ControlScheme scheme, Vec2 size, const std::vector<Vec2>& pointers,
                             const Vec3& tilt, bool hasTilt, PlayerInput& out,
                             std::vector<TouchShape>* shapes, float opacity) {
    const float W = size.x, H = size.y;
    // Horizontal distances use this unit too, so shapes keep their proportions at any aspect
    // ratio. In a window 720 high, 150 units are 100 pixels.
    const float u = H / 1080.0f;  // one reference unit
    float throttle = 0, brake = 0, steer = 0;
    bool handbrake = false, nos = false;
    auto add = [&](TouchShape::Kind kind, Vec2 c, Vec2 s, Vec4 colour, const std::string& label,
                   bool active) {
        // Without a shape list only the controls are worked out; drawing never affects them.
        if (shapes) shapes->push_back({kind, c, s, Faded(colour, opacity, active), label});
    };
    auto anyIn = [&](auto inside) {
        for (const Vec2& p : pointers)
            if (inside(p)) return true;
        return false;
    };

    // Pedals, handbrake and NOS sit on the right in every scheme.
    const Vec2 gasC(W - 150 * u, H - 230 * u), gasS(190 * u, 330 * u);
    // Both pedals end 65 units above the bottom edge: 230 - 330 / 2 for the gas, 170 - 210 / 2 for
    // the brake.
    const Vec2 brakeC(W - 380 * u, H - 170 * u), brakeS(190 * u, 210 * u);
    const Vec2 hbC(W - 380 * u, H - 400 * u), nosC(W - 150 * u, H - 520 * u);
    const float smallD = 150 * u;
    bool gas = anyIn([&](Vec2 p) { return InBox(p, gasC, gasS); });
    bool brk = anyIn([&](Vec2 p) { return InBox(p, brakeC, brakeS); });
    handbrake = anyIn([&](Vec2 p) { return InCircle(p, hbC, smallD); });
    nos = anyIn([&](Vec2 p) { return InCircle(p, nosC, smallD); });
    add(TouchShape::Kind::Box, gasC, gasS, Vec4(0.2f, 0.85f, 0.3f, 1), "GAS", gas);
    add(TouchShape::Kind::Box, brakeC, brakeS, Vec4(0.9f, 0.25f, 0.2f, 1), "BRAKE", brk);
    add(TouchShape::Kind::Circle, hbC, Vec2(smallD), Vec4(0.9f, 0.8f, 0.2f, 1), "HB", handbrake);
    add(TouchShape::Kind::Circle, nosC, Vec2(smallD), Vec4(0.2f, 0.6f, 1.0f, 1), "NOS", nos);
    throttle = gas ? 1.0f : 0.0f;
    brake = brk ? 1.0f : 0.0f;

    switch (scheme) {
        case ControlScheme::Buttons: {
            const float d = 220 * u;
            const Vec2 leftC(170 * u, H - 190 * u), rightC(430 * u, H - 190 * u);
            bool l = anyIn([&](Vec2 p) { return InCircle(p, leftC, d); });
            bool r = anyIn([&](Vec2 p) { return InCircle(p, rightC, d); });
            steer = (r ? 1.0f : 0.0f) - (l ? 1.0f : 0.0f);
            add(TouchShape::Kind::Circle, leftC, Vec2(d), Vec4(1), "<", l);
            add(TouchShape::Kind::Circle, rightC, Vec2(d), Vec4(1), ">", r);
            break;
        }
        case ControlScheme::Tilt: {
            // Tilting the device sideways turns its "down" towards x: about 30 degrees is full lock.
            if (hasTilt) steer = std::clamp(tilt.x / 0.5f, -1.0f, 1.0f);
            const Vec2 c(W * 0.5f, 80 * u);
            const float barW = 600 * u;
            add(TouchShape::Kind::Box, c, Vec2(barW, 16 * u), Vec4(1), "", false);
            // At full lock the dot sits on the end of the bar, 300 units from its centre.
            add(TouchShape::Kind::Circle, c + Vec2(steer * barW * 0.5f, 0), Vec2(44 * u), Vec4(1), "", true);
            break;
        }
        case ControlScheme::SteeringWheel: {
            const Vec2 c(290 * u, H - 290 * u);
            const float d = 440 * u;
            // Points into `pointers`, which doesn't change during the call. If several pointers
            // qualify, the last one listed holds the wheel.
            const Vec2* grip = nullptr;
            // The grip reaches 1.3 times the wheel's size, 286 units from the centre instead of
            // 220, so a thumb may slide off the rim and keep steering. Only the left half of the
            // window counts, which keeps a finger on the pedals from turning the wheel.
            for (const Vec2& p : pointers)
                if (InCircle(p, c, d * 1.3f) && p.x < W * 0.5f) grip = &p;
            float angle = 0;
            if (grip) {
                Vec2 v = *grip - c;
                // Angle from straight up, clockwise positive (screen y points down).
                angle = std::atan2(v.x, -v.y);
                // A quarter turn (1.5708 radians) is full lock, so a finger 45 degrees right of
                // straight up steers 0.5.
                steer = std::clamp(angle / 1.5708f, -1.0f, 1.0f);
            }
            add(TouchShape::Kind::Ring, c, Vec2(d), Vec4(1), "", grip != nullptr);
            // The knob is placed from the steering value, not from the finger: it stays on its
            // circle, stops at a quarter turn either way and returns to the top when let go.
            Vec2 knob = c + Vec2(std::sin(steer * 1.5708f), -std::cos(steer * 1.5708f)) * (d * 0.43f);
            add(TouchShape::Kind::Circle, knob, Vec2(70 * u), Vec4(1), "", grip != nullptr);
            break;
        }
        case ControlScheme::Joystick: {
            const Vec2 c(280 * u, H - 280 * u);
            const float d = 380 * u, r = d * 0.5f;
            const Vec2* grip = nullptr;
            for (const Vec2& p : pointers)
                if (InCircle(p, c, d * 1.4f) && p.x < W * 0.5f) grip = &p;
            Vec2 off(0.0f);
            if (grip) {
                off = *grip - c;
                // Beyond the rim only the direction counts: with r at 190 units, a drag 300 to the
                // right is cut to 190 and steers exactly 1. The knob is drawn at the same cut
                // offset, so it stays within the ring.
                if (glm::length(off) > r) off = off / glm::length(off) * r;
                steer = off.x / r;
                // Up accelerates, down brakes (screen y points down).
                throttle = std::max(throttle, std::clamp(-off.y / r, 0.0f, 1.0f));
                // The stick adds to the pedals, and the stronger of the two counts. Held at the
                // rim 45 degrees up and right, it gives about 0.71 throttle and 0.71 steering.
                brake = std::max(brake, std::clamp(off.y / r, 0.0f, 1.0f));
            }
            add(TouchShape::Kind::Ring, c, Vec2(d), Vec4(1), "", grip != nullptr);
            add(TouchShape::Kind::Circle, c + off, Vec2(150 * u), Vec4(1), "", grip != nullptr);
            break;
        }
    }
    // Merges with what is already in `out`: the stronger request wins, and an untouched control
    // never weakens the keyboard's. As nothing here lowers a value, the caller must refill `out`
    // each frame, or a pedal once pressed would stay down.
    out.throttle = std::max(out.throttle, throttle);
    out.brake = std::max(out.brake, brake);
    if (std::abs(steer) > std::abs(out.steering)) out.steering = steer;
    out.handbrake = out.handbrake || handbrake;
    out.nos = out.nos || nos;
}

void TouchControls::Update() {
    Runtime& rt = runtime();
    current = ControlSchemeChoice::Of(rt).scheme;
    const InputState& in = InputState::Of(rt);
    // Latches: after the first finger the controls stay up even when no touch is left.
    sawTouch = sawTouch || !in.touches.empty();
    shown = alwaysVisible || in.touchScreen || sawTouch;
    // Cleared before the early return, so hidden controls leave no shapes behind for the renderer.
    drawn.clear();
    if (!shown) return;
    // A lifted finger is still listed for one frame and must no longer press anything. The mouse
    // counts as a finger only while its button is down.
    std::vector<Vec2> pointers;
    for (const Touch& t : in.touches)
        if (!t.ended) pointers.push_back(t.position);
    if (in.mouseDown) pointers.push_back(in.mousePosition);
    Vec3 tilt = in.acceleration;
    bool hasTilt = in.hasAccelerometer;
    if (!hasTilt && current == ControlScheme::Tilt && in.mouseInWindow) {
        // Without an accelerometer the mouse's sideways position stands in for the tilt.
        float half = std::max(1.0f, static_cast<float>(in.screenWidth) * 0.5f);
        // Scaled to what Evaluate expects, where a tilt of 0.5 is full lock. In a window 1280
        // wide, x = 960 gives 320 / 640 * 0.5 = 0.25, which steers 0.5; the right edge steers 1.
        tilt = Vec3((in.mousePosition.x - half) / half * 0.5f, -1, 0);
        hasTilt = true;
    }
    // While something else drives, the result goes into a throwaway struct: the shapes are still
    // laid out and light up under a finger, but the real driving values stay as they are.
    PlayerInput scratch;
    PlayerInput& out = PlayerInput::Of(rt).overridden ? scratch : PlayerInput::Of(rt);
    Evaluate(current, Vec2(static_cast<float>(in.screenWidth), static_cast<float>(in.screenHeight)), pointers,
             tilt, hasTilt, out, &drawn, opacity);
}

// Drops the last frame's shapes, which would otherwise remain available to the renderer.
// `sawTouch` is kept, so the controls show again at once when re-enabled.
void TouchControls::OnDisable() {
    drawn.clear();
    shown = false;
}

}  // namespace wm
