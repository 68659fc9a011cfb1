// The noise operator: identity and attributes, the fold of its key, setter answers, the chunk
// by version, and white, brown and interval-modulated blocks (with the shared generator
// seeded, so every run draws the same numbers).

#include "operators/QLOpNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/QLRandom.h"
#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_noise_test {

using namespace optest;

using Record = QLOpNoise::Attributes;

/** The positions at which a block changes value. */
std::vector<int> changePositions(const Block& block)
{
    // Index j is recorded when sample j differs from sample j−1. A block that holds each draw for
    // 48 samples therefore gives positions 48 apart.
    std::vector<int> positions;
    for (std::size_t j = 1; j < block.size(); ++j)
        if (block[j] != block[j - 1])
            positions.push_back(static_cast<int>(j));
    return positions;
}

/** The largest step between neighbouring samples. */
double largestStep(const Block& block)
{
    // White noise gives steps above 0.5 here. Brown noise keeps each step within its deviation.
    double largest = 0.0;
    for (std::size_t j = 1; j < block.size(); ++j)
        largest = std::max(largest, std::abs(block[j] - block[j - 1]));
    return largest;
}

class QLOpNoiseTest : public ::testing::Test
{
protected:
    // Reseeding before every test makes each test draw the same numbers on every run, whatever ran
    // before it.
    void SetUp() override { QLRandom::getInstance()->setSeed(1234); }

    std::unique_ptr<QLOpNoise> fromRecord(const Record& record, int major = 1, int minor = 4, int patch = 0)
    {
        return readWithStoredAttr<QLOpNoise>(engine.get(), record, major, minor, patch);
    }

    QLTestEngine engine;
    QLTestControls controls;
};

// Ports and attributes are rows of the conformance table.
TEST_F(QLOpNoiseTest, DefaultRecordIsWhiteWithoutInterpolation)
{
    // Key 1 is white (enumeration index 0). Key 2 is brown (index 1).
    QLOpNoise op(engine.get());
    EXPECT_EQ(recordOf<Record>(op).noiseTypeKey, 1);
    EXPECT_EQ(recordOf<Record>(op).interpolate, 0);
}

struct NoiseFoldCase
{
    const char* name;
    Record stored;
    std::int32_t key;
    std::uint8_t interpolate;
    // enumValue is the index that getAttributeEnumValue(0) is expected to report for the folded
    // key.
    int enumValue;
};

class QLOpNoiseFold : public QLOpNoiseTest, public ::testing::WithParamInterface<NoiseFoldCase>
{};

TEST_P(QLOpNoiseFold, KeyFoldsIntoWhiteAndBrown)
{
    const NoiseFoldCase& c = GetParam();
    const std::unique_ptr<QLOpNoise> op = fromRecord(c.stored);
    EXPECT_EQ(recordOf<Record>(*op).noiseTypeKey, c.key);
    EXPECT_EQ(recordOf<Record>(*op).interpolate, c.interpolate);
    EXPECT_EQ(op->getAttributeEnumValue(0), c.enumValue);
    EXPECT_EQ(op->getAttributeBooleanValue(1), c.interpolate);
}

// Keys 1 and 2 are kept. By these rows, 0 and −5 become brown, while 3 and the smallest int become
// white. The interpolate byte 7 is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpNoiseFold,
    ::testing::Values(NoiseFoldCase{"ZeroGivesBrown", {0, 0, {}}, 2, 0, 1},
                      NoiseFoldCase{"MinusFiveGivesBrown", {-5, 0, {}}, 2, 0, 1},
                      NoiseFoldCase{"ThreeGivesWhite", {3, 0, {}}, 1, 0, 0},
                      NoiseFoldCase{"BrownIsKept", {2, 1, {}}, 2, 1, 1},
                      NoiseFoldCase{"SmallestIntGivesTheStart", {std::numeric_limits<std::int32_t>::min(), 0, {}}, 1, 0, 0},
                      NoiseFoldCase{"InterpolateByteIsNotFolded", {1, 7, {}}, 1, 7, 0}),
    RowName());

