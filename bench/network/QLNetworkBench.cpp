#include <cstdint>

#include <benchmark/benchmark.h>

#include "network/QLNetwork.h"

namespace network_bench {

namespace {

using quorlane::QLIODIR_INPUT;
using quorlane::QLIODIR_OUTPUT;
using quorlane::QLNetNode;
using quorlane::QLNetwork;

// A layer like a large patch: node 0 is the output, every node i > 0 feeds input (i % 2) of
// node (i - 1) / 2, a binary tree, and every fourth node also feeds back into itself.
void buildTreeLayer(QLNetwork& net, int nodes)
{
    for (int i = 0; i < nodes; ++i)
    {
        auto* node = new QLNetNode();
        node->setPortCount(QLIODIR_INPUT, 3);
        node->setPortCount(QLIODIR_OUTPUT, 2);
        net.addNode(0, node);
    }
    for (int i = 1; i < nodes; ++i)
        net.makeConnection(0, i, 0, (i - 1) / 2, (i - 1) % 2, 0);
    for (int i = 0; i < nodes; i += 4)
        net.makeConnection(0, i, 1, i, 2, 0);
}

// The analysis runs on the event thread after every patch load: order, buffers, late flags.
void BM_QLNetwork_getPatchAnalysisInfoFromNode(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    QLNetwork net(1);
    buildTreeLayer(net, nodes);
    for (auto _ : state)
        benchmark::DoNotOptimize(net.getPatchAnalysisInfoFromNode(0, 0).get());
    state.SetItemsProcessed(state.iterations() * nodes);   // nodes analysed per second
}
BENCHMARK(BM_QLNetwork_getPatchAnalysisInfoFromNode)->Arg(32)->Arg(1024);

}   // namespace

}   // namespace network_bench
