// The time sequencer: identity and attributes, the fold of its stage entries and the float-array
// setter, the chunk, and the stage timing: pulses and the stage counter across and inside blocks,
// the rate, the start and end offsets (negative products wrap into the 16 stages) and reset.

#include "operators/QLOpTimeSequencer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_time_sequencer_test {

using namespace optest;

using Record = QLOpTimeSequencer::Attributes;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/** A record with every interval entry set to entry. */
Record allIntervals(std::int16_t entry)
{
    Record record{};
    for (std::int16_t& e : record.stageIntervals)
        e = entry;
    return record;
}

/** The pulse and stage-counter outputs of a run of blocks, joined. */
struct Stream
{
    std::vector<double> pulse;
    std::vector<double> stage;

    /** The positions where a pulse begins and the stage shown there. */
    std::vector<std::pair<int, int>> pulseStarts() const
    {
        std::vector<std::pair<int, int>> starts;
        for (std::size_t j = 0; j < pulse.size(); ++j)
            if (pulse[j] == 1.0 && (j == 0 || pulse[j - 1] == 0.0))
                starts.emplace_back(static_cast<int>(j), static_cast<int>(stage[j]));
        return starts;
    }
    /** The stages shown, in order, each once per change. */
    std::vector<int> stages() const
    {
        std::vector<int> shown;
        for (std::size_t j = 0; j < stage.size(); ++j)
            if (j == 0 || stage[j] != stage[j - 1])
                shown.push_back(static_cast<int>(stage[j]));
        return shown;
    }
};

Stream run(QLTestBlockRunner& runner, int frames, int total)
{
    Stream stream;
    runner.setFrames(frames);
    for (int done = 0; done < total; done += frames)
    {
        runner.runBlock();
        const Block& pulse = runner.output(QLOpTimeSequencer::kOutPulse);
        const Block& stage = runner.output(QLOpTimeSequencer::kOutStage);
        stream.pulse.insert(stream.pulse.end(), pulse.begin(), pulse.begin() + frames);
        stream.stage.insert(stream.stage.end(), stage.begin(), stage.begin() + frames);
    }
    return stream;
}

class QLOpTimeSequencerTest : public ::testing::Test
{
protected:
    QLTestEngine engine{44100.0};
    QLTestControls controls;
};

// Ports and attributes are rows of the conformance table.
TEST_F(QLOpTimeSequencerTest, DefaultIntervalsReadBackAsSixteenZeros)
{
    QLOpTimeSequencer op(engine.get());
    const double* values = nullptr;
    ASSERT_EQ(op.getAttributeFloatArrayValues(0, &values), 16);
    ASSERT_NE(values, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(values[i], 0.0) << i;
    const double* untouched = values;
    EXPECT_EQ(op.getAttributeFloatArrayValues(1, &untouched), 0);
    EXPECT_EQ(untouched, values);   // left as it was
}

TEST_F(QLOpTimeSequencerTest, StoredEntriesFoldByTheirRemainder)
{
    Record stored = allIntervals(0);
    stored.stageIntervals[0] = 32767;
    stored.stageIntervals[1] = -32768;
    stored.stageIntervals[2] = 32766;
    stored.stageIntervals[3] = 16384;
    stored.stageIntervals[4] = -12;
    const std::unique_ptr<QLOpTimeSequencer> op = readWithStoredAttr<QLOpTimeSequencer>(engine.get(), stored);
    const std::int16_t expected[5] = {0, -1, 32766, 16384, -12};
    const double* values = nullptr;
    ASSERT_EQ(op->getAttributeFloatArrayValues(0, &values), 16);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(recordOf<Record>(*op).stageIntervals[i], expected[i]) << i;
        EXPECT_EQ(values[i], expected[i] / 32767.0) << i;
        EXPECT_EQ(op->getIntervalSamples(i), values[i] * values[i] * 44100.0) << i;
    }
}

struct ArraySetterCase
{
    const char* name;
    int attribute;
    std::vector<double> values;   // empty: a null pointer
    int count;
    int answer;
    std::vector<std::int16_t> firstEntries;   // entries 0 to 4 afterwards (all start at 7)
};

class QLOpTimeSequencerArraySetter : public QLOpTimeSequencerTest,
                                     public ::testing::WithParamInterface<ArraySetterCase>
{};

