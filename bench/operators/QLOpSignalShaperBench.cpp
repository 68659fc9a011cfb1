#include "operators/QLOpSignalShaper.h"

#include <random>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_signal_shaper_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of noise through a five-point curve, its input scaled by a bound variable.
void BM_QLOpSignalShaper_processIO(benchmark::State& state)
{
    BenchEngine engine;
    QLOpSignalShaper op(&engine);
    const double curve[] = {0.0, 0.0, 0.25, 0.9, 0.5, 0.5, 0.75, 0.1, 1.0, 1.0};
    op.setAttributeBreakptValues(QLOpSignalShaper::kAttrBreakpoints, 5, curve);
    BenchVariable variable(0.75);
    variable.bind(op, QLOpSignalShaper::kInSignal);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    const std::vector<double> input = noiseBlock(gen);
    BenchBlocks blocks(1);
    blocks.route(QLOpSignalShaper::kInSignal, input);
    timeBlocks(state, blocks, [&] { blocks.process(op); });
}
BENCHMARK(BM_QLOpSignalShaper_processIO);

}   // namespace

}   // namespace op_signal_shaper_bench
