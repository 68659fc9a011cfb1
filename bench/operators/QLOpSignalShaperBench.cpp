#include "operators/QLOpSignalShaper.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/QLVector.h"
#include "network/QLControlValue.h"

namespace op_signal_shaper_bench {

namespace {

constexpr int kFrames = 256;

// One block of noise through a five-point curve, its input scaled by a bound variable.
void BM_QLOpSignalShaper_processIO(benchmark::State& state)
{
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpSignalShaper op(&engine);
    const double curve[] = {0.0, 0.0, 0.25, 0.9, 0.5, 0.5, 0.75, 0.1, 1.0, 1.0};
    op.setAttributeBreakptValues(quorlane::QLOpSignalShaper::kAttrBreakpoints, 5, curve);
    quorlane::QLControlValue variable;
    variable.setValue(0.75);
    variable.handleChange();
    quorlane::QLVector<quorlane::QLControlValue*> variables;
    variables.setItemAt(0, &variable);
    op.setVariableControlValues(&variables);
    op.setInputPortParamNum(quorlane::QLOpSignalShaper::kInSignal, 0);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> input(kFrames);
    for (double& x : input)
        x = dist(gen);
    std::vector<double> output(kFrames);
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
BENCHMARK(BM_QLOpSignalShaper_processIO);

}   // namespace

}   // namespace op_signal_shaper_bench
