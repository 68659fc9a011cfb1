// The value sequencer: identity and attributes, its record (entries folded, the leading bytes
// kept), the chunk, stepping on rising trigger edges inside blocks and across their
// boundaries, the start and end offsets (negative products wrap into the 16 stages), the
// quantization of the target and the smoothing of the output.

#include "operators/QLOpValueSequencer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_value_sequencer_test {

using namespace optest;

using Record = QLOpValueSequencer::Attributes;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLeastSmoothing = 0.009999999776482582;   // 0.01 in single precision
constexpr double kMostSmoothing = 0.9999989867210388;      // 0.999999 in single precision

/** A trigger that rises on every other sample, starting with the first. */
Block everyOtherSample()
{
    Block trigger = silenceBlock();
    for (std::size_t j = 0; j < trigger.size(); j += 2)
        trigger[j] = 1.0;
    return trigger;
}

class QLOpValueSequencerTest : public ::testing::Test
{
protected:
    QLOpValueSequencerTest()
    {
        op.setVariableControlValues(controls.vector());
        op.init(1);
    }

    /** Two stages (0 and 16384) and a trigger held high from a block's first frame: the
        operator steps to stage 1 and holds its gate, target and output there. */
    void holdTheTriggerHighAtStageOne()
    {
        setEntries({0, 16384});
        runner.setInput(QLOpValueSequencer::kInEndOffset, constantBlock(1.0));
        runner.setInput(QLOpValueSequencer::kInTrigger, constantBlock(1.0));
        runner.runBlock();
        ASSERT_EQ(op.getStage(), 1);
    }

    void setEntries(std::initializer_list<std::int16_t> entries)
    {
        Record record{};
        int i = 0;
        for (std::int16_t e : entries)
            record.stageValues[i++] = e;
        op.setFixedAttributeInfo(&record);
    }

    /** Maps input port to variable and sets the variable's value. */
    void bind(int port, int variable, double value)
    {
        op.setInputPortParamNum(port, variable);
        controls.set(variable, value);
    }

    QLTestEngine engine;
    QLTestControls controls;
    QLOpValueSequencer op{engine.get()};
    QLTestBlockRunner runner{op};
};

// Ports and attributes are rows of the conformance table.
TEST_F(QLOpValueSequencerTest, StageValuesReadBackAsSixteen)
{
    const double* values = nullptr;
    EXPECT_EQ(op.getAttributeFloatArrayValues(0, &values), 16);
    EXPECT_NE(values, nullptr);
    EXPECT_EQ(op.getAttributeFloatArrayValues(1, &values), 0);
}

TEST_F(QLOpValueSequencerTest, RecordFoldsEntriesAndKeepsItsLeadingBytes)
{
    Record stored{};
    for (std::uint8_t i = 0; i < 8; ++i)
        stored.unused[i] = static_cast<std::uint8_t>(0xA0 + i);
    stored.stageValues[0] = 32767;
    stored.stageValues[1] = -32768;
    stored.stageValues[15] = -20000;
    const std::unique_ptr<QLOpValueSequencer> loaded = readWithStoredAttr<QLOpValueSequencer>(engine.get(), stored);
    const Record record = recordOf<Record>(*loaded);
    EXPECT_EQ(record.stageValues[0], 0);
    EXPECT_EQ(record.stageValues[1], -1);
    EXPECT_EQ(record.stageValues[15], -20000);
    for (std::uint8_t i = 0; i < 8; ++i)
        EXPECT_EQ(record.unused[i], 0xA0 + i);
    const double* values = nullptr;
    ASSERT_EQ(loaded->getAttributeFloatArrayValues(0, &values), 16);
    EXPECT_EQ(values[1], -1 / 32767.0);
    EXPECT_EQ(values[15], -20000 / 32767.0);

    // Written again byte for byte.
    const std::vector<std::uint8_t> packed = packChunk(loaded->getRiff());
    QLOpValueSequencer again(engine.get(), parseChunk(packed));
    EXPECT_EQ(packChunk(again.getRiff()), packed);
}

TEST_F(QLOpValueSequencerTest, FloatArraySetterTakesAttributeZeroOnly)
{
    const std::vector<double> values = {0.25, -0.5, 2.0};
    EXPECT_EQ(op.setAttributeFloatArrayValues(1, 3, values.data()), 17);
    EXPECT_EQ(op.setAttributeFloatArrayValues(0, 3, nullptr), 17);
    EXPECT_EQ(recordOf<Record>(op).stageValues[0], 0);
    ASSERT_EQ(op.setAttributeFloatArrayValues(0, 3, values.data()), 1);
    const Record record = recordOf<Record>(op);
    EXPECT_EQ(record.stageValues[0], 8191);
    EXPECT_EQ(record.stageValues[1], -16383);
    EXPECT_EQ(record.stageValues[2], -2);   // 65534 in 16 bits
    EXPECT_EQ(record.stageValues[3], 0);
}

