/*
 * Times parsing and packing of one RIFF tree: a 'ptch' root with 32 'op  ' chunks, each holding
 * 'clas', 'attr' and 'name' data children. Both benchmarks size a byte vector with
 * getPackedByteCount. The parse benchmark packs once and builds a new tree from those bytes each
 * iteration. The pack benchmark writes the same tree into the same buffer each time, and rates are
 * in packed bytes.
 */
#include "core/QLRiffPacker.h"

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace riff_packer_bench {

namespace {

using quorlane::QLRiffPacker;
using quorlane::QLSmartPtr;
using quorlane::ql_fourcc;

// A patch-sized tree: 'ptch' with a version child and 32 operator chunks of a few children each.
QLSmartPtr<QLRiffPacker> makePatchTree()
{
    QLSmartPtr<QLRiffPacker> root(new QLRiffPacker(ql_fourcc("ptch")));
    const std::string attributes(96, 'a');
    for (int op = 0; op < 32; ++op)
    {
        QLSmartPtr<QLRiffPacker> chunk(new QLRiffPacker(ql_fourcc("op  ")));
        // The 'clas' data is the loop index itself, sizeof op bytes, so each operator chunk
        // carries a different value.
        chunk->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("clas"), &op, sizeof op)));
        chunk->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("attr"), attributes.data(), 96)));
        chunk->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("name"), "Operator", 8)));
        root->addChild(chunk);
    }
    return root;
}

// Loading a patch parses its tree with verification on the message thread.
void BM_QLRiffPacker_parse(benchmark::State& state)
{
    const QLSmartPtr<QLRiffPacker> tree = makePatchTree();
    std::vector<std::uint8_t> packed(tree->getPackedByteCount());
    tree->packToAddress(packed.data(), 1);
    for (auto _ : state)
    {
        // Construction and destruction of the parsed tree both fall inside the timed loop.
        QLRiffPacker parsed(packed.data(), static_cast<std::int32_t>(packed.size()), 1);
        benchmark::DoNotOptimize(parsed.getValid());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(packed.size()));
}
BENCHMARK(BM_QLRiffPacker_parse);

void BM_QLRiffPacker_packToAddress(benchmark::State& state)
{
    const QLSmartPtr<QLRiffPacker> tree = makePatchTree();
    std::vector<std::uint8_t> packed(tree->getPackedByteCount());
    for (auto _ : state)
    {
        tree->packToAddress(packed.data(), 1);
        benchmark::DoNotOptimize(packed.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(packed.size()));
}
BENCHMARK(BM_QLRiffPacker_packToAddress);

}   // namespace

}   // namespace riff_packer_bench
