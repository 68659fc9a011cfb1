#include "operators/QLOpProduct.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "network/QLOpExecDesc.h"

namespace op_product_bench {

namespace {

constexpr int kFrames = 256;

// One block of a product of range(0) routed inputs with plain port scalars.
void BM_QLOpProduct_processIO(benchmark::State& state)
{
    const int inputs = static_cast<int>(state.range(0));
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpProduct op(&engine);
    op.setPortCount(quorlane::QLIODIR_INPUT, inputs);
    op.init(1);

    quorlane::QLOpExecDesc desc;
    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(0.9, 1.1);
    std::vector<std::vector<double>> blocks(static_cast<std::size_t>(inputs), std::vector<double>(kFrames));
    std::vector<const double*> in;
    for (int i = 0; i < inputs; ++i)
    {
        for (double& x : blocks[static_cast<std::size_t>(i)])
            x = dist(gen);
        in.push_back(blocks[static_cast<std::size_t>(i)].data());
        desc.inputAddrs.setItemAt(i, i + 1);
    }
    std::vector<double> output(kFrames);
    double* out[1] = {output.data()};
    for (auto _ : state)
    {
        op.processIO(inputs, in.data(), 1, out, kFrames, &desc);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpProduct_processIO)->Arg(2)->Arg(16);

}   // namespace

}   // namespace op_product_bench
