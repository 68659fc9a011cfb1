#include "operators/QLOpDelay.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace op_delay_bench {

namespace {

constexpr int kFrames = 256;

// One block of a delay. range(0): 0 a short delay (40 samples, sample by sample), 1 a long one
// (6000 samples, copied in whole blocks), 2 a ratio that changes every block (every block
// crossfades).
void BM_QLOpDelay_processIO(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpDelay op(&engine);
    op.setAttributeContinuousValue(quorlane::QLOpDelay::kAttrMaxDelay, mode == 0 ? 0.001 : 0.25);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> signal(kFrames);
    for (double& x : signal)
        x = dist(gen);
    std::vector<double> ratio(kFrames, mode == 0 ? 0.8333 : 0.5);
    std::vector<double> output(kFrames);
    const double* in[2] = {signal.data(), ratio.data()};
    double* out[1] = {output.data()};
    for (auto _ : state)
    {
        if (mode == 2)
            ratio[0] = ratio[0] == 0.5 ? 0.25 : 0.5;
        op.processIO(2, in, 1, out, kFrames, nullptr);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpDelay_processIO)->Arg(0)->Arg(1)->Arg(2);

}   // namespace

}   // namespace op_delay_bench
