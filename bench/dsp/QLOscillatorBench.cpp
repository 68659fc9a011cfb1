/*
 * Times a 256-frame oscillator render at 48 kHz in two ways: a sine driven by a per-sample
 * frequency array, and a sawtooth with no array.
 */
#include "dsp/QLOscillator.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace oscillator_bench {

using namespace quorlane;

namespace {
constexpr int kFrames = 256;
}

static void BM_QLOscillator_calcWaveform(benchmark::State& state)
{
    QLOscillator osc(kWaveSine);
    osc.init(1, 48000.0);
    const std::vector<double> frequency(kFrames, 440.0);
    std::vector<double> out(kFrames);
    for (auto _ : state)
    {
        // Every sample of the array is 440, with both scalars at 1.0.
        osc.calcWaveform(out.data(), frequency.data(), kFrames, 1.0, 1.0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOscillator_calcWaveform);

// The same block driven by the scalar alone (no frequency input), ramping across the block.
static void BM_QLOscillator_calcWaveformScalarOnly(benchmark::State& state)
{
    QLOscillator osc(kWaveSawtooth);
    osc.init(1, 48000.0);
    std::vector<double> out(kFrames);
    for (auto _ : state)
    {
        // nullptr leaves the frequency to the two scalars, 220 at the block's start and 230 at its
        // end.
        osc.calcWaveform(out.data(), nullptr, kFrames, 220.0, 230.0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLOscillator_calcWaveformScalarOnly);

}   // namespace oscillator_bench
