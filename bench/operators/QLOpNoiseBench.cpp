#include "operators/QLOpNoise.h"

#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"
#include "core/QLRandom.h"
#include "network/QLOpExecDesc.h"

namespace op_noise_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of noise. range(0): 0 white, 1 brown (interval unconnected), 2 modulated with the
// interval input connected (1 ms, gliding).
void BM_QLOpNoise_processIO(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    BenchEngine engine;
    QLOpNoise op(&engine);
    op.setAttributeEnumValue(QLOpNoise::kAttrNoiseType, mode == 1 ? 1 : 0);
    op.setAttributeBooleanValue(QLOpNoise::kAttrInterpolate, 1);
    op.init(1);
    QLRandom::getInstance()->setSeed(1234);   // fixed seed

    QLOpExecDesc desc;   // what the voice passes: which inputs are routed
    desc.inputAddrs.setItemAt(QLOpNoise::kInDeviation, 1);
    desc.inputAddrs.setItemAt(QLOpNoise::kInInterval, mode == 2 ? 2 : -1);

    const std::vector<double> deviation(kFrames, 0.01);
    const std::vector<double> interval(kFrames, 1.0);
    BenchBlocks blocks(1);
    blocks.route(QLOpNoise::kInDeviation, deviation);
    blocks.route(QLOpNoise::kInInterval, interval);
    timeBlocks(state, blocks, [&] { blocks.process(op, &desc); });
}
BENCHMARK(BM_QLOpNoise_processIO)->Arg(0)->Arg(1)->Arg(2);

}   // namespace

}   // namespace op_noise_bench
