// What the frame benchmarks report beside the wall clock: the processor time of the whole
// process per frame and the time of each pass from frames fenced after every pass.
#pragma once
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "engine/render/Renderer.h"

namespace wm::benchsupport {

inline double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// Runs the timed loop of `state` over `drawFrame` and sets "cpu_ms": the processor time of
// the whole process (the rasteriser's threads included) per frame, steadier than the wall
// clock on a busy machine and what the frame costs on cores of its own.
inline void TimeFrames(benchmark::State& state, const std::function<void()>& drawFrame) {
    double cpuStart = ProcessCpuMs();
    for (auto _ : state) drawFrame();
    state.counters["cpu_ms"] =
        benchmark::Counter(ProcessCpuMs() - cpuStart, benchmark::Counter::kAvgIterations);
}

// Draws a few frames with a wait for the GPU after every pass (shadow map, opaque meshes
// with the clear, sky, transparent meshes and particles, screen effect, UI) and sets each
// pass's median, "passes_ms" their sum, and the frame's draw calls and triangles. Returns
// the stats of the last of those frames.
inline RenderStats CountPasses(benchmark::State& state, Renderer& r, const std::function<void()>& drawFrame) {
    r.SetPassTiming(true);
    constexpr int kTimed = 9;
    std::vector<RenderStats> runs;
    for (int i = 0; i < kTimed; ++i) {
        drawFrame();
        runs.push_back(r.stats());
    }
    r.SetPassTiming(false);
    auto median = [&](double RenderStats::*field) {
        std::vector<double> v;
        for (const RenderStats& s : runs) v.push_back(s.*field);
        std::nth_element(v.begin(), v.begin() + kTimed / 2, v.end());
        return v[kTimed / 2];
    };
    double total = 0;
    for (auto [name, field] : {std::pair{"shadow_ms", &RenderStats::shadowMs},
                               {"opaque_ms", &RenderStats::opaqueMs},
                               {"sky_ms", &RenderStats::skyMs},
                               {"alpha_ms", &RenderStats::alphaMs},
                               {"effect_ms", &RenderStats::effectMs},
                               {"ui_ms", &RenderStats::overlayMs}}) {
        double m = median(field);
        state.counters[name] = m;
        total += m;
    }
    state.counters["passes_ms"] = total;
    state.counters["draw_calls"] = runs.back().drawCalls;
    state.counters["triangles"] = runs.back().triangles;
    state.counters["shadow_triangles"] = runs.back().shadowTriangles;
    state.counters["unshadowed_draws"] = runs.back().unshadowedDraws;
    state.counters["highlight_free_draws"] = runs.back().highlightFreeDraws;
    return runs.back();
}

}  // namespace wm::benchsupport
