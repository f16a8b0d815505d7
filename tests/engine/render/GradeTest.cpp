// The screen effect's grade keeps colour: a blue sky stays as blue as without the effect
// (no washing out to grey-white), a bright red body stays red and unclipped, and dark
// and middle tones are left close to where they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/platform/Platform.h"
#include "engine/render/PostProcessing.h"
#include "engine/render/Primitives.h"
#include "engine/render/Renderer.h"
#include "RenderFixture.h"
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

// The effect's grade step by step, as the look was first written: exposure, the tone
// curve's shoulder on the brightest channel, gamma 2.2, saturation about the luma,
// contrast about middle grey, the colour filter and the vignette at `corner` (the offset
// from the screen's centre in screen fractions).
Vec3 Graded(const PostProcessing& e, Vec3 linear, Vec2 corner) {
    Vec3 x = glm::max(linear * e.exposure, Vec3(0.0f));
    float peak = std::max({x.r, x.g, x.b});
    if (peak > 0.6f) x *= (0.6f + 0.4f * (1.0f - std::exp(-(peak - 0.6f) / 0.4f))) / peak;
    Vec3 c = glm::pow(x, Vec3(1.0f / 2.2f));
    float luma = glm::dot(c, Vec3(0.2126f, 0.7152f, 0.0722f));
    c = (glm::mix(Vec3(luma), c, e.saturation) - 0.5f) * e.contrast + 0.5f;
    c *= e.colorFilter;
    float t = std::clamp((2.0f * glm::dot(corner, corner) - 0.15f) / 0.6f, 0.0f, 1.0f);
    c *= 1.0f - e.vignette * t * t * (3.0f - 2.0f * t);
    return glm::clamp(c, Vec3(0.0f), Vec3(1.0f));
}

// The part of a colour in linear light that glows: above the threshold, with a soft knee
// half the threshold wide below it, as the glow's first pass takes it.
Vec3 BrightPart(Vec3 linear, float threshold) {
    float b = std::max({linear.r, linear.g, linear.b});
    float soft = std::clamp(b - 0.5f * threshold, 0.0f, threshold);
    soft = soft * soft / (2.0f * threshold + 1e-4f);
    return linear * (std::max(soft, b - threshold) / std::max(b, 1e-4f));
}

class GradeFixture : public testsupport::RenderFixture {
  protected:
    // A flat unlit wall fills the view, shown with `effect`; each case gives its colour
    // and emission in gamma as authored, and the window must show, in the middle and
    // towards three corners, the grade of the wall's light plus `glow` times its bright part.
    // A pane in front (`pane` with its alpha; none at alpha 0) blends over the wall, covering
    // by its alpha or adding its light.
    struct Wall {
        Vec3 colour, emission;
        Vec4 pane{0.0f};
        bool additive = false;
    };
    void ExpectEveryPixelGraded(const std::vector<Wall>& walls, float glow,
                                const std::function<void(PostProcessing&, size_t)>& setUp) {
        Camera* cam = MakeCamera(Vec3(0, 0, -5), Vec3(0));
        auto wall = MakeMaterial("wall");
        wall->unlit = true;
        MakeBox("Wall", Vec3(400, 400, 1), Vec3(0), wall);
        auto pane = MakeMaterial("pane");
        pane->unlit = true;
        MeshRenderer* paneBox = MakeBox("Pane", Vec3(400, 400, 0.1f), Vec3(0, 0, -2), pane);
        auto* effect = cam->gameObject().AddBehaviour<PostProcessing>();
        for (size_t i = 0; i < walls.size(); ++i) {
            const Wall& c = walls[i];
            setUp(*effect, i);
            wall->color = Vec4(c.colour, 1.0f);
            wall->emission = c.emission;
            Vec3 linear = glm::pow(c.colour, Vec3(2.2f)) + glm::pow(c.emission, Vec3(2.2f));
            linear += glow * effect->bloomIntensity * BrightPart(linear, effect->bloomThreshold);
            paneBox->SetEnabled(c.pane.a > 0.0f);
            pane->color = c.pane;
            pane->blend = c.additive ? BlendMode::Additive : BlendMode::Transparent;
            Vec3 paneLight = glm::pow(Vec3(c.pane), Vec3(2.2f)) * c.pane.a;
            linear = paneLight + linear * (c.additive ? 1.0f : 1.0f - c.pane.a);
            PixelImage frame = renderer->CaptureFrame();
            for (auto [x, y] : {std::pair{640, 360}, {60, 40}, {1200, 650}, {200, 600}}) {
                Vec2 corner((x + 0.5f) / frame.width - 0.5f, 0.5f - (y + 0.5f) / frame.height);
                Vec3 want = Graded(*effect, linear, corner);
                Vec4 got = frame.Pixel(x, y);
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(got[ch], want[ch], 3.0f / 255.0f)
                        << "colour " << c.colour.r << "," << c.colour.g << "," << c.colour.b << " case " << i
                        << " at " << x << "," << y << " channel " << ch;
            }
        }
    }
};

