// The keyboard and controller mapping into the player's input.
#include <gtest/gtest.h>

#include "engine/core/Runtime.h"
#include "engine/input/PlayerInput.h"

namespace wm {
namespace {

// Fills an InputState by hand, passes it through ApplyDeviceInput and checks the resulting
// PlayerInput. The keyboard test walks a table with a new state and input for each case, so no key
// carries over. The controller test keeps one InputState throughout, because its later checks
// depend on what is still held or pressed. The last test checks that each runtime has its own
// input.
TEST(PlayerInput, KeyboardMapping) {
    struct Case {
        std::vector<Key> keys;
        float throttle, brake, steering;
        bool handbrake, nos;
    };
    const Case cases[] = {
        {{}, 0, 0, 0, false, false},
        {{Key::Up}, 1, 0, 0, false, false},
        {{Key::W, Key::D}, 1, 0, 1, false, false},
        {{Key::Down, Key::Left}, 0, 1, -1, false, false},
        {{Key::S, Key::A, Key::Right}, 0, 1, 0, false, false},  // both ways cancel
        {{Key::Space}, 0, 0, 0, true, false},
        {{Key::Shift, Key::Up}, 1, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        InputState s;
        for (Key k : c.keys) s.keyDown[static_cast<int>(k)] = true;
        PlayerInput in;
        ApplyDeviceInput(s, in);
        EXPECT_EQ(in.throttle, c.throttle);
        EXPECT_EQ(in.brake, c.brake);
        EXPECT_EQ(in.steering, c.steering);
        EXPECT_EQ(in.handbrake, c.handbrake);
        EXPECT_EQ(in.nos, c.nos);
    }
}

TEST(PlayerInput, ControllerAddsToKeysAndOverrideWins) {
    InputState s;
    s.controllerConnected = true;
    s.controllerSteer = -0.4f;
    s.controllerThrottle = 0.7f;
    s.keyDown[static_cast<int>(Key::Space)] = true;
    PlayerInput in;
    ApplyDeviceInput(s, in);
    EXPECT_FLOAT_EQ(in.steering, -0.4f);
    EXPECT_FLOAT_EQ(in.throttle, 0.7f);
    EXPECT_TRUE(in.handbrake);

    // The pause edge comes through even while a script drives.
    in = PlayerInput{};
    // The controller still reports 0.7, so the 0.3 set here survives only if device values are
    // held back.
    in.overridden = true;
    in.throttle = 0.3f;
    s.keyPressed[static_cast<int>(Key::Escape)] = true;
    ApplyDeviceInput(s, in);
    EXPECT_FLOAT_EQ(in.throttle, 0.3f);
    EXPECT_TRUE(in.pausePressed);
    // Clears the key's pressed edge, so the pause request lasts a single frame.
    s.BeginFrame();
    ApplyDeviceInput(s, in);
    EXPECT_FALSE(in.pausePressed);
}

TEST(PlayerInput, OnePerRuntime) {
    Runtime a, b;
    // Of gives access to the stored input itself, so this write is seen by the next call.
    PlayerInput::Of(a).throttle = 1;
    EXPECT_EQ(PlayerInput::Of(a).throttle, 1);
    EXPECT_EQ(PlayerInput::Of(b).throttle, 0);
}

}  // namespace
}  // namespace wm
