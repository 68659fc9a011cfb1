#include "operators/QLOpPassThrough.h"

#include <random>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_pass_through_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of the pass-through with a port scalar of 0.5.
void BM_QLOpPassThrough_processIO(benchmark::State& state)
{
    BenchEngine engine;
    QLOpPassThrough op(&engine);
    op.setInputPortScalar(QLOpPassThrough::kInSignal, 0.5);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    const std::vector<double> input = noiseBlock(gen);
    BenchBlocks blocks(1);
    blocks.route(QLOpPassThrough::kInSignal, input);
    timeBlocks(state, blocks, [&] { blocks.process(op); });
}
BENCHMARK(BM_QLOpPassThrough_processIO);

}   // namespace

}   // namespace op_pass_through_bench
