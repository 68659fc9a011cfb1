#include "operators/QLOpRouter.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace op_router_bench {

namespace {

constexpr int kFrames = 256;

// One block of a router over its 16 outputs. range(0): 0 a settled route (one output carries
// the block), 1 a fade that never ends (two outputs ramp every block).
void BM_QLOpRouter_processIO(benchmark::State& state)
{
    const bool fading = state.range(0) != 0;
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpRouter op(&engine);
    op.setAttributeIntegerValue(quorlane::QLOpRouter::kAttrMaxChangeTime, 9999);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> signal(kFrames);
    for (double& x : signal)
        x = dist(gen);
    std::vector<double> x(kFrames, 0.6), y(kFrames, 1.2), interval(kFrames, 1.0);
    std::vector<std::vector<double>> outputs(16, std::vector<double>(kFrames));
    const double* in[4] = {signal.data(), x.data(), y.data(), interval.data()};
    double* out[16];
    for (int p = 0; p < 16; ++p)
        out[p] = outputs[static_cast<std::size_t>(p)].data();

    op.processIO(4, in, 16, out, kFrames, nullptr);   // starts a fade of almost 10 s from output 0 to 6
    while (!fading && op.getRemainingTransition() > 0)
        op.processIO(4, in, 16, out, kFrames, nullptr);
    for (auto _ : state)
    {
        if (fading && op.getRemainingTransition() < 2 * kFrames)
        {
            state.PauseTiming();
            x[0] = x[0] == 0.6 ? 1.2 : 0.6;   // the next fade, to another set of outputs
            while (op.getRemainingTransition() > 0)
                op.processIO(4, in, 16, out, kFrames, nullptr);
            op.processIO(4, in, 16, out, kFrames, nullptr);
            state.ResumeTiming();
        }
        op.processIO(4, in, 16, out, kFrames, nullptr);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpRouter_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_router_bench
