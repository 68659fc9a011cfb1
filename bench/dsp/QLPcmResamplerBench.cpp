/*
 * Times a fixed-step resample of 256 output frames from a 1024-sample repeating ramp.
 */
#include "dsp/QLPcmResampler.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace pcm_resampler_bench {

using namespace quorlane;

namespace {
constexpr int kFrames = 256;
}

// The engine's input path: 256 frames out of a longer piece at equal rates and at 44.1 / 48 kHz.
static void BM_QLPcmResampler_resampleStreamFixed(benchmark::State& state)
{
    // For Arg(1) the step is 44100 / 48000 = 0.91875, so 256 output frames read about 235 source
    // samples.
    const double step = state.range(0) == 0 ? 1.0 : 44100.0 / 48000.0;
    QLPcmResampler resampler;
    std::vector<double> src(1024);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<double>(i % 100) / 100.0;
    std::vector<double> out(kFrames);
    int consumed = 0, written = 0;
    for (auto _ : state)
    {
        // Reset first, so every iteration starts from the same resampler state.
        resampler.reset();
        resampler.resampleStreamFixed(out.data(), src.data(), kFrames, 1024, step, consumed, written);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLPcmResampler_resampleStreamFixed)->Arg(0)->Arg(1);

}   // namespace pcm_resampler_bench