enum class SetterKind
{
    Enumeration,
    Boolean,
    Continuous,
    Integer
};

struct NoiseSetterCase
{
    const char* name;
    std::int32_t startKey;
    SetterKind kind;
    int attribute;
    int value;
    int answer;
    std::int32_t keyAfter;
    std::uint8_t interpolateAfter;
};

class QLOpNoiseSetter : public QLOpNoiseTest, public ::testing::WithParamInterface<NoiseSetterCase>
{};

TEST_P(QLOpNoiseSetter, AnswersAndStores)
{
    const NoiseSetterCase& c = GetParam();
    QLOpNoise op(engine.get());
    const Record start{c.startKey, 0, {}};
    // The starting record is installed directly, so a set that answers 1 but leaves the key alone
    // can be told apart from one that changes it.
    op.setFixedAttributeInfo(&start);
    int answer = 0;
    switch (c.kind)
    {
    case SetterKind::Enumeration: answer = op.setAttributeEnumValue(c.attribute, c.value); break;
    case SetterKind::Boolean: answer = op.setAttributeBooleanValue(c.attribute, static_cast<std::uint8_t>(c.value)); break;
    case SetterKind::Continuous: answer = op.setAttributeContinuousValue(c.attribute, c.value); break;
    case SetterKind::Integer: answer = op.setAttributeIntegerValue(c.attribute, c.value); break;
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(recordOf<Record>(op).noiseTypeKey, c.keyAfter);
    EXPECT_EQ(recordOf<Record>(op).interpolate, c.interpolateAfter);
}

// Enumeration index 0 sets key 1 and index 1 sets key 2. Index 5 answers 1 but keeps key 2. A
// continuous set answers 1 and changes nothing, and an integer set is refused with 17.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpNoiseSetter,
    ::testing::Values(NoiseSetterCase{"BrownTaken", 1, SetterKind::Enumeration, 0, 1, 1, 2, 0},
                      NoiseSetterCase{"WhiteTaken", 2, SetterKind::Enumeration, 0, 0, 1, 1, 0},
                      NoiseSetterCase{"IndexFiveAnswersOneAndKeepsTheType", 2, SetterKind::Enumeration, 0, 5, 1, 2, 0},
                      NoiseSetterCase{"EnumOnOtherIndexRefused", 1, SetterKind::Enumeration, 1, 1, 17, 1, 0},
                      NoiseSetterCase{"InterpolateTaken", 1, SetterKind::Boolean, 1, 1, 1, 1, 1},
                      NoiseSetterCase{"BooleanOnOtherIndexRefused", 1, SetterKind::Boolean, 0, 1, 17, 1, 0},
                      NoiseSetterCase{"ContinuousAnswersOneAndChangesNothing", 2, SetterKind::Continuous, 0, 1, 1, 2,
                                      0},
                      NoiseSetterCase{"IntegerRefused", 1, SetterKind::Integer, 0, 2, 17, 1, 0}),
    RowName());

TEST_F(QLOpNoiseTest, ChunkRoundTripKeepsTheRecord)
{
    QLOpNoise op(engine.get());
    ASSERT_EQ(op.setAttributeEnumValue(0, 1), 1);
    ASSERT_EQ(op.setAttributeBooleanValue(1, 1), 1);
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    QLOpNoise loaded(engine.get(), parseChunk(packed));
    // Enumeration index 1, set before packing, comes back as key 2.
    EXPECT_EQ(recordOf<Record>(loaded).noiseTypeKey, 2);
    EXPECT_EQ(recordOf<Record>(loaded).interpolate, 1);
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);
}

struct NoiseVersionCase
{
    const char* name;
    int major, minor, patch;
    bool recordRead;
};

class QLOpNoiseVersion : public QLOpNoiseTest, public ::testing::WithParamInterface<NoiseVersionCase>
{};

