#include "operators/QLOpSampleHold.h"

#include <random>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_sample_hold_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of a sample-and-hold capturing noise every 16 samples and gliding to it.
void BM_QLOpSampleHold_processIO(benchmark::State& state)
{
    BenchEngine engine;
    QLOpSampleHold op(&engine);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    const std::vector<double> capture = noiseBlock(gen);
    std::vector<double> trigger(kFrames, 0.0);
    for (std::size_t j = 0; j < trigger.size(); j += 16)
        trigger[j] = 1.0;
    BenchBlocks blocks(1);
    blocks.route(QLOpSampleHold::kInCapture, capture);
    blocks.route(QLOpSampleHold::kInTrigger, trigger);
    timeBlocks(state, blocks, [&] { blocks.process(op); });
}
BENCHMARK(BM_QLOpSampleHold_processIO);

}   // namespace

}   // namespace op_sample_hold_bench
