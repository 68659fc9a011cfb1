/*
 * Times QLRendererManager mixing 1 or 4 renderers, each playing the shared tone patch, with one
 * engine block per iteration. BenchManager brings up the control manager and the renderer manager
 * and adds the renderers under the engine lock. Its start method loads the tone into each renderer
 * and starts it. setVolumes writes every renderer's gain control and then processes the changes,
 * and block runs processIO on silent input followed by completeTransitions. One benchmark holds
 * the gain steady after an untimed warm-up block; the other flips it between 0.75 and 0.25 on
 * every block.
 */
#include "engine/QLRendererManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <vector>

#include "bench/engine/QLEngineBenchSupport.h"
#include "engine/QLOperatorFactories.h"
#include "engine/QLPolyPatch.h"
#include "network/QLControlManager.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane {
namespace renderer_manager_bench {

constexpr int kFrames = QLRenderEngineAttributes::kBlockFrames;

using bench::BenchRoot;
using bench::tonePatch;

/** A manager with renderers renderers, each playing the tone, online. */
struct BenchManager
{
    QLRenderEngineAttributes engine;
    BenchRoot root;
    std::unique_ptr<QLControlManager> controls;
    // Declared after controls, so the manager is destroyed before the control manager it was
    // given.
    std::unique_ptr<QLRendererManager> manager;
    std::vector<std::int64_t> handles;
    std::vector<double> left = std::vector<double>(kFrames), right = std::vector<double>(kFrames);

    explicit BenchManager(int renderers)
    {
        registerOperatorFactories(engine);
        controls = std::make_unique<QLControlManager>(&root, &engine);
        controls->init(0, 353);
        controls->setOnline(1);
        manager = std::make_unique<QLRendererManager>(&root, &engine, controls.get());
        // The guard is held to the end of the constructor, so init, setOnline and every
        // addRenderer call run under the engine lock.
        std::lock_guard<QLLocker> hold(engine.engineLock);
        manager->init(1);
        manager->setOnline(true);
        for (int k = 0; k < renderers; ++k)
            handles.push_back(manager->addRenderer(0, 1, false, 0, false));
    }
    void start()
    {
        for (std::int64_t handle : handles)
        {
            // The patch is loaded outside the lock; only startRenderer takes it, and the guard is
            // released at the end of each pass.
            manager->loadPatchData(handle, 0, QLSmartPtr<QLObject>(tonePatch(&engine)));
            std::lock_guard<QLLocker> hold(engine.engineLock);
            manager->startRenderer(handle);
        }
    }
    void setVolumes(double value)
    {
        for (std::int64_t handle : handles)
            controls->setControlValue(manager->getGainControl(handle), value);
        controls->processControlChanges();
    }
    void block()
    {
        const double* in[2] = {engine.silenceBuffer, engine.silenceBuffer};
        double* out[2] = {left.data(), right.data()};
        manager->processIO(2, in, 2, out, kFrames, nullptr);
        // Closes the ramps that processControlChanges opened, so a block after an unchanged volume
        // mixes without a ramp.
        controls->completeTransitions();
    }
    ~BenchManager()
    {
        // The renderers are cleared and the manager is reset under the lock before the unique_ptr
        // members are destroyed.
        std::lock_guard<QLLocker> hold(engine.engineLock);
        manager->clearAll(false);
        manager->init(0);
    }
};

// One block of renderers tone renderers at a steady volume: the mix is a plain multiply-add.
void BM_QLRendererManager_processIO(benchmark::State& state)
{
    BenchManager bench(static_cast<int>(state.range(0)));
    bench.start();
    bench.setVolumes(0.8);
    // An untimed block runs the ramp to 0.8, so the timed blocks all see a steady gain.
    bench.block();
    for (auto _ : state)
    {
        bench.block();
        benchmark::DoNotOptimize(bench.left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames/s; ÷ 48000 = real-time factor
}
BENCHMARK(BM_QLRendererManager_processIO)->Arg(1)->Arg(4);

// The same with the volume moving every block, so every block ramps.
void BM_QLRendererManager_processIORamp(benchmark::State& state)
{
    BenchManager bench(static_cast<int>(state.range(0)));
    bench.start();
    // Flipped before each block (0.75, 0.25, 0.75 and so on), so every setVolumes call changes the
    // value.
    bool high = false;
    for (auto _ : state)
    {
        high = !high;
        bench.setVolumes(high ? 0.75 : 0.25);
        bench.block();
        benchmark::DoNotOptimize(bench.left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLRendererManager_processIORamp)->Arg(1)->Arg(4);

}   // namespace renderer_manager_bench
}   // namespace quorlane
