#include "storage/QLBankFileManager.h"

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/storage/QLStorageBenchSupport.h"
#include "storage/QLBankFile.h"
#include "tools/QLCraftedFiles.h"

namespace bank_file_manager_bench {

namespace {

using namespace quorlane;

/** A bank list of n entries, written once per size: naming n distinct banks (copies of one new
    bank, or of the bank file QL_BENCH_BANK names: the demo bank, to measure banks of its size)
    when present, else n banks whose files are gone. */
juce::File listOf(int n, bool present)
{
    static std::map<std::pair<int, bool>, juce::File> made;
    const auto key = std::make_pair(n, present);
    if (const auto found = made.find(key); found != made.end())
        return found->second;
    const juce::File folder = storage_bench::scratchFolder().getChildFile("list_" + juce::String(n)
                                                                          + (present ? "_banks" : "_gone"));
    folder.createDirectory();
    std::vector<juce::File> banks;
    const juce::File first = folder.getChildFile("bank_0.ql_bnbank");
    if (present)
    {
        if (const char* demo = std::getenv("QL_BENCH_BANK"))
            juce::File(demo).copyFileTo(first);
        else
        {
            QLBankFile bank;
            bank.createFile(first);
        }
    }
    for (int i = 0; i < n; ++i)
    {
        banks.push_back(folder.getChildFile("bank_" + juce::String(i) + ".ql_bnbank"));
        if (present && i > 0)
            first.copyFileTo(banks.back());
    }
    const juce::File list = folder.getChildFile("Lumivane_Banks.ql_bankmgr");
    ql_writeCraftedBankList(list, banks);
    made[key] = list;
    return list;
}

void loadAll(benchmark::State& state, bool present)
{
    const juce::File list = listOf(static_cast<int>(state.range(0)), present);
    for (auto _ : state)
    {
        QLBankFileManager manager;
        manager.setAutosavePath(list.getFullPathName());
        benchmark::DoNotOptimize(manager.loadAll());
        benchmark::DoNotOptimize(manager.getFileCount());
    }
    state.SetComplexityN(state.range(0));
}

// A list whose banks are all gone: each is kept and named, and the list is saved again (a save
// merges this list with the file as another program may have left it).
void BM_QLBankFileManager_loadAll_goneBanks(benchmark::State& state)
{
    loadAll(state, false);
}
BENCHMARK(BM_QLBankFileManager_loadAll_goneBanks)
    ->Arg(2)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A list of banks that are all there: each is opened, its checksum checked and its metadata read.
void BM_QLBankFileManager_loadAll_banks(benchmark::State& state)
{
    loadAll(state, true);
}
BENCHMARK(BM_QLBankFileManager_loadAll_banks)
    ->Arg(2)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A list naming more banks than a list may (QLBankFileManager::kMaxBanks): read, checked and
// refused whole, nothing opened. (30,000 entries take 17 MiB, within the size a list may have.)
void BM_QLBankFileManager_loadAll_refused(benchmark::State& state)
{
    loadAll(state, false);
}
BENCHMARK(BM_QLBankFileManager_loadAll_refused)
    ->Arg(300)
    ->Arg(3000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}   // namespace

}   // namespace bank_file_manager_bench
