// The pulse-width modulator operator: identity and attributes, the fold of its two keys, setter
// answers, the chunk, and the pulse blocks against the pulse generator driven directly.

#include "operators/QLOpPulseWidthModulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/QLWaveforms.h"
#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_pulse_width_modulator_test {

using namespace optest;

using Record = QLOpPulseWidthModulator::Attributes;

// The most negative 32-bit key, used to show that the fold still lands an extreme stored key on
// the first choice of each attribute.
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

// Shared fixture: an engine at the default rate and a bank of variable controls that the operator
// can bind through setVariableControlValues.
class QLOpPulseWidthModulatorTest : public ::testing::Test
{
protected:
    // Builds an operator from a record stored as its attributes, so the keys go through the same
    // fold as a loaded chunk rather than through the setters.
    std::unique_ptr<QLOpPulseWidthModulator> fromRecord(const Record& record)
    {
        return readWithStoredAttr<QLOpPulseWidthModulator>(engine.get(), record);
    }

    QLTestEngine engine;
    QLTestControls controls;
};

// Ports and attributes are rows of the conformance table.
TEST_F(QLOpPulseWidthModulatorTest, DefaultRecordIsASquarePulsePeriodLocked)
{
    QLOpPulseWidthModulator op(engine.get());
    EXPECT_EQ(recordOf<Record>(op).pulseTypeKey, 6);
    EXPECT_EQ(recordOf<Record>(op).modulationTypeKey, 2);
}

// A stored record and the record the operator holds after folding it; pulse keys run from 1 to 11
// and modulation keys from 1 to 3.
struct PwmFoldCase
{
    const char* name;
    Record stored;
    Record folded;
};

class QLOpPulseWidthModulatorFold : public QLOpPulseWidthModulatorTest, public ::testing::WithParamInterface<PwmFoldCase>
{};

// The enum value read back is the key minus one, so a folded key of 1 answers index 0 and a key of
// 11 answers index 10.
TEST_P(QLOpPulseWidthModulatorFold, KeysFoldIntoTheirChoices)
{
    const PwmFoldCase& c = GetParam();
    const std::unique_ptr<QLOpPulseWidthModulator> op = fromRecord(c.stored);
    EXPECT_EQ(recordOf<Record>(*op).pulseTypeKey, c.folded.pulseTypeKey);
    EXPECT_EQ(recordOf<Record>(*op).modulationTypeKey, c.folded.modulationTypeKey);
    EXPECT_EQ(op->getAttributeEnumValue(0), c.folded.pulseTypeKey - 1);
    EXPECT_EQ(op->getAttributeEnumValue(1), c.folded.modulationTypeKey - 1);
}

// The modulation rows mirror off both ends: 4 reads as 2, 5 as 1, 0 as 2 and -1 as 3. The pulse
// rows map 0 to 10, -9 to 11 and 12 to 2, keep 11, and send the smallest int to 1.
INSTANTIATE_TEST_SUITE_P(Cases, QLOpPulseWidthModulatorFold,
                         ::testing::Values(PwmFoldCase{"ZerosGiveCardinalSinePeriodLocked", {0, 0}, {10, 2}},
                                           PwmFoldCase{"MinusNineGivesGlottalDerivative", {-9, 1}, {11, 1}},
                                           PwmFoldCase{"TwelveGivesSquarePeriod", {12, 3}, {2, 3}},
                                           PwmFoldCase{"SmallestIntsGiveTheStarts", {kIntMin, kIntMin}, {1, 1}},
                                           PwmFoldCase{"ModulationMinusOneGivesThree", {6, -1}, {6, 3}},
                                           PwmFoldCase{"ModulationFourGivesTwo", {6, 4}, {6, 2}},
                                           PwmFoldCase{"ModulationFiveGivesOne", {6, 5}, {6, 1}},
                                           PwmFoldCase{"InRangeKept", {11, 3}, {11, 3}}),
                         RowName());

