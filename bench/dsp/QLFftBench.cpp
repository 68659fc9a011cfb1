#include "dsp/QLFft.h"

#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace fft_bench {

namespace {

using quorlane::QLFft;

// The same complex input for both transforms: n values of noise (fixed seed), re and im.
std::vector<double> makeComplexNoise(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(2 * n));
    for (double& x : v)
        x = dist(gen);
    return v;
}

// Ours: the forward transform in place, on doubles. Each iteration starts from the input again,
// as a caller of an in-place transform must (the copy is timed with it).
void BM_QLFft_forward(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> in = makeComplexNoise(n, 1234);
    std::vector<double> work(in.size());
    for (auto _ : state)
    {
        std::memcpy(work.data(), in.data(), in.size() * sizeof(double));
        QLFft::forward(work.data(), n);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);   // complex values per second
}
BENCHMARK(BM_QLFft_forward)->RangeMultiplier(4)->Range(64, 4096);

// The same with the factors read from tables built beforehand (the spectral tweaker's way).
void BM_QLFft_forwardTables(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> in = makeComplexNoise(n, 1234);
    std::vector<double> work(in.size());
    quorlane::QLFftTwiddles tables;
    tables.init(n);
    for (auto _ : state)
    {
        std::memcpy(work.data(), in.data(), in.size() * sizeof(double));
        QLFft::forward(work.data(), n, tables);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_QLFft_forwardTables)->RangeMultiplier(4)->Range(64, 4096);

// The reference: JUCE's FFT (on Linux without FFTW its own fallback engine, single precision
// only) on the same input converted to float, out of place, forward; n complex values.
void BM_JuceFFT_perform(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> source = makeComplexNoise(n, 1234);
    std::vector<juce::dsp::Complex<float>> in(static_cast<std::size_t>(n));
    std::vector<juce::dsp::Complex<float>> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        in[static_cast<std::size_t>(i)] = {static_cast<float>(source[static_cast<std::size_t>(2 * i)]),
                                           static_cast<float>(source[static_cast<std::size_t>(2 * i + 1)])};
    const juce::dsp::FFT fft(juce::roundToInt(std::log2(n)));
    for (auto _ : state)
    {
        fft.perform(in.data(), out.data(), false);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_JuceFFT_perform)->RangeMultiplier(4)->Range(64, 4096);

}   // namespace

}   // namespace fft_bench