// Below 1.0.0 the stored brown, interpolated record is ignored, and the operator keeps key 1 with
// interpolate 0.
TEST_P(QLOpNoiseVersion, RecordsBeforeOneZeroZeroGiveTheDefault)
{
    const NoiseVersionCase& c = GetParam();
    const std::unique_ptr<QLOpNoise> op = fromRecord(Record{2, 1, {}}, c.major, c.minor, c.patch);
    EXPECT_EQ(recordOf<Record>(*op).noiseTypeKey, c.recordRead ? 2 : 1);
    EXPECT_EQ(recordOf<Record>(*op).interpolate, c.recordRead ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpNoiseVersion,
                         ::testing::Values(NoiseVersionCase{"ZeroNineNineGivesDefault", 0, 9, 9, false},
                                           NoiseVersionCase{"OneZeroZeroReadsIt", 1, 0, 0, true},
                                           NoiseVersionCase{"OneFourZeroReadsIt", 1, 4, 0, true}),
                         RowName());

// The output is filled with 3.0 and not cleared between blocks, so the silence seen after the
// block was written by the operator before any init. Calling reset before init is allowed.
TEST_F(QLOpNoiseTest, SilentBeforeInit)
{
    QLOpNoise op(engine.get());
    op.reset();   // nothing to reset yet
    QLTestBlockRunner runner(op);
    std::fill(runner.mutableOutput(0).begin(), runner.mutableOutput(0).end(), 3.0);
    runner.clearOutputsEachBlock(false);
    runner.runBlock();
    EXPECT_EQ(runner.output(0), silenceBlock());
}

TEST_F(QLOpNoiseTest, WhiteIgnoresTheDeviationInput)
{
    QLOpNoise op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    QLRandom::getInstance()->setSeed(77);
    runner.runBlock();
    const Block quiet = runner.output(0);

    runner.setInput(0, constantBlock(5.0));
    QLRandom::getInstance()->setSeed(77);
    runner.runBlock();
    // Reseeding with 77 before each block makes the only difference the deviation input, and the
    // output stays the same.
    EXPECT_EQ(runner.output(0), quiet);
    for (double sample : quiet)
        ASSERT_TRUE(sample >= -1.0 && sample < 1.0) << sample;
    // Samples stay within [−1, 1), and a step above 0.5 shows independent draws rather than a
    // walk.
    EXPECT_GT(largestStep(quiet), 0.5);
}

struct BrownCase
{
    const char* name;
    double deviation;     // input 0, every sample
    double inputScalar;   // input 0's port scalar: not applied
    int variable;         // -1: none; its value scales the deviation
    double control;
    double largestAllowed;   // steps never exceed it
    double largestSeen;      // and the largest step exceeds this
};

class QLOpNoiseBrown : public QLOpNoiseTest, public ::testing::WithParamInterface<BrownCase>
{};

TEST_P(QLOpNoiseBrown, WalksByTheDeviationTimesItsVariable)
{
    const BrownCase& c = GetParam();
    QLOpNoise op(engine.get());
    // Enumeration index 1 selects brown noise.
    ASSERT_EQ(op.setAttributeEnumValue(0, 1), 1);
    op.setInputPortScalar(0, c.inputScalar);
    op.setInputPortParamNum(0, c.variable);
    op.setVariableControlValues(controls.vector());
    // −1 leaves input 0 with no variable, and then the deviation is used unscaled.
    if (c.variable >= 0)
        controls.set(c.variable, c.control);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(c.deviation));
    runner.runBlocks(2);
    const double step = largestStep(runner.output(0));
    EXPECT_LE(step, c.largestAllowed);
    EXPECT_GT(step, c.largestSeen);
    for (double sample : runner.output(0))
        ASSERT_TRUE(sample >= -1.0 && sample <= 1.0) << sample;
}

// With seed 1234, a deviation of 0.01 gives a largest step between 0.006 and 0.01. Variable 2 at
// 0.25 shrinks the deviation to 0.0025. The port scalar 0.0 changes nothing. A zero deviation
// gives step 0, which the −1 bound always passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpNoiseBrown,
    ::testing::Values(BrownCase{"StepsUpToTheDeviation", 0.01, 1.0, -1, 0.0, 0.01 + 1e-12, 0.006},
                      BrownCase{"PortScalarIsNotApplied", 0.01, 0.0, -1, 0.0, 0.01 + 1e-12, 0.006},
                      BrownCase{"VariableScalesTheDeviation", 0.01, 1.0, 2, 0.25, 0.0025 + 1e-12, 0.0015},
                      BrownCase{"ZeroDeviationStandsStill", 0.0, 1.0, -1, 0.0, 0.0, -1.0}),
    RowName());

