// The oscillator operator: identity and attributes, the fold of key and phase, setter
// answers, the chunk in both record layouts, and the waveform with its ramped frequency scale.

#include "operators/QLOpOscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_oscillator_test {

using namespace optest;

using Record = QLOpOscillator::Attributes;
using OldRecord = QLOpOscillator::AttributesBefore093;

// Pi rounded to single precision; the PiRefused row passes it to show that the phase setter's
// upper bound is excluded.
constexpr double kPiSingle = 3.1415927410125732;

// Shared fixture: each test gets its own engine and control set, and fromStored builds an operator
// through the chunk path rather than the setters, so the fold applied on load is what gets
// checked.
class QLOpOscillatorTest : public ::testing::Test
{
protected:
    /** An operator read from a chunk whose 'attr' holds the bytes of stored, written by the
        given version. */
    template <class T>
    std::unique_ptr<QLOpOscillator> fromStored(const T& stored, int major = 1, int minor = 4, int patch = 0)
    {
        // The default version 1.4.0 is newer than every version the layout rows gate on, so the
        // current record layout is read unless a test passes an older version.
        return readWithStoredAttr<QLOpOscillator>(engine.get(), stored, major, minor, patch);
    }

    // Engine handed to every operator built in a test through engine.get().
    QLTestEngine engine;
    // Variable controls; the scale and allocation tests bind the frequency port to one of these
    // and set its value.
    QLTestControls controls;
};

// Ports and attributes are rows of the conformance table.
TEST_F(QLOpOscillatorTest, DefaultRecordIsASineAtPhaseZero)
{
    // Built without a chunk, so the record holds its defaults: phase 0 and key 1, the sine.
    QLOpOscillator op(engine.get());
    EXPECT_EQ(recordOf<Record>(op).phase, 0.0);
    EXPECT_EQ(recordOf<Record>(op).functionKey, 1);
}

// One fold row: the record as stored, and the phase, key and enumeration index expected after
// loading it.
struct OscillatorFoldCase
{
    const char* name;
    Record stored;
    double phase;
    std::int32_t key;
    // Index the enumeration getter reports; in these rows the keys the enumeration does not offer
    // (0, 7, 11 and the smallest int) all report 0.
    int enumValue;
};

class QLOpOscillatorFold : public QLOpOscillatorTest, public ::testing::WithParamInterface<OscillatorFoldCase>
{};

// Checks the fold both in the stored record and through the attribute getters, so the record and
// the getters must agree.
TEST_P(QLOpOscillatorFold, KeyFoldsIntoTheElevenTablesAndPhaseIntoOnePeriod)
{
    const OscillatorFoldCase& c = GetParam();
    const std::unique_ptr<QLOpOscillator> op = fromStored(c.stored);
    EXPECT_EQ(recordOf<Record>(*op).phase, c.phase);
    EXPECT_EQ(recordOf<Record>(*op).functionKey, c.key);
    // Attribute 1 is the phase, read as a float.
    EXPECT_EQ(op->getAttributeFloatValue(1), c.phase);
    // Attribute 0 is the waveform enumeration, whose index differs from the stored key: key 2
    // reports 1 and key 4 reports 3.
    EXPECT_EQ(op->getAttributeEnumValue(0), c.enumValue);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpOscillatorFold,
    ::testing::Values(OscillatorFoldCase{"KeyTwelveGivesSquare", {0.0, 12, {}}, 0.0, 2, 1},
                      OscillatorFoldCase{"KeyZeroGivesTen", {0.0, 0, {}}, 0.0, 10, 0},
                      OscillatorFoldCase{"KeyElevenIsKept", {0.0, 11, {}}, 0.0, 11, 0},
                      OscillatorFoldCase{"KeySevenKeptButNotOffered", {0.0, 7, {}}, 0.0, 7, 0},
                      OscillatorFoldCase{"SawtoothIsKept", {0.0, 4, {}}, 0.0, 4, 3},
                      OscillatorFoldCase{"SmallestIntGivesSine", {0.0, std::numeric_limits<std::int32_t>::min(), {}}, 0.0, 1, 0},
                      OscillatorFoldCase{"PhaseAboveOneWraps", {1.5, 1, {}}, 0.5, 1, 0},
                      OscillatorFoldCase{"NegativePhaseWraps", {-0.25, 1, {}}, 0.75, 1, 0},
                      OscillatorFoldCase{"NanPhaseGivesZero", {std::nan(""), 1, {}}, 0.0, 1, 0},
                      OscillatorFoldCase{"HugePhaseGivesOne", {5e9, 1, {}}, 1.0, 1, 0}),
    RowName());

