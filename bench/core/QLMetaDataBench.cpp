#include "core/QLMetaData.h"

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/QLRiffPacker.h"

namespace meta_data_bench {

namespace {

using quorlane::QLMetaData;
using quorlane::QLRiffPacker;
using quorlane::QLSmartPtr;

constexpr int kSlots = 64;   // one bank: a record per patch slot

QLMetaData makeRecord(int slot)
{
    QLMetaData record;
    record.setName(("Patch " + std::to_string(slot)).c_str());
    record.setAuthor("Author Name");
    record.setLastModDate();
    record.setDescription("A bright evolving pad with a slow filter sweep and a long tail");
    record.setGenre("Ambient");
    record.addTag(slot % 7);
    record.addTag(slot % 11);
    return record;
}

// Opening a bank reads the metadata of every slot from its packed chunk.
void BM_QLMetaData_setRiff(benchmark::State& state)
{
    std::vector<std::vector<std::uint8_t>> packed;
    for (int slot = 0; slot < kSlots; ++slot)
    {
        const QLSmartPtr<QLRiffPacker> chunk = makeRecord(slot).getRiff();
        packed.emplace_back(chunk->getPackedByteCount());
        chunk->packToAddress(packed.back().data(), 1);
    }
    QLMetaData record;   // reused: a new record draws a random id, which is not what is measured here
    for (auto _ : state)
        for (const std::vector<std::uint8_t>& bytes : packed)
        {
            record.setRiff(QLSmartPtr<QLRiffPacker>(
                new QLRiffPacker(bytes.data(), static_cast<std::int32_t>(bytes.size()), 1)));
            benchmark::DoNotOptimize(record.getTagCount());
        }
    state.SetItemsProcessed(state.iterations() * kSlots);
}
BENCHMARK(BM_QLMetaData_setRiff);

// The librarian's search asks every slot of every bank.
void BM_QLMetaData_containsString(benchmark::State& state)
{
    std::vector<QLMetaData> records;
    records.reserve(kSlots);
    for (int slot = 0; slot < kSlots; ++slot)
        records.push_back(makeRecord(slot));
    const quorlane::QLString search("SWEEP");
    for (auto _ : state)
    {
        int found = 0;
        for (const QLMetaData& record : records)
            found += record.containsString(search) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kSlots);
}
BENCHMARK(BM_QLMetaData_containsString);

}   // namespace

}   // namespace meta_data_bench
