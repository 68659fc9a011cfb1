#include "operators/QLOpExponential.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace op_exponential_bench {

namespace {

constexpr int kFrames = 256;

// One block of the exponential envelope on a noise signal. range(0): 0 holds the trigger, so
// the pulse is triggered again in every block (an attack each block); 1 triggers once every
// 512 blocks (attack, then the 1.5 s release, then rest).
void BM_QLOpExponential_processIO(benchmark::State& state)
{
    const bool held = state.range(0) == 0;
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpExponential op(&engine);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> signal(kFrames);
    for (double& x : signal)
        x = dist(gen);
    const std::vector<double> on(kFrames, 1.0);
    const std::vector<double> off(kFrames, 0.0);
    std::vector<double> modulated(kFrames), envelope(kFrames);
    double* out[2] = {modulated.data(), envelope.data()};
    long block = 0;
    for (auto _ : state)
    {
        const bool trigger = held || block % 512 == 0;
        const double* in[2] = {signal.data(), trigger ? on.data() : off.data()};
        op.processIO(2, in, 2, out, kFrames, nullptr);
        ++block;
        benchmark::DoNotOptimize(modulated.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpExponential_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_exponential_bench
