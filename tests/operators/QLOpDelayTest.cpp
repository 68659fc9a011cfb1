// The delay operator: identity and attributes, the fold of its record and the maximum delay in
// samples (held within the delay line), setter answers, the chunk, the duration ratio (clamped,
// scaled by its variable, handed over only when it changes) and the delayed, scaled output.

#include "operators/QLOpDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_delay_test {

using namespace optest;

using Record = QLOpDelay::Attributes;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kScalarStart = 0.0010000000474974513;   // 0.001 in single precision
constexpr double kScalarEnd = 0.9900000095367432;        // 0.99 in single precision

/** The positions of the non-zero samples of a run of blocks, counted from the first block. */
std::vector<int> nonZeroPositions(const std::vector<Block>& blocks)
{
    std::vector<int> positions;
    int base = 0;
    for (const Block& block : blocks)
    {
        for (std::size_t j = 0; j < block.size(); ++j)
            if (block[j] != 0.0)
                positions.push_back(base + static_cast<int>(j));
        base += static_cast<int>(block.size());
    }
    return positions;
}

class QLOpDelayTest : public ::testing::Test
{
protected:
    /** A delay whose ratio input holds ratio and whose maximum delay is maxDelay, run for one
        block of silence so that the crossfade to the new delay has ended. */
    std::unique_ptr<QLOpDelay> settled(double maxDelay, double ratio)
    {
        auto op = std::make_unique<QLOpDelay>(engine.get());
        EXPECT_EQ(op->setAttributeContinuousValue(QLOpDelay::kAttrMaxDelay, maxDelay), 1);
        op->init(1);
        runner = std::make_unique<QLTestBlockRunner>(*op);
        runner->setInput(QLOpDelay::kInDurationRatio, constantBlock(ratio));
        runner->runBlock();
        return op;
    }

    /** Sends an impulse at position 10 of the next block and answers where it comes out, over
        the given number of blocks (the impulse's own block first). */
    std::vector<int> impulseArrivals(int blocks)
    {
        std::vector<Block> outputs;
        runner->setInput(QLOpDelay::kInSignal, impulseBlock(1.0, 10));
        for (int b = 0; b < blocks; ++b)
        {
            runner->runBlock();
            outputs.push_back(runner->output(QLOpDelay::kOutSignal));
            runner->setInput(QLOpDelay::kInSignal, silenceBlock());
        }
        return nonZeroPositions(outputs);
    }

    QLTestEngine engine{48000.0};
    QLTestControls controls;
    std::unique_ptr<QLTestBlockRunner> runner;
};

// Ports and attributes are rows of the conformance table.
TEST_F(QLOpDelayTest, DefaultRecordSizesTheLine)
{
    QLOpDelay op(engine.get());
    EXPECT_EQ(recordOf<Record>(op).postDelayScalar, 0.75);
    EXPECT_EQ(recordOf<Record>(op).maxDelay, 0.25);
    EXPECT_EQ(op.getMaxDelaySamples(), 12000);
    EXPECT_EQ(op.getDelayLine().getRingLength(), 12000);
}

struct DelayFoldCase
{
    const char* name;
    double rate;
    Record stored;
    double scalar;     // after the fold
    double maxDelay;   // after the fold
    int maxDelaySamples;
};

class QLOpDelayFold : public QLOpDelayTest, public ::testing::WithParamInterface<DelayFoldCase>
{};

