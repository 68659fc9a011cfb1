#include "operators/QLOpPitchTracker.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_pitch_tracker_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of a 1 kHz sine: every block completes a window, so each one weights, transforms
// and searches it.
void BM_QLOpPitchTracker_processIO(benchmark::State& state)
{
    BenchEngine engine;
    QLOpPitchTracker op(&engine);
    op.init(1);

    std::vector<double> input(kFrames);
    for (int j = 0; j < kFrames; ++j)
        input[static_cast<std::size_t>(j)] = std::sin(2.0 * std::numbers::pi * 1000.0 * j / 48000.0);
    BenchBlocks blocks(1);
    blocks.route(QLOpPitchTracker::kInSignal, input);
    timeBlocks(state, blocks, [&] { blocks.process(op); });
}
BENCHMARK(BM_QLOpPitchTracker_processIO);

}   // namespace

}   // namespace op_pitch_tracker_bench
