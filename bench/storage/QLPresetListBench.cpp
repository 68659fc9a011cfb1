#include <vector>

#include <benchmark/benchmark.h>

#include "bench/storage/QLStorageBenchSupport.h"
#include "plugin/LumivanePresetList.h"
#include "storage/QLAppPersistentProps.h"

namespace preset_list_bench {

namespace {

using namespace quorlane;

constexpr const char* kPresetExtension = ".lumi_preset";

/** A store whose preset list names n preset files of its settings folder, all there. */
QLAppPersistentProps& storeListing(int n)
{
    storage_bench::scratchFolder();
    static QLAppPersistentProps store("LumivanePresetBench", "LumivanePresetBench");
    const juce::File folder = store.getSettingsFile().getParentDirectory();
    folder.createDirectory();
    const char record[320] = {};
    std::vector<juce::File> files;
    for (int i = 0; i < n; ++i)
    {
        files.push_back(folder.getChildFile("Preset " + juce::String(i) + kPresetExtension));
        if (!files.back().existsAsFile())
            files.back().replaceWithData(record, sizeof record);
    }
    store.setKeyString(QLAppPersistentProps::kPresetsList, lumivanePresetListText(files));
    return store;
}

// The preset list as the plug-in restores it at every start: the list read from the settings,
// each entry checked to be a preset file of the settings folder that is there.
void BM_PresetList_load(benchmark::State& state)
{
    QLAppPersistentProps& store = storeListing(static_cast<int>(state.range(0)));
    const juce::File folder = store.getSettingsFile().getParentDirectory();
    std::vector<juce::File> files;
    for (auto _ : state)
    {
        const LumivanePresetFolder presets(folder, kPresetExtension);
        lumivaneReadPresetList(
            store.getStringForKey(QLAppPersistentProps::kPresetsList),
            [&presets](const juce::File& file) { return presets.holds(file); }, files);
        benchmark::DoNotOptimize(files.size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PresetList_load)->Arg(40)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();

}   // namespace

}   // namespace preset_list_bench