TEST_P(QLOpDelayFold, RecordIsFoldedAndSamplesAreTheCeiling)
{
    const DelayFoldCase& c = GetParam();
    QLTestEngine atRate(c.rate);
    const std::unique_ptr<QLOpDelay> op = readWithStoredAttr<QLOpDelay>(atRate.get(), c.stored);
    EXPECT_NEAR(recordOf<Record>(*op).postDelayScalar, c.scalar, 1e-12);
    EXPECT_NEAR(recordOf<Record>(*op).maxDelay, c.maxDelay, 1e-12);
    EXPECT_EQ(op->getMaxDelaySamples(), c.maxDelaySamples);
    EXPECT_EQ(op->getDelayLine().getRingLength(), std::max(c.maxDelaySamples, 5));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpDelayFold,
    ::testing::Values(
        DelayFoldCase{"PartExample", 44100.0, {0.75, 0.25}, 0.75, 0.25, 11025},
        DelayFoldCase{"CeilingOfAFractionalProduct", 44100.0, {0.5, 0.1000001}, 0.5, 0.1000001, 4411},
        DelayFoldCase{"MaxDelayAboveFiveWraps", 48000.0, {0.5, 6.0}, 0.5, 1.0, 48000},
        DelayFoldCase{"NegativeMaxDelayWraps", 48000.0, {0.5, -1.0}, 0.5, 4.0, 192000},
        DelayFoldCase{"NanMaxDelayGivesZero", 48000.0, {0.5, kNaN}, 0.5, 0.0, 0},
        DelayFoldCase{"HugeMaxDelayGivesFive", 48000.0, {0.5, 1e12}, 0.5, 5.0, 240000},
        DelayFoldCase{"ScalarBelowTheRangeWraps", 48000.0, {0.0005, 0.25}, kScalarEnd - (kScalarStart - 0.0005), 0.25, 12000},
        DelayFoldCase{"NanScalarGivesTheStart", 48000.0, {kNaN, 0.25}, kScalarStart, 0.25, 12000},
        DelayFoldCase{"InfiniteScalarGivesTheEnd", 48000.0, {kInf, 0.25}, kScalarEnd, 0.25, 12000},
        // 5 s at a fractional rate: the ceiling 220503 would pass the line's capacity, the
        // truncation 220502.
        DelayFoldCase{"FiveSecondsStayWithinTheCapacity", 44100.5, {0.5, 5.0}, 0.5, 5.0, 220502}),
    RowName());

enum class SetterKind
{
    Continuous,
    Integer,
    Enumeration,
    Boolean
};

struct DelaySetterCase
{
    const char* name;
    SetterKind kind;
    int attribute;
    double value;
    int answer;
    Record after;
};

class QLOpDelaySetter : public QLOpDelayTest, public ::testing::WithParamInterface<DelaySetterCase>
{};

TEST_P(QLOpDelaySetter, AnswersAndStores)
{
    const DelaySetterCase& c = GetParam();
    QLOpDelay op(engine.get());
    int answer = 0;
    switch (c.kind)
    {
    case SetterKind::Continuous: answer = op.setAttributeContinuousValue(c.attribute, c.value); break;
    case SetterKind::Integer: answer = op.setAttributeIntegerValue(c.attribute, static_cast<int>(c.value)); break;
    case SetterKind::Enumeration: answer = op.setAttributeEnumValue(c.attribute, static_cast<int>(c.value)); break;
    case SetterKind::Boolean: answer = op.setAttributeBooleanValue(c.attribute, 1); break;
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(recordOf<Record>(op).postDelayScalar, c.after.postDelayScalar);
    EXPECT_EQ(recordOf<Record>(op).maxDelay, c.after.maxDelay);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpDelaySetter,
    ::testing::Values(DelaySetterCase{"MaxDelayTaken", SetterKind::Continuous, 1, 2.5, 1, {0.75, 2.5}},
                      DelaySetterCase{"MaxDelayZeroTaken", SetterKind::Continuous, 1, 0.0, 1, {0.75, 0.0}},
                      DelaySetterCase{"MaxDelayEndRefused", SetterKind::Continuous, 1, 5.0, 17, {0.75, 0.25}},
                      DelaySetterCase{"MaxDelayNegativeRefused", SetterKind::Continuous, 1, -0.1, 17, {0.75, 0.25}},
                      DelaySetterCase{"ScalarStartTaken", SetterKind::Continuous, 0, kScalarStart, 1, {kScalarStart, 0.25}},
                      DelaySetterCase{"ScalarBelowStartRefused", SetterKind::Continuous, 0, 0.0005, 17, {0.75, 0.25}},
                      DelaySetterCase{"ScalarEndRefused", SetterKind::Continuous, 0, kScalarEnd, 17, {0.75, 0.25}},
                      DelaySetterCase{"NanRefused", SetterKind::Continuous, 0, kNaN, 17, {0.75, 0.25}},
                      DelaySetterCase{"OtherIndexRefused", SetterKind::Continuous, 2, 0.5, 17, {0.75, 0.25}},
                      DelaySetterCase{"IntegerRefused", SetterKind::Integer, 1, 1.0, 17, {0.75, 0.25}},
                      DelaySetterCase{"EnumerationRefused", SetterKind::Enumeration, 0, 0.0, 17, {0.75, 0.25}},
                      DelaySetterCase{"BooleanRefused", SetterKind::Boolean, 0, 1.0, 17, {0.75, 0.25}}),
    RowName());

TEST_F(QLOpDelayTest, ChunkRoundTripKeepsTheRecordWhateverTheVersion)
{
    QLOpDelay op(engine.get());
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpDelay::kAttrPostDelayScalar, 0.5), 1);
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpDelay::kAttrMaxDelay, 1.5), 1);
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    QLOpDelay loaded(engine.get(), parseChunk(packed));
    EXPECT_EQ(recordOf<Record>(loaded).postDelayScalar, 0.5);
    EXPECT_EQ(recordOf<Record>(loaded).maxDelay, 1.5);
    EXPECT_EQ(loaded.getMaxDelaySamples(), 72000);
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);

    // An old chunk's record is applied as it stands; a short one keeps the default maximum delay.
    const std::unique_ptr<QLOpDelay> old = readWithStoredAttr<QLOpDelay>(engine.get(), Record{0.5, 1.5}, 0, 9, 0);
    EXPECT_EQ(recordOf<Record>(*old).maxDelay, 1.5);
    const double scalarOnly = 0.5;
    const std::unique_ptr<QLOpDelay> shortRecord = readWithStoredAttr<QLOpDelay>(engine.get(), scalarOnly);
    EXPECT_EQ(recordOf<Record>(*shortRecord).postDelayScalar, 0.5);
    EXPECT_EQ(recordOf<Record>(*shortRecord).maxDelay, 0.25);
}

