#include "operators/QLOpInput.h"

#include <random>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_input_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of the host input source: the second of two host channels copied out.
void BM_QLOpInput_processIO(benchmark::State& state)
{
    BenchEngine engine;
    QLOpInput op(&engine);
    op.setAttributeIntegerValue(QLOpInput::kAttrChannel, 1);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    const std::vector<double> left = noiseBlock(gen);
    const std::vector<double> right = noiseBlock(gen);
    BenchBlocks blocks(1);
    blocks.route(0, left);   // the host's channels, one block each
    blocks.route(1, right);
    timeBlocks(state, blocks, [&] { blocks.process(op); });
}
BENCHMARK(BM_QLOpInput_processIO);

}   // namespace

}   // namespace op_input_bench
