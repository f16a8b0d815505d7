// The on-screen race controls driven by real finger events through a window, one table of
// gestures for every control scheme: steering, throttle, brake, NOS and handbrake, two
// fingers at once, a finger that slides off a control and back, one that lifts outside it;
// the tilt scheme's mouse stand-in; and a finger's tap on the pause button, which a finger
// that slides off before lifting does not press.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "engine/core/Runtime.h"
#include "engine/input/PlayerInput.h"
#include "engine/input/TouchControls.h"
#include "engine/platform/Platform.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiSystem.h"
#include "engine/vehicle/VehicleSettings.h"
#include "support/TestWindow.h"

namespace wm {
namespace {

struct TouchWindow : ::testing::Test {
    Runtime rt;
    std::unique_ptr<Platform> platform;
    TouchControls* controls = nullptr;

    void SetUp() override {
        std::string error;
        platform = testsupport::StartTestWindow(rt, error);
        ASSERT_TRUE(platform) << error;
        controls = rt.CreateObject("TouchControls")->AddBehaviour<TouchControls>();
        rt.Frame(1.0f / 60);
    }
    Vec2 Size() const {
        const InputState& in = InputState::Of(const_cast<Runtime&>(rt));
        return {static_cast<float>(in.screenWidth), static_cast<float>(in.screenHeight)};
    }
    // Where a named spot is for a scheme, from the scheme's own layout.
    Vec2 Spot(ControlScheme scheme, const std::string& name) const {
        std::vector<TouchShape> shapes;
        PlayerInput scratch;
        TouchControls::Evaluate(scheme, Size(), {}, Vec3(0, -1, 0), false, scratch, &shapes, 1);
        auto labelled = [&](const char* label) {
            for (const TouchShape& s : shapes)
                if (s.label == label) return s.center;
            ADD_FAILURE() << "no control labelled " << label;
            return Vec2(0);
        };
        auto ring = [&]() {
            for (const TouchShape& s : shapes)
                if (s.kind == TouchShape::Kind::Ring) return s;
            ADD_FAILURE() << "no ring";
            return TouchShape{};
        };
        if (name == "GAS" || name == "BRAKE" || name == "HB" || name == "NOS") return labelled(name.c_str());
        if (name == "OFF") return Size() * Vec2(0.5f, 0.45f);  // empty road, mid screen
        float side = name == "RIGHT" ? 1.0f : -1.0f;
        switch (scheme) {
            case ControlScheme::Buttons:
                return labelled(side > 0 ? ">" : "<");
            case ControlScheme::Tilt:  // where a wheel would be: the screen does not steer here
                return Vec2(170, Size().y - 190) * (Size().y / 1080.0f);
            case ControlScheme::SteeringWheel: {
                TouchShape r = ring();  // 45 degrees round from the top: half lock
                return r.center + Vec2(side * r.size.x * 0.3f, -r.size.x * 0.3f);
            }
            case ControlScheme::Joystick: {
                TouchShape r = ring();  // 0.8 of the way to the side, level: steer only
                return r.center + Vec2(side * r.size.x * 0.4f, 0);
            }
        }
        return Vec2(0);
    }
};

struct Expect {
    float throttle = 0, brake = 0;
    float steer = 0;  // 0: none; otherwise its sign and the least magnitude
    bool handbrake = false, nos = false;
};
struct Finger {
    FingerEventKind kind;
    int id;
    const char* spot;
};
struct Step {
    std::vector<Finger> fingers;
    Expect expect;
};
struct Gesture {
    const char* name;
    std::vector<Step> steps;
};

// How far each scheme steers at its RIGHT spot.
float SteerAt(ControlScheme s) {
    switch (s) {
        case ControlScheme::Buttons:
            return 1.0f;
        case ControlScheme::Tilt:
            return 0.0f;
        case ControlScheme::SteeringWheel:
            return 0.45f;
        case ControlScheme::Joystick:
            return 0.75f;
    }
    return 0;
}

TEST_F(TouchWindow, EverySchemeAnswersFingersAsATableOfGestures) {
    using K = FingerEventKind;
    for (ControlScheme scheme : {ControlScheme::Buttons, ControlScheme::Tilt, ControlScheme::SteeringWheel,
                                 ControlScheme::Joystick}) {
        SCOPED_TRACE(static_cast<int>(scheme));
        VehicleSettings::Of(rt).SetControlScheme(scheme);
        const float s = SteerAt(scheme);
        const Expect none;
        const std::vector<Gesture> gestures = {
            {"steer right", {{{{K::Down, 1, "RIGHT"}}, {0, 0, s}}, {{{K::Up, 1, "RIGHT"}}, none}}},
            {"steer left", {{{{K::Down, 1, "LEFT"}}, {0, 0, -s}}, {{{K::Up, 1, "LEFT"}}, none}}},
            {"throttle", {{{{K::Down, 1, "GAS"}}, {1, 0, 0}}, {{{K::Up, 1, "GAS"}}, none}}},
            {"brake", {{{{K::Down, 1, "BRAKE"}}, {0, 1, 0}}, {{{K::Up, 1, "BRAKE"}}, none}}},
            {"NOS", {{{{K::Down, 1, "NOS"}}, {0, 0, 0, false, true}}, {{{K::Up, 1, "NOS"}}, none}}},
            {"handbrake", {{{{K::Down, 1, "HB"}}, {0, 0, 0, true, false}}, {{{K::Up, 1, "HB"}}, none}}},
            {"steer while accelerating",
             {{{{K::Down, 1, "RIGHT"}, {K::Down, 2, "GAS"}}, {1, 0, s}},
              {{{K::Up, 2, "GAS"}}, {0, 0, s}},
              {{{K::Down, 2, "NOS"}}, {0, 0, s, false, true}},
              {{{K::Up, 1, "RIGHT"}, {K::Up, 2, "NOS"}}, none}}},
            {"slides off the pedal and back",
             {{{{K::Down, 1, "GAS"}}, {1, 0, 0}},
              {{{K::Move, 1, "OFF"}}, none},
              {{{K::Move, 1, "GAS"}}, {1, 0, 0}},
              {{{K::Up, 1, "GAS"}}, none}}},
            {"lifts outside the handbrake",
             {{{{K::Down, 1, "HB"}}, {0, 0, 0, true, false}},
              {{{K::Move, 1, "OFF"}}, none},
              {{{K::Up, 1, "OFF"}}, none},
              {{}, none}}},
        };
        for (const Gesture& g : gestures) {
            SCOPED_TRACE(g.name);
            for (size_t i = 0; i < g.steps.size(); ++i) {
                SCOPED_TRACE(i);
                for (const Finger& f : g.steps[i].fingers) {
                    Vec2 p = Spot(scheme, f.spot);
                    ASSERT_TRUE(PushFingerEvent(f.kind, f.id, p.x, p.y));
                }
                rt.Frame(1.0f / 60);
                const PlayerInput& in = PlayerInput::Of(rt);
                const Expect& e = g.steps[i].expect;
                EXPECT_EQ(in.throttle, e.throttle);
                EXPECT_EQ(in.brake, e.brake);
                if (e.steer == 0)
                    EXPECT_EQ(in.steering, 0.0f);
                else
                    EXPECT_GE(in.steering * std::copysign(1.0f, e.steer), std::abs(e.steer)) << in.steering;
                EXPECT_EQ(in.handbrake, e.handbrake);
                EXPECT_EQ(in.nos, e.nos);
            }
        }
        EXPECT_TRUE(controls->visible());  // a finger shows the controls
    }
}

TEST_F(TouchWindow, TiltSteersByTheMouseWhereThereIsNoAccelerometer) {
    VehicleSettings::Of(rt).SetControlScheme(ControlScheme::Tilt);
    controls->alwaysVisible = true;  // a desktop without a touch screen shows them on request
    Vec2 size = Size();
    const struct {
        float x;  // share of the window's width
        float steer;
    } cases[] = {{0.5f, 0.0f}, {0.75f, 0.5f}, {0.95f, 0.9f}, {0.25f, -0.5f}};  // full lock at the edges
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        ASSERT_TRUE(PushMouseEvent(MouseEventKind::Move, static_cast<int>(size.x * c.x),
                                   static_cast<int>(size.y / 2)));
        rt.Frame(1.0f / 60);
        EXPECT_NEAR(PlayerInput::Of(rt).steering, c.steer, 0.01f);
    }
}

TEST_F(TouchWindow, AFingerTapsThePauseButtonButNotWhenItSlidesOff) {
    GameObject* canvas = rt.CreateObject("RaceCanvas");
    canvas->AddBehaviour<Canvas>();
    GameObject* b = rt.CreateObject("PauseButton", canvas);
    UiRect::Of(*b).Place({1, 1}, {-95, -95}, {130, 130});
    b->AddBehaviour<Image>();
    int pauses = 0;
    b->AddBehaviour<Button>()->onClick.AddListener([&pauses] { ++pauses; });
    rt.Frame(1.0f / 60);
    // The button's middle in window pixels: 95 reference units in from the top right.
    float scale =
        canvas->GetBehaviour<Canvas>()->ScaleFor(static_cast<int>(Size().x), static_cast<int>(Size().y));
    Vec2 at(Size().x - 95 * scale, 95 * scale);
    auto finger = [&](FingerEventKind k, int id, Vec2 p) {
        ASSERT_TRUE(PushFingerEvent(k, id, p.x, p.y));
        rt.Frame(1.0f / 60);
    };
    finger(FingerEventKind::Down, 7, at);
    finger(FingerEventKind::Up, 7, at);
    EXPECT_EQ(pauses, 1);
    // Down on the button, slid away, lifted over the road: no press.
    finger(FingerEventKind::Down, 8, at);
    finger(FingerEventKind::Move, 8, Size() * 0.5f);
    finger(FingerEventKind::Up, 8, Size() * 0.5f);
    EXPECT_EQ(pauses, 1);
    // A second finger pressing the button while another holds the throttle still taps it.
    VehicleSettings::Of(rt).SetControlScheme(ControlScheme::Buttons);
    Vec2 gas = Spot(ControlScheme::Buttons, "GAS");
    finger(FingerEventKind::Down, 1, gas);
    finger(FingerEventKind::Down, 2, at);
    finger(FingerEventKind::Up, 2, at);
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(PlayerInput::Of(rt).throttle, 1.0f);
    finger(FingerEventKind::Up, 1, gas);
    EXPECT_EQ(PlayerInput::Of(rt).throttle, 0.0f);
}

}  // namespace
}  // namespace wm