// The stage moves on the first high sample (0.5 or above) after a low one, wherever it falls;
// a trigger high across a block boundary steps once.
TEST_F(QLOpValueSequencerTest, StepsOnRisingEdgesOnlyAcrossBlocks)
{
    runner.setInput(QLOpValueSequencer::kInEndOffset, constantBlock(1.0));   // stages 0 to 15
    Block first = silenceBlock();
    first[3] = 0.5;    // rises: stage 1
    first[4] = 0.7;    // still high
    first[5] = 0.2;    // falls
    first[6] = 0.49;   // still low
    first[7] = 1.0;    // rises: stage 2
    first[8] = kNaN;   // NaN is low
    first[9] = 0.6;    // rises: stage 3
    for (std::size_t j = 250; j < first.size(); ++j)
        first[j] = 1.0;   // rises at 250: stage 4, and stays high into the next block
    Block second = constantBlock(1.0);
    second[100] = 0.0;
    second[101] = 0.9;   // rises: stage 5

    runner.setInput(QLOpValueSequencer::kInTrigger, first);
    runner.runBlock();
    const Block stagesFirst = runner.output(QLOpValueSequencer::kOutStage);
    runner.setInput(QLOpValueSequencer::kInTrigger, second);
    runner.runBlock();
    const Block& stagesSecond = runner.output(QLOpValueSequencer::kOutStage);

    const auto expectedFirst = [](int j) { return j < 3 ? 0 : j < 7 ? 1
                                                          : j < 9   ? 2
                                                          : j < 250 ? 3
                                                                    : 4; };
    for (int j = 0; j < kFrames; ++j)
    {
        ASSERT_EQ(stagesFirst[static_cast<std::size_t>(j)], expectedFirst(j)) << j;
        ASSERT_EQ(stagesSecond[static_cast<std::size_t>(j)], j < 101 ? 4 : 5) << j;
    }
}

struct OffsetCase
{
    const char* name;
    double start;              // every sample of input 3; NaN unrouted (reads 0)
    double end;                // every sample of input 4
    double startControl;       // variable on input 3; 0: none
    double endControl;         // variable on input 4; 0: none
    std::vector<int> stages;   // after each rising edge
};

class QLOpValueSequencerOffsets : public QLOpValueSequencerTest, public ::testing::WithParamInterface<OffsetCase>
{};

TEST_P(QLOpValueSequencerOffsets, StagesRunFromStartToEnd)
{
    const OffsetCase& c = GetParam();
    if (c.startControl != 0.0)
        bind(QLOpValueSequencer::kInStartOffset, 3, c.startControl);
    if (c.endControl != 0.0)
        bind(QLOpValueSequencer::kInEndOffset, 4, c.endControl);
    if (!std::isnan(c.start))
        runner.setInput(QLOpValueSequencer::kInStartOffset, constantBlock(c.start));
    runner.setInput(QLOpValueSequencer::kInEndOffset, constantBlock(c.end));
    runner.setInput(QLOpValueSequencer::kInTrigger, everyOtherSample());
    runner.runBlock();
    std::vector<int> stages;
    for (std::size_t j = 0; j < c.stages.size(); ++j)
        stages.push_back(static_cast<int>(runner.output(QLOpValueSequencer::kOutStage)[2 * j]));
    EXPECT_EQ(stages, c.stages);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpValueSequencerOffsets,
    ::testing::Values(
        OffsetCase{"UnroutedOffsetsHoldStageZero", kNaN, 0.0, 0.0, 0.0, {0, 0, 0}},
        OffsetCase{"ZeroToOneRunsThroughAll", 0.0, 1.0, 0.0, 0.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1}},
        // Start 0.5 × 16 gives 8, end 0.2 × 15.999 gives 3: down from 8 to 3.
        OffsetCase{"StartAboveEndCountsDown", 0.5, 0.2, 0.0, 0.0, {8, 7, 6, 5, 4, 3, 8, 7}},
        // Start 1.0 × 16 is 16, which is stage 0 again.
        OffsetCase{"StartOfOneIsStageZero", 1.0, 0.2, 0.0, 0.0, {1, 2, 3, 0, 1}},
        // Negative products wrap into the stages: -0.25 × 16 = -4 gives 12, -0.1 × 15.999 gives 15.
        OffsetCase{"NegativeStartWraps", -0.25, 0.0, 0.0, 0.0, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 12}},
        OffsetCase{"NegativeEndWraps", 0.0, -0.1, 0.0, 0.0, {1, 2, 3}},
        // 0.5 × -0.4999999998 (the variable's fixed point) × 16 truncates to -3: stage 13.
        OffsetCase{"NegativeVariableWraps", 0.5, 0.0, -0.5, 0.0, {13, 12}},
        OffsetCase{"VariableScalesTheEnd", 0.0, 0.5, 0.0, 0.5, {1, 2, 3, 0, 1}}),
    RowName());

