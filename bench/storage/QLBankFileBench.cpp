#include "storage/QLBankFile.h"

#include <map>

#include <benchmark/benchmark.h>

#include "bench/storage/QLStorageBenchSupport.h"
#include "storage/QLPrompter.h"
#include "tools/QLCraftedFiles.h"

namespace bank_file_bench {

namespace {

using namespace quorlane;

/** Answers "Yes" to the repair question. */
class RepairingPrompter : public QLPrompter
{
public:
    bool askYesNo(const juce::String&, const juce::String&) override { return true; }
    void notify(const juce::String&, const juce::String&) override {}
};

/** A bank of n compartments (its own 129, the rest surplus slot data), written once per size. */
juce::File bankOf(int n)
{
    static std::map<int, juce::File> made;
    if (const auto found = made.find(n); found != made.end())
        return found->second;
    const juce::File file = storage_bench::scratchFolder().getChildFile("surplus_" + juce::String(n) + ".ql_bnbank");
    ql_writeCraftedBank(file, n);
    made[n] = file;
    return file;
}

/** The same bank cut short by a byte: its table is lost. */
juce::File cutShortBankOf(int n)
{
    static std::map<int, juce::File> made;
    if (const auto found = made.find(n); found != made.end())
        return found->second;
    const juce::File whole = bankOf(n);
    const juce::File file = whole.getSiblingFile("cut_" + whole.getFileName());
    juce::MemoryBlock bytes;
    whole.loadFileAsData(bytes);
    file.replaceWithData(bytes.getData(), bytes.getSize() - 1);
    made[n] = file;
    return file;
}

/** Opens a copy of original with a user who answers "Yes" to the repair, timing the open. */
void openAndRepair(benchmark::State& state, const juce::File& original)
{
    const juce::File work = original.getSiblingFile("repaired.ql_bnbank");
    RepairingPrompter prompter;
    QLPrompter* const previous = QLPrompter::install(&prompter);
    for (auto _ : state)
    {
        state.PauseTiming();
        original.copyFileTo(work);
        state.ResumeTiming();
        QLBankFile bank;
        benchmark::DoNotOptimize(bank.loadFile(work, 1));
    }
    QLPrompter::install(previous);
    state.SetComplexityN(state.range(0));
}

// Opening a bank with surplus compartments and repairing it on "Yes": the surplus is kept under
// its own keys, in one rewrite of the whole file.
void BM_QLBankFile_repair(benchmark::State& state)
{
    openAndRepair(state, bankOf(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_QLBankFile_repair)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// Opening a bank cut short (its table lost) and repairing it on "Yes": its contents are found
// by reading them back to back, and the bank is written whole again.
void BM_QLBankFile_repairCutShort(benchmark::State& state)
{
    openAndRepair(state, cutShortBankOf(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_QLBankFile_repairCutShort)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}   // namespace

}   // namespace bank_file_bench
