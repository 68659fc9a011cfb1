#include "storage/QLAppPersistentProps.h"

#include <benchmark/benchmark.h>

#include "bench/storage/QLStorageBenchSupport.h"
#include "storage/QLFileSystem.h"
#include "tools/QLCraftedFiles.h"

namespace app_persistent_props_bench {

namespace {

using namespace quorlane;

constexpr int kValueBytes = 16;

/** A store whose file holds n keys (key_0 ...), written afresh. */
QLAppPersistentProps& storeWith(int n)
{
    storage_bench::scratchFolder();
    static QLAppPersistentProps store("LumivaneBench", "LumivaneBench");
    const juce::File file = store.getSettingsFile();
    QLFileSystem::makeFolder(file.getParentDirectory());
    const juce::MemoryBlock bytes = ql_craftedSettingsBytes(n, kValueBytes);
    QLFileSystem::getDefault().replaceWithData(file, bytes.getData(), bytes.getSize());
    return store;
}

// One read of one key, as every settings call makes it (the file may have changed since the
// last call, by another program).
void BM_QLAppPersistentProps_read(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    QLAppPersistentProps& store = storeWith(n);
    const juce::String key = "key_" + juce::String(n / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.getStringForKey(key));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_QLAppPersistentProps_read)
    ->Arg(40)
    ->Arg(400)
    ->Arg(4000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

// One write of one key: the file read under its lock, the key changed, the file written and
// renamed into place.
void BM_QLAppPersistentProps_write(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    QLAppPersistentProps& store = storeWith(n);
    const juce::String key = "key_" + juce::String(n / 2);
    int round = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.setKeyString(key, juce::String(++round)));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_QLAppPersistentProps_write)
    ->Arg(40)
    ->Arg(400)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}   // namespace

}   // namespace app_persistent_props_bench