// One setter row: which setter to call, on which attribute with which value, its expected answer,
// and the record it should leave.
struct OscillatorSetterCase
{
    const char* name;
    bool enumeration;   // else continuous
    int attribute;
    double value;
    // Result code: 1 when the value is taken, 17 when refused.
    int answer;
    // Refused rows expect the defaults here, so a refusal must leave the record untouched.
    double phaseAfter;
    std::int32_t keyAfter;
};

class QLOpOscillatorSetter : public QLOpOscillatorTest, public ::testing::WithParamInterface<OscillatorSetterCase>
{};

TEST_P(QLOpOscillatorSetter, AnswersAndFolds)
{
    const OscillatorSetterCase& c = GetParam();
    QLOpOscillator op(engine.get());
    // The value field is a double for both kinds; enumeration rows hold whole numbers that are
    // cast to int.
    const int answer = c.enumeration ? op.setAttributeEnumValue(c.attribute, static_cast<int>(c.value))
                                     : op.setAttributeContinuousValue(c.attribute, c.value);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(recordOf<Record>(op).phase, c.phaseAfter);
    EXPECT_EQ(recordOf<Record>(op).functionKey, c.keyAfter);
}

// Enumeration index 3 is stored as key 4, the sawtooth, and only indices 0 to 3 are taken; phase
// 2.5 is taken and stored as 0.5, and 3.0 as 0.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpOscillatorSetter,
    ::testing::Values(OscillatorSetterCase{"SawtoothTaken", true, 0, 3, 1, 0.0, 4},
                      OscillatorSetterCase{"IndexFourRefused", true, 0, 4, 17, 0.0, 1},
                      OscillatorSetterCase{"NegativeIndexRefused", true, 0, -1, 17, 0.0, 1},
                      OscillatorSetterCase{"EnumOnPhaseRefused", true, 1, 0, 17, 0.0, 1},
                      // Taken within 0 to pi, then folded into one period.
                      OscillatorSetterCase{"PhaseThreeFoldsToZero", false, 1, 3.0, 1, 0.0, 1},
                      OscillatorSetterCase{"PhaseTwoAndAHalfFoldsToHalf", false, 1, 2.5, 1, 0.5, 1},
                      OscillatorSetterCase{"PhaseQuarterKept", false, 1, 0.25, 1, 0.25, 1},
                      OscillatorSetterCase{"PiRefused", false, 1, kPiSingle, 17, 0.0, 1},
                      OscillatorSetterCase{"NegativePhaseRefused", false, 1, -0.1, 17, 0.0, 1},
                      OscillatorSetterCase{"ContinuousOnKeyRefused", false, 0, 0.5, 17, 0.0, 1}),
    RowName());

// Only the enumeration and continuous setters take values; the integer and boolean setters answer
// 17 for both attribute indices.
TEST_F(QLOpOscillatorTest, OtherSettersRefuse)
{
    QLOpOscillator op(engine.get());
    EXPECT_EQ(op.setAttributeIntegerValue(0, 1), 17);
    EXPECT_EQ(op.setAttributeBooleanValue(1, 1), 17);
}

TEST_F(QLOpOscillatorTest, ChunkRoundTripKeepsTheRecord)
{
    QLOpOscillator op(engine.get());
    // Enumeration index 2 is stored as key 3, as the reload checks.
    ASSERT_EQ(op.setAttributeEnumValue(0, 2), 1);
    ASSERT_EQ(op.setAttributeContinuousValue(1, 0.375), 1);
    // A port scalar travels in the chunk too, so it is set to check that it survives.
    op.setInputPortScalar(0, 3.0);
    // The reloaded operator is written again and compared byte for byte, so reading then writing
    // must reproduce the same chunk.
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    QLOpOscillator loaded(engine.get(), parseChunk(packed));
    EXPECT_EQ(recordOf<Record>(loaded).phase, 0.375);
    EXPECT_EQ(recordOf<Record>(loaded).functionKey, 3);
    EXPECT_EQ(loaded.getInputPortScalar(0), 3.0);
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);
}

