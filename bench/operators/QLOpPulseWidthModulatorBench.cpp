#include "operators/QLOpPulseWidthModulator.h"

#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_pulse_width_modulator_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of a 440 Hz pulse whose frequency scale comes from a bound variable. range(0) is
// the modulation type's index: 0 stretched and offset, 1 period locked, 2 shape modulated (the
// one that raises to a power per sample).
void BM_QLOpPulseWidthModulator_processIO(benchmark::State& state)
{
    BenchEngine engine;
    QLOpPulseWidthModulator op(&engine);
    op.setAttributeEnumValue(QLOpPulseWidthModulator::kAttrModulationType, static_cast<int>(state.range(0)));
    BenchVariable variable(0.75);
    variable.bind(op, QLOpPulseWidthModulator::kInFrequency);
    op.init(1);

    const std::vector<double> frequency(kFrames, 440.0);
    const std::vector<double> width(kFrames, 0.4);
    const std::vector<double> modulator(kFrames, 0.3);
    BenchBlocks blocks(1);
    blocks.route(QLOpPulseWidthModulator::kInFrequency, frequency);
    blocks.route(QLOpPulseWidthModulator::kInWidth, width);
    blocks.route(QLOpPulseWidthModulator::kInModulator, modulator);
    timeBlocks(state, blocks, [&] { blocks.process(op); });
}
BENCHMARK(BM_QLOpPulseWidthModulator_processIO)->Arg(0)->Arg(1)->Arg(2);

}   // namespace

}   // namespace op_pulse_width_modulator_bench
