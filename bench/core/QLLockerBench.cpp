#include "core/QLLocker.h"

#include <benchmark/benchmark.h>

namespace locker_bench {

namespace {

// The render call takes the engine lock once per host block; uncontended, this is its cost.
void BM_QLLocker_lockUnlock(benchmark::State& state)
{
    quorlane::QLLocker locker;
    for (auto _ : state)
    {
        locker.lock();
        locker.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QLLocker_lockUnlock);

}   // namespace

}   // namespace locker_bench