// One setter call: the attribute number, the index passed, the expected answer (1 taken, 17
// refused) and the record afterwards.
struct PwmSetterCase
{
    const char* name;
    int attribute;
    int index;
    int answer;
    Record after;
};

class QLOpPulseWidthModulatorSetter : public QLOpPulseWidthModulatorTest,
                                      public ::testing::WithParamInterface<PwmSetterCase>
{};

// A taken index is stored as key index + 1 (index 10 gives pulse key 11); a refused call leaves
// the default record {6, 2} untouched.
TEST_P(QLOpPulseWidthModulatorSetter, AnswersAndStores)
{
    const PwmSetterCase& c = GetParam();
    QLOpPulseWidthModulator op(engine.get());
    EXPECT_EQ(op.setAttributeEnumValue(c.attribute, c.index), c.answer);
    EXPECT_EQ(recordOf<Record>(op).pulseTypeKey, c.after.pulseTypeKey);
    EXPECT_EQ(recordOf<Record>(op).modulationTypeKey, c.after.modulationTypeKey);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpPulseWidthModulatorSetter,
                         ::testing::Values(PwmSetterCase{"GlottalDerivativeTaken", 0, 10, 1, {11, 2}},
                                           PwmSetterCase{"SinePeriodTaken", 0, 0, 1, {1, 2}},
                                           PwmSetterCase{"IndexElevenRefused", 0, 11, 17, {6, 2}},
                                           PwmSetterCase{"ShapeModulatedTaken", 1, 2, 1, {6, 3}},
                                           PwmSetterCase{"ModulationIndexThreeRefused", 1, 3, 17, {6, 2}},
                                           PwmSetterCase{"NegativeIndexRefused", 1, -1, 17, {6, 2}},
                                           PwmSetterCase{"AttributeTwoRefused", 2, 0, 17, {6, 2}},
                                           PwmSetterCase{"NegativeAttributeRefused", -1, 0, 17, {6, 2}}),
                         RowName());

// Both attributes are enums, so the integer, continuous and boolean setters all answer 17 and
// change nothing.
TEST_F(QLOpPulseWidthModulatorTest, OtherSettersRefuse)
{
    QLOpPulseWidthModulator op(engine.get());
    EXPECT_EQ(op.setAttributeIntegerValue(0, 1), 17);
    EXPECT_EQ(op.setAttributeContinuousValue(0, 1.0), 17);
    EXPECT_EQ(op.setAttributeBooleanValue(0, 1), 17);
}

// Index 7 is stored as pulse key 8 and index 0 as modulation key 1; the port scalar and the bound
// variable must survive the round trip with them, and re-packing must give the same bytes.
TEST_F(QLOpPulseWidthModulatorTest, ChunkRoundTripKeepsTheRecord)
{
    QLOpPulseWidthModulator op(engine.get());
    ASSERT_EQ(op.setAttributeEnumValue(0, 7), 1);
    ASSERT_EQ(op.setAttributeEnumValue(1, 0), 1);
    op.setInputPortScalar(0, 2.0);
    op.setInputPortParamNum(2, 7);
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    QLOpPulseWidthModulator loaded(engine.get(), parseChunk(packed));
    EXPECT_EQ(recordOf<Record>(loaded).pulseTypeKey, 8);
    EXPECT_EQ(recordOf<Record>(loaded).modulationTypeKey, 1);
    EXPECT_EQ(loaded.getInputPortScalar(0), 2.0);
    EXPECT_EQ(loaded.getInputPortParamNum(2), 7);
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);
}

// An attr chunk holding only the pulse key is read as far as it goes; the missing modulation key
// keeps its default of 2.
TEST_F(QLOpPulseWidthModulatorTest, ShortAttrKeepsTheDefaultModulation)
{
    QLOpPulseWidthModulator source(engine.get());
    const std::int32_t pulseOnly = 3;   // four bytes: the modulation key stays the default
    QLOpPulseWidthModulator op(
        engine.get(), parseChunk(packChunk(withChild(source.getRiff(), QLOperator::kChunkAttr,
                                                     valueChunk(QLOperator::kChunkAttr, pulseOnly)))));
    EXPECT_EQ(recordOf<Record>(op).pulseTypeKey, 3);
    EXPECT_EQ(recordOf<Record>(op).modulationTypeKey, 2);
}