TEST_F(QLOpDelayTest, SameRatioIsHandedOverOnlyOnce)
{
    QLTestEngine atRate(44100.0);
    QLOpDelay op(atRate.get());
    op.init(1);
    ASSERT_EQ(op.getMaxDelaySamples(), 11025);
    QLTestBlockRunner blocks(op);
    blocks.setFrames(100);   // a crossfade spans three blocks
    blocks.setInput(QLOpDelay::kInDurationRatio, constantBlock(0.5));
    blocks.runBlock();
    EXPECT_EQ(op.getLastRatio(), 0.5);
    EXPECT_EQ(op.getDelayLine().getDelay(), 5513);
    EXPECT_TRUE(op.getDelayLine().isCrossfading());

    // Handed over again, the ratio would wait for the crossfade and start another one after it.
    blocks.runBlocks(2);
    EXPECT_FALSE(op.getDelayLine().isCrossfading());

    blocks.setInput(QLOpDelay::kInDurationRatio, constantBlock(0.2));
    blocks.runBlock();
    EXPECT_EQ(op.getLastRatio(), 0.2);
    EXPECT_EQ(op.getDelayLine().getDelay(), 2205);
    EXPECT_TRUE(op.getDelayLine().isCrossfading());
}

struct RatioCase
{
    const char* name;
    double input;    // every sample of input 1
    double scalar;   // input 1's port scalar: not applied
    int variable;    // -1: none
    double control;
    double ratio;   // handed over; NaN: the control's own value
};

class QLOpDelayRatio : public QLOpDelayTest, public ::testing::WithParamInterface<RatioCase>
{};

