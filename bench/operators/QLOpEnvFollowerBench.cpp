/*
 * Times one block of the envelope follower on a fixed noise block, reported as frames per second
 * by the shared timed loop.
 */
#include "operators/QLOpEnvFollower.h"

#include <random>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_env_follower_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of the envelope follower on noise.
void BM_QLOpEnvFollower_processIO(benchmark::State& state)
{
    BenchEngine engine;
    QLOpEnvFollower op(&engine);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    const std::vector<double> signal = noiseBlock(gen);
    BenchBlocks blocks(1);
    // Only the signal port is routed; any port before it reads null.
    blocks.route(QLOpEnvFollower::kInSignal, signal);
    timeBlocks(state, blocks, [&] { blocks.process(op); });
}
BENCHMARK(BM_QLOpEnvFollower_processIO);

}   // namespace

}   // namespace op_env_follower_bench
