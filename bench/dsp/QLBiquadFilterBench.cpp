#include "dsp/QLBiquadFilter.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace biquad_filter_bench {

namespace {

using quorlane::QLBiquadFilter;

constexpr int kFrames = 256;
constexpr double kRate = 48000.0;

std::vector<double> makeNoise(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v)
        x = dist(gen);
    return v;
}

// Fixed settings, smoothing 1 and no quaver: the plain filter loop, as a reference filter runs it.
void BM_QLBiquadFilter_filterData(benchmark::State& state)
{
    QLBiquadFilter filter;
    filter.setFilterType(quorlane::kBiquadLowPass);
    filter.init(1, kRate);
    filter.setCenterFreq(1000.0);
    filter.setQ(0.7);
    const std::vector<double> in = makeNoise(kFrames, 1234);
    std::vector<double> out(kFrames);
    for (auto _ : state)
    {
        filter.filterData(out.data(), in.data(), kFrames, 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLBiquadFilter_filterData);

// The reference: JUCE's IIR filter with the same low-pass response (1 kHz, Q 0.7 at 48 kHz) on
// the same input, one 256-frame block per iteration, as BM_QLBiquadFilter_filterData runs ours.
void BM_JuceIIR_process(benchmark::State& state)
{
    juce::dsp::IIR::Filter<double> filter(juce::dsp::IIR::Coefficients<double>::makeLowPass(kRate, 1000.0, 0.7));
    filter.prepare({kRate, static_cast<juce::uint32>(kFrames), 1});
    const std::vector<double> in = makeNoise(kFrames, 1234);
    std::vector<double> out(kFrames);
    const double* inChannels[] = {in.data()};
    double* outChannels[] = {out.data()};
    const juce::dsp::AudioBlock<const double> inBlock(inChannels, 1, static_cast<std::size_t>(kFrames));
    juce::dsp::AudioBlock<double> outBlock(outChannels, 1, static_cast<std::size_t>(kFrames));
    for (auto _ : state)
    {
        filter.process(juce::dsp::ProcessContextNonReplacing<double>(inBlock, outBlock));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_JuceIIR_process);

// The vocal formant operator's use: slow smoothing, quaver on, normalising gain on.
void BM_QLBiquadFilter_filterDataQuaverNormalised(benchmark::State& state)
{
    QLBiquadFilter filter;
    filter.setFilterType(quorlane::kBiquadBandPass);
    filter.init(1, kRate);
    filter.setCenterFreq(950.0);
    filter.setQ(0.35);
    filter.setSmoothingFactor(0.01);
    filter.setQuaver(0.165, 6.0);
    const std::vector<double> in = makeNoise(kFrames, 99);
    std::vector<double> out(kFrames);
    for (auto _ : state)
    {
        filter.filterData(out.data(), in.data(), kFrames, 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLBiquadFilter_filterDataQuaverNormalised);

}   // namespace

}   // namespace biquad_filter_bench
