#include "operators/QLOpConstantPcm.h"

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_constant_pcm_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of the constant source: a fill of the output block.
void BM_QLOpConstantPcm_processIO(benchmark::State& state)
{
    BenchEngine engine;
    QLOpConstantPcm op(&engine);
    op.setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, 0.5);
    op.init(1);
    BenchBlocks blocks(1);
    timeBlocks(state, blocks, [&] { blocks.process(op); });
}
BENCHMARK(BM_QLOpConstantPcm_processIO);

}   // namespace

}   // namespace op_constant_pcm_bench
