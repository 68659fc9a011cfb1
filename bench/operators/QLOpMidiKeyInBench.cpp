#include "operators/QLOpMidiKeyIn.h"

#include "bench/operators/QLOperatorBenchSupport.h"
#include "network/QLControlValue.h"

namespace op_midi_key_in_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of the key input with a held note and a pitch control: both outputs ramped and
// smoothed. range(0) = 1 runs it in percussive mode (the decay's power per block).
void BM_QLOpMidiKeyIn_processIO(benchmark::State& state)
{
    BenchEngine engine;
    QLOpMidiKeyIn op(&engine);
    op.setAttributeBooleanValue(QLOpMidiKeyIn::kAttrPercussive, static_cast<std::uint8_t>(state.range(0)));
    op.setAttributeContinuousValue(QLOpMidiKeyIn::kAttrDecayRate, 1.0);
    QLControlValue pitchControl;
    pitchControl.setValue(0.6);
    pitchControl.handleChange();
    op.setPitchControlValue(&pitchControl);
    op.init(1);
    op.setActivePartIdentifier(60, 0.8);

    BenchBlocks blocks(2);
    timeBlocks(state, blocks, [&] { blocks.process(op); });
}
BENCHMARK(BM_QLOpMidiKeyIn_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_midi_key_in_bench
