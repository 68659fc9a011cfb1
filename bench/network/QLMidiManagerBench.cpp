#include "network/QLMidiManager.h"

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/network/QLControlBenchSupport.h"

namespace midi_manager_bench {

namespace {

using namespace quorlane;

using bench::EngineControls;
using bench::kVariables;

constexpr int kBlockBytes = 256;   // a host block hands over at most this many MIDI bytes

/** A full host block: 85 messages, every third a control change of a mapped controller
    (16 controllers over the 16 channels), the others note-ons and note-offs, then a clock byte. */
std::vector<std::uint8_t> hostBlock()
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; bytes.size() + 3 < kBlockBytes; ++i)
    {
        const auto channel = static_cast<std::uint8_t>(i % 16);
        if (i % 3 == 2)
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(i % kVariables),
                                       static_cast<std::uint8_t>(i % 128)});
        else
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>((i % 2 ? 0x80 : 0x90) | channel),
                                       static_cast<std::uint8_t>(i % 128), 0x40});
    }
    bytes.push_back(0xF8);
    return bytes;
}

// The MIDI work of one host block on the audio thread: tokenize 256 bytes, coalesce, and write
// the mapped control changes, as the plug-in maps controller i of every channel to variable i.
// Items are MIDI bytes.
void BM_QLMidiManager_processMidiDataBuffer(benchmark::State& state)
{
    EngineControls engine;
    QLMidiManager midi(nullptr, &engine.manager);
    for (std::int32_t channel = 0; channel < 16; ++channel)
        for (std::int32_t cc = 0; cc < kVariables; ++cc)
            midi.addMidiControlToValueId(channel, cc, static_cast<std::uint16_t>(cc + 1));
    const std::vector<std::uint8_t> bytes = hostBlock();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(midi.processMidiDataBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), 1));
        midi.reset();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_QLMidiManager_processMidiDataBuffer);

// Tokenizing alone into a list of the caller's own (as MIDI learn does), emptied between runs
// so its links are reused. Items are MIDI bytes.
void BM_QLMidiManager_tokenizeMidiData(benchmark::State& state)
{
    QLMidiManager midi(nullptr, nullptr);
    QLList<QLMidiEvent> tokens;
    tokens.addCapacity(kBlockBytes / 3 + 1);
    const std::vector<std::uint8_t> bytes = hostBlock();
    QLMidiEvent token;
    for (auto _ : state)
    {
        midi.tokenizeMidiData(bytes.data(), static_cast<std::int32_t>(bytes.size()), 0, &tokens);
        while (tokens.pop_front(token) != 0)
            benchmark::DoNotOptimize(token.data2);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_QLMidiManager_tokenizeMidiData);

// Reading a stored key map of range(0) records (a 'midm' chunk as a preset could hold one):
// one walk over the records, so the time per record stays flat as the map grows (the fitted
// complexity is O(N)). Items are records. (Up to 16384: the source map is built one edit at a
// time, and each edit publishes a copy of the table, so building a larger one took most of a
// smoke run.)
void BM_QLMidiManager_setAllFromRiff(benchmark::State& state)
{
    EngineControls engine;
    QLMidiManager writer(nullptr, &engine.manager);
    const auto records = static_cast<std::int32_t>(state.range(0));
    for (std::int32_t k = 0; k < records; ++k)
        writer.addMidiKeyRangeToRenderer(k % 16, QLIRange{k % 128, 0}, 1 + k);
    const QLSmartPtr<QLRiffPacker> chunk = writer.getAllRiff();
    QLMidiManager midi(nullptr, &engine.manager);
    for (auto _ : state)
        benchmark::DoNotOptimize(midi.setAllFromRiff(chunk));
    state.SetItemsProcessed(state.iterations() * records);
    state.SetComplexityN(records);
}
BENCHMARK(BM_QLMidiManager_setAllFromRiff)->RangeMultiplier(4)->Range(1024, 16384)->Complexity(benchmark::oN);

}   // namespace

}   // namespace midi_manager_bench
