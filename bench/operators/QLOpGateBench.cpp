#include "operators/QLOpGate.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace op_gate_bench {

namespace {

constexpr int kFrames = 256;

// One block of a gate whose balance moves every sample. range(0): 0 balanced at zero, 1
// balanced at half.
void BM_QLOpGate_processIO(benchmark::State& state)
{
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpGate op(&engine);
    op.setAttributeEnumValue(quorlane::QLOpGate::kAttrCenterMix, static_cast<int>(state.range(0)));
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> a(kFrames), b(kFrames), balance(kFrames);
    for (int j = 0; j < kFrames; ++j)
    {
        a[static_cast<std::size_t>(j)] = dist(gen);
        b[static_cast<std::size_t>(j)] = dist(gen);
        balance[static_cast<std::size_t>(j)] = 3.0 * dist(gen);   // whole numbers crossed too
    }
    std::vector<double> output(kFrames);
    const double* in[3] = {a.data(), b.data(), balance.data()};
    double* out[1] = {output.data()};
    for (auto _ : state)
    {
        op.processIO(3, in, 1, out, kFrames, nullptr);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpGate_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_gate_bench
