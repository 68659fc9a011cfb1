/*
 * Times one block of a value sequencer with 16 stage values, stepped by a trigger and with fixed
 * quantisation, smoothing and a full start-to-end offset range. The values are set before init,
 * and two output blocks take what the operator writes.
 */
#include "operators/QLOpValueSequencer.h"

#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_value_sequencer_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of a value sequencer stepped every 16 samples through 16 quantised values, with
// smoothing.
void BM_QLOpValueSequencer_processIO(benchmark::State& state)
{
    BenchEngine engine;
    QLOpValueSequencer op(&engine);
    std::vector<double> values(16);
    for (int i = 0; i < 16; ++i)
        values[static_cast<std::size_t>(i)] = (i - 8) / 8.5;
    op.setAttributeFloatArrayValues(QLOpValueSequencer::kAttrStageValues, 16, values.data());
    op.init(1);

    std::vector<double> trigger(kFrames, 0.0);
    // A single sample of 1 every 16 samples, at 0, 16, 32 and so on, so each block steps kFrames /
    // 16 times.
    for (std::size_t j = 0; j < trigger.size(); j += 16)
        trigger[j] = 1.0;
    const std::vector<double> quantization(kFrames, 0.1), smoothing(kFrames, 0.5), start(kFrames, 0.0),
        end(kFrames, 1.0);
    BenchBlocks blocks(2);
    blocks.route(QLOpValueSequencer::kInTrigger, trigger);
    blocks.route(QLOpValueSequencer::kInQuantization, quantization);
    blocks.route(QLOpValueSequencer::kInSmoothing, smoothing);
    blocks.route(QLOpValueSequencer::kInStartOffset, start);
    blocks.route(QLOpValueSequencer::kInEndOffset, end);
    timeBlocks(state, blocks, [&] { blocks.process(op); });
}
BENCHMARK(BM_QLOpValueSequencer_processIO);

}   // namespace

}   // namespace op_value_sequencer_bench
