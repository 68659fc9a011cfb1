#include "operators/QLOpOscillator.h"

#include <vector>

#include <benchmark/benchmark.h>

#include "core/QLVector.h"
#include "network/QLControlValue.h"

namespace op_oscillator_bench {

namespace {

constexpr int kFrames = 256;

// One block of a sine oscillator at a steady 440 Hz whose frequency scale comes from a bound
// variable, as a patch with a pitch knob plays it.
void BM_QLOpOscillator_processIO(benchmark::State& state)
{
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpOscillator op(&engine);
    quorlane::QLControlValue variable;
    variable.setValue(0.75);
    variable.handleChange();
    quorlane::QLVector<quorlane::QLControlValue*> variables;
    variables.setItemAt(0, &variable);
    op.setVariableControlValues(&variables);
    op.setInputPortParamNum(quorlane::QLOpOscillator::kInFrequency, 0);
    op.init(1);

    const std::vector<double> frequency(kFrames, 440.0);
    std::vector<double> output(kFrames);
    const double* in[1] = {frequency.data()};
    double* out[1] = {output.data()};
    for (auto _ : state)
    {
        op.processIO(1, in, 1, out, kFrames, nullptr);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpOscillator_processIO);

}   // namespace

}   // namespace op_oscillator_bench
