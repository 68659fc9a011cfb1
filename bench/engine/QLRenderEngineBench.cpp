#include "engine/QLRenderEngine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/engine/QLEngineBenchSupport.h"
#include "core/QLRiffPacker.h"
#include "engine/QLPolyPatch.h"
#include "engine/QLRendererManager.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"

namespace quorlane {
namespace render_engine_bench {

constexpr double kRate = 48000.0;
constexpr int kHostBlock = 256;

using bench::chainPatch;

void noteLoaded(std::int64_t user, std::int64_t, std::int64_t, std::int64_t, QLRESULT result)
{
    *reinterpret_cast<QLRESULT*>(user) = result;
}

/** The whole render path as the host drives it: a host block of 256 frames pushed (two float
    channels) and pulled, with the engine brought up as the plug-in does it and a patch of
    range(0) operators loaded. Counters: rtf, seconds of audio per second of CPU (the
    real-time factor); cpu_per_audio_s, CPU seconds per second of audio at 48 kHz; lock_waits,
    render calls that found the engine lock taken. */
void pullOutput(benchmark::State& state, bool metered)
{
    const int operators = static_cast<int>(state.range(0));
    QLRenderEngine engine(0);
    QLRenderEngineMediaFormat format;
    format.inputRate = kRate;
    format.engineRate = kRate;
    format.framesPerBuffer = kHostBlock;
    engine.setIoFormat(format);
    engine.init(1);
    std::int64_t renderer = 0;
    engine.newRenderer(0, 1, 1, &renderer);
    std::uint16_t gain = 0;
    engine.getRendererGainControlHandle(renderer, &gain);
    engine.setControllerValue(gain, 1.0);
    engine.startRendererAll(renderer);
    if (metered)
    {
        engine.setActivatedMainMixLevelTracking(1);
        engine.setActivatedRendererLevelTracking(renderer, 1);
    }
    const std::vector<std::uint8_t> patch = chainPatch(&engine.getAttributes(), operators);
    QLRESULT loaded = QLRESULT_PENDING;
    engine.loadPatchDesc(patch.data(), static_cast<std::int32_t>(patch.size()), renderer, 0, 0.0, noteLoaded, &loaded,
                         0, nullptr, nullptr);
    std::vector<float> left(kHostBlock, 0.0f), right(kHostBlock, 0.0f);
    const void* in[2] = {left.data(), right.data()};
    void* out[2] = {left.data(), right.data()};
    std::int32_t done = 0;
    for (int pass = 0; pass < 100 && loaded == QLRESULT_PENDING; ++pass)
    {
        engine.processEventThreadEvents();
        engine.pushInput(in, 2, kHostBlock, &done);
        engine.pullOutput(out, 2, kHostBlock, &done);
    }
    if (loaded != QLRESULT_OK)
    {
        state.SkipWithError("the patch did not load");
        return;
    }
    const long waitsBefore = engine.getRenderLockWaits();
    for (auto _ : state)
    {
        engine.pushInput(in, 2, kHostBlock, &done);
        engine.pullOutput(out, 2, kHostBlock, &done);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * kHostBlock / kRate;
    state.SetItemsProcessed(state.iterations() * kHostBlock);   // items_per_second / 48000 = rtf
    state.counters["rtf"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["lock_waits"] = static_cast<double>(engine.getRenderLockWaits() - waitsBefore);
}
void BM_QLRenderEngine_pullOutput(benchmark::State& state)
{
    pullOutput(state, false);
}
// 1: the fixed cost of a block, which renders silence; 2: the same with a signal (the constant)
// through the Output, its limiter and the DC filters, which silence lets skip work.
BENCHMARK(BM_QLRenderEngine_pullOutput)->Arg(1)->Arg(2)->Arg(8)->Arg(32)->ArgName("operators");

/** The same with the input and output level meters on, as the plug-in runs the engine. */
void BM_QLRenderEngine_pullOutputMetered(benchmark::State& state)
{
    pullOutput(state, true);
}
BENCHMARK(BM_QLRenderEngine_pullOutputMetered)->Arg(1)->Arg(2)->Arg(8)->Arg(32)->ArgName("operators");

}   // namespace render_engine_bench
}   // namespace quorlane
