/*
 * Times one call of the shared surround mixer writing a 256-frame noise block to two output
 * buffers.
 */
#include "dsp/QLSurroundMixer.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace surround_mixer_bench {

namespace {

constexpr int kFrames = 256;

// Two outputs, a moving pan signal and ramped volume and pan scale: the output operator's call.
void BM_QLSurroundMixer_mixSurroundSound(benchmark::State& state)
{
    // getInstance supplies the mixer; this benchmark neither creates nor deletes it.
    quorlane::QLSurroundMixer* mixer = quorlane::QLSurroundMixer::getInstance();
    std::mt19937 gen(77);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> in(kFrames), pan(kFrames), left(kFrames), right(kFrames);
    for (int i = 0; i < kFrames; ++i)
    {
        in[static_cast<std::size_t>(i)] = dist(gen);
        // Pan rises evenly across the block, from 0 at frame 0 to 255/256 at the last, with 0.5 at
        // frame 128.
        pan[static_cast<std::size_t>(i)] = static_cast<double>(i) / kFrames;
    }
    double* outputs[2] = {left.data(), right.data()};
    // Passed by address as a single value of 0.0.
    const double frontBack = 0.0;
    for (auto _ : state)
    {
        mixer->mixSurroundSound(outputs, 2, in.data(), kFrames, pan.data(), 0.9, 1.0, &frontBack, 1.0, 1.0,
                                0.5, 0.6);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLSurroundMixer_mixSurroundSound);

}   // namespace

}   // namespace surround_mixer_bench
