#include "operators/QLOpExponential.h"

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_exponential_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of the exponential envelope on a noise signal. range(0): 0 holds the trigger, so
// the pulse is triggered again in every block (an attack each block); 1 triggers once every
// 512 blocks (attack, then the 1.5 s release, then rest).
void BM_QLOpExponential_processIO(benchmark::State& state)
{
    const bool held = state.range(0) == 0;
    BenchEngine engine;
    QLOpExponential op(&engine);
    op.init(1);
    timeTriggeredBlocks(state, op, [&](long block) { return held || block % 512 == 0; });
}
BENCHMARK(BM_QLOpExponential_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_exponential_bench
