#include "operators/QLOpSum.h"

#include <random>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_sum_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of a sum of range(0) inputs, each ramped by a bound variable, with the limiter's
// RMS (the inputs stay below full scale, so only the measure runs).
void BM_QLOpSum_processIO(benchmark::State& state)
{
    const int inputs = static_cast<int>(state.range(0));
    BenchEngine engine;
    QLOpSum op(&engine);
    op.setPortCount(QLIODIR_INPUT, inputs);
    BenchVariable variable(0.5);
    for (int i = 0; i < inputs; ++i)
        variable.bind(op, i);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    std::vector<std::vector<double>> inputBlocks;
    for (int i = 0; i < inputs; ++i)
        inputBlocks.push_back(noiseBlock(gen));
    BenchBlocks blocks(1);
    for (int i = 0; i < inputs; ++i)
        blocks.route(i, inputBlocks[static_cast<std::size_t>(i)]);
    timeBlocks(state, blocks, [&] {
        variable.set(variable.get() > 0.5 ? 0.25 : 0.75);   // a moving variable: ramps every block
        blocks.process(op);
    });
}
BENCHMARK(BM_QLOpSum_processIO)->Arg(2)->Arg(8)->Arg(15);

}   // namespace

}   // namespace op_sum_bench
