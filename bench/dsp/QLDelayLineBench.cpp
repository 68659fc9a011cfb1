#include "dsp/QLDelayLine.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace delay_line_bench {

using namespace quorlane;

namespace {
constexpr int kFrames = 256;
}

// Argument: delay as a fraction of a 0.25 s ring at 48 kHz; 0.01 takes the per-sample path,
// 0.5 the block copy.
static void BM_QLDelayLine_process(benchmark::State& state)
{
    QLDelayLine delay(48000 * 5);
    delay.init(1, 12000);
    delay.reset();
    delay.setDelayDurRatio(static_cast<double>(state.range(0)) / 100.0);
    std::vector<double> in(kFrames, 0.5), out(kFrames);
    delay.process(kFrames, in.data(), out.data());   // finish the crossfade outside the loop
    for (auto _ : state)
    {
        delay.process(kFrames, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLDelayLine_process)->Arg(1)->Arg(50);

}   // namespace delay_line_bench