// Flat unlit walls of known light fill the view; the window shows each graded as above,
// in the middle and towards a corner, for the default settings and for stronger ones.
TEST_F(GradeFixture, EveryPixelIsGradedAsTheStepsSay) {
    const std::vector<Wall> walls = {
        {{0.5f, 0.5f, 0.5f}, {0, 0, 0}},          {{0.9f, 0.1f, 0.05f}, {0, 0, 0}},
        {{0.05f, 0.1f, 0.3f}, {0, 0, 0}},         {{1.0f, 0.9f, 0.6f}, {1.0f, 0.8f, 0.2f}},
        {{0.9f, 0.1f, 0.05f}, {0, 0, 0}},         {{0.3f, 0.6f, 0.2f}, {0, 0, 0}},
        {{1.0f, 0.9f, 0.6f}, {0.6f, 0.6f, 0.6f}},
    };
    // The last three with exposure 1.3, saturation 0.8, contrast 1.25 and a cold filter.
    ExpectEveryPixelGraded(walls, 0.0f, [](PostProcessing& effect, size_t i) {
        bool strong = i >= 4;
        PostProcessing defaults;
        effect.exposure = strong ? 1.3f : defaults.exposure;
        effect.saturation = strong ? 0.8f : defaults.saturation;
        effect.contrast = strong ? 1.25f : defaults.contrast;
        effect.colorFilter = strong ? Vec3(0.9f, 1.0f, 1.1f) : defaults.colorFilter;
    });
}

// At the phone level the effect has no glow: the 3D view goes straight into the window
// through the tone curve and the grade reads it back there. Glass and glowing panes in
// front of a wall still blend in linear light before the tone curve, over dark walls and
// over walls bright enough to sit on the curve's shoulder (up to one and a half times
// white: above that an 8-bit step of the window spans more light than the check allows).
TEST_F(GradeFixture, PanesBlendInLinearLightBeforeTheToneCurve) {
    const std::vector<Wall> walls = {
        {{0.5f, 0.5f, 0.5f}, {0, 0, 0}, {0.1f, 0.3f, 0.9f, 0.5f}},
        {{0.9f, 0.1f, 0.05f}, {0, 0, 0}, {0.9f, 0.9f, 0.9f, 0.3f}},
        {{1.0f, 0.9f, 0.6f}, {0.7f, 0.6f, 0.2f}, {0.1f, 0.2f, 0.6f, 0.6f}},
        {{1.0f, 0.9f, 0.6f}, {0.6f, 0.6f, 0.6f}, {0.2f, 0.8f, 0.3f, 0.8f}},
        {{0.3f, 0.3f, 0.3f}, {0, 0, 0}, {0.9f, 0.5f, 0.1f, 0.5f}, true},
        {{0.9f, 0.6f, 0.3f}, {0.5f, 0.4f, 0.2f}, {0.2f, 0.4f, 0.9f, 0.6f}, true},
    };
    // The two added panes with exposure 1.3.
    ExpectEveryPixelGraded(walls, 0.0f,
                           [](PostProcessing& effect, size_t i) { effect.exposure = i >= 4 ? 1.3f : 1.0f; });
    EXPECT_TRUE(renderer->stats().viewInWindow);
}

// With the glow (above the phone level) a wall of even light glows evenly: its bright part
// is added before the grade, from a faint glow in the threshold's knee to a glow above 1,
// each keeping its hue, with the default threshold and a lower one.
TEST_F(GradeFixture, AnEvenWallGlowsByItsBrightPart) {
    rt.app().SetQualityLevel(2);
    const std::vector<Wall> walls = {
        {{0.7f, 0.7f, 0.7f}, {0, 0, 0}},          {{0.9f, 0.3f, 0.05f}, {0, 0, 0}},
        {{1.0f, 0.9f, 0.6f}, {1.0f, 0.8f, 0.2f}}, {{0.2f, 0.4f, 0.9f}, {0.3f, 0.6f, 1.0f}},
        {{0.6f, 0.6f, 0.6f}, {0, 0, 0}},          {{0.2f, 0.9f, 0.3f}, {0.1f, 0.5f, 0.1f}},
    };
    // The last two with the threshold at 0.4 and a stronger glow.
    ExpectEveryPixelGraded(walls, 1.0f, [](PostProcessing& effect, size_t i) {
        effect.bloomThreshold = i >= 4 ? 0.4f : PostProcessing{}.bloomThreshold;
        effect.bloomIntensity = i >= 4 ? 0.9f : PostProcessing{}.bloomIntensity;
    });
}

}  // namespace
}  // namespace wm
