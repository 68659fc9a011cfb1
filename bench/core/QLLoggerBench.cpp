#include "core/QLLogger.h"

#include <benchmark/benchmark.h>

namespace logger_bench {

namespace {

// Log calls stay in the audio path; while logging is off (never switched on in this binary)
// each must cost one test of a flag.
void BM_QLLogger_logWhileOff(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state)
    {
        QL_LOG("ERROR", "itemAt", "Attempting to access item %d out of range %d", i, 3);
        ++i;
    }
    benchmark::DoNotOptimize(i);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QLLogger_logWhileOff);

}   // namespace

}   // namespace logger_bench
