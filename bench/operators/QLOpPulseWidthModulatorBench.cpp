#include "operators/QLOpPulseWidthModulator.h"

#include <vector>

#include <benchmark/benchmark.h>

#include "core/QLVector.h"
#include "network/QLControlValue.h"

namespace op_pulse_width_modulator_bench {

namespace {

constexpr int kFrames = 256;

// One block of a 440 Hz pulse whose frequency scale comes from a bound variable. range(0) is
// the modulation type's index: 0 stretched and offset, 1 period locked, 2 shape modulated (the
// one that raises to a power per sample).
void BM_QLOpPulseWidthModulator_processIO(benchmark::State& state)
{
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpPulseWidthModulator op(&engine);
    op.setAttributeEnumValue(quorlane::QLOpPulseWidthModulator::kAttrModulationType, static_cast<int>(state.range(0)));
    quorlane::QLControlValue variable;
    variable.setValue(0.75);
    variable.handleChange();
    quorlane::QLVector<quorlane::QLControlValue*> variables;
    variables.setItemAt(0, &variable);
    op.setVariableControlValues(&variables);
    op.setInputPortParamNum(quorlane::QLOpPulseWidthModulator::kInFrequency, 0);
    op.init(1);

    const std::vector<double> frequency(kFrames, 440.0);
    const std::vector<double> width(kFrames, 0.4);
    const std::vector<double> modulator(kFrames, 0.3);
    std::vector<double> output(kFrames);
    const double* in[3] = {frequency.data(), width.data(), modulator.data()};
    double* out[1] = {output.data()};
    for (auto _ : state)
    {
        op.processIO(3, in, 1, out, kFrames, nullptr);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpPulseWidthModulator_processIO)->Arg(0)->Arg(1)->Arg(2);

}   // namespace

}   // namespace op_pulse_width_modulator_bench
