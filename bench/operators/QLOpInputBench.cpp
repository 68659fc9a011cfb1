#include "operators/QLOpInput.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace op_input_bench {

namespace {

constexpr int kFrames = 256;

// One block of the host input source: the second of two host channels copied out.
void BM_QLOpInput_processIO(benchmark::State& state)
{
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    engine.inputChannels = 2;
    quorlane::QLOpInput op(&engine);
    op.setAttributeIntegerValue(0, 1);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> left(kFrames), right(kFrames), output(kFrames);
    for (double& x : left)
        x = dist(gen);
    for (double& x : right)
        x = dist(gen);
    const double* in[2] = {left.data(), right.data()};
    double* out[1] = {output.data()};
    for (auto _ : state)
    {
        op.processIO(2, in, 1, out, kFrames, nullptr);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpInput_processIO);

}   // namespace

}   // namespace op_input_bench
