// Procedural surfaces: what one generation costs on the main thread (the noise drawn and
// written pixel by pixel, the fast compression, and the normal map read back), by
// texture side, so content can pick a Size that fits inside a frame; and the fill alone,
// without compression, to see which half dominates.
#include <benchmark/benchmark.h>

#include "engine/core/Runtime.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Primitives.h"
#include "game/services/TextureGenerator.h"

namespace {

wm::TextureGenerator* MakeGenerator(wm::Runtime& rt, int side, bool normalMap, wm::LineType line) {
    wm::GameObject* g = rt.CreateObject("Surface");
    g->AddBehaviour<wm::MeshRenderer>(wm::MakeQuad(),
                                      std::vector<wm::MaterialPtr>{wm::MakeMaterial("surface")});
    auto* t = g->AddBehaviour<wm::TextureGenerator>();
    t->Size = wm::Vec2(static_cast<float>(side));
    t->IsGenNormalMap = normalMap;
    t->Line = line;
    return t;
}

// Args: texture side, normal map (0/1).
void BM_Generate(benchmark::State& state) {
    wm::Runtime rt;
    const int side = static_cast<int>(state.range(0));
    auto* t = MakeGenerator(rt, side, state.range(1) != 0, wm::LineType::Horizontal);
    for (auto _ : state) benchmark::DoNotOptimize(t->Generate());
    state.SetItemsProcessed(state.iterations() * side * side);
    state.SetLabel(state.range(1) ? "with normal map" : "colour only");
}
BENCHMARK(BM_Generate)
    ->Args({128, 0})
    ->Args({128, 1})
    ->Args({256, 0})
    ->Args({256, 1})
    ->Args({512, 1})
    ->Unit(benchmark::kMillisecond);

// The noise and scan lines alone, before compression.
void BM_FillOnly(benchmark::State& state) {
    wm::Runtime rt;
    const int side = static_cast<int>(state.range(0));
    auto* t = MakeGenerator(rt, side, false, wm::LineType::Horizontal);
    for (auto _ : state) benchmark::DoNotOptimize(t->MakeColourTexture());
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_FillOnly)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
