// The garage camera under real input through a window: one finger dragged over the
// background turns it round the car, two fingers pinched apart bring it nearer and
// pinched together take it away, and the mouse wheel zooms as the pinch does.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/Runtime.h"
#include "engine/platform/Platform.h"
#include "engine/ui/UiSystem.h"
#include "game/garage/OrbitCamera.h"
#include "support/TestWindow.h"

namespace wm {
namespace {

TEST(OrbitTouch, DragTurnsPinchAndWheelZoom) {
    Runtime rt;
    InstallUi(rt);
    std::string error;
    std::unique_ptr<Platform> platform = testsupport::StartTestWindow(rt, error);
    ASSERT_TRUE(platform) << error;
    GameObject* cam = rt.CreateObject("GarageCamera");
    cam->transform().SetPosition(Vec3(0, 2, -6));
    auto* orbit = cam->AddBehaviour<OrbitCamera>();
    rt.Frame(1.0f / 60);
    auto finger = [&](FingerEventKind k, int id, float x, float y) {
        ASSERT_TRUE(PushFingerEvent(k, id, x, y));
    };
    auto frame = [&] { rt.Frame(1.0f / 60); };

    // One finger across the screen, in steps as a real drag comes.
    float yaw0 = orbit->yaw(), d0 = orbit->distance();
    finger(FingerEventKind::Down, 1, 400, 400);
    frame();
    for (int x = 420; x <= 600; x += 20) {
        finger(FingerEventKind::Move, 1, static_cast<float>(x), 400);
        frame();
    }
    finger(FingerEventKind::Up, 1, 600, 400);
    frame();
    EXPECT_NEAR(std::remainder(orbit->yaw() - yaw0, 360.0f), 200 * orbit->degreesPerPixel, 12.0f);
    EXPECT_FLOAT_EQ(orbit->distance(), d0);

    // Two fingers: apart brings the camera nearer, together takes it away; no turning.
    const struct {
        float from, to;  // half the gap between the fingers, pixels
        bool nearer;
    } pinches[] = {{80, 240, true}, {240, 80, false}};
    for (const auto& p : pinches) {
        SCOPED_TRACE(p.nearer ? "apart" : "together");
        float before = orbit->distance(), yaw = orbit->yaw();
        finger(FingerEventKind::Down, 2, 640 - p.from, 360);
        finger(FingerEventKind::Down, 3, 640 + p.from, 360);
        frame();
        for (int i = 1; i <= 8; ++i) {
            float half = p.from + (p.to - p.from) * static_cast<float>(i) / 8;
            finger(FingerEventKind::Move, 2, 640 - half, 360);
            finger(FingerEventKind::Move, 3, 640 + half, 360);
            frame();
        }
        finger(FingerEventKind::Up, 2, 640 - p.to, 360);
        finger(FingerEventKind::Up, 3, 640 + p.to, 360);
        frame();
        if (p.nearer)
            EXPECT_LT(orbit->distance(), before - 1);
        else
            EXPECT_GT(orbit->distance(), before + 1);
        EXPECT_NEAR(std::remainder(orbit->yaw() - yaw, 360.0f), 0.0f, 1.0f);
    }

    // The wheel: away from the player comes nearer, towards goes back, within the limits.
    const struct {
        int notches;
        float change;
    } wheel[] = {{2, -2 * orbit->wheelStep}, {-1, orbit->wheelStep}, {-50, 0}};
    for (const auto& w : wheel) {
        SCOPED_TRACE(w.notches);
        float before = orbit->distance();
        ASSERT_TRUE(PushWheelEvent(w.notches));
        frame();
        if (w.notches == -50)
            EXPECT_FLOAT_EQ(orbit->distance(), orbit->maxDistance);
        else
            EXPECT_NEAR(orbit->distance() - before, w.change, 1e-4f);
        frame();  // a notch counts in its own frame only
        EXPECT_FLOAT_EQ(orbit->distance(), w.notches == -50 ? orbit->maxDistance : before + w.change);
    }
}

}  // namespace
}  // namespace wm
