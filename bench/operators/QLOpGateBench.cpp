#include "operators/QLOpGate.h"

#include <random>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_gate_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of a gate whose balance moves every sample. range(0): 0 balanced at zero, 1
// balanced at half.
void BM_QLOpGate_processIO(benchmark::State& state)
{
    BenchEngine engine;
    QLOpGate op(&engine);
    op.setAttributeEnumValue(QLOpGate::kAttrCenterMix, static_cast<int>(state.range(0)));
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> a(kFrames), b(kFrames), balance(kFrames);
    for (int j = 0; j < kFrames; ++j)
    {
        a[static_cast<std::size_t>(j)] = dist(gen);
        b[static_cast<std::size_t>(j)] = dist(gen);
        balance[static_cast<std::size_t>(j)] = 3.0 * dist(gen);   // whole numbers crossed too
    }
    BenchBlocks blocks(1);
    blocks.route(QLOpGate::kInSignalA, a);
    blocks.route(QLOpGate::kInSignalB, b);
    blocks.route(QLOpGate::kInBalance, balance);
    timeBlocks(state, blocks, [&] { blocks.process(op); });
}
BENCHMARK(BM_QLOpGate_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_gate_bench
