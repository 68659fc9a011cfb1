#include "operators/QLOpOscillator.h"

#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_oscillator_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of a sine oscillator at a steady 440 Hz whose frequency scale comes from a bound
// variable, as a patch with a pitch knob plays it.
void BM_QLOpOscillator_processIO(benchmark::State& state)
{
    BenchEngine engine;
    QLOpOscillator op(&engine);
    BenchVariable variable(0.75);
    variable.bind(op, QLOpOscillator::kInFrequency);
    op.init(1);

    const std::vector<double> frequency(kFrames, 440.0);
    BenchBlocks blocks(1);
    blocks.route(QLOpOscillator::kInFrequency, frequency);
    timeBlocks(state, blocks, [&] { blocks.process(op); });
}
BENCHMARK(BM_QLOpOscillator_processIO);

}   // namespace

}   // namespace op_oscillator_bench
