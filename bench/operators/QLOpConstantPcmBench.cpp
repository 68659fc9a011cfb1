#include "operators/QLOpConstantPcm.h"

#include <vector>

#include <benchmark/benchmark.h>

namespace op_constant_pcm_bench {

namespace {

constexpr int kFrames = 256;

// One block of the constant source: a fill of the output block.
void BM_QLOpConstantPcm_processIO(benchmark::State& state)
{
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpConstantPcm op(&engine);
    op.setAttributeContinuousValue(0, 0.5);
    op.init(1);
    std::vector<double> output(kFrames);
    double* out[1] = {output.data()};
    for (auto _ : state)
    {
        op.processIO(0, nullptr, 1, out, kFrames, nullptr);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpConstantPcm_processIO);

}   // namespace

}   // namespace op_constant_pcm_bench