TEST_P(QLOpDelayRatio, IsClampedAndScaledByItsVariableOnly)
{
    const RatioCase& c = GetParam();
    QLOpDelay op(engine.get());
    op.setInputPortScalar(QLOpDelay::kInDurationRatio, c.scalar);
    op.setInputPortParamNum(QLOpDelay::kInDurationRatio, c.variable);
    op.setVariableControlValues(controls.vector());
    if (c.variable >= 0)
        controls.set(c.variable, c.control);
    op.init(1);
    QLTestBlockRunner blocks(op);
    Block ratio = constantBlock(0.9);   // only the first sample counts
    ratio[0] = c.input;
    blocks.setInput(QLOpDelay::kInDurationRatio, ratio);
    blocks.runBlock();
    const double expected = std::isnan(c.ratio) ? controls.at(c.variable).getCurrValue() : c.ratio;
    EXPECT_EQ(op.getLastRatio(), expected);
    EXPECT_EQ(op.getDelayLine().getDelay(), std::max(1, static_cast<int>(std::ceil(12000 * expected))));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpDelayRatio,
    ::testing::Values(RatioCase{"FirstSampleCounts", 0.5, 1.0, -1, 0.0, 0.5},
                      RatioCase{"PortScalarIsNotApplied", 0.5, 0.5, -1, 0.0, 0.5},
                      RatioCase{"AboveOneGivesOne", 1.5, 1.0, -1, 0.0, 1.0},
                      RatioCase{"NegativeGivesZero", -0.3, 1.0, -1, 0.0, 0.0},
                      RatioCase{"NanGivesZero", kNaN, 1.0, -1, 0.0, 0.0},
                      RatioCase{"InfinityGivesOne", kInf, 1.0, -1, 0.0, 1.0},
                      RatioCase{"VariableScalesTheRatio", 1.0, 1.0, 3, 0.5, kNaN},
                      // Clamped to 1 before the variable: 2 × 0.5 would be 1, not 0.5.
                      RatioCase{"ClampedBeforeTheVariable", 2.0, 1.0, 3, 0.5, kNaN},
                      RatioCase{"NegativeVariableGivesZero", 0.5, 1.0, 3, -0.5, 0.0}),
    RowName());

struct DelayCase
{
    const char* name;
    double maxDelay;   // seconds at 48 kHz
    double ratio;
    int delay;   // samples
};

class QLOpDelayOutput : public QLOpDelayTest, public ::testing::WithParamInterface<DelayCase>
{};

TEST_P(QLOpDelayOutput, DelaysByRatioTimesMaxDelayAndScales)
{
    const DelayCase& c = GetParam();
    const std::unique_ptr<QLOpDelay> op = settled(c.maxDelay, c.ratio);
    ASSERT_EQ(op->setAttributeContinuousValue(QLOpDelay::kAttrPostDelayScalar, 0.5), 1);
    // Applying the record forgets the ratio: one more settling block.
    runner->runBlock();
    runner->setInput(QLOpDelay::kInSignal, impulseBlock(1.0, 10));
    std::vector<Block> outputs;
    for (int b = 0; b * kFrames < c.delay + 2 * kFrames; ++b)
    {
        runner->runBlock();
        outputs.push_back(runner->output(QLOpDelay::kOutSignal));
        runner->setInput(QLOpDelay::kInSignal, silenceBlock());
    }
    const std::vector<int> arrivals = nonZeroPositions(outputs);
    ASSERT_EQ(arrivals, std::vector<int>{10 + c.delay});
    const auto at = static_cast<std::size_t>(10 + c.delay);
    EXPECT_EQ(outputs[at / kFrames][at % kFrames], 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpDelayOutput,
    ::testing::Values(DelayCase{"ShortDelaySampleBySample", 0.01, 0.625, 300},   // below two blocks
                      DelayCase{"LongDelayInWholeBlocks", 0.25, 0.5, 6000},      // copied block by block
                      DelayCase{"CeilingOfRatioTimesLength", 0.01, 0.301, 145},
                      DelayCase{"ZeroRatioIsOneSample", 0.25, 0.0, 1},
                      // A whole ring under two blocks (under 10.7 ms at 48 kHz) is still a delay.
                      DelayCase{"WholeShortRing", 0.005, 1.0, 240},
                      DelayCase{"WholeRingJustUnderTwoBlocks", 0.0106, 1.0, 509},
                      DelayCase{"WholeLongRing", 0.02, 1.0, 960}),
    RowName());

enum class Disturbance
{
    Reset,
    Init,
    MaxDelayChange
};

struct ForgetCase
{
    const char* name;
    Disturbance disturbance;
    int delay;   // samples afterwards, with the ratio input unchanged
};

class QLOpDelayForget : public QLOpDelayTest, public ::testing::WithParamInterface<ForgetCase>
{};

// A cleared line delays by its whole length and a new maximum keeps the old delay in samples:
// the unchanged ratio must be handed over again, or the delay would stop following it.
TEST_P(QLOpDelayForget, UnchangedRatioIsHandedOverAgain)
{
    const ForgetCase& c = GetParam();
    const std::unique_ptr<QLOpDelay> op = settled(0.01, 0.625);   // 300 of 480 samples
    ASSERT_EQ(impulseArrivals(3), std::vector<int>{310});
    switch (c.disturbance)
    {
    case Disturbance::Reset: op->reset(); break;
    case Disturbance::Init: op->init(1); break;
    case Disturbance::MaxDelayChange:
        ASSERT_EQ(op->setAttributeContinuousValue(QLOpDelay::kAttrMaxDelay, 0.02), 1);
        break;
    }
    EXPECT_TRUE(std::isnan(op->getLastRatio()));
    runner->runBlock();   // hands the ratio over; the crossfade ends with the block
    EXPECT_EQ(op->getLastRatio(), 0.625);
    EXPECT_EQ(impulseArrivals(4), std::vector<int>{10 + c.delay});
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpDelayForget,
                         ::testing::Values(ForgetCase{"AfterReset", Disturbance::Reset, 300},
                                           ForgetCase{"AfterInit", Disturbance::Init, 300},
                                           ForgetCase{"AfterMaxDelayChange", Disturbance::MaxDelayChange, 600}),
                         RowName());

TEST_F(QLOpDelayTest, RatioThroughTheWholeCapacityAtAFractionalRate)
{
    QLTestEngine fractional(44100.5);
    QLOpDelay op(fractional.get());
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpDelay::kAttrMaxDelay, 4.9999999), 1);
    EXPECT_EQ(op.getMaxDelaySamples(), 220502);   // the ceiling, 220503, is past the storage
    op.init(1);
    QLTestBlockRunner blocks(op);
    blocks.setInput(QLOpDelay::kInDurationRatio, constantBlock(1.0));
    blocks.setInput(QLOpDelay::kInSignal, constantBlock(1.0));
    blocks.runBlocks(4);   // reads and writes stay inside the storage (AddressSanitizer)
    EXPECT_EQ(op.getDelayLine().getDelay(), 220502);
}

