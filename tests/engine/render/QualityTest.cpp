// The quality levels as the renderer carries them out: the particle budget of a frame,
// the ceiling on the render scale and the screen effect's glow passes, from the phone
// level up to the desktop one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/ParticleSystem.h"
#include "engine/platform/Platform.h"
#include "engine/render/PostProcessing.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/Renderer.h"
#include "RenderFixture.h"

namespace wm {
namespace {

class Quality : public testsupport::RenderFixture {
  protected:
    void SetUp() override {
        RenderFixture::SetUp();
        if (HasFatalFailure()) return;
        camera = MakeCamera(Vec3(0, 0, -6), Vec3(0));
    }
    // Draws a frame at each case's level, then checks it.
    template <typename Case, size_t N, typename Check>
    void AtEachLevel(const Case (&cases)[N], Check check) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.level);
            rt.app().SetQualityLevel(c.level);
            renderer->CaptureFrame();
            check(c);
        }
    }
    Camera* camera = nullptr;
};

TEST_F(Quality, LevelsGrowFromThePhoneToTheDesktop) {
    ASSERT_EQ(QualitySettings::LevelCount(), static_cast<int>(rt.app().qualityNames.size()));
    for (int level = 1; level < QualitySettings::LevelCount(); ++level) {
        const QualitySettings& lo = QualitySettings::ForLevel(level - 1);
        const QualitySettings& hi = QualitySettings::ForLevel(level);
        EXPECT_LE(lo.shadowMapSize, hi.shadowMapSize) << level;
        EXPECT_LT(lo.shadowDistance, hi.shadowDistance) << level;
        EXPECT_LT(lo.particleBudget, hi.particleBudget) << level;
        EXPECT_LE(lo.maxRenderScale, hi.maxRenderScale) << level;
        EXPECT_LE(lo.bloomPasses, hi.bloomPasses) << level;
    }
    EXPECT_FALSE(QualitySettings::ForLevel(0).bloom);
    EXPECT_EQ(&QualitySettings::ForLevel(-3), &QualitySettings::ForLevel(0));
    EXPECT_EQ(&QualitySettings::ForLevel(99), &QualitySettings::ForLevel(QualitySettings::LevelCount() - 1));
}

TEST_F(Quality, AFrameDrawsNoMoreParticlesThanItsLevelAllows) {
    auto* ps = rt.CreateObject("Smoke")->AddBehaviour<ParticleSystem>();
    ps->playOnAwake = false;
    ps->maxParticles = 3000;
    ps->startLifetime = {100, 100};
    ps->startSpeed = {0, 0};
    ps->Emit(1000);
    struct Case {
        int level;
        int drawn;  // every n-th of the 1000 alive
    };
    const Case cases[] = {{0, 250}, {1, 500}, {2, 1000}, {4, 1000}};
    AtEachLevel(cases, [&](const Case& c) {
        EXPECT_EQ(renderer->stats().particles, c.drawn);
        EXPECT_EQ(ps->particleCount(), 1000);  // the simulation is untouched
    });
}

TEST_F(Quality, TheRenderScaleIsCappedByTheLevel) {
    renderer->SetRenderScale(2.0f);
    struct Case {
        int level;
        int width;
    };
    const Case cases[] = {{0, 1280}, {2, 1280}, {3, 1920}, {4, 2560}};
    AtEachLevel(cases, [&](const Case& c) {
        EXPECT_EQ(renderer->stats().targetWidth, c.width);
        EXPECT_EQ(rt.app().renderWidth(), c.width);
        EXPECT_FLOAT_EQ(renderer->renderScale(), 2.0f);  // the request is kept for a higher level
    });
    renderer->SetRenderScale(0.5f);  // scaling down is never capped
    rt.app().SetQualityLevel(0);
    renderer->CaptureFrame();
    EXPECT_EQ(renderer->stats().targetWidth, 640);
}

TEST_F(Quality, TheScreenEffectGlowsOnlyAboveThePhoneLevel) {
    camera->gameObject().AddBehaviour<PostProcessing>();
    int calls[2];
    for (int i = 0; i < 2; ++i) {
        rt.app().SetQualityLevel(i == 0 ? 0 : 4);
        renderer->CaptureFrame();
        calls[i] = renderer->stats().drawCalls;
    }
    // The glow's threshold pass and three blur passes of two draws each.
    EXPECT_EQ(calls[1] - calls[0], 1 + 2 * QualitySettings::ForLevel(4).bloomPasses);
}

}  // namespace
}  // namespace wm