TEST_P(QLOpTimeSequencerArraySetter, StoresTheLowBitsOfEachTruncatedEntry)
{
    const ArraySetterCase& c = GetParam();
    QLOpTimeSequencer op(engine.get());
    const Record start = allIntervals(7);
    op.setFixedAttributeInfo(&start);
    EXPECT_EQ(op.setAttributeFloatArrayValues(c.attribute, c.count, c.values.empty() ? nullptr : c.values.data()),
              c.answer);
    const Record after = recordOf<Record>(op);
    for (std::size_t i = 0; i < c.firstEntries.size(); ++i)
        EXPECT_EQ(after.stageIntervals[i], c.firstEntries[i]) << i;
}

const std::vector<double> kMixedValues = {0.5, -0.25, kNaN, 2.0, 1e6, 1.0};

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpTimeSequencerArraySetter,
    ::testing::Values(
        // 0.5 × 32767 truncates to 16383; 2.0 gives 65534, whose low 16 bits read -2; NaN and
        // products beyond int32 give 0; 1.0 gives 32767, which folds to 0.
        ArraySetterCase{"TruncatedLowBits", 0, kMixedValues, 6, 1, {16383, -8191, 0, -2, 0}},
        ArraySetterCase{"OnlyCountEntriesChange", 0, kMixedValues, 2, 1, {16383, -8191, 7, 7, 7}},
        ArraySetterCase{"CountBeyondSixteenStopsThere", 0, std::vector<double>(20, 0.25), 20, 1, {8191, 8191, 8191, 8191, 8191}},
        ArraySetterCase{"NegativeCountChangesNothing", 0, kMixedValues, -3, 1, {7, 7, 7, 7, 7}},
        ArraySetterCase{"OtherAttributeRefused", 1, kMixedValues, 6, 17, {7, 7, 7, 7, 7}},
        ArraySetterCase{"NullValuesRefused", 0, {}, 4, 17, {7, 7, 7, 7, 7}},
        ArraySetterCase{"NullValuesWithoutCountTaken", 0, {}, 0, 1, {7, 7, 7, 7, 7}}),
    RowName());

TEST_F(QLOpTimeSequencerTest, OneAsAValueFoldsToZero)
{
    QLOpTimeSequencer op(engine.get());
    const double one = 1.0;
    ASSERT_EQ(op.setAttributeFloatArrayValues(0, 1, &one), 1);
    EXPECT_EQ(recordOf<Record>(op).stageIntervals[0], 0);
}

TEST_F(QLOpTimeSequencerTest, ChunkRoundTripKeepsTheIntervals)
{
    QLOpTimeSequencer op(engine.get());
    const std::vector<double> values = {0.1, 0.2, -0.3};
    ASSERT_EQ(op.setAttributeFloatArrayValues(0, 3, values.data()), 1);
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    QLOpTimeSequencer loaded(engine.get(), parseChunk(packed));
    const double* loadedValues = nullptr;
    ASSERT_EQ(loaded.getAttributeFloatArrayValues(0, &loadedValues), 16);
    EXPECT_EQ(loadedValues[2], -9830 / 32767.0);
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);
}

// All intervals 0, rate and offsets unrouted: every stage lasts 64 samples and begins with a
// 32-sample pulse; the first block after construction advances at once, to stage 1. The same
// stream must come out whatever the block size, so pulses and stage changes are met at block
// boundaries as well as inside blocks.
class QLOpTimeSequencerBlockSize : public QLOpTimeSequencerTest, public ::testing::WithParamInterface<int>
{};

TEST_P(QLOpTimeSequencerBlockSize, SixtyFourSampleStagesWhateverTheBlockSize)
{
    QLOpTimeSequencer op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    const Stream stream = run(runner, GetParam(), 64 * 20);
    for (int j = 0; j < 64 * 20; ++j)
    {
        const auto s = static_cast<std::size_t>(j);
        ASSERT_EQ(stream.pulse[s], j % 64 < 32 ? 1.0 : 0.0) << j;
        ASSERT_EQ(stream.stage[s], (j / 64 + 1) % 16) << j;   // 1, 2, ..., 15, 0, 1, ...
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, QLOpTimeSequencerBlockSize, ::testing::Values(256, 100, 64, 33, 1));

// Entry 16384 (0.50001526) at 44100 Hz and rate 2: trunc(0.50001526² × 44100 / 2 + 64) = 5576
// samples per stage; most blocks are then quiet.
TEST_P(QLOpTimeSequencerBlockSize, LongStagesAcrossQuietBlocks)
{
    QLOpTimeSequencer op(engine.get());
    const Record record = allIntervals(16384);
    op.setFixedAttributeInfo(&record);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpTimeSequencer::kInRate, constantBlock(2.0));
    const Stream stream = run(runner, GetParam(), 5576 * 3 + 100);
    EXPECT_EQ(stream.pulseStarts(),
              (std::vector<std::pair<int, int>>{{0, 1}, {5576, 2}, {11152, 3}, {16728, 4}}));
    int pulseSamples = 0;
    for (double sample : stream.pulse)
        pulseSamples += sample == 1.0 ? 1 : 0;
    EXPECT_EQ(pulseSamples, 4 * 32);
}

