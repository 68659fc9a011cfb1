#include "operators/QLOpOutput.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace op_output_bench {

namespace {

constexpr int kFrames = 256;

// One block of the output operator as a voice runs it: the mono input and one panned group
// into two channels at full gain, both limiters working on a loud signal.
void BM_QLOpOutput_processIO(benchmark::State& state)
{
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    engine.outputChannels = 2;
    quorlane::QLOpOutput op(&engine);
    op.init(1);
    op.setPartIntensity(1.0);

    std::mt19937 gen(4321);   // fixed seed; the inputs are never fed back
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<std::vector<double>> inputs(op.getPortCount(quorlane::QLIODIR_INPUT), std::vector<double>(kFrames));
    for (auto& block : inputs)
        for (double& x : block)
            x = dist(gen);
    for (double& pan : inputs[quorlane::QLOpOutput::kInGroupPan])
        pan = 0.5 * (pan + 1.0);
    std::vector<const double*> in;
    for (const auto& block : inputs)
        in.push_back(block.data());
    std::vector<double> left(kFrames), right(kFrames);
    double* out[2] = {left.data(), right.data()};

    for (auto _ : state)
    {
        op.processIO(static_cast<int>(in.size()), in.data(), 2, out, kFrames, nullptr);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpOutput_processIO);

}   // namespace

}   // namespace op_output_bench