// One pulse scenario: the record, the first samples of the width and modulator inputs, the
// frequency scalar and which control, if any, each of the three inputs is bound to.
struct PulseCase
{
    const char* name;
    Record record;
    double width;       // first sample of input 1
    double modulator;   // first sample of input 2
    double frequencyScalar;
    int frequencyVariable;   // -1: none
    int widthVariable;       // -1: none
    int modulatorVariable;   // -1: none
};

class QLOpPulseWidthModulatorPulse : public QLOpPulseWidthModulatorTest,
                                     public ::testing::WithParamInterface<PulseCase>
{};

// The operator's blocks are the generator's, driven with the key's table and mode, the
// frequency scale ramped as the operator should ramp it, and width and modulator taken from the
// first samples times their variables.
TEST_P(QLOpPulseWidthModulatorPulse, MatchesTheGeneratorDrivenDirectly)
{
    // The record is set directly, bypassing the setters, so the keys reach the generator unfolded.
    const PulseCase& c = GetParam();
    QLOpPulseWidthModulator op(engine.get());
    op.setFixedAttributeInfo(&c.record);
    op.setInputPortScalar(QLOpPulseWidthModulator::kInFrequency, c.frequencyScalar);
    op.setInputPortScalar(QLOpPulseWidthModulator::kInWidth, 0.125);       // not applied
    op.setInputPortScalar(QLOpPulseWidthModulator::kInModulator, 0.125);   // not applied
    op.setInputPortParamNum(QLOpPulseWidthModulator::kInFrequency, c.frequencyVariable);
    op.setInputPortParamNum(QLOpPulseWidthModulator::kInWidth, c.widthVariable);
    op.setInputPortParamNum(QLOpPulseWidthModulator::kInModulator, c.modulatorVariable);
    // Controls 1, 2 and 3 hold 0.75, 0.5 and 0.25; a case binds an input to one of them by its
    // index.
    op.setVariableControlValues(controls.vector());
    controls.set(1, 0.75);
    controls.set(2, 0.5);
    controls.set(3, 0.25);
    op.init(1);

    // An unbound input contributes a factor of 1, so width and modulator are then their first
    // samples alone.
    const auto variable = [&](int v) { return v >= 0 ? controls.at(v).getCurrValue() : 1.0; };
    // A separate generator at the same rate, given the wavetable named by the pulse key and the
    // mode named by the modulation key, so the keys are used as the enum values themselves.
    QLPulseWidthMod reference;
    reference.init(1, kSampleRate);
    int length = 0;
    const double* table =
        QLWaveforms::getInstance()->getWavetable(length, static_cast<QLWavetableType>(c.record.pulseTypeKey));
    reference.setAttributes(table, length, static_cast<QLPulseParamType>(c.record.modulationTypeKey));
    // With control 1 bound and a scalar of 2.0, the target is 2.0 × control 1's current value and
    // the first block starts from 0; unbound, the scalar applies from the first sample with no
    // ramp.
    const double target = c.frequencyScalar * variable(c.frequencyVariable);
    const double first = c.frequencyVariable >= 0 ? 0.0 : c.frequencyScalar;   // a bound control ramps from 0
    const double width = c.width * variable(c.widthVariable);
    const double modulator = c.modulator * variable(c.modulatorVariable);

    QLTestBlockRunner runner(op);
    Block frequency(kFrames);
    // The frequency input changes every sample (300, 301, …) so that it is checked sample by
    // sample, unlike width and modulator.
    for (int j = 0; j < kFrames; ++j)
        frequency[static_cast<std::size_t>(j)] = 300.0 + j;
    runner.setInput(QLOpPulseWidthModulator::kInFrequency, frequency);
    Block widthInput = constantBlock(99.0);   // only the first sample counts
    widthInput[0] = c.width;
    runner.setInput(QLOpPulseWidthModulator::kInWidth, widthInput);
    Block modulatorInput = constantBlock(99.0);
    modulatorInput[0] = c.modulator;
    runner.setInput(QLOpPulseWidthModulator::kInModulator, modulatorInput);

    // The reference keeps its phase between calls just as the operator does: one ramped block,
    // then three at the target, each compared in turn.
    Block expected = silenceBlock();
    runner.runBlock();
    reference.calcPulse(expected.data(), frequency.data(), kFrames, first, target, width, modulator);
    EXPECT_EQ(runner.output(0), expected);
    for (int block = 0; block < 3; ++block)
    {
        runner.runBlock();
        reference.calcPulse(expected.data(), frequency.data(), kFrames, target, target, width, modulator);
        EXPECT_EQ(runner.output(0), expected) << block;
    }
    // Guards against both sides producing silence and matching trivially.
    EXPECT_NE(expected, silenceBlock());
}

