// Runtime overhead: a frame of 1,000 objects with one behaviour each, and 10,000
// routines waiting and resuming.
#include <benchmark/benchmark.h>

#include "engine/core/Runtime.h"

namespace {

struct Spinner : wm::Behaviour {
    float angle = 0;
    void Update() override { angle += time().deltaTime; }
    void FixedUpdate() override { angle -= 0.001f; }
};

void BM_FrameOf1000Behaviours(benchmark::State& state) {
    wm::Runtime rt;
    for (int i = 0; i < 1000; ++i) rt.CreateObject("spinner")->AddBehaviour<Spinner>();
    rt.Frame(1.0f / 60);
    for (auto _ : state) rt.Frame(1.0f / 60);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FrameOf1000Behaviours)->Unit(benchmark::kMicrosecond);

struct Waiter : wm::Behaviour {
    long resumes = 0;
    wm::Routine Loop(double period) {
        for (;;) {
            co_await wm::Wait(period);
            ++resumes;
        }
    }
};

void BM_TenThousandRoutines(benchmark::State& state) {
    wm::Runtime rt;
    auto* w = rt.CreateObject("waiters")->AddBehaviour<Waiter>();
    // Half resume every frame, half wait a random part of a second.
    for (int i = 0; i < 10000; ++i) w->StartRoutine(w->Loop(i % 2 ? 0.0 : 0.1 + (i % 97) / 100.0));
    for (auto _ : state) rt.Frame(1.0f / 60);
    state.counters["resumes/frame"] =
        benchmark::Counter(static_cast<double>(w->resumes) / state.iterations());
}
BENCHMARK(BM_TenThousandRoutines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
