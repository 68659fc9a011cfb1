#include "operators/QLOpOutput.h"

#include <random>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_output_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of the output operator as a voice runs it: the mono input and one panned group
// into two channels at full gain, both limiters working on a loud signal.
void BM_QLOpOutput_processIO(benchmark::State& state)
{
    BenchEngine engine;
    QLOpOutput op(&engine);
    op.init(1);
    op.setPartIntensity(1.0);

    std::mt19937 gen(4321);   // fixed seed; the inputs are never fed back
    std::vector<std::vector<double>> inputBlocks;
    for (int p = 0; p < op.getPortCount(QLIODIR_INPUT); ++p)
        inputBlocks.push_back(noiseBlock(gen));
    for (double& pan : inputBlocks[QLOpOutput::kInGroupPan])
        pan = 0.5 * (pan + 1.0);
    BenchBlocks blocks(2);   // the voice's channels
    for (std::size_t p = 0; p < inputBlocks.size(); ++p)
        blocks.route(static_cast<int>(p), inputBlocks[p]);
    timeBlocks(state, blocks, [&] { blocks.process(op); });
}
BENCHMARK(BM_QLOpOutput_processIO);

}   // namespace

}   // namespace op_output_bench
