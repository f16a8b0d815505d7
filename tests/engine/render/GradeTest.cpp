// The screen effect's grade keeps colour: a blue sky stays as blue as without the effect
// (no washing out to grey-white), a bright red body stays red and unclipped, and dark
// and middle tones are left close to where they were.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/platform/Platform.h"
#include "engine/render/PostProcessing.h"
#include "engine/render/Primitives.h"
#include "engine/render/Renderer.h"
#include "support/TestWindow.h"

namespace wm {
namespace {

float Saturation(const Vec4& c) {
    float hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
    return hi > 0 ? (hi - lo) / hi : 0;
}

TEST(Grade, TheSkyStaysBlueAndTheCarsStaySaturated) {
    Runtime rt;
    std::string error;
    std::unique_ptr<Platform> platform = testsupport::StartTestWindow(rt, error);
    ASSERT_TRUE(platform) << error;
    Renderer* renderer = Renderer::Of(rt);
    ASSERT_TRUE(renderer);
    GameObject* cam = rt.CreateObject("MainCamera");
    cam->transform().SetPosition(Vec3(0, 1, -6));
    cam->transform().LookAt(Vec3(0, 1.6f, 0));
    cam->AddBehaviour<Camera>();
    rt.CreateObject("Sun")->AddBehaviour<Light>()->transform().SetEulerAngles(Vec3(40, 20, 0));
    // A glossy red body low in the view, a grey slab beside it, the sky above.
    GameObject* red = rt.CreateObject("Body");
    red->transform().SetPosition(Vec3(-1.2f, 0.2f, 0));
    red->AddBehaviour<MeshRenderer>(
        MakeBox(Vec3(1.5f)), std::vector<MaterialPtr>{MakeMaterial("paint", Vec4(0.9f, 0.05f, 0.04f, 1))});
    GameObject* grey = rt.CreateObject("Slab");
    grey->transform().SetPosition(Vec3(1.2f, 0.2f, 0));
    grey->AddBehaviour<MeshRenderer>(MakeBox(Vec3(1.5f)), std::vector<MaterialPtr>{MakeMaterial(
                                                              "concrete", Vec4(0.35f, 0.35f, 0.35f, 1))});

    Vec4 sky[2], body[2], slab[2];
    for (int effect = 0; effect < 2; ++effect) {
        if (effect) cam->AddBehaviour<PostProcessing>()->vignette = 0;  // the vignette darkens by design
        rt.RunFrames(2);
        PixelImage frame = renderer->CaptureFrame();
        auto at = [&](Vec3 world) {
            Vec3 p = cam->GetBehaviour<Camera>()->WorldToScreenPoint(world, static_cast<float>(frame.width),
                                                                     static_cast<float>(frame.height));
            return frame.Pixel(static_cast<int>(p.x),
                               frame.height - 1 - static_cast<int>(p.y));  // rows from the top
        };
        sky[effect] = at(Vec3(0, 14, 10));  // high above the boxes
        body[effect] = at(red->transform().position() + Vec3(0, 0, -0.76f));
        slab[effect] = at(grey->transform().position() + Vec3(0, 0, -0.76f));
    }
    SCOPED_TRACE(testing::Message() << "sky " << sky[0].r << "," << sky[0].g << "," << sky[0].b << " -> "
                                    << sky[1].r << "," << sky[1].g << "," << sky[1].b);
    EXPECT_GT(sky[1].b, sky[1].r + 0.15f) << "the sky is still blue";
    EXPECT_GE(Saturation(sky[1]), 0.85f * Saturation(sky[0])) << "the sky is not washed out";
    EXPECT_GT(body[1].r, 0.5f);
    EXPECT_LT(body[1].g, 0.2f);
    EXPECT_GE(Saturation(body[1]), 0.85f);
    EXPECT_NEAR(slab[1].r, slab[0].r, 0.1f) << "middle tones stay where they were";
}

}  // namespace
}  // namespace wm
