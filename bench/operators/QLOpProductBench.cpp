/*
 * Times one block of a product over range(0) inputs, 2 or 16, each a noise block routed to its
 * port and marked as connected in the exec descriptor passed to processIO. The port count is set
 * before init so that init sees it.
 */
#include "operators/QLOpProduct.h"

#include <random>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"
#include "network/QLOpExecDesc.h"

namespace op_product_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of a product of range(0) routed inputs with plain port scalars.
void BM_QLOpProduct_processIO(benchmark::State& state)
{
    const int inputs = static_cast<int>(state.range(0));
    BenchEngine engine;
    QLOpProduct op(&engine);
    op.setPortCount(QLIODIR_INPUT, inputs);
    op.init(1);

    QLOpExecDesc desc;
    std::mt19937 gen(1234);   // fixed seed
    std::vector<std::vector<double>> inputBlocks;
    BenchBlocks blocks(1);
    for (int i = 0; i < inputs; ++i)
        inputBlocks.push_back(noiseBlock(gen, 0.9, 1.1));
    for (int i = 0; i < inputs; ++i)
    {
        blocks.route(i, inputBlocks[static_cast<std::size_t>(i)]);
        // Port i gets address i + 1, never -1, which the other benchmarks use for an unconnected
        // input.
        desc.inputAddrs.setItemAt(i, i + 1);
    }
    timeBlocks(state, blocks, [&] { blocks.process(op, &desc); });
}
BENCHMARK(BM_QLOpProduct_processIO)->Arg(2)->Arg(16);

}   // namespace

}   // namespace op_product_bench
