#include "core/QLNumeric.h"

#include <vector>

#include <benchmark/benchmark.h>

namespace numeric_bench {

namespace {

// The defined-result conversion runs per sample in operators that index tables.
void BM_QLNumeric_truncToInt32(benchmark::State& state)
{
    constexpr int kFrames = 256;
    std::vector<double> in(kFrames);
    for (int i = 0; i < kFrames; ++i)
        in[static_cast<std::size_t>(i)] = (i - 128) * 1234.567;
    std::int64_t sum = 0;
    for (auto _ : state)
    {
        for (double v : in)
            sum += quorlane::ql_truncToInt32(v);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_QLNumeric_truncToInt32);

}   // namespace

}   // namespace numeric_bench