TEST_F(QLOpNoiseTest, ConnectedIntervalHoldsEachDrawForTheInterval)
{
    QLOpNoise op(engine.get());
    op.setInputPortScalar(1, 2.0);   // applied even though the port reports no scalar
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(1, constantBlock(0.5));   // 0.5 ms × 2 = 1 ms = 48 samples at 48 kHz
    runner.runBlocks(2);
    const std::vector<int> changes = changePositions(runner.output(0));
    ASSERT_GE(changes.size(), 4U);
    // Every gap between changes is exactly 48, so each draw is held for the whole interval, across
    // the block boundary too.
    for (std::size_t i = 1; i < changes.size(); ++i)
        EXPECT_EQ(changes[i] - changes[i - 1], 48) << i;
}

TEST_F(QLOpNoiseTest, IntervalVariableRampsFromZeroAfterInitAndReset)
{
    QLOpNoise op(engine.get());
    op.setInputPortParamNum(1, 5);
    op.setVariableControlValues(controls.vector());
    controls.set(5, 0.5);
    op.init(1);
    QLTestBlockRunner runner(op);
    // 1.01 ms × the variable's 0.5 (just below it in fixed point) = 24 samples at 48 kHz.
    runner.setInput(1, constantBlock(1.01));

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        // The first block's interval scale starts at 0: a new value every sample once the
        // countdown left from before (at most one interval) has run out.
        runner.runBlock();
        const std::vector<int> first = changePositions(runner.output(0));
        // Counting changes only from sample 32 on leaves room for the leftover countdown (at most
        // one 24-sample interval). From sample 32 on, every sample must change.
        const auto late = std::count_if(first.begin(), first.end(), [](int j) { return j >= 32; });
        EXPECT_EQ(late, kFrames - 32);
        runner.runBlock();
        const std::vector<int> changes = changePositions(runner.output(0));
        ASSERT_GE(changes.size(), 8U);
        for (std::size_t i = 1; i < changes.size(); ++i)
            EXPECT_EQ(changes[i] - changes[i - 1], 24) << i;
        // reset must restart the interval scale from 0, so the second round sees the same pattern
        // as the first.
        op.reset();
    }
}

TEST_F(QLOpNoiseTest, CopyDrawsFromAGeneratorOfItsOwn)
{
    QLOpNoise op(engine.get());
    ASSERT_EQ(op.setAttributeEnumValue(0, 1), 1);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(0.5));
    runner.runBlock();
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());
    // After the copy turns white, the original's next block still walks with steps no larger than
    // its deviation of 0.5.
    ASSERT_EQ(copy->setAttributeEnumValue(0, 0), 1);   // the copy turns white; the original stays brown
    runner.runBlock();
    EXPECT_LE(largestStep(runner.output(0)), 0.5 + 1e-12);
}

TEST_F(QLOpNoiseTest, BlocksAllocateNothing)
{
    QLOpNoise op(engine.get());
    ASSERT_EQ(op.setAttributeEnumValue(0, 1), 1);
    op.setInputPortParamNum(0, 1);
    op.setInputPortParamNum(1, 2);
    op.setVariableControlValues(controls.vector());
    controls.set(1, 0.5);
    controls.set(2, 0.5);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(0.1));
    // The first span runs brown noise with the deviation scaled by variable 1. The second adds an
    // interval on input 1, scaled by variable 2.
    long allocations = allocationsDuring([&] { runner.runBlocks(2); });   // brown
    runner.setInput(1, constantBlock(2.0));
    allocations += allocationsDuring([&] { runner.runBlocks(2); });   // modulated
    EXPECT_EQ(allocations, 0);
}

}   // namespace op_noise_test
}   // namespace quorlane
