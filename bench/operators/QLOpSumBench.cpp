#include "operators/QLOpSum.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/QLVector.h"
#include "network/QLControlValue.h"

namespace op_sum_bench {

namespace {

constexpr int kFrames = 256;

// One block of a sum of range(0) inputs, each ramped by a bound variable, with the limiter's
// RMS (the inputs stay below full scale, so only the measure runs).
void BM_QLOpSum_processIO(benchmark::State& state)
{
    const int inputs = static_cast<int>(state.range(0));
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpSum op(&engine);
    op.setPortCount(quorlane::QLIODIR_INPUT, inputs);
    quorlane::QLControlValue variable;
    variable.setValue(0.5);
    variable.handleChange();
    quorlane::QLVector<quorlane::QLControlValue*> variables;
    variables.setItemAt(0, &variable);
    op.setVariableControlValues(&variables);
    for (int i = 0; i < inputs; ++i)
        op.setInputPortParamNum(i, 0);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<std::vector<double>> blocks(static_cast<std::size_t>(inputs), std::vector<double>(kFrames));
    std::vector<const double*> in;
    for (auto& block : blocks)
    {
        for (double& x : block)
            x = dist(gen);
        in.push_back(block.data());
    }
    std::vector<double> output(kFrames);
    double* out[1] = {output.data()};
    for (auto _ : state)
    {
        variable.setValue(variable.getCurrValue() > 0.5 ? 0.25 : 0.75);   // a moving variable: ramps every block
        variable.handleChange();
        op.processIO(inputs, in.data(), 1, out, kFrames, nullptr);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpSum_processIO)->Arg(2)->Arg(8)->Arg(15);

}   // namespace

}   // namespace op_sum_bench
