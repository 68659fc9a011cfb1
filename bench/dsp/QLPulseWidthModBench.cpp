/*
 * Times a 256-frame pulse render at 220 Hz over the square-pulse wavetable, once for each of three
 * pulse modes.
 */
#include "dsp/QLPulseWidthMod.h"

#include <benchmark/benchmark.h>

#include <vector>

#include "dsp/QLWaveforms.h"

namespace pulse_width_mod_bench {

using namespace quorlane;

namespace {
constexpr int kFrames = 256;
}

// One run per pulse mode (the benchmark's argument), over the square-pulse table.
static void BM_QLPulseWidthMod_calcPulse(benchmark::State& state)
{
    int length = 0;
    // getWavetable returns the table and writes its size into length; both go to setAttributes.
    const double* shape = QLWaveforms::getInstance()->getWavetable(length, kWaveSqrPulse);
    QLPulseWidthMod pulse;
    pulse.init(1, 48000.0);
    // The benchmark argument is cast back to the pulse mode, so only the three enumerators
    // registered below are run.
    pulse.setAttributes(shape, length, static_cast<QLPulseParamType>(state.range(0)));
    const std::vector<double> frequency(kFrames, 220.0);
    std::vector<double> out(kFrames);
    for (auto _ : state)
    {
        pulse.calcPulse(out.data(), frequency.data(), kFrames, 1.0, 1.0, 0.4, 0.3);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLPulseWidthMod_calcPulse)->Arg(kPulseOffsetFixedDuration)->Arg(kPulsePeriodLocked)->Arg(kPulseLinearDeformed);

}   // namespace pulse_width_mod_bench
