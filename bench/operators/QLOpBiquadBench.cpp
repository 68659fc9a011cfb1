#include "operators/QLOpBiquad.h"

#include <random>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_biquad_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of the biquad operator (low-pass, normalising on) on noise. range(0): 0 keeps the
// centre frequency and Q steady; 1 sweeps the centre frequency block by block, so the
// coefficients are recomputed and glide in every block.
void BM_QLOpBiquad_processIO(benchmark::State& state)
{
    const bool sweep = state.range(0) != 0;
    BenchEngine engine;
    QLOpBiquad op(&engine);
    op.setAttributeEnumValue(QLOpBiquad::kAttrFilterType, kBiquadLowPass - 1);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    const std::vector<double> signal = noiseBlock(gen);
    std::vector<double> frequency(kFrames, 1000.0);
    const std::vector<double> q(kFrames, 0.7);
    const std::vector<double> unused(kFrames, 0.0);
    BenchBlocks blocks(1);
    blocks.route(QLOpBiquad::kInCenterFreq, frequency);
    blocks.route(QLOpBiquad::kInQ, q);
    blocks.route(QLOpBiquad::kInUnused, unused);
    blocks.route(QLOpBiquad::kInSignal, signal);
    long block = 0;
    timeBlocks(state, blocks, [&] {
        if (sweep)
            frequency[0] = 200.0 + 50.0 * static_cast<double>(block++ % 64);
        blocks.process(op);
    });
}
BENCHMARK(BM_QLOpBiquad_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_biquad_bench