struct RateCase
{
    const char* name;
    bool routed;
    double input;   // first sample of input 0
    int variable;   // -1: none
    double control;
    double rate;   // the rate a stage is divided by; NaN: the control's value
};

class QLOpTimeSequencerRate : public QLOpTimeSequencerTest, public ::testing::WithParamInterface<RateCase>
{};

TEST_P(QLOpTimeSequencerRate, StageLastsItsIntervalOverTheRatePlus64)
{
    const RateCase& c = GetParam();
    QLOpTimeSequencer op(engine.get());
    const Record record = allIntervals(30000);   // 0.9155 s: 36963.6 samples at rate 1
    op.setFixedAttributeInfo(&record);
    op.setInputPortScalar(QLOpTimeSequencer::kInRate, 4.0);   // not applied
    op.setInputPortParamNum(QLOpTimeSequencer::kInRate, c.variable);
    op.setVariableControlValues(controls.vector());
    if (c.variable >= 0)
        controls.set(c.variable, c.control);
    op.init(1);
    QLTestBlockRunner runner(op);
    if (c.routed)
    {
        Block rate = constantBlock(1000.0);   // only the first sample counts
        rate[0] = c.input;
        runner.setInput(QLOpTimeSequencer::kInRate, rate);
    }
    runner.runBlock();   // the first stage begins at sample 0
    const double rate = std::isnan(c.rate) ? c.input * controls.at(c.variable).getCurrValue() : c.rate;
    const int length = static_cast<int>(op.getIntervalSamples(1) / rate + 64);
    EXPECT_EQ(op.getCountdown() + kFrames, length);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpTimeSequencerRate,
    ::testing::Values(RateCase{"UnroutedIsOne", false, 0.0, -1, 0.0, 1.0},
                      RateCase{"RoutedFirstSample", true, 2.5, -1, 0.0, 2.5},
                      RateCase{"NegativeUsesItsMagnitude", true, -2.5, -1, 0.0, 2.5},
                      RateCase{"ZeroGivesOneHundredth", true, 0.0, -1, 0.0, 0.009999999776482582},
                      RateCase{"NanGivesOneHundredth", true, kNaN, -1, 0.0, 0.009999999776482582},
                      RateCase{"AboveFiftyGivesFifty", true, 400.0, -1, 0.0, 50.0},
                      RateCase{"VariableScalesTheRate", true, 3.0, 6, 0.5, kNaN},
                      RateCase{"NegativeVariableGivesOneHundredth", true, 3.0, 6, -0.5, 0.009999999776482582}),
    RowName());

struct OffsetCase
{
    const char* name;
    double start;          // first sample of input 1; NaN: unrouted
    double end;            // first sample of input 2; NaN: unrouted
    double startControl;   // value of the variable on input 1; 0: none
    std::vector<int> stages;
};

class QLOpTimeSequencerOffsets : public QLOpTimeSequencerTest, public ::testing::WithParamInterface<OffsetCase>
{};

