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

// Opening a bank with surplus compartments and repairing it on "Yes": the surplus is kept under
// its own keys, in one rewrite of the whole file.
void BM_QLBankFile_repair(benchmark::State& state)
{
    const juce::File original = bankOf(static_cast<int>(state.range(0)));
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
BENCHMARK(BM_QLBankFile_repair)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}   // namespace

}   // namespace bank_file_bench