struct OscillatorVersionCase
{
    const char* name;
    int major, minor, patch;
    // True when the version predates the current layout; the rows set it for 0.9.2 and earlier.
    bool oldLayout;
};

class QLOpOscillatorVersion : public QLOpOscillatorTest, public ::testing::WithParamInterface<OscillatorVersionCase>
{};

TEST_P(QLOpOscillatorVersion, LayoutFollowsTheVersion)
{
    const OscillatorVersionCase& c = GetParam();
    // Phase 0.25 and triangle, in the layout the version wrote.
    std::unique_ptr<QLOpOscillator> op;
    // OldRecord holds the key first and the phase last, Record the phase first and then the key,
    // so the same phase and key are written in the two byte orders.
    if (c.oldLayout)
        op = fromStored(OldRecord{3, {}, 0.25}, c.major, c.minor, c.patch);
    else
        op = fromStored(Record{0.25, 3, {}}, c.major, c.minor, c.patch);
    EXPECT_EQ(recordOf<Record>(*op).phase, 0.25);
    EXPECT_EQ(recordOf<Record>(*op).functionKey, 3);
    // Written back in the current layout.
    EXPECT_EQ(chunkBytes(op->getRiff()->getTaggedChild(QLOperator::kChunkAttr, 0)).size(), 16U);
}

// 0.9.3 is the first version read in the current layout; 0.9.2 and 0.5.0 go through the older
// converter.
INSTANTIATE_TEST_SUITE_P(Cases, QLOpOscillatorVersion,
                         ::testing::Values(OscillatorVersionCase{"OneZeroZeroCurrentLayout", 1, 0, 0, false},
                                           OscillatorVersionCase{"ZeroNineThreeCurrentLayout", 0, 9, 3, false},
                                           OscillatorVersionCase{"ZeroNineTwoOldLayout", 0, 9, 2, true},
                                           OscillatorVersionCase{"ZeroFiveZeroOldLayout", 0, 5, 0, true}),
                         RowName());

TEST_F(QLOpOscillatorTest, OldLayoutConverterReadsKeyFirst)
{
    QLOpOscillator op(engine.get());
    const OldRecord old{12, {}, 1.5};
    // Called directly instead of through a chunk: key 12 and phase 1.5 come out folded as on load,
    // to 2 and 0.5.
    op.setFixedAttributeInfo_pre_00_09_03(&old);
    EXPECT_EQ(recordOf<Record>(op).functionKey, 2);
    EXPECT_EQ(recordOf<Record>(op).phase, 0.5);
}

TEST_F(QLOpOscillatorTest, SineFollowsTheFrequencyInput)
{
    QLOpOscillator op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    // A constant 1000 Hz input; with the default key 1 the output must follow sin(2π × 1000 × t)
    // within 1e-3.
    runner.setInput(0, constantBlock(1000.0));
    for (int block = 0; block < 2; ++block)
    {
        runner.runBlock();
        for (int j = 0; j < kFrames; ++j)
        {
            // t counts samples across both blocks, so the second block must carry on the phase of
            // the first rather than restart it.
            const double t = static_cast<double>(block * kFrames + j) / kSampleRate;
            ASSERT_NEAR(runner.output(0)[static_cast<std::size_t>(j)], std::sin(2.0 * std::numbers::pi * 1000.0 * t),
                        1e-3)
                << block << " " << j;
        }
    }
}

TEST_F(QLOpOscillatorTest, PhaseSetsTheStartFromTheNextReset)
{
    QLOpOscillator op(engine.get());
    // Set before init, yet the first block still starts at 0.
    ASSERT_EQ(op.setAttributeContinuousValue(1, 0.25), 1);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(1000.0));
    runner.runBlock();
    EXPECT_EQ(runner.output(0)[0], 0.0);   // the oscillator was made before init: it starts at 0
    // reset restarts at the stored phase 0.25, a quarter of the period, so sample 0 is sin(π/2) =
    // 1.
    op.reset();
    runner.runBlock();
    EXPECT_NEAR(runner.output(0)[0], 1.0, 1e-6);   // a quarter period into the sine
}

