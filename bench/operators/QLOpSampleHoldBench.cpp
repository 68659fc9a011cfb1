#include "operators/QLOpSampleHold.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace op_sample_hold_bench {

namespace {

constexpr int kFrames = 256;

// One block of a sample-and-hold capturing noise every 16 samples and gliding to it.
void BM_QLOpSampleHold_processIO(benchmark::State& state)
{
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpSampleHold op(&engine);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> capture(kFrames);
    for (double& x : capture)
        x = dist(gen);
    std::vector<double> trigger(kFrames, 0.0);
    for (std::size_t j = 0; j < trigger.size(); j += 16)
        trigger[j] = 1.0;
    std::vector<double> output(kFrames);
    const double* in[2] = {capture.data(), trigger.data()};
    double* out[1] = {output.data()};
    for (auto _ : state)
    {
        op.processIO(2, in, 1, out, kFrames, nullptr);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpSampleHold_processIO);

}   // namespace

}   // namespace op_sample_hold_bench
