#include "operators/QLOpSmoother.h"

#include <random>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_smoother_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of noise smoothed with the factor a bound variable scales, centred at zero.
void BM_QLOpSmoother_processIO(benchmark::State& state)
{
    BenchEngine engine;
    QLOpSmoother op(&engine);
    op.setAttributeEnumValue(QLOpSmoother::kAttrCenter, 0);
    BenchVariable variable(0.5);
    variable.bind(op, QLOpSmoother::kInFactor);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    const std::vector<double> input = noiseBlock(gen);
    const std::vector<double> factor(kFrames, 0.6);
    BenchBlocks blocks(1);
    blocks.route(QLOpSmoother::kInSignal, input);
    blocks.route(QLOpSmoother::kInFactor, factor);
    timeBlocks(state, blocks, [&] { blocks.process(op); });
}
BENCHMARK(BM_QLOpSmoother_processIO);

}   // namespace

}   // namespace op_smoother_bench
