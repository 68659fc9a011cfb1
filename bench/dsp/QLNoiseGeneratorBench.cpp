/*
 * Times four block calls of the noise generator over 256 frames: writing white noise, adding white
 * noise into a buffer, brown noise with a per-sample deviation array, and modulated brown noise
 * either held or glided. makeNoise sets the QLRandom instance's seed to 1234 and returns a
 * generator set up for one channel at 48 kHz. Each benchmark keeps its own generator and never
 * resets it between iterations.
 */
#include "dsp/QLNoiseGenerator.h"

#include <benchmark/benchmark.h>

#include <vector>

#include "core/QLRandom.h"

namespace noise_generator_bench {

using namespace quorlane;

namespace {
constexpr int kFrames = 256;

QLNoiseGenerator makeNoise()
{
    QLRandom::getInstance()->setSeed(1234);
    QLNoiseGenerator noise;
    noise.init(1, 48000.0);
    return noise;
}
}   // namespace

static void BM_QLNoiseGenerator_getWhiteNoise(benchmark::State& state)
{
    QLNoiseGenerator noise = makeNoise();
    std::vector<double> out(kFrames);
    for (auto _ : state)
    {
        noise.getWhiteNoise(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLNoiseGenerator_getWhiteNoise);

static void BM_QLNoiseGenerator_addWhiteNoise(benchmark::State& state)
{
    QLNoiseGenerator noise = makeNoise();
    std::vector<double> io(kFrames, 0.0);
    for (auto _ : state)
    {
        // io is never cleared, so each iteration adds into the result of the one before.
        noise.addWhiteNoise(io.data(), 1e-6, kFrames);
        benchmark::DoNotOptimize(io.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLNoiseGenerator_addWhiteNoise);

static void BM_QLNoiseGenerator_getBrownNoise(benchmark::State& state)
{
    QLNoiseGenerator noise = makeNoise();
    const std::vector<double> deviation(kFrames, 0.05);
    std::vector<double> out(kFrames);
    for (auto _ : state)
    {
        noise.getBrownNoise(out.data(), deviation.data(), 1.0, kFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLNoiseGenerator_getBrownNoise);

// Argument: 0 holds each value, 1 glides; a new brown value every 0.5 ms (24 samples).
static void BM_QLNoiseGenerator_getModulatedNoise(benchmark::State& state)
{
    QLNoiseGenerator noise = makeNoise();
    noise.setNoiseType(kNoiseBrown);
    // The benchmark argument, 0 or 1, is passed straight through as the mode byte.
    noise.setInterpolationMode(static_cast<std::uint8_t>(state.range(0)));
    // At 48 kHz a 0.5 ms interval is 0.5 × 48000 / 1000 = 24 samples, so one 256-frame block takes
    // about ten new brown values.
    const std::vector<double> interval(kFrames, 0.5), deviation(kFrames, 0.1);
    std::vector<double> out(kFrames);
    for (auto _ : state)
    {
        noise.getModulatedNoise(out.data(), interval.data(), deviation.data(), 1.0, kFrames, 1.0, 1.0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLNoiseGenerator_getModulatedNoise)->Arg(0)->Arg(1);

}   // namespace noise_generator_bench
