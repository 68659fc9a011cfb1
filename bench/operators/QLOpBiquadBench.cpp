#include "operators/QLOpBiquad.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace op_biquad_bench {

namespace {

constexpr int kFrames = 256;

// One block of the biquad operator (low-pass, normalising on) on noise. range(0): 0 keeps the
// centre frequency and Q steady; 1 sweeps the centre frequency block by block, so the
// coefficients are recomputed and glide in every block.
void BM_QLOpBiquad_processIO(benchmark::State& state)
{
    const bool sweep = state.range(0) != 0;
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpBiquad op(&engine);
    op.setAttributeEnumValue(quorlane::QLOpBiquad::kAttrFilterType, quorlane::kBiquadLowPass - 1);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> signal(kFrames);
    for (double& x : signal)
        x = dist(gen);
    std::vector<double> frequency(kFrames, 1000.0);
    const std::vector<double> q(kFrames, 0.7);
    const std::vector<double> unused(kFrames, 0.0);
    std::vector<double> output(kFrames);
    const double* in[4] = {frequency.data(), q.data(), unused.data(), signal.data()};
    double* out[1] = {output.data()};
    long block = 0;
    for (auto _ : state)
    {
        if (sweep)
            frequency[0] = 200.0 + 50.0 * static_cast<double>(block++ % 64);
        op.processIO(4, in, 1, out, kFrames, nullptr);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpBiquad_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_biquad_bench
