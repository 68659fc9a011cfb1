#include "operators/QLOpFreqTweaker.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace op_freq_tweaker_bench {

namespace {

constexpr int kFrames = 256;

// Blocks of the tweak operator on two noise signals, for the algorithm key range(0) (1 to 12).
// In steady state one 512-sample spectral step runs every second block, so each iteration runs
// two blocks: one with a step and one without.
void BM_QLOpFreqTweaker_processIO(benchmark::State& state)
{
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpFreqTweaker op(&engine);
    op.setAttributeEnumValue(quorlane::QLOpFreqTweaker::kAttrAlgorithm, static_cast<int>(state.range(0)) - 1);
    op.init(1);
    op.reset();

    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> first(kFrames), second(kFrames);
    for (double& x : first)
        x = dist(gen);
    for (double& x : second)
        x = dist(gen);
    const std::vector<double> parameter(kFrames, 0.3);
    std::vector<double> output(kFrames);
    const double* in[3] = {first.data(), second.data(), parameter.data()};
    double* out[1] = {output.data()};
    for (int warm = 0; warm < 8; ++warm)   // past the primed blocks, into the one-step-per-two rhythm
        op.processIO(3, in, 1, out, kFrames, nullptr);
    for (auto _ : state)
    {
        op.processIO(3, in, 1, out, kFrames, nullptr);
        op.processIO(3, in, 1, out, kFrames, nullptr);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpFreqTweaker_processIO)->DenseRange(1, 12);

}   // namespace

}   // namespace op_freq_tweaker_bench
