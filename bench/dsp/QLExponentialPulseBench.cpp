#include "dsp/QLExponentialPulse.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace exponential_pulse_bench {

using namespace quorlane;

namespace {
constexpr int kFrames = 256;
}

// A pulse retriggered every block, so each block runs the attack (64 samples) and the release
// (192 samples) with their power curves rather than the idle fill.
static void BM_QLExponentialPulse_generatePulseFragment(benchmark::State& state)
{
    QLExponentialPulse pulse(2.0, 0.5, 1.0, 0.0, 64, 192, 0.0);
    pulse.init(1);
    std::vector<double> out(kFrames);
    for (auto _ : state)
    {
        pulse.trigger();
        pulse.generatePulseFragment(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLExponentialPulse_generatePulseFragment);

static void BM_QLExponentialPulse_generatePulseFragmentIdle(benchmark::State& state)
{
    QLExponentialPulse pulse(2.0, 0.5, 1.0, 0.0, 64, 192, 0.0);
    pulse.init(1);
    std::vector<double> out(kFrames);
    for (auto _ : state)
    {
        pulse.generatePulseFragment(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLExponentialPulse_generatePulseFragmentIdle);

}   // namespace exponential_pulse_bench
