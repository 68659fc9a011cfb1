// Operator chunks come from bank files: truncated and mutated ones must load into a working
// operator with its record folded into range, never a read past a child's data (run under
// AddressSanitizer, where every chunk's data is an exact-size heap block). The output operator
// takes the whole chunk; every other class takes random 'attr' data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "operators/QLOperatorClasses.h"
#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace operator_chunk_fuzz_test {

using namespace optest;

/** Loads chunk, runs two blocks and writes it again; checks what any loaded output operator
    must satisfy. */
void loadAndRun(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk)
{
    QLOpOutput op(engine, chunk);
    const QLOpOutput::Attributes record = recordOf<QLOpOutput::Attributes>(op);
    ASSERT_GE(record.groupCount, 0);
    ASSERT_LE(record.groupCount, QLOpOutput::kMaxGroups);
    ASSERT_EQ(op.getPortCount(QLIODIR_INPUT), 4 * record.groupCount + 1);
    ASSERT_GE(record.riseTime, 0.05000000074505806);
    ASSERT_LE(record.riseTime, 10.0);
    ASSERT_GE(record.releaseTime, 0.05000000074505806);
    ASSERT_LE(record.releaseTime, 10.0);
    for (int a = QLOpOutput::kAttrPreVolume; a <= QLOpOutput::kAttrThreshold; ++a)
    {
        const QLFRange range = op.getAttributeFloatRange(a);
        const double value = op.getAttributeFloatValue(a);
        ASSERT_GE(value, range.start - 1e-9) << a;
        ASSERT_LE(value, range.start + range.length + 1e-9) << a;
    }

    op.init(1);
    QLTestBlockRunner runner(op, 2);
    for (int port = 0; port < op.getPortCount(QLIODIR_INPUT); ++port)
        runner.setInput(port, constantBlock(0.5));
    runner.runBlocks(2);
    for (double sample : runner.output(0))
        ASSERT_TRUE(std::isfinite(sample));
    ASSERT_TRUE(op.getRiff()->getValid());
}

class QLOperatorChunkFuzz : public ::testing::Test
{
protected:
    QLOperatorChunkFuzz()
    {
        QLOpOutput op(engine.get());
        EXPECT_EQ(op.setPortCount(QLIODIR_INPUT, 9), 0);
        op.setInputPortParamNum(1, 2);
        whole = op.getRiff();
    }

    QLTestEngine engine;
    QLSmartPtr<QLRiffPacker> whole;
};

struct TruncatedChild
{
    const char* name;
    std::uint32_t id;
    std::vector<std::int32_t> version;   // empty: the chunk's own
};

class QLOperatorTruncatedChild : public QLOperatorChunkFuzz, public ::testing::WithParamInterface<TruncatedChild>
{};

