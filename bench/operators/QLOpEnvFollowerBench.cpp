#include "operators/QLOpEnvFollower.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace op_env_follower_bench {

namespace {

constexpr int kFrames = 256;

// One block of the envelope follower on noise.
void BM_QLOpEnvFollower_processIO(benchmark::State& state)
{
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpEnvFollower op(&engine);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> signal(kFrames);
    for (double& x : signal)
        x = dist(gen);
    std::vector<double> output(kFrames);
    const double* in[1] = {signal.data()};
    double* out[1] = {output.data()};
    for (auto _ : state)
    {
        op.processIO(1, in, 1, out, kFrames, nullptr);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpEnvFollower_processIO);

}   // namespace

}   // namespace op_env_follower_bench
