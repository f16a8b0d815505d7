// Frame time of the renderer on this machine's GL (llvmpipe without a GPU): five
// car-sized meshes, an arena of walls and ramps, smoke, and a UI layer, at 1280 x 720
// through SDL's offscreen driver, at the phone quality level (render scale 1.0 and 0.5,
// the screen effect on and off) and at the medium level. Each iteration draws one frame
// and waits for the GPU to finish it; BM_ReadBack adds reading the frame back, as a
// screenshot does. On a shared machine the processor time per frame ("cpu_ms") is the
// steadier figure; `LP_NUM_THREADS=1 taskset -c N` puts the whole frame on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleEffects.h"
#include "engine/render/ParticleSystem.h"
#include "engine/platform/Platform.h"
#include "engine/render/PostProcessing.h"
#include "engine/render/Primitives.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/UiRect.h"
#include "bench/FrameCounters.h"
#include "support/TestWindow.h"

namespace wm {
namespace {

void BuildScene(Runtime& rt) {
    GameObject* cam = rt.CreateObject("MainCamera");
    cam->transform().SetPosition(Vec3(0, 14, -38));
    cam->transform().LookAt(Vec3(0, 0, 0));
    cam->AddBehaviour<Camera>();
    cam->AddBehaviour<PostProcessing>();
    rt.CreateObject("Sun")->AddBehaviour<Light>()->gameObject().transform().SetEulerAngles(Vec3(50, 30, 0));
    auto groundTex = std::make_shared<Texture>(256, 256, TextureFormat::RGB24, true);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            groundTex->SetPixel(x, y, Vec4(0.4f + 0.1f * ((x ^ y) & 7) / 7.0f, 0.38f, 0.3f, 1));
    groundTex->Compress(false);
    auto ground = MakeMaterial("ground", Vec4(1), groundTex);
    ground->mainTextureScale = Vec2(10.0f);
    rt.CreateObject("Arena")->AddBehaviour<MeshRenderer>(MakePlane(120, 120, 8),
                                                         std::vector<MaterialPtr>{ground});
    auto wall = MakeMaterial("wall", Vec4(0.55f, 0.55f, 0.6f, 1));
    for (int i = 0; i < 4; ++i) {
        GameObject* w = rt.CreateObject("Wall");
        w->transform().SetPosition(Vec3(i < 2 ? (i ? 60 : -60) : 0, 2, i < 2 ? 0 : (i == 2 ? 60 : -60)));
        w->AddBehaviour<MeshRenderer>(MakeBox(i < 2 ? Vec3(1, 4, 120) : Vec3(120, 4, 1)),
                                      std::vector<MaterialPtr>{wall});
    }
    for (int i = 0; i < 12; ++i) {
        GameObject* b = rt.CreateObject("Crate");
        b->transform().SetPosition(Vec3(-40 + i * 7.0f, 1, 20 + (i % 3) * 5.0f));
        b->AddBehaviour<MeshRenderer>(
            MakeBox(Vec3(2)), std::vector<MaterialPtr>{MakeMaterial("crate", Vec4(0.6f, 0.45f, 0.25f, 1))});
    }
    // Five cars: a body of some 2 000 triangles, a cabin and four wheels each.
    auto body = MakeSphere(1.0f, 48, 24);
    for (int c = 0; c < 5; ++c) {
        GameObject* car = rt.CreateObject("car" + std::to_string(c + 1));
        car->transform().SetPosition(Vec3(-16 + c * 8.0f, 0.0f, 0));
        car->transform().SetEulerAngles(Vec3(0, c * 30.0f, 0));
        GameObject* shell = rt.CreateObject("Body", car);
        shell->transform().SetLocalPosition(Vec3(0, 0.8f, 0));
        shell->transform().SetLocalScale(Vec3(1.0f, 0.45f, 2.1f));
        shell->AddBehaviour<MeshRenderer>(body, std::vector<MaterialPtr>{MakeMaterial(
                                                    "car_skin", Vec4(0.2f * c, 0.3f, 0.9f - 0.15f * c, 1))});
        for (int w = 0; w < 4; ++w) {
            GameObject* wheel = rt.CreateObject("Wheel", car);
            wheel->transform().SetLocalPosition(Vec3(w % 2 ? 0.95f : -0.95f, 0.4f, w / 2 ? 1.3f : -1.3f));
            wheel->transform().SetLocalEulerAngles(Vec3(0, 0, 90));
            wheel->AddBehaviour<MeshRenderer>(
                MakeCylinder(0.4f, 0.3f),
                std::vector<MaterialPtr>{MakeMaterial("tyre", Vec4(0.1f, 0.1f, 0.1f, 1))});
        }
        if (c % 2 == 0) MakeSmoke(*rt.CreateObject("Smoke", car)->AddBehaviour<ParticleSystem>());
    }
    GameObject* canvas = rt.CreateObject("Canvas");
    canvas->AddBehaviour<Canvas>();
    const char* texts[] = {"LAP 1/6", "POS 3/5", "HP 100"};
    for (int i = 0; i < 3; ++i) {
        GameObject* panel = rt.CreateObject("Panel", canvas);
        UiRect::Of(*panel).Place({0, 1}, {40 + i * 420.0f, -40}, {380, 100}, {0, 1});
        panel->AddBehaviour<Image>()->color = Colour(0, 0, 0, 0.5f);
        GameObject* label = rt.CreateObject("Label", panel);
        UiRect::Of(*label).Stretch();
        label->AddBehaviour<Label>(texts[i])->color = Colour::White();
    }
}

// The test window (offscreen video, no sound), or null with the benchmark skipped.
std::unique_ptr<Platform> OpenWindow(Runtime& rt, benchmark::State& state) {
    std::string error;
    auto platform = testsupport::StartTestWindow(rt, error);
    if (!platform) state.SkipWithError(error.c_str());
    return platform;
}

// One frame drawn and finished on the GPU, without reading it back: what a frame costs
// before it is presented. Arguments: quality level, render scale in percent, whether
// the camera's screen effect is on (a fresh install has it off), and whether a car moves
// between frames (so that the shadow map is drawn every frame; 2-4: the camera too). The pass
// counters come from extra frames drawn with a wait for the GPU after every pass (shadow
// map, opaque meshes with the clear, sky, transparent meshes and particles, screen
// effect, UI), outside the timed loop; "passes_ms" is their sum.
void BM_RenderFrame(benchmark::State& state) {
    Runtime rt;
    auto platform = OpenWindow(rt, state);
    if (!platform) return;
    BuildScene(rt);
    Camera::Main(rt)->gameObject().GetBehaviour<PostProcessing>()->SetEnabled(state.range(2) != 0);
    rt.app().SetQualityLevel(static_cast<int>(state.range(0)));
    Renderer* r = Renderer::Of(rt);
    r->SetRenderScale(static_cast<float>(state.range(1)) / 100.0f);
    rt.RunFrames(3);
    // A moving car makes every frame draw the shadow map again, as in a race. The camera
    // too: with 2 it slides to and fro at up to 24 m/s at 60 frames a second, so the
    // shadowed area moves under the scenery; with 3 it circles the arena at 24 m/s facing
    // its middle, turning 36 degrees a second as a chase camera does; with 4 it jumps 30 m
    // each frame, so that every frame draws the scenery's shadow again (the worst frame).
    Transform& mover = rt.Find("car1")->transform();
    Transform& eye = Camera::Main(rt)->transform();
    const Vec3 eyeStart = eye.position();
    const int64_t moving = state.range(3);
    int step = 0;
    double stillRedraws = 0;
    auto drawFrame = [&] {
        if (moving) mover.SetPosition(mover.position() + Vec3(0, 0, 0.01f));
        float t = static_cast<float>(++step);
        if (moving == 2) eye.SetPosition(eyeStart + Vec3(20.0f * std::sin(0.02f * t), 0, 0));
        if (moving == 3) {
            float a = 0.0105f * t, around = -eyeStart.z;
            eye.SetPosition(Vec3(around * std::sin(a), eyeStart.y, -around * std::cos(a)));
            eye.LookAt(Vec3(0));
        }
        if (moving == 4) eye.SetPosition(eyeStart + Vec3(step % 2 ? 15.0f : -15.0f, 0, 0));
        r->DrawFrame();
        stillRedraws += r->stats().stillShadowRedrawn;
    };
    benchsupport::TimeFrames(state, drawFrame);
    // The share of frames that drew the still map (the scenery's shadow) again.
    state.counters["still_redrawn"] = benchmark::Counter(stillRedraws, benchmark::Counter::kAvgIterations);
    state.counters["target_w"] = r->stats().targetWidth;
    RenderStats last = benchsupport::CountPasses(state, *r, drawFrame);
    state.counters["shadow_redrawn"] = last.shadowRedrawn;
    // 1: the 3D view went straight into the window: no resolve pass ("effect_ms" ~0), or
    // with the effect on (at the phone level) only its grade over the window's pixels.
    state.counters["in_window"] = last.viewInWindow;
}
BENCHMARK(BM_RenderFrame)
    ->Args({0, 100, 1, 0})
    ->Args({0, 100, 0, 0})
    ->Args({0, 100, 0, 1})
    ->Args({0, 100, 1, 1})
    ->Args({0, 50, 1, 0})
    ->Args({2, 100, 1, 0})
    ->Args({2, 100, 0, 0})
    ->Args({2, 100, 1, 1})
    ->Args({0, 100, 0, 2})
    ->Args({2, 100, 1, 2})
    ->Args({0, 100, 0, 3})
    ->Args({2, 100, 1, 3})
    ->Args({0, 100, 0, 4})
    ->Args({2, 100, 1, 4})
    ->ArgNames({"quality", "scale", "effect", "moving"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reading a finished frame back, which only screenshots and tests do.
void BM_ReadBack(benchmark::State& state) {
    Runtime rt;
    auto platform = OpenWindow(rt, state);
    if (!platform) return;
    BuildScene(rt);
    Renderer* r = Renderer::Of(rt);
    rt.RunFrames(3);
    for (auto _ : state) {
        PixelImage frame = r->CaptureFrame();
        benchmark::DoNotOptimize(frame.rgba.data());
    }
}
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace wm

BENCHMARK_MAIN();
