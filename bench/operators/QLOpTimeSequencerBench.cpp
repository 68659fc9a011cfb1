#include "operators/QLOpTimeSequencer.h"

#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"
#include "network/QLOpExecDesc.h"

namespace op_time_sequencer_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of a time sequencer with routed rate and offsets. range(0): 0 stages of about half
// a second (nearly every block is a quiet one), 1 stages of 64 samples (four pulses and stage
// changes in every block).
void BM_QLOpTimeSequencer_processIO(benchmark::State& state)
{
    const bool busy = state.range(0) != 0;
    BenchEngine engine;
    QLOpTimeSequencer op(&engine);
    const std::vector<double> intervals(16, busy ? 0.0 : 0.7);
    op.setAttributeFloatArrayValues(QLOpTimeSequencer::kAttrStageIntervals, 16, intervals.data());
    op.init(1);

    QLOpExecDesc desc;   // what the voice passes: every input routed
    for (int p = 0; p < QLOpTimeSequencer::kInCount; ++p)
        desc.inputAddrs.setItemAt(p, p + 1);
    const std::vector<double> rate(kFrames, 1.0), start(kFrames, 0.0), end(kFrames, 1.0);
    BenchBlocks blocks(2);
    blocks.route(QLOpTimeSequencer::kInRate, rate);
    blocks.route(QLOpTimeSequencer::kInStartOffset, start);
    blocks.route(QLOpTimeSequencer::kInEndOffset, end);
    timeBlocks(state, blocks, [&] { blocks.process(op, &desc); });
}
BENCHMARK(BM_QLOpTimeSequencer_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_time_sequencer_bench
