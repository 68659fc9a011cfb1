// The host input source (its port and attribute: the conformance table): init, the channel's
// engine-dependent range and fold, setter answers, the chunk and the copy of a host block, checked
// against the blocks passed.

#include "operators/QLOpInput.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_input_test {

using namespace optest;

/** An operator read from a chunk whose 'attr' holds channel, in an engine with inputs host
    input channels. */
std::int32_t foldedChannel(int inputs, std::int32_t channel)
{
    // The engine gets the given number of host inputs before the chunk is read, because the fold
    // done at load time depends on that count. The value returned is therefore the channel after
    // folding, not the stored one: for example, 5 stored with two inputs reads back as 0.
    QLTestEngine engine(kSampleRate, 2, inputs);
    return readWithStoredAttr<QLOpInput>(engine.get(), channel)->getAttributeIntegerValue(0);
}

// Its ports and attributes: the conformance table.
TEST(QLOpInput, InitDoesNothing)
{
    QLTestEngine engine;
    QLOpInput op(engine.get());
    op.init(1);
    // init(1) is the only call between construction and this check, so any state that init records
    // would show here as non-zero.
    EXPECT_EQ(op.getInitState(), 0);   // not even recording the state
}

// One range row: the host input count given to the engine, and the length expected for attribute
// 0's integer range, which always starts at 0.
struct ChannelRangeCase
{
    const char* name;
    int hostInputs;
    std::int64_t span;
};

class QLOpInputRange : public ::testing::TestWithParam<ChannelRangeCase>
{};

// The span is the host input count clamped to 0..7. A count above seven stops at seven, and a
// negative count gives an empty range, not a negative length.
TEST_P(QLOpInputRange, SpanFollowsTheHostInputsUpToSeven)
{
    const ChannelRangeCase& c = GetParam();
    QLTestEngine engine(kSampleRate, 2, c.hostInputs);
    QLOpInput op(engine.get());
    EXPECT_EQ(op.getAttributeIntegerRange(0).start, 0);
    EXPECT_EQ(op.getAttributeIntegerRange(0).length, c.span);
}

// TenInputs shows the cap (10 gives 7). NegativeCount shows the lower clamp (-3 gives 0).
INSTANTIATE_TEST_SUITE_P(Cases, QLOpInputRange,
                         ::testing::Values(ChannelRangeCase{"TwoInputs", 2, 2}, ChannelRangeCase{"TenInputs", 10, 7},
                                           ChannelRangeCase{"NoInputs", 0, 0},
                                           ChannelRangeCase{"NegativeCount", -3, 0}),
                         RowName());

// One fold row: the channel stored in the chunk, and the channel expected once the operator has
// been read with hostInputs host inputs.
struct ChannelFoldCase
{
    const char* name;
    int hostInputs;
    std::int32_t stored;
    std::int32_t expected;
};

class QLOpInputFold : public ::testing::TestWithParam<ChannelFoldCase>
{};

TEST_P(QLOpInputFold, StoredChannelIsFoldedIntoTheHostInputs)
{
    const ChannelFoldCase& c = GetParam();
    // Out-of-range values are moved inside 0..inputs-1 by the rows' own results: 5 with two inputs
    // gives 0, and 5 with four inputs gives 2. With one input or none, every channel becomes 0,
    // and the smallest int also lands on 0.
    EXPECT_EQ(foldedChannel(c.hostInputs, c.stored), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpInputFold,
    ::testing::Values(ChannelFoldCase{"FiveWithTwoInputsGivesZero", 2, 5, 0},
                      ChannelFoldCase{"MinusOneWithTwoInputsGivesOne", 2, -1, 1},
                      ChannelFoldCase{"OneWithTwoInputsIsKept", 2, 1, 1},
                      ChannelFoldCase{"FiveWithFourInputsGivesTwo", 4, 5, 2},
                      ChannelFoldCase{"OneInputMakesEveryChannelZero", 1, 3, 0},
                      ChannelFoldCase{"NoInputsMakesEveryChannelZero", 0, -1, 0},
                      ChannelFoldCase{"SmallestIntGivesZero", 2, std::numeric_limits<std::int32_t>::min(), 0}),
    RowName());

// One setter row: the attribute index and value passed to setAttributeIntegerValue, the answer
// expected, and the channel read back from index 0. In these rows 1 means taken and 17 means
// refused.
struct ChannelSetterCase
{
    const char* name;
    int hostInputs;
    int attribute;
    int value;
    int answer;
    int channelAfter;
};

class QLOpInputSetter : public ::testing::TestWithParam<ChannelSetterCase>
{};

// Each operator starts at channel 0, so a refused set must leave channelAfter at 0.
TEST_P(QLOpInputSetter, TakesChannelsBelowTheSpan)
{
    const ChannelSetterCase& c = GetParam();
    QLTestEngine engine(kSampleRate, 2, c.hostInputs);
    QLOpInput op(engine.get());
    EXPECT_EQ(op.setAttributeIntegerValue(c.attribute, c.value), c.answer);
    EXPECT_EQ(op.getAttributeIntegerValue(0), c.channelAfter);
}

// Only index 0 takes values, from 0 up to one below the span. With ten inputs the span is capped
// at 7, so 6 is taken and 7 is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpInputSetter,
    ::testing::Values(ChannelSetterCase{"FirstTaken", 2, 0, 0, 1, 0}, ChannelSetterCase{"SecondTaken", 2, 0, 1, 1, 1},
                      ChannelSetterCase{"SpanRefused", 2, 0, 2, 17, 0},
                      ChannelSetterCase{"NegativeRefused", 2, 0, -1, 17, 0},
                      ChannelSetterCase{"OtherIndexRefused", 2, 1, 0, 17, 0},
                      ChannelSetterCase{"SixthOfTenTaken", 10, 0, 6, 1, 6},
                      ChannelSetterCase{"SeventhOfTenRefused", 10, 0, 7, 17, 0}),
    RowName());

