#include "engine/QLPatchRenderer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/engine/QLEngineBenchSupport.h"
#include "core/QLDataBlock.h"
#include "engine/QLOperatorFactories.h"
#include "engine/QLPolyPatch.h"
#include "network/QLControlManager.h"

namespace quorlane {
namespace patch_renderer_bench {

constexpr int kFrames = QLRenderEngineAttributes::kBlockFrames;

using bench::BenchRoot;
using bench::tonePatch;

struct BenchRenderer
{
    QLRenderEngineAttributes engine;
    BenchRoot root;
    std::unique_ptr<QLControlManager> controls;
    std::unique_ptr<QLPatchRenderer> renderer;

    explicit BenchRenderer(int voices = 1)
    {
        registerOperatorFactories(engine);
        controls = std::make_unique<QLControlManager>(nullptr, &engine);
        controls->init(0, 353);
        renderer = std::make_unique<QLPatchRenderer>(&root, &engine, controls.get(), voices);
        renderer->init(1);
        renderer->setOnline(true);
    }
    ~BenchRenderer()
    {
        renderer.reset();
        controls.reset();
    }
};

// One engine block of the plug-in's renderer (one voice, mode 1, started) playing a 3-operator
// patch: the voice run, two DC filters and the level meter.
void BM_QLPatchRenderer_processIO(benchmark::State& state)
{
    BenchRenderer b;
    b.renderer->loadPatch(0, QLSmartPtr<QLObject>(tonePatch(&b.engine)));
    b.renderer->setOn();
    b.renderer->setActiveOutputTracking(true);
    std::vector<double> left(kFrames), right(kFrames);
    const double* in[2] = {b.engine.silenceBuffer, b.engine.silenceBuffer};
    double* out[2] = {left.data(), right.data()};
    for (auto _ : state)
    {
        b.renderer->processIO(2, in, 2, out, kFrames, nullptr);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // items_per_second = frames/s
}
BENCHMARK(BM_QLPatchRenderer_processIO);

// A whole patch edit with no part sounding (no fade): copy of the slot into the staging layer,
// reading the patch, analysis, preparation, swap, emptying the staging layer and a snapshot for
// an observer. Event-thread work; items are loads.
void BM_QLPatchRenderer_loadPatch(benchmark::State& state)
{
    BenchRenderer b;
    const QLSmartPtr<QLObject> patch(tonePatch(&b.engine));
    b.renderer->registerPatchAlteredCallback(
        0, true, [](std::int64_t, std::int64_t, std::int64_t, std::int64_t) {},
        nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(b.renderer->loadPatch(0, patch));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QLPatchRenderer_loadPatch);

// The same edit for an 8-operator patch packed as the engine's loadPatchDesc hands it over (a
// data block), into a renderer of 1 or 8 voices: the bytes are read into a tree once per load,
// and every voice builds its own operators from that tree. Items are loads.
void BM_QLPatchRenderer_loadPackedPatch(benchmark::State& state)
{
    BenchRenderer b(static_cast<int>(state.range(0)));
    const std::vector<std::uint8_t> packed = bench::chainPatch(&b.engine, 8);
    const QLSmartPtr<QLObject> patch(new QLDataBlock(packed.data(), static_cast<std::int32_t>(packed.size()), 1));
    for (auto _ : state)
        benchmark::DoNotOptimize(b.renderer->loadPatch(0, patch));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QLPatchRenderer_loadPackedPatch)->Arg(1)->Arg(8)->ArgName("voices");

}   // namespace patch_renderer_bench
}   // namespace quorlane