TEST_F(QLOpValueSequencerTest, NanAndHugeOffsetsReadAsStageZero)
{
    runner.setInput(QLOpValueSequencer::kInTrigger, everyOtherSample());
    runner.setInput(QLOpValueSequencer::kInEndOffset, constantBlock(0.2));   // stage 3
    for (double start : {kNaN, std::numeric_limits<double>::infinity(), 1e12})
    {
        SCOPED_TRACE(start);
        op.reset();
        runner.setInput(QLOpValueSequencer::kInStartOffset, constantBlock(start));
        runner.runBlock();
        const Block& stages = runner.output(QLOpValueSequencer::kOutStage);
        EXPECT_EQ(std::vector<double>(stages.begin(), stages.begin() + 8),
                  (std::vector<double>{1, 1, 2, 2, 3, 3, 0, 0}));
    }
}

struct QuantizeCase
{
    const char* name;
    std::int16_t entry;    // of stage 1
    double quantization;   // every sample of input 1
    double control;        // variable on input 1; 0: none
    std::int16_t target;   // × 1 / 32767
};

class QLOpValueSequencerQuantize : public QLOpValueSequencerTest, public ::testing::WithParamInterface<QuantizeCase>
{};

TEST_P(QLOpValueSequencerQuantize, TargetMovesTowardsZeroToAMultiple)
{
    const QuantizeCase& c = GetParam();
    setEntries({0, c.entry});
    if (c.control != 0.0)
        bind(QLOpValueSequencer::kInQuantization, 1, c.control);
    runner.setInput(QLOpValueSequencer::kInEndOffset, constantBlock(1.0));
    runner.setInput(QLOpValueSequencer::kInQuantization, constantBlock(c.quantization));
    runner.setInput(QLOpValueSequencer::kInTrigger, impulseBlock(1.0, 0));   // one step, to stage 1
    runner.runBlock();
    ASSERT_EQ(op.getStage(), 1);
    EXPECT_EQ(op.getTarget(), c.target / 32767.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpValueSequencerQuantize,
    ::testing::Values(
        // q = 0.1 × 0.25 = 0.025, w = 819: 10000 - 10000 rem 819 = 9828.
        QuantizeCase{"PartExample", 10000, 0.1, 0.0, 9828},
        QuantizeCase{"NegativeEntryMovesUp", -10000, 0.1, 0.0, -9828},
        QuantizeCase{"ZeroLeavesTheEntry", 10000, 0.0, 0.0, 10000},
        QuantizeCase{"NegativeLeavesTheEntry", 10000, -1.0, 0.0, 10000},
        QuantizeCase{"NanLeavesTheEntry", 10000, kNaN, 0.0, 10000},
        QuantizeCase{"AboveOneIsAQuarter", 10000, 2.0, 0.0, 8191},   // w = 8191
        QuantizeCase{"VariableScales", 10000, 0.2, 0.5, 9828}),
    RowName());

struct SmoothCase
{
    const char* name;
    double smoothing;   // every sample of input 2
    double o;           // the factor used: the output moves by 1 - sqrt(o) of the gap per sample
};

class QLOpValueSequencerSmooth : public QLOpValueSequencerTest, public ::testing::WithParamInterface<SmoothCase>
{};

TEST_P(QLOpValueSequencerSmooth, OutputGlidesToTheTarget)
{
    const SmoothCase& c = GetParam();
    setEntries({0, 16384});
    runner.setInput(QLOpValueSequencer::kInEndOffset, constantBlock(1.0));
    runner.setInput(QLOpValueSequencer::kInSmoothing, constantBlock(c.smoothing));
    runner.setInput(QLOpValueSequencer::kInTrigger, impulseBlock(1.0, 10));   // steps at sample 10
    runner.runBlock();
    const Block& out = runner.output(QLOpValueSequencer::kOutValue);
    const double target = 16384 / 32767.0;
    const double k = 1.0 - std::sqrt(c.o);
    EXPECT_EQ(out[9], 0.0);
    EXPECT_DOUBLE_EQ(out[10], target * k);
    EXPECT_DOUBLE_EQ(out[11], out[10] + (target - out[10]) * k);
    EXPECT_NEAR(out[255], target * (1.0 - std::pow(1.0 - k, 246)), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpValueSequencerSmooth,
                         ::testing::Values(SmoothCase{"OneIsTheSlowest", 1.0, kMostSmoothing},
                                           SmoothCase{"ZeroIsTheFastest", 0.0, kLeastSmoothing},
                                           SmoothCase{"NanIsTheFastest", kNaN, kLeastSmoothing},
                                           SmoothCase{"NegativeIsTheFastest", -3.0, kLeastSmoothing},
                                           SmoothCase{"AboveOneIsTheSlowest", 5.0, kMostSmoothing},
                                           SmoothCase{"QuarterMovesHalfTheGap", 0.25, 0.25}),
                         RowName());

TEST_F(QLOpValueSequencerTest, SmoothingIsScaledByItsVariable)
{
    setEntries({0, 16384});
    bind(QLOpValueSequencer::kInSmoothing, 2, 0.5);
    runner.setInput(QLOpValueSequencer::kInEndOffset, constantBlock(1.0));
    runner.setInput(QLOpValueSequencer::kInSmoothing, constantBlock(0.5));
    runner.setInput(QLOpValueSequencer::kInTrigger, impulseBlock(1.0, 0));
    runner.runBlock();
    const double o = 0.5 * controls.at(2).getCurrValue();
    EXPECT_DOUBLE_EQ(runner.output(QLOpValueSequencer::kOutValue)[0], 16384 / 32767.0 * (1.0 - std::sqrt(o)));
}

TEST_F(QLOpValueSequencerTest, ResetReturnsToStageZeroAndKeepsTheOutput)
{
    ASSERT_NO_FATAL_FAILURE(holdTheTriggerHighAtStageOne());
    const double output = op.getOutputValue();
    const double target = op.getTarget();
    op.reset();
    EXPECT_EQ(op.getStage(), 0);
    EXPECT_EQ(op.getGate(), 1);
    EXPECT_EQ(op.getOutputValue(), output);
    EXPECT_EQ(op.getTarget(), target);
    op.init(1);
    EXPECT_EQ(op.getGate(), 1);
    runner.runBlock();   // the trigger stays high: no step
    EXPECT_EQ(runner.output(QLOpValueSequencer::kOutStage), silenceBlock());
}

// A fresh start (of the stream, or a key after silence) leaves nothing of what was played:
// the next rising trigger steps as on a new operator.
TEST_F(QLOpValueSequencerTest, RestartAfreshForgetsTheGateTargetAndOutput)
{
    ASSERT_NO_FATAL_FAILURE(holdTheTriggerHighAtStageOne());
    ASSERT_NE(op.getOutputValue(), 0.0);
    static_cast<QLOperator&>(op).restartAfresh();
    EXPECT_EQ(op.getStage(), 0);
    EXPECT_EQ(op.getGate(), 0);
    EXPECT_EQ(op.getOutputValue(), 0.0);
    EXPECT_EQ(op.getTarget(), 0.0);
    runner.runBlock();   // the trigger, high, rises again
    EXPECT_EQ(runner.output(QLOpValueSequencer::kOutStage)[0], 1.0);
}

TEST_F(QLOpValueSequencerTest, CopyKeepsTheRunningState)
{
    setEntries({0, 16384, -16384});
    runner.setInput(QLOpValueSequencer::kInEndOffset, constantBlock(1.0));
    runner.setInput(QLOpValueSequencer::kInTrigger, impulseBlock(1.0, 0));
    runner.runBlock();
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());
    QLTestBlockRunner copyRunner(*copy);
    copyRunner.setInput(QLOpValueSequencer::kInEndOffset, constantBlock(1.0));
    copyRunner.setInput(QLOpValueSequencer::kInTrigger, impulseBlock(1.0, 0));
    copyRunner.runBlock();
    EXPECT_EQ(copyRunner.output(QLOpValueSequencer::kOutStage)[0], 2.0);
    EXPECT_EQ(op.getStage(), 1);   // the original did not move
}

TEST_F(QLOpValueSequencerTest, BlocksAllocateNothing)
{
    setEntries({100, 2000, -3000, 4000});
    bind(QLOpValueSequencer::kInQuantization, 1, 0.5);
    runner.setInput(QLOpValueSequencer::kInTrigger, everyOtherSample());
    runner.setInput(QLOpValueSequencer::kInQuantization, constantBlock(0.3));
    runner.setInput(QLOpValueSequencer::kInSmoothing, constantBlock(0.5));
    runner.setInput(QLOpValueSequencer::kInEndOffset, constantBlock(0.25));
    EXPECT_EQ(allocationsDuring([&] { runner.runBlocks(4); }), 0);
}

}   // namespace op_value_sequencer_test
}   // namespace quorlane