TEST(QLOpInput, ChunkRoundTripKeepsTheChannel)
{
    QLTestEngine engine(kSampleRate, 2, 4);
    QLOpInput op(engine.get());
    ASSERT_EQ(op.setAttributeIntegerValue(0, 3), 1);
    // Packing the riff to bytes and parsing them again builds the loaded operator from the
    // serialised form, not from the original in-memory riff.
    QLOpInput loaded(engine.get(), parseChunk(packChunk(op.getRiff())));
    EXPECT_EQ(loaded.getAttributeIntegerValue(0), 3);
    EXPECT_EQ(loaded.getHandle(), op.getHandle());
}

// Two distinct host blocks (a constant 0.25 and an impulse) make it clear which one was copied.
// The output starts filled with -7.0, so an output that was never written stays visible.
class QLOpInputBlocks : public ::testing::Test
{
protected:
    // The pointer arrays always hold both blocks and one output. nIn alone tells the operator how
    // many of the host blocks it may read.
    void run(int nIn)
    {
        const double* inputs[2] = {left.data(), right.data()};
        double* outputs[1] = {output.data()};
        op.processIO(nIn, inputs, 1, outputs, kFrames, nullptr);
    }

    QLTestEngine engine;
    QLOpInput op{engine.get()};
    Block left = constantBlock(0.25);
    Block right = impulseBlock(0.5, 3);
    Block output = constantBlock(-7.0);
};

// The channel can be switched between runs without calling init again. The next block then copies
// the other host block.
TEST_F(QLOpInputBlocks, CopiesTheChosenHostChannel)
{
    ASSERT_EQ(op.setAttributeIntegerValue(0, 1), 1);
    run(2);
    EXPECT_EQ(output, right);
    ASSERT_EQ(op.setAttributeIntegerValue(0, 0), 1);
    run(2);
    EXPECT_EQ(output, left);
}

// With zero host blocks the output keeps its -7.0 fill, so nothing is written at all, not even
// silence.
TEST_F(QLOpInputBlocks, WithoutHostBlocksNothingIsWritten)
{
    run(0);
    EXPECT_EQ(output, constantBlock(-7.0));
}

TEST_F(QLOpInputBlocks, ChannelWithoutABlockGivesSilence)
{
    // The engine settings promise two inputs but only one block arrives: channel 1 is not read.
    ASSERT_EQ(op.setAttributeIntegerValue(0, 1), 1);
    // Unlike run(0), one block with channel 1 overwrites the output with silence.
    run(1);
    EXPECT_EQ(output, silenceBlock());
}

// Both paths run inside the counter: the copy with two blocks and the silent path with one.
TEST_F(QLOpInputBlocks, BlocksAllocateNothing)
{
    ASSERT_EQ(op.setAttributeIntegerValue(0, 1), 1);
    const long allocations = allocationsDuring([&] {
        run(2);
        run(1);
    });
    EXPECT_EQ(allocations, 0);
}

}   // namespace op_input_test
}   // namespace quorlane
