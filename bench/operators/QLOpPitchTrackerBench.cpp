#include "operators/QLOpPitchTracker.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

namespace op_pitch_tracker_bench {

namespace {

constexpr int kFrames = 256;

// One block of a 1 kHz sine: every block completes a window, so each one weights, transforms
// and searches it.
void BM_QLOpPitchTracker_processIO(benchmark::State& state)
{
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpPitchTracker op(&engine);
    op.init(1);

    std::vector<double> input(kFrames);
    for (int j = 0; j < kFrames; ++j)
        input[static_cast<std::size_t>(j)] = std::sin(2.0 * std::numbers::pi * 1000.0 * j / 48000.0);
    std::vector<double> output(kFrames);
    const double* in[1] = {input.data()};
    double* out[1] = {output.data()};
    for (auto _ : state)
    {
        op.processIO(1, in, 1, out, kFrames, nullptr);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpPitchTracker_processIO);

}   // namespace

}   // namespace op_pitch_tracker_bench