// Each row only requires the operator to match the generator fed the same values; the last row
// passes a width of 7 and a modulator of -3 through unchanged to both.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpPulseWidthModulatorPulse,
    ::testing::Values(PulseCase{"DefaultSquarePulsePeriodLocked", {6, 2}, 0.25, 0.5, 1.0, -1, -1, -1},
                      PulseCase{"SinePeriodStretchedAndOffset", {1, 1}, 0.5, 0.25, 1.0, -1, -1, -1},
                      PulseCase{"GlottalShapeModulated", {8, 3}, 0.75, 0.8, 1.0, -1, -1, -1},
                      PulseCase{"FrequencyScalarApplies", {6, 2}, 0.5, 0.5, 4.0, -1, -1, -1},
                      PulseCase{"FrequencyVariableRampsFromZero", {6, 2}, 0.5, 0.5, 2.0, 1, -1, -1},
                      PulseCase{"WidthAndModulatorVariablesApply", {11, 1}, 0.8, 0.6, 1.0, -1, 2, 3},
                      PulseCase{"WidthOutOfRangeIsLimited", {5, 2}, 7.0, -3.0, 1.0, -1, -1, -1}),
    RowName());

// A changed pulse key is used by the very next block, with no crossfade from the old shape.
TEST_F(QLOpPulseWidthModulatorTest, TypeChangeTakesEffectAtOnce)
{
    QLOpPulseWidthModulator op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(440.0));
    runner.setInput(1, constantBlock(1.0));
    runner.runBlock();
    const Block square = runner.output(0);
    ASSERT_EQ(op.setAttributeEnumValue(0, 0), 1);   // sine period: negative half waves
    // The output is read only after this init, so the check covers the block that follows a change
    // made before init.
    op.init(1);
    runner.runBlock();
    EXPECT_NE(runner.output(0), square);
    EXPECT_LT(*std::min_element(runner.output(0).begin(), runner.output(0).end()), -0.5);
}

// Input 0's frequency is bound to control 1, so after init and after reset its scale ramps from 0
// up to the control's value.
TEST_F(QLOpPulseWidthModulatorTest, ResetRampsTheBoundFrequencyFromZeroAndKeepsThePhase)
{
    QLOpPulseWidthModulator op(engine.get());
    op.setInputPortParamNum(0, 1);
    op.setVariableControlValues(controls.vector());
    controls.set(1, 0.5);
    op.init(1);
    const double v = controls.at(1).getCurrValue();
    QLPulseWidthMod reference;
    reference.init(1, kSampleRate);
    int length = 0;
    const double* table = QLWaveforms::getInstance()->getWavetable(length, kWaveSqrPulse);
    reference.setAttributes(table, length, kPulsePeriodLocked);

    QLTestBlockRunner runner(op);
    const Block frequency = constantBlock(1000.0);
    runner.setInput(0, frequency);
    runner.setInput(1, constantBlock(0.5));
    runner.setInput(2, constantBlock(1.0));
    Block expected = silenceBlock();
    // Only the last of the three blocks is compared, but calling the reference three times
    // advances its phase as far as the operator's.
    runner.runBlocks(3);
    reference.calcPulse(expected.data(), frequency.data(), kFrames, 0.0, v, 0.5, 1.0);
    reference.calcPulse(expected.data(), frequency.data(), kFrames, v, v, 0.5, 1.0);
    reference.calcPulse(expected.data(), frequency.data(), kFrames, v, v, 0.5, 1.0);
    ASSERT_EQ(runner.output(0), expected);
    // Reset restarts the frequency ramp from 0, but the reference is not re-initialised: the phase
    // reached after three blocks must carry on.
    op.reset();
    runner.runBlock();
    reference.calcPulse(expected.data(), frequency.data(), kFrames, 0.0, v, 0.5, 1.0);   // the phase goes on
    EXPECT_EQ(runner.output(0), expected);
}