TEST_F(QLOpDelayTest, CopyDelaysWithALineOfItsOwn)
{
    const std::unique_ptr<QLOpDelay> op = settled(0.01, 0.625);
    runner->setInput(QLOpDelay::kInSignal, impulseBlock(1.0, 100));
    runner->runBlock();   // the impulse is inside the line, 300 samples from the output
    const std::unique_ptr<QLOperator> copy(op->ptrCopy());

    QLTestBlockRunner copyBlocks(*copy);
    copyBlocks.setInput(QLOpDelay::kInDurationRatio, constantBlock(0.625));
    copyBlocks.runBlock();
    EXPECT_EQ(nonZeroPositions({copyBlocks.output(0)}), std::vector<int>{144});   // 100 + 300 - 256
    copyBlocks.runBlock();

    // The copy's reads and writes left the original's line as it was.
    runner->setInput(QLOpDelay::kInSignal, silenceBlock());
    runner->runBlock();
    EXPECT_EQ(nonZeroPositions({runner->output(0)}), std::vector<int>{144});
}

TEST_F(QLOpDelayTest, BlocksAllocateNothing)
{
    QLOpDelay op(engine.get());
    op.setInputPortParamNum(QLOpDelay::kInDurationRatio, 1);
    op.setVariableControlValues(controls.vector());
    controls.set(1, 0.5);
    op.init(1);
    QLTestBlockRunner blocks(op);
    blocks.setInput(QLOpDelay::kInSignal, constantBlock(0.25));
    blocks.setInput(QLOpDelay::kInDurationRatio, constantBlock(1.0));
    long allocations = allocationsDuring([&] { blocks.runBlocks(2); });
    blocks.setInput(QLOpDelay::kInDurationRatio, constantBlock(0.1));
    allocations += allocationsDuring([&] { blocks.runBlocks(2); });
    EXPECT_EQ(allocations, 0);
}

}   // namespace op_delay_test
}   // namespace quorlane
