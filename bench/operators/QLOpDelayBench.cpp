#include "operators/QLOpDelay.h"

#include <random>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_delay_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of a delay. range(0): 0 a short delay (40 samples, sample by sample), 1 a long one
// (6000 samples, copied in whole blocks), 2 a ratio that changes every block (every block
// crossfades).
void BM_QLOpDelay_processIO(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    BenchEngine engine;
    QLOpDelay op(&engine);
    op.setAttributeContinuousValue(QLOpDelay::kAttrMaxDelay, mode == 0 ? 0.001 : 0.25);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    const std::vector<double> signal = noiseBlock(gen);
    std::vector<double> ratio(kFrames, mode == 0 ? 0.8333 : 0.5);
    BenchBlocks blocks(1);
    blocks.route(QLOpDelay::kInSignal, signal);
    blocks.route(QLOpDelay::kInDurationRatio, ratio);
    timeBlocks(state, blocks, [&] {
        if (mode == 2)
            ratio[0] = ratio[0] == 0.5 ? 0.25 : 0.5;
        blocks.process(op);
    });
}
BENCHMARK(BM_QLOpDelay_processIO)->Arg(0)->Arg(1)->Arg(2);

}   // namespace

}   // namespace op_delay_bench
