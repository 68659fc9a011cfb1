#include "storage/QLAppPersistentProps.h"

#include <string>
#include <utility>
#include <vector>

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

/** The pairs of a settings file of kLargeKeys keys whose texts take about bytes expanded, as
    repetitive as settings text is; round makes each file's bytes differ from the last's. */
constexpr int kLargeKeys = 400;

juce::MemoryBlock largeSettings(std::int64_t bytes, int round)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    // A little less than bytes: the keys, their NULs and the count fit in beside the values.
    const auto valueBytes = static_cast<std::size_t>((bytes - bytes / 64) / kLargeKeys);
    for (int k = 0; k < kLargeKeys; ++k)
    {
        std::string value = "/home/user/Music/Banks/" + std::to_string(k) + "/" + std::to_string(round) + "/";
        while (value.size() < valueBytes)
            value += "colour=\"ff" + std::to_string(k % 97) + "a0c0\" ";
        value.resize(valueBytes);
        pairs.emplace_back("key_" + std::to_string(k), value);
    }
    return ql_craftedSettingsBytes(pairs);
}

// A read of a file another program has just written (so its bytes are new to this store), by
// the bytes the file holds expanded: up to the expanded cap.
void BM_QLAppPersistentProps_readChanged(benchmark::State& state)
{
    QLAppPersistentProps& store = storeWith(0);
    const juce::File file = store.getSettingsFile();
    const juce::MemoryBlock files[] = {largeSettings(state.range(0), 0), largeSettings(state.range(0), 1)};
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const juce::MemoryBlock& bytes = files[++round % 2];
        QLFileSystem::getDefault().replaceWithData(file, bytes.getData(), bytes.getSize());
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.getStringForKey("key_1"));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_QLAppPersistentProps_readChanged)
    ->Arg(QLAppPersistentProps::kMaxExpandedBytes / 100)
    ->Arg(QLAppPersistentProps::kMaxExpandedBytes / 10)
    ->Arg(QLAppPersistentProps::kMaxExpandedBytes)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A write of one key into a file of that many bytes expanded: up to the expanded cap.
void BM_QLAppPersistentProps_writeLarge(benchmark::State& state)
{
    QLAppPersistentProps& store = storeWith(0);
    const juce::MemoryBlock bytes = largeSettings(state.range(0), 0);
    QLFileSystem::getDefault().replaceWithData(store.getSettingsFile(), bytes.getData(), bytes.getSize());
    int round = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.setKeyString("key_1", juce::String(++round)));
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_QLAppPersistentProps_writeLarge)
    ->Arg(QLAppPersistentProps::kMaxExpandedBytes / 100)
    ->Arg(QLAppPersistentProps::kMaxExpandedBytes / 10)
    ->Arg(QLAppPersistentProps::kMaxExpandedBytes)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}   // namespace

}   // namespace app_persistent_props_bench
