#include "operators/QLOpFreqTweaker.h"

#include <random>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_freq_tweaker_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// Blocks of the tweak operator on two noise signals, for the algorithm key range(0) (1 to 12).
// In steady state one 512-sample spectral step runs every second block, so each iteration runs
// two blocks: one with a step and one without.
void BM_QLOpFreqTweaker_processIO(benchmark::State& state)
{
    BenchEngine engine;
    QLOpFreqTweaker op(&engine);
    op.setAttributeEnumValue(QLOpFreqTweaker::kAttrAlgorithm, static_cast<int>(state.range(0)) - 1);
    op.init(1);
    op.reset();

    std::mt19937 gen(1234);   // fixed seed
    const std::vector<double> first = noiseBlock(gen);
    const std::vector<double> second = noiseBlock(gen);
    const std::vector<double> parameter(kFrames, 0.3);
    BenchBlocks blocks(1);
    blocks.route(QLOpFreqTweaker::kInSignal, first);
    blocks.route(QLOpFreqTweaker::kInSecond, second);
    blocks.route(QLOpFreqTweaker::kInParameter, parameter);
    for (int warm = 0; warm < 8; ++warm)   // past the primed blocks, into the one-step-per-two rhythm
        blocks.process(op);
    timeBlocks(
        state, blocks,
        [&] {
            blocks.process(op);
            blocks.process(op);
        },
        2);
}
BENCHMARK(BM_QLOpFreqTweaker_processIO)->DenseRange(1, 12);

}   // namespace

}   // namespace op_freq_tweaker_bench
