#include "operators/QLOpSampler.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace op_sampler_bench {

namespace {

constexpr int kFrames = 256;

// One block of the sampler. range(0): 0 recording (the trigger held high; the recording
// restarts whenever the capacity fills), 1 playing a one-second recording back as a loop at
// rate 1.5 over its middle half.
void BM_QLOpSampler_processIO(benchmark::State& state)
{
    const bool playing = state.range(0) == 1;
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpSampler op(&engine);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> signal(kFrames);
    for (double& x : signal)
        x = dist(gen);
    std::vector<double> trigger(kFrames, 1.0);
    const std::vector<double> loopStart(kFrames, 0.25);   // no variable: read as 0
    const std::vector<double> loopDuration(kFrames, 0.5);
    const std::vector<double> rate(kFrames, 1.5);
    std::vector<double> output(kFrames);
    const double* in[5] = {signal.data(), trigger.data(), loopStart.data(), loopDuration.data(), rate.data()};
    double* out[1] = {output.data()};

    if (playing)
    {
        for (int b = 0; b < 48000 / kFrames; ++b)
            op.processIO(5, in, 1, out, kFrames, nullptr);
        std::fill(trigger.begin(), trigger.end(), 0.0);
        op.processIO(5, in, 1, out, kFrames, nullptr);
    }
    for (auto _ : state)
    {
        if (!playing && op.getFull() != 0)
        {
            state.PauseTiming();
            trigger[0] = 0.0;   // unlatch, then record again
            op.processIO(5, in, 1, out, kFrames, nullptr);
            trigger[0] = 1.0;
            state.ResumeTiming();
        }
        op.processIO(5, in, 1, out, kFrames, nullptr);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpSampler_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_sampler_bench