TEST_P(QLOpTimeSequencerOffsets, StagesRunFromStartToEnd)
{
    const OffsetCase& c = GetParam();
    QLOpTimeSequencer op(engine.get());
    op.setVariableControlValues(controls.vector());
    if (c.startControl != 0.0)
    {
        op.setInputPortParamNum(QLOpTimeSequencer::kInStartOffset, 9);
        controls.set(9, c.startControl);
    }
    op.init(1);
    QLTestBlockRunner runner(op);
    if (!std::isnan(c.start))
        runner.setInput(QLOpTimeSequencer::kInStartOffset, constantBlock(c.start));
    if (!std::isnan(c.end))
        runner.setInput(QLOpTimeSequencer::kInEndOffset, constantBlock(c.end));
    const Stream stream = run(runner, 64, 64 * static_cast<int>(c.stages.size()));
    EXPECT_EQ(stream.stages(), c.stages);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpTimeSequencerOffsets,
    ::testing::Values(
        OffsetCase{"UnroutedRunsThroughAll", kNaN, kNaN, 0.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1}},
        // Start 1.0 gives stage 15, end 0.2 stage 3: down from 15 to 3, then 15 again.
        OffsetCase{"StartAboveEndCountsDown", 1.0, 0.2, 0.0, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 15, 14}},
        // Start 0.4 gives stage 6, end 0.5 stage 7: up from where the stage is, then 6 and 7.
        OffsetCase{"RangeInTheMiddle", 0.4, 0.5, 0.0, {1, 2, 3, 4, 5, 6, 7, 6, 7, 6}},
        OffsetCase{"EqualStartAndEndHoldTheStage", 0.5, 0.47, 0.0, {0}},
        // A negative variable on the start offset: trunc(0.5 × -0.5 × 15) = -3 wraps to stage 13.
        OffsetCase{"NegativeStartWrapsIntoTheStages", 0.5, 0.0, -0.5, {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 13}},
        OffsetCase{"UnroutedStartIsStageZero", kNaN, 0.2, 0.0, {1, 2, 3, 0, 1}}),
    RowName());

TEST_F(QLOpTimeSequencerTest, NanOffsetReadsAsStageZero)
{
    QLOpTimeSequencer op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpTimeSequencer::kInStartOffset, constantBlock(kNaN));
    runner.setInput(QLOpTimeSequencer::kInEndOffset, constantBlock(0.2));   // stage 3
    EXPECT_EQ(run(runner, 64, 64 * 5).stages(), (std::vector<int>{1, 2, 3, 0, 1}));
}

TEST_F(QLOpTimeSequencerTest, QuietBlockHoldsTheStageAndCountsDown)
{
    QLOpTimeSequencer op(engine.get());
    const Record record = allIntervals(16384);
    op.setFixedAttributeInfo(&record);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.runBlock();
    const std::int32_t left = op.getCountdown();
    ASSERT_GT(left, kFrames);
    runner.runBlock();
    EXPECT_EQ(runner.output(QLOpTimeSequencer::kOutPulse), silenceBlock());
    EXPECT_EQ(runner.output(QLOpTimeSequencer::kOutStage), constantBlock(1.0));
    EXPECT_EQ(op.getCountdown(), left - kFrames);
    EXPECT_EQ(op.getPulse(), 0);
}

TEST_F(QLOpTimeSequencerTest, ResetAndInitStartAgainFromStageZero)
{
    QLOpTimeSequencer op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.runBlocks(3);   // twelve stages played, the thirteenth begun with the last sample
    ASSERT_EQ(op.getStage(), 13);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        if (round == 0)
            op.reset();
        else
            op.init(1);
        EXPECT_EQ(op.getStage(), 0);
        EXPECT_EQ(op.getCountdown(), 0);
        EXPECT_EQ(op.getPulse(), 0);
        runner.runBlock();
        EXPECT_EQ(runner.output(QLOpTimeSequencer::kOutStage)[0], 1.0);
        EXPECT_EQ(runner.output(QLOpTimeSequencer::kOutPulse)[0], 1.0);
    }
}

TEST_F(QLOpTimeSequencerTest, CopyRunsOnFromTheSameState)
{
    QLOpTimeSequencer op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setFrames(100);
    runner.runBlock();
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());
    QLTestBlockRunner copyRunner(*copy);
    const Stream fromCopy = run(copyRunner, 100, 300);
    const Stream fromOriginal = run(runner, 100, 300);
    EXPECT_EQ(fromCopy.pulse, fromOriginal.pulse);
    EXPECT_EQ(fromCopy.stage, fromOriginal.stage);
}

TEST_F(QLOpTimeSequencerTest, BlocksAllocateNothing)
{
    QLOpTimeSequencer op(engine.get());
    const Record record = allIntervals(2000);
    op.setFixedAttributeInfo(&record);
    op.setInputPortParamNum(QLOpTimeSequencer::kInRate, 1);
    op.setVariableControlValues(controls.vector());
    controls.set(1, 0.5);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpTimeSequencer::kInRate, constantBlock(2.0));
    runner.setInput(QLOpTimeSequencer::kInEndOffset, constantBlock(0.7));
    EXPECT_EQ(allocationsDuring([&] { runner.runBlocks(8); }), 0);
}

}   // namespace op_time_sequencer_test
}   // namespace quorlane
