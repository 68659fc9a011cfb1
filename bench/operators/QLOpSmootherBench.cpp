#include "operators/QLOpSmoother.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/QLVector.h"
#include "network/QLControlValue.h"

namespace op_smoother_bench {

namespace {

constexpr int kFrames = 256;

// One block of noise smoothed with the factor a bound variable scales, centred at zero.
void BM_QLOpSmoother_processIO(benchmark::State& state)
{
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpSmoother op(&engine);
    op.setAttributeEnumValue(quorlane::QLOpSmoother::kAttrCenter, 0);
    quorlane::QLControlValue variable;
    variable.setValue(0.5);
    variable.handleChange();
    quorlane::QLVector<quorlane::QLControlValue*> variables;
    variables.setItemAt(0, &variable);
    op.setVariableControlValues(&variables);
    op.setInputPortParamNum(quorlane::QLOpSmoother::kInFactor, 0);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> input(kFrames);
    for (double& x : input)
        x = dist(gen);
    const std::vector<double> factor(kFrames, 0.6);
    std::vector<double> output(kFrames);
    const double* in[2] = {input.data(), factor.data()};
    double* out[1] = {output.data()};
    for (auto _ : state)
    {
        op.processIO(2, in, 1, out, kFrames, nullptr);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpSmoother_processIO);

}   // namespace

}   // namespace op_smoother_bench
