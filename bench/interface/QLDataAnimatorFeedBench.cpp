#include "interface/QLDataAnimatorFeed.h"

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "interface/QLWaveformDisplay.h"

namespace data_animator_feed_bench {

namespace {

using quorlane::QLDataAnimatorFeed;
using quorlane::QLWaveformDisplay;

constexpr int kFrames = 256;

std::vector<double> makeSine(int n)
{
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = std::sin(0.05 * i);
    return v;
}

// The audio thread's whole share of a visualiser, per 256-frame block: the engine's extractor
// call through the feed into the shown visualiser's ring (the main window's waveform settings).
// A render call of such a block may take at most about 5 microseconds; this is its cost on top.
// When the ring is nearly full it is drained outside the timing, as the message thread would.
void BM_QLDataAnimatorFeed_pushData(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;   // the visualiser's timer needs the message manager
    QLWaveformDisplay display(100, 44100, 64);
    display.init(1);
    display.setPlayMode(1);
    QLDataAnimatorFeed feed;
    feed.setAnimator(&display);
    const std::vector<double> block = makeSine(kFrames);
    int stored = 0;
    const int room = display.getRingCapacity() / (kFrames * 8);
    for (auto _ : state)
    {
        QLDataAnimatorFeed::signalExtractor(&feed, 1, nullptr, nullptr, block.data(), kFrames);
        if (++stored == room)
        {
            state.PauseTiming();
            display.timerCallback();
            stored = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    feed.setAnimator(nullptr);
}
BENCHMARK(BM_QLDataAnimatorFeed_pushData);

// The same call when the ring is full (the message thread has fallen behind): the block is
// dropped after two atomic sections.
void BM_QLDataAnimatorFeed_pushDataFullRing(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    QLWaveformDisplay display(100, 44100, 64);
    display.init(1);
    display.setPlayMode(1);
    QLDataAnimatorFeed feed;
    feed.setAnimator(&display);
    const std::vector<double> block = makeSine(kFrames);
    for (int i = 0; i * kFrames * 8 <= display.getRingCapacity(); ++i)
        feed.pushData(block.data(), kFrames * 8);
    for (auto _ : state)
        QLDataAnimatorFeed::signalExtractor(&feed, 1, nullptr, nullptr, block.data(), kFrames);
    state.SetItemsProcessed(state.iterations() * kFrames);
    feed.setAnimator(nullptr);
}
BENCHMARK(BM_QLDataAnimatorFeed_pushDataFullRing);

}   // namespace

}   // namespace data_animator_feed_bench
