// Frame time of the real track scenes with their props, on this machine's GL (llvmpipe
// without a GPU) at 1280 x 720 through SDL's offscreen driver: each authored track with
// its five cars just after "GO!!!", seen from the follow camera behind the player's car,
// at the phone quality level and the medium one. Each iteration draws one frame and
// waits for the GPU to finish it. The counters give the draw calls and triangles of the
// frame, so that scenery that costs too much shows up beside the time it costs, the
// processor time per frame and the time of each pass.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/FrameCounters.h"
#include "content/Content.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "engine/platform/Platform.h"
#include "engine/render/Renderer.h"
#include "engine/ui/UiSystem.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/race/CarControl.h"
#include "support/TestWindow.h"

namespace wm {
namespace {

// Arguments: catalogue track index, quality level, and whether the cars move between
// frames (each 1 cm along its length), so the shadow map draws them every frame as in a race.
void BM_TrackFrame(benchmark::State& state) {
    Log::SetMinimumLevel(LogLevel::Warning);
    GameConstants constants =
        LoadGameConstants((std::filesystem::path(ContentDirectory()) / "catalogue.json").string());
    MemoryPreferences prefs;
    Runtime rt;
    rt.SetPreferences(&prefs);
    rt.random().Seed(7);
    rt.Instance<GameConstants>() = &constants;
    std::string error;
    auto platform = testsupport::StartTestWindow(rt, error);
    if (!platform) {
        state.SkipWithError(error.c_str());
        return;
    }
    InstallVehicles(rt);
    InstallUi(rt);
    RegisterContent(rt);
    const int track = static_cast<int>(state.range(0));
    prefs.SetInt(keys::carIndex, 0);
    prefs.SetInt(keys::trackIndex, track);
    prefs.SetInt(keys::isCarrier, 0);
    rt.app().SetQualityLevel(static_cast<int>(state.range(1)));
    rt.LoadSceneNow("track" + std::to_string(track + 1));
    // Through the countdown, so the cars stand on the ground and the camera sits behind.
    for (int f = 0; f < 330; ++f) rt.Frame(1.0f / 60);
    Renderer* r = Renderer::Of(rt);
    r->SetRenderScale(1.0f);
    std::vector<Transform*> cars;
    if (state.range(2))
        for (CarControl* car : rt.FindBehaviours<CarControl>()) cars.push_back(&car->transform());
    auto drawFrame = [&] {
        for (Transform* t : cars) t->SetPosition(t->position() + t->forward() * 0.01f);
        r->DrawFrame();
    };
    benchsupport::TimeFrames(state, drawFrame);
    benchsupport::CountPasses(state, *r, drawFrame);
    rt.Clear();
}
BENCHMARK(BM_TrackFrame)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 2}, {0}})
    ->ArgsProduct({{0, 1, 2, 3}, {2}, {1}})
    ->ArgNames({"track", "quality", "moving"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace wm

BENCHMARK_MAIN();
