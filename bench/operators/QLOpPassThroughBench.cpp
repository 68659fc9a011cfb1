#include "operators/QLOpPassThrough.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace op_pass_through_bench {

namespace {

constexpr int kFrames = 256;

// One block of the pass-through with a port scalar of 0.5.
void BM_QLOpPassThrough_processIO(benchmark::State& state)
{
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpPassThrough op(&engine);
    op.setInputPortScalar(0, 0.5);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> input(kFrames), output(kFrames);
    for (double& x : input)
        x = dist(gen);
    const double* in[1] = {input.data()};
    double* out[1] = {output.data()};
    for (auto _ : state)
    {
        op.processIO(1, in, 1, out, kFrames, nullptr);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpPassThrough_processIO);

}   // namespace

}   // namespace op_pass_through_bench