struct ScaleCase
{
    const char* name;
    double scalar;
    int variable;   // -1: none
    // Value set on the bound control; unused when variable is -1.
    double control;
    // Stored key; 7 is one the enumeration does not offer but that is still played.
    std::int32_t key;
};

class QLOpOscillatorScale : public QLOpOscillatorTest, public ::testing::WithParamInterface<ScaleCase>
{};

TEST_P(QLOpOscillatorScale, FrequencyIsScaledByScalarAndRampedControl)
{
    const ScaleCase& c = GetParam();
    QLOpOscillator op(engine.get());
    Record record{0.0, c.key, {}};
    // Stored through setFixedAttributeInfo rather than the enumeration setter, so a key such as 7
    // can be set.
    op.setFixedAttributeInfo(&record);
    op.setInputPortScalar(0, c.scalar);
    op.setInputPortParamNum(0, c.variable);
    op.setVariableControlValues(controls.vector());
    if (c.variable >= 0)
        controls.set(c.variable, c.control);
    op.init(1);

    // The reference: the same table played directly with the scale ramp the operator should use.
    QLOscillator reference(static_cast<QLWavetableType>(c.key));
    reference.init(1, kSampleRate);
    // Target scale: the scalar times the value read back from the bound control, or the scalar
    // alone; e.g. ScalarTimesControl gives 2.0 times control 3's value.
    const double target = c.variable >= 0 ? c.scalar * controls.at(c.variable).getCurrValue() : c.scalar;
    // An unbound scale starts at its target, so its first block is not ramped.
    const double first = c.variable >= 0 ? 0.0 : c.scalar;   // a bound control ramps from 0

    QLTestBlockRunner runner(op);
    const Block frequency = constantBlock(440.0);
    runner.setInput(0, frequency);
    Block expected = silenceBlock();
    for (int round = 0; round < 2; ++round)   // after reset the ramp starts from 0 again
    {
        SCOPED_TRACE(round);
        runner.runBlock();
        // The first block ramps the scale from first to target across kFrames samples; the second
        // holds it at target.
        reference.calcWaveform(expected.data(), frequency.data(), kFrames, first, target);
        EXPECT_EQ(runner.output(0), expected);
        runner.runBlock();
        reference.calcWaveform(expected.data(), frequency.data(), kFrames, target, target);
        EXPECT_EQ(runner.output(0), expected);
        // Both are reset together, so the second round checks that the ramp restarts from its
        // start value.
        op.reset();
        reference.reset();
    }
}

// Rows cover the scalar alone, scalar times a bound control, a key that is stored but not offered,
// and the sawtooth with a control.
INSTANTIATE_TEST_SUITE_P(Cases, QLOpOscillatorScale,
                         ::testing::Values(ScaleCase{"ScalarAlone", 0.5, -1, 0.0, 1},
                                           ScaleCase{"ScalarTimesControl", 2.0, 3, 0.25, 1},
                                           ScaleCase{"StoredKeySevenPlaysItsTable", 1.0, -1, 0.0, 7},
                                           ScaleCase{"SawtoothWithControl", 1.0, 0, 0.5, 4}),
                         RowName());

TEST_F(QLOpOscillatorTest, CopyPlaysOnFromItsOwnOscillator)
{
    QLOpOscillator op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(700.0));
    runner.runBlock();
    // Copied after one block, so the copy holds the position reached; one more block on each must
    // give identical output.
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());
    QLTestBlockRunner copyRunner(*copy);
    copyRunner.setInput(0, constantBlock(700.0));
    copyRunner.runBlock();
    runner.runBlock();
    EXPECT_EQ(copyRunner.output(0), runner.output(0));   // both continue from the same position
}

TEST_F(QLOpOscillatorTest, BlocksAllocateNothing)
{
    QLOpOscillator op(engine.get());
    // Binds port 0 to control 2, so the measured block path also reads and ramps a control.
    op.setInputPortParamNum(0, 2);
    op.setVariableControlValues(controls.vector());
    controls.set(2, 0.5);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(440.0));
    // Counts heap allocations over four blocks run after init; any allocation in the block path
    // fails the test.
    EXPECT_EQ(allocationsDuring([&] { runner.runBlocks(4); }), 0);
}

}   // namespace op_oscillator_test
}   // namespace quorlane
