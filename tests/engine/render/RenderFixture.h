// A test window with its renderer, and the few objects the render tests build their
// scenes from: the main camera, the sun and boxes.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/platform/Platform.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Primitives.h"
#include "engine/render/Renderer.h"
#include "support/TestWindow.h"

namespace wm::testsupport {

// Starts a runtime with a test window before each test and hands the test body a renderer to
// capture frames from. The helpers add objects to that same runtime, so a scene is built first and
// then drawn.
class RenderFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        platform = StartTestWindow(rt, error);
        // A failure here leaves SetUp at once, and gtest then skips the test body, so no test runs
        // with a null renderer.
        ASSERT_TRUE(platform) << error;
        renderer = Renderer::Of(rt);
        ASSERT_TRUE(renderer);
    }

    // The position is set before LookAt, since the direction to the target depends on where the
    // camera stands.
    Camera* MakeCamera(Vec3 position, Vec3 lookAt) {
        GameObject* g = rt.CreateObject("MainCamera");
        g->transform().SetPosition(position);
        g->transform().LookAt(lookAt);
        return g->AddBehaviour<Camera>();
    }
    // The first angle tilts the light downwards: 90 shines straight down.
    Light* MakeSun(Vec3 euler = Vec3(50, 30, 0)) {
        GameObject* g = rt.CreateObject("Sun");
        g->transform().SetEulerAngles(euler);
        return g->AddBehaviour<Light>();
    }
    // The wm:: is needed because this method's name hides the free function that builds the mesh.
    MeshRenderer* MakeBox(const std::string& name, Vec3 size, Vec3 position, MaterialPtr m) {
        GameObject* g = rt.CreateObject(name);
        g->transform().SetPosition(position);
        return g->AddBehaviour<MeshRenderer>(wm::MakeBox(size), std::vector<MaterialPtr>{std::move(m)});
    }

    Runtime rt;
    // Declared after rt, so it is destroyed before the runtime it was started with.
    std::unique_ptr<Platform> platform;
    Renderer* renderer = nullptr;
};

}  // namespace wm::testsupport
