#include "dsp/QLCompressor.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace compressor_bench {

namespace {

constexpr int kFrames = 256;

// A loud input keeps the limiter working (peaks well above the threshold in every chunk).
void BM_QLCompressor_compressInPlace(benchmark::State& state)
{
    quorlane::QLCompressor limiter;
    limiter.init(1, 48000.0);
    limiter.setMaxVolume(1.0);
    limiter.setRolloff(0.1);
    limiter.setThreshold(0.8);
    std::mt19937 gen(4321);
    std::uniform_real_distribution<double> dist(-2.0, 2.0);
    std::vector<double> source(kFrames);
    for (double& x : source)
        x = dist(gen);
    std::vector<double> io(kFrames);
    for (auto _ : state)
    {
        io = source;   // in place: restore the input (no allocation, same size)
        limiter.compressInPlace(io.data(), kFrames);
        benchmark::DoNotOptimize(io.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLCompressor_compressInPlace);

}   // namespace

}   // namespace compressor_bench