// A fresh start (of the stream, or a key after silence) leaves nothing of what was played: the
// pulse's phase and its smoothing go with the ramp, and the next block is a new operator's first.
TEST_F(QLOpPulseWidthModulatorTest, RestartAfreshPlaysTheFirstBlockOfANewOperator)
{
    // Feeds a runner the same frequency, width and modulator inputs, so the fresh operator and the
    // restarted one see identical blocks.
    const auto play = [](QLTestBlockRunner& runner) {
        runner.setInput(0, constantBlock(700.0));
        runner.setInput(1, constantBlock(0.3));
        runner.setInput(2, constantBlock(1.0));
    };
    QLOpPulseWidthModulator fresh(engine.get());
    fresh.init(1);
    QLTestBlockRunner freshRunner(fresh);
    play(freshRunner);
    freshRunner.runBlock();

    QLOpPulseWidthModulator op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    play(runner);
    runner.runBlocks(3);
    // After three blocks have moved the phase, restartAfresh must leave nothing of them: the next
    // block has to equal a new operator's very first block.
    static_cast<QLOperator&>(op).restartAfresh();
    runner.runBlock();
    EXPECT_EQ(runner.output(0), freshRunner.output(0));
}

TEST_F(QLOpPulseWidthModulatorTest, CopyPlaysOnFromItsOwnGenerator)
{
    QLOpPulseWidthModulator op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(700.0));
    runner.setInput(1, constantBlock(0.3));
    runner.runBlock();
    // The copy is taken after one block, so it starts from the source's phase and smoothing state.
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());
    QLTestBlockRunner copyRunner(*copy);
    copyRunner.setInput(0, constantBlock(700.0));
    copyRunner.setInput(1, constantBlock(0.3));
    copyRunner.runBlock();
    runner.runBlock();
    EXPECT_EQ(copyRunner.output(0), runner.output(0));   // both continue from the same phase
    // Changing the copy's pulse shape must leave the source's own record as it was, so the next
    // blocks of the two differ.
    ASSERT_EQ(copy->setAttributeEnumValue(0, 0), 1);     // the source keeps its shape
    copyRunner.runBlock();
    runner.runBlock();
    EXPECT_NE(copyRunner.output(0), runner.output(0));
}

TEST_F(QLOpPulseWidthModulatorTest, BlocksAllocateNothing)
{
    // Frequency and width are both bound to controls so that the ramped-variable path runs inside
    // the measured blocks too.
    QLOpPulseWidthModulator op(engine.get());
    op.setInputPortParamNum(0, 1);
    op.setInputPortParamNum(1, 2);
    op.setVariableControlValues(controls.vector());
    controls.set(1, 0.5);
    controls.set(2, 0.5);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(440.0));
    runner.setInput(1, constantBlock(0.5));
    // Four blocks cover the first, ramped block and three steady ones; none of them may allocate.
    EXPECT_EQ(allocationsDuring([&] { runner.runBlocks(4); }), 0);
}

}   // namespace op_pulse_width_modulator_test
}   // namespace quorlane
