#include "operators/QLOpRouter.h"

#include <random>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_router_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of a router over its 16 outputs. range(0): 0 a settled route (one output carries
// the block), 1 a fade that never ends (two outputs ramp every block).
void BM_QLOpRouter_processIO(benchmark::State& state)
{
    const bool fading = state.range(0) != 0;
    BenchEngine engine;
    QLOpRouter op(&engine);
    op.setAttributeIntegerValue(QLOpRouter::kAttrMaxChangeTime, 9999);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    const std::vector<double> signal = noiseBlock(gen);
    std::vector<double> x(kFrames, 0.6), y(kFrames, 1.2), interval(kFrames, 1.0);
    BenchBlocks blocks(16);
    blocks.route(QLOpRouter::kInSignal, signal);
    blocks.route(QLOpRouter::kInAddressX, x);
    blocks.route(QLOpRouter::kInAddressY, y);
    blocks.route(QLOpRouter::kInInterval, interval);

    blocks.process(op);   // starts a fade of almost 10 s from output 0 to 6
    while (!fading && op.getRemainingTransition() > 0)
        blocks.process(op);
    timeBlocks(state, blocks, [&] {
        if (fading && op.getRemainingTransition() < 2 * kFrames)
        {
            state.PauseTiming();
            x[0] = x[0] == 0.6 ? 1.2 : 0.6;   // the next fade, to another set of outputs
            while (op.getRemainingTransition() > 0)
                blocks.process(op);
            blocks.process(op);
            state.ResumeTiming();
        }
        blocks.process(op);
    });
}
BENCHMARK(BM_QLOpRouter_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_router_bench
