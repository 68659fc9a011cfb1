#include "core/QLRandom.h"

#include <vector>

#include <benchmark/benchmark.h>

namespace random_bench {

namespace {

// The noise generators draw one value per sample on the audio thread: a 256-frame block of
// getFloat, each draw one compare-and-swap on the shared state.
void BM_QLRandom_getFloat(benchmark::State& state)
{
    constexpr int kFrames = 256;
    quorlane::QLRandom random;
    random.setSeed(1234);
    const quorlane::QLFRange range(-1.0, 2.0);
    std::vector<double> out(kFrames);
    for (auto _ : state)
    {
        for (double& v : out)
            v = random.getFloat(range);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLRandom_getFloat);

}   // namespace

}   // namespace random_bench