TEST_P(QLOperatorTruncatedChild, EveryShorterChildLoads)
{
    const TruncatedChild& c = GetParam();
    QLSmartPtr<QLRiffPacker> chunk = whole;
    if (!c.version.empty())
        chunk = withChild(chunk, ql_fourcc("ver "), versionChunk(c.version[0], c.version[1], c.version[2], c.version[3]));
    const QLSmartPtr<QLRiffPacker> child = chunk->getTaggedChild(c.id, 0);
    ASSERT_TRUE(child);
    const std::vector<std::uint8_t> full = chunkBytes(child);
    for (std::size_t len = 0; len <= full.size(); ++len)
    {
        SCOPED_TRACE(len);
        const std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        loadAndRun(engine.get(), withChild(chunk, c.id, dataChunk(c.id, cut)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOperatorTruncatedChild,
                         ::testing::Values(TruncatedChild{"Attr", ql_fourcc("attr"), {}},
                                           TruncatedChild{"OlderAttr", ql_fourcc("attr"), {1, 0, 0, 1}},
                                           TruncatedChild{"Guid", ql_fourcc("guid"), {}},
                                           TruncatedChild{"Version", ql_fourcc("ver "), {}}),
                         RowName());

TEST_F(QLOperatorChunkFuzz, ShortPortEntriesLoad)
{
    for (std::size_t len = 0; len <= 8; ++len)
    {
        SCOPED_TRACE(len);
        QLSmartPtr<QLRiffPacker> inputs(new QLRiffPacker(ql_fourcc("inpt")));
        const std::vector<std::uint8_t> bytes(len, 0x40);
        inputs->addChild(dataChunk(ql_fourcc("insc"), bytes));
        inputs->addChild(dataChunk(ql_fourcc("cmap"), std::vector<std::uint8_t>(std::min<std::size_t>(len, 4), 0x01)));
        inputs->addChild(dataChunk(ql_fourcc("evol"), {}));   // unknown here: ignored
        QLSmartPtr<QLRiffPacker> chunk = withChild(whole, ql_fourcc("inpt"), inputs);
        chunk = withChild(chunk, ql_fourcc("evol"), dataChunk(ql_fourcc("evol"), {}));
        loadAndRun(engine.get(), chunk);
    }
}

TEST_F(QLOperatorChunkFuzz, ManyPortEntriesLoadInLinearTime)
{
    QLSmartPtr<QLRiffPacker> inputs(new QLRiffPacker(ql_fourcc("inpt")));
    for (int i = 0; i < 20000; ++i)
        inputs->addChild(valueChunk(ql_fourcc(i % 2 == 0 ? "insc" : "cmap"), std::int64_t{i}));
    loadAndRun(engine.get(), withChild(whole, ql_fourcc("inpt"), inputs));
}

TEST_F(QLOperatorChunkFuzz, EveryPrefixOfThePackedChunkIsHandled)
{
    const std::vector<std::uint8_t> packed = packChunk(whole);
    for (std::size_t len = 0; len < packed.size(); ++len)
    {
        SCOPED_TRACE(len);
        const QLSmartPtr<QLRiffPacker> parsed =
            parseChunk(std::vector<std::uint8_t>(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(len)));
        if (parsed->getValid())
            loadAndRun(engine.get(), parsed);
    }
}

TEST_F(QLOperatorChunkFuzz, MutatedPackedChunksLoadOrAreRefused)
{
    const std::vector<std::uint8_t> packed = packChunk(whole);
    std::mt19937 random(20240611);   // fixed seed: the same mutations every run
    std::uniform_int_distribution<std::size_t> position(0, packed.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> flips(1, 6);
    int loaded = 0;
    for (int round = 0; round < 4000; ++round)
    {
        std::vector<std::uint8_t> mutated = packed;
        for (int f = flips(random); f > 0; --f)
            mutated[position(random)] = static_cast<std::uint8_t>(byte(random));
        const QLSmartPtr<QLRiffPacker> parsed = parseChunk(mutated);
        if (!parsed->getValid())
            continue;
        SCOPED_TRACE(round);
        loadAndRun(engine.get(), parsed);
        ++loaded;
        if (::testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_GT(loaded, 500);   // many mutations hit data bytes and still parse
}

//==== stored records of other classes ====

using MakeFromChunk = std::unique_ptr<QLOperator> (*)(const QLRenderEngineAttributes*, const QLSmartPtr<QLRiffPacker>&);

template <class Op>
std::unique_ptr<QLOperator> makeFromChunk(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk)
{
    return chunk ? std::make_unique<Op>(engine, chunk) : std::make_unique<Op>(engine);
}

struct RecordClass
{
    const char* name;
    MakeFromChunk make;
    int rounds;   // a record of one key needs fewer than one of several doubles
};

class QLOperatorStoredRecord : public ::testing::TestWithParam<RecordClass>
{
protected:
    QLTestEngine engine;
};

// Random bytes (NaNs, infinities and huge values among them) in 'attr', at full length and cut
// short: the operator loads, its folded record reads back unchanged (the fold is idempotent),
// and it runs with every input driven.
TEST_P(QLOperatorStoredRecord, RandomRecordsLoadFoldOnceAndRun)
{
    const RecordClass& c = GetParam();
    const std::unique_ptr<QLOperator> source = c.make(engine.get(), QLSmartPtr<QLRiffPacker>());
    const QLSmartPtr<QLRiffPacker> whole = source->getRiff();
    const auto size = static_cast<std::size_t>(source->getStaticAttributesSize());
    std::mt19937 random(20240612);   // fixed seed
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(0, size);
    for (int round = 0; round < c.rounds; ++round)
    {
        SCOPED_TRACE(round);
        std::vector<std::uint8_t> bytes(round % 4 == 0 ? length(random) : size);
        for (std::uint8_t& b : bytes)
            b = static_cast<std::uint8_t>(byte(random));
        const std::unique_ptr<QLOperator> op = c.make(engine.get(), withChild(whole, ql_fourcc("attr"), dataChunk(ql_fourcc("attr"), bytes)));
        const std::vector<std::uint8_t> folded = chunkBytes(op->getRiff()->getTaggedChild(ql_fourcc("attr"), 0));
        ASSERT_EQ(folded.size(), size);
        const std::unique_ptr<QLOperator> again = c.make(engine.get(), op->getRiff());
        ASSERT_EQ(chunkBytes(again->getRiff()->getTaggedChild(ql_fourcc("attr"), 0)), folded);

        op->init(1);
        op->reset();
        QLTestBlockRunner runner(*op);
        for (int port = 0; port < op->getPortCount(QLIODIR_INPUT); ++port)
            runner.setInput(port, constantBlock(0.5 + port));
        runner.runBlocks(3);
        op->init(0);
    }
}

/** Random records per class: a record of one key needs fewer than one of several doubles. */
template <class Op>
constexpr int kRounds = 300;
template <>
constexpr int kRounds<QLOpBiquad> = 64;
template <>
constexpr int kRounds<QLOpDelay> = 16;   // each holds 5 s of storage
template <>
constexpr int kRounds<QLOpSampler> = 16;   // each holds 10 s of storage
template <>
constexpr int kRounds<QLOpFreqTweaker> = 32;
template <>
constexpr int kRounds<QLOpGate> = 100;
template <>
constexpr int kRounds<QLOpSampleHold> = 100;
template <>
constexpr int kRounds<QLOpOutput> = 0;   // its whole chunk is fuzzed above
// A random curve folded once can fold again into another (points that come to share a place),
// which the signal shaper's own tests cover: not swept here.
template <>
constexpr int kRounds<QLOpSignalShaper> = 0;

/** Every class of the list, by its class name without "QLOp". */
std::vector<RecordClass> recordClasses()
{
    std::vector<RecordClass> classes;
    QLOperatorClasses::forEach([&classes](auto c) {
        using Op = typename decltype(c)::type;
        if (kRounds < Op >> 0)
            classes.push_back({Op::kClassName + 4, makeFromChunk<Op>, kRounds<Op>});
    });
    return classes;
}

INSTANTIATE_TEST_SUITE_P(Classes, QLOperatorStoredRecord, ::testing::ValuesIn(recordClasses()), RowName());

}   // namespace operator_chunk_fuzz_test
}   // namespace quorlane
