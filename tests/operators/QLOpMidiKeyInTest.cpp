// The MIDI key input: identity and attributes, the record's fold and setters, the chunk with
// its older layout, the pitch of a key, bend, smoothing, percussive decay and the hand-over
// of notes between blocks.

#include "operators/QLOpMidiKeyIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_midi_key_in_test {

using namespace optest;

using Record = QLOpMidiKeyIn::Attributes;

/** What an output should hold: a block ramped linearly from start to end, then smoothed by
    y += (x - y) × factor, continuing from y. */
class SmoothedRamp
{
public:
    // y starts at 0, so a fresh model matches an output that starts from rest.
    explicit SmoothedRamp(double smoothing) : factor(smoothing) {}
    // Each call models one block. x moves from start toward end in steps of (end-start)/kFrames,
    // so the last sample's x is one step short of end. y carries over between calls, so successive
    // calls model successive blocks of the same output.
    Block next(double start, double end)
    {
        Block block(kFrames);
        for (int i = 0; i < kFrames; ++i)
        {
            const double x = start + i * (end - start) / kFrames;
            // One-pole smoothing: each sample moves y by factor times the remaining gap. With
            // factor 0.3 and a gap of 10, y moves by 3.
            y += (x - y) * factor;
            block[static_cast<std::size_t>(i)] = y;
        }
        return block;
    }

private:
    double factor;
    double y = 0.0;
};

// The size is asserted first, so indexing never runs past the shorter block. The first sample
// outside tolerance stops the check and reports its index.
void expectBlockNear(const Block& actual, const Block& expected, double tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], tolerance) << "sample " << i;
}

// The factor SmoothedRamp must use to match an operator made by the constructor. kChunkSmoothing
// below matches one read from a chunk, as ChunkOperatorsSmoothFaster checks.
constexpr double kDefaultSmoothing = 0.30000001192092896;
constexpr double kChunkSmoothing = 0.4000000059604645;

class QLOpMidiKeyInTest : public ::testing::Test
{
protected:
    /** An operator read from a chunk holding record, written by the given version. */
    std::unique_ptr<QLOpMidiKeyIn> fromRecord(const Record& record, int major = 1, int minor = 4, int patch = 0)
    {
        // The default version 1.4.0 lies after the versions whose record is skipped, so the stored
        // record is actually read.
        return readWithStoredAttr<QLOpMidiKeyIn>(engine.get(), record, major, minor, patch);
    }

    QLTestEngine engine;
    QLTestControls controls;
};

// Ports and attributes are rows of the conformance table.
TEST_F(QLOpMidiKeyInTest, DefaultRecordIsZero)
{
    // A directly constructed operator holds an all-zero record: no transposition, no percussive
    // mode, and both rates at 0.
    QLOpMidiKeyIn op(engine.get());
    const Record record = recordOf<Record>(op);
    EXPECT_EQ(record.decayRate, 0.0);
    EXPECT_EQ(record.restRatio, 0.0);
    EXPECT_EQ(record.transposition, 0);
    EXPECT_EQ(record.percussive, 0);
}

struct KeyFoldCase
{
    const char* name;
    Record stored;
    Record expected;
};

class QLOpMidiKeyInFold : public QLOpMidiKeyInTest, public ::testing::WithParamInterface<KeyFoldCase>
{};

// The folded record is checked twice: in its raw fields, and through the getters at indices 0
// (transposition, integer), 1 (percussive, boolean), 2 (decay rate) and 3 (rest ratio).
TEST_P(QLOpMidiKeyInFold, StoredRecordIsFolded)
{
    const KeyFoldCase& c = GetParam();
    const std::unique_ptr<QLOpMidiKeyIn> op = fromRecord(c.stored);
    const Record folded = recordOf<Record>(*op);
    EXPECT_EQ(folded.transposition, c.expected.transposition);
    EXPECT_EQ(folded.decayRate, c.expected.decayRate);
    EXPECT_EQ(folded.restRatio, c.expected.restRatio);
    EXPECT_EQ(folded.percussive, c.expected.percussive);
    EXPECT_EQ(op->getAttributeIntegerValue(0), c.expected.transposition);
    EXPECT_EQ(op->getAttributeBooleanValue(1), c.expected.percussive);
    EXPECT_EQ(op->getAttributeFloatValue(2), c.expected.decayRate);
    EXPECT_EQ(op->getAttributeFloatValue(3), c.expected.restRatio);
}

// By these rows, transposition lands in -24..24: 30 gives -18 and -30 gives 18, each 48 away, and
// the smallest int gives -24. The rates 5.0 and -1.0 become 1.0 and 3.0, each 4 away. NaN becomes
// 0, and the percussive byte 7 is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpMidiKeyInFold,
    ::testing::Values(
        KeyFoldCase{"ThirtyGivesMinusEighteen", {0.0, 0.0, 30, 0, {}}, {0.0, 0.0, -18, 0, {}}},
        KeyFoldCase{"MinusThirtyGivesEighteen", {0.0, 0.0, -30, 0, {}}, {0.0, 0.0, 18, 0, {}}},
        KeyFoldCase{"TwentyFourIsKept", {0.0, 0.0, 24, 0, {}}, {0.0, 0.0, 24, 0, {}}},
        KeyFoldCase{"SmallestIntGivesMinusTwentyFour",
                    {0.0, 0.0, std::numeric_limits<std::int32_t>::min(), 0, {}},
                    {0.0, 0.0, -24, 0, {}}},
        KeyFoldCase{"RatesWrapIntoZeroToFour", {5.0, -1.0, 0, 0, {}}, {1.0, 3.0, 0, 0, {}}},
        KeyFoldCase{"NanRatesGiveZero", {std::nan(""), std::nan(""), 0, 0, {}}, {0.0, 0.0, 0, 0, {}}},
        KeyFoldCase{"PercussiveByteIsNotFolded", {2.0, 0.25, 3, 7, {}}, {2.0, 0.25, 3, 7, {}}}),
    RowName());

enum class SetterKind
{
    Integer,
    Continuous,
    Boolean,
    Enumeration
};

// value is a double so that one field can serve all four setters. It is cast to int or to a byte
// for the integer, boolean and enumeration kinds.
struct KeySetterCase
{
    const char* name;
    SetterKind kind;
    int attribute;
    double value;
    int answer;
    Record after;
};

class QLOpMidiKeyInSetter : public QLOpMidiKeyInTest, public ::testing::WithParamInterface<KeySetterCase>
{};

// Every row starts from the all-zero default record, so for a refused set, after must stay all
// zero.
TEST_P(QLOpMidiKeyInSetter, AnswersAndStores)
{
    const KeySetterCase& c = GetParam();
    QLOpMidiKeyIn op(engine.get());
    int answer = 0;
    switch (c.kind)
    {
    case SetterKind::Integer: answer = op.setAttributeIntegerValue(c.attribute, static_cast<int>(c.value)); break;
    case SetterKind::Continuous: answer = op.setAttributeContinuousValue(c.attribute, c.value); break;
    case SetterKind::Boolean:
        answer = op.setAttributeBooleanValue(c.attribute, static_cast<std::uint8_t>(c.value));
        break;
    case SetterKind::Enumeration: answer = op.setAttributeEnumValue(c.attribute, static_cast<int>(c.value)); break;
    }
    EXPECT_EQ(answer, c.answer);
    const Record record = recordOf<Record>(op);
    EXPECT_EQ(record.transposition, c.after.transposition);
    EXPECT_EQ(record.percussive, c.after.percussive);
    EXPECT_EQ(record.decayRate, c.after.decayRate);
    EXPECT_EQ(record.restRatio, c.after.restRatio);
}

// Transposition is taken from -24 up to 23, and 24 is refused, so the end is exclusive. Rates are
// taken inside 0..4 but refused at 4.0 and below 0. The boolean stores any byte as given. No index
// takes an enumeration.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpMidiKeyInSetter,
    ::testing::Values(
        KeySetterCase{"TranspositionBelowEndTaken", SetterKind::Integer, 0, 23, 1, {0.0, 0.0, 23, 0, {}}},
        KeySetterCase{"TranspositionStartTaken", SetterKind::Integer, 0, -24, 1, {0.0, 0.0, -24, 0, {}}},
        KeySetterCase{"TranspositionEndRefused", SetterKind::Integer, 0, 24, 17, {0.0, 0.0, 0, 0, {}}},
        KeySetterCase{"IntegerOnOtherIndexRefused", SetterKind::Integer, 2, 1, 17, {0.0, 0.0, 0, 0, {}}},
        KeySetterCase{"PercussiveTakesAnyByte", SetterKind::Boolean, 1, 7, 1, {0.0, 0.0, 0, 7, {}}},
        KeySetterCase{"BooleanOnOtherIndexRefused", SetterKind::Boolean, 0, 1, 17, {0.0, 0.0, 0, 0, {}}},
        KeySetterCase{"RestRatioTaken", SetterKind::Continuous, 3, 1.5, 1, {0.0, 1.5, 0, 0, {}}},
        KeySetterCase{"DecayRateTaken", SetterKind::Continuous, 2, 3.75, 1, {3.75, 0.0, 0, 0, {}}},
        KeySetterCase{"RateEndRefused", SetterKind::Continuous, 2, 4.0, 17, {0.0, 0.0, 0, 0, {}}},
        KeySetterCase{"NegativeRateRefused", SetterKind::Continuous, 3, -0.5, 17, {0.0, 0.0, 0, 0, {}}},
        KeySetterCase{"ContinuousOnTranspositionRefused", SetterKind::Continuous, 0, 1.0, 17, {0.0, 0.0, 0, 0, {}}},
        KeySetterCase{"EnumerationRefused", SetterKind::Enumeration, 1, 0, 17, {0.0, 0.0, 0, 0, {}}}),
    RowName());

// All four fields are set away from their defaults, so a field lost in the round trip would show
// up in the byte comparison.
TEST_F(QLOpMidiKeyInTest, ChunkRoundTripKeepsTheRecord)
{
    QLOpMidiKeyIn op(engine.get());
    ASSERT_EQ(op.setAttributeIntegerValue(0, -5), 1);
    ASSERT_EQ(op.setAttributeBooleanValue(1, 1), 1);
    ASSERT_EQ(op.setAttributeContinuousValue(2, 2.0), 1);
    ASSERT_EQ(op.setAttributeContinuousValue(3, 0.25), 1);
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    QLOpMidiKeyIn loaded(engine.get(), parseChunk(packed));
    // The whole record is compared with memcmp, so every one of its bytes must survive packing and
    // parsing.
    EXPECT_EQ(std::memcmp(loaded.getStaticAttributes(), op.getStaticAttributes(), sizeof(Record)), 0);
    EXPECT_EQ(loaded.getHandle(), op.getHandle());
    // Packing the loaded operator again must give the same bytes, so a second save changes
    // nothing.
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);
}

struct KeyVersionCase
{
    const char* name;
    int major, minor, patch;
    bool recordRead;
};

class QLOpMidiKeyInVersion : public QLOpMidiKeyInTest, public ::testing::WithParamInterface<KeyVersionCase>
{};

// Every field of the stored record is non-zero, so each field shows on its own whether the record
// was read. Otherwise all fields stay at the zero default.
TEST_P(QLOpMidiKeyInVersion, RecordsBeforeZeroNineThreeAreNotRead)
{
    const KeyVersionCase& c = GetParam();
    const Record stored{1.0, 2.0, 7, 1, {}};
    const Record record = recordOf<Record>(*fromRecord(stored, c.major, c.minor, c.patch));
    EXPECT_EQ(record.transposition, c.recordRead ? 7 : 0);
    EXPECT_EQ(record.decayRate, c.recordRead ? 1.0 : 0.0);
    EXPECT_EQ(record.restRatio, c.recordRead ? 2.0 : 0.0);
    EXPECT_EQ(record.percussive, c.recordRead ? 1 : 0);
}

// 0.9.2 and 0.9.3 are the two sides of the boundary. 1.0.0 checks a later major version.
INSTANTIATE_TEST_SUITE_P(Cases, QLOpMidiKeyInVersion,
                         ::testing::Values(KeyVersionCase{"ZeroNineTwoUsesZeroRecord", 0, 9, 2, false},
                                           KeyVersionCase{"ZeroNineThreeReadsIt", 0, 9, 3, true},
                                           KeyVersionCase{"OneZeroZeroReadsIt", 1, 0, 0, true}),
                         RowName());

// The attr child here holds a single double. It fills decayRate, the record's first field, and the
// remaining fields keep their zero default, so a short attr is read as a prefix of the record.
TEST_F(QLOpMidiKeyInTest, ShortAttrKeepsZeroBytes)
{
    QLOpMidiKeyIn source(engine.get());
    const double decay = 3.0;
    const QLSmartPtr<QLRiffPacker> chunk =
        withChild(source.getRiff(), QLOperator::kChunkAttr, valueChunk(QLOperator::kChunkAttr, decay));
    QLOpMidiKeyIn op(engine.get(), chunk);
    const Record record = recordOf<Record>(op);
    EXPECT_EQ(record.decayRate, 3.0);
    EXPECT_EQ(record.restRatio, 0.0);
    EXPECT_EQ(record.transposition, 0);
}

struct PitchCase
{
    const char* name;
    int key;
    int transposition;
    double hertz;
};

class QLOpMidiKeyInPitch : public QLOpMidiKeyInTest, public ::testing::WithParamInterface<PitchCase>
{};

// The rows follow 440 × 2^((key + transposition − 69)/12), with a sum below 1 counting as 1. For
// example, 3 − 24 = −21 counts as 1, giving 440 × 2^(−68/12) ≈ 8.662 Hz.
TEST_P(QLOpMidiKeyInPitch, KeyAndTranspositionGiveThePitch)
{
    const PitchCase& c = GetParam();
    QLOpMidiKeyIn op(engine.get());
    ASSERT_EQ(op.setAttributeIntegerValue(0, c.transposition), 1);
    op.init(1);
    op.setActivePartIdentifier(c.key, 0.5);
    QLTestBlockRunner runner(op);

    // The first block ramps from 0 to the pitch and smooths it; the second holds it.
    SmoothedRamp pitch(kDefaultSmoothing);
    SmoothedRamp velocity(kDefaultSmoothing);
    runner.runBlock();
    // The pitch tolerance is wider than the velocity one because pitch values reach hundreds of
    // hertz.
    expectBlockNear(runner.output(0), pitch.next(0.0, c.hertz), 1e-4);
    expectBlockNear(runner.output(1), velocity.next(0.0, 0.5), 1e-12);
    runner.runBlock();
    EXPECT_NEAR(runner.output(0).back(), c.hertz, 1e-4);
    EXPECT_NEAR(runner.output(1).back(), 0.5, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpMidiKeyInPitch,
    ::testing::Values(PitchCase{"KeySixtyNineIsConcertPitch", 69, 0, 440.0},
                      PitchCase{"KeyFiftySevenUpAnOctaveIsConcertPitch", 57, 12, 440.0},
                      // 72 is three semitones above 69: 440 × 2^(1/4).
                      PitchCase{"KeySixtyUpAnOctaveIsTheCAbove", 60, 12, 523.2511306011972},
                      PitchCase{"KeyBelowOneCountsAsOne", 3, -24, 8.661957218027252},
                      PitchCase{"OctaveAbove", 69, 12, 880.0}),
    RowName());

TEST_F(QLOpMidiKeyInTest, ChunkOperatorsSmoothFaster)
{
    QLOpMidiKeyIn made(engine.get());
    QLOpMidiKeyIn loaded(engine.get(), parseChunk(packChunk(made.getRiff())));
    // Both operators get the same init call and the same note, so only the way they were
    // constructed differs.
    for (QLOpMidiKeyIn* op : {&made, &loaded})
    {
        op->init(1);
        op->setActivePartIdentifier(69, 1.0);
    }
    QLTestBlockRunner madeRunner(made);
    QLTestBlockRunner loadedRunner(loaded);
    madeRunner.runBlock();
    loadedRunner.runBlock();
    // The same 0-to-440 ramp is smoothed with the default factor for the constructed operator and
    // with the chunk factor for the loaded one.
    expectBlockNear(madeRunner.output(0), SmoothedRamp(kDefaultSmoothing).next(0.0, 440.0), 1e-9);
    expectBlockNear(loadedRunner.output(0), SmoothedRamp(kChunkSmoothing).next(0.0, 440.0), 1e-9);
}

struct BendCase
{
    const char* name;
    double control;
    double factor;
};

class QLOpMidiKeyInBend : public QLOpMidiKeyInTest, public ::testing::WithParamInterface<BendCase>
{};

TEST_P(QLOpMidiKeyInBend, PitchControlBendsAnOctaveEitherWayRampedOverOneBlock)
{
    const BendCase& c = GetParam();
    QLOpMidiKeyIn op(engine.get());
    op.init(1);
    op.setPitchControlValue(&controls.at(0));
    // The control is read back in fixed point, so 0.5 is not stored exactly. The centre factor is
    // computed from the stored value instead of being taken as 1.
    controls.set(0, 0.5);
    op.setActivePartIdentifier(69, 1.0);
    QLTestBlockRunner runner(op);
    // Three blocks let the first ramp and its smoothing settle on 440 × centre before the control
    // moves.
    runner.runBlocks(3);
    // The bend factor is 2^(2v − 1): v = 1 doubles the pitch, v = 0 halves it, and v = 0.5 leaves
    // it, as the rows expect.
    const double centre = std::exp2(2.0 * controls.at(0).getCurrValue() - 1.0);   // 0.5 in fixed point
    ASSERT_NEAR(runner.output(0).back(), 440.0 * centre, 1e-6);

    controls.set(0, c.control);
    const double bent = 440.0 * std::exp2(2.0 * controls.at(0).getCurrValue() - 1.0);
    runner.runBlock();
    SmoothedRamp settled(kDefaultSmoothing);
    // Start the model from the settled value: a block of the held pitch brings it there.
    for (int i = 0; i < 8; ++i)
        settled.next(440.0 * centre, 440.0 * centre);
    // A control change ramps across the next block from the held pitch to the bent one, like a
    // note change, rather than jumping at its first sample.
    expectBlockNear(runner.output(0), settled.next(440.0 * centre, bent), 1e-6);
    runner.runBlock();
    // The tolerance is 1e-4 because the factor comes from a fixed-point control value.
    EXPECT_NEAR(runner.output(0).back(), 440.0 * c.factor, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpMidiKeyInBend,
                         ::testing::Values(BendCase{"OneDoubles", 1.0, 2.0}, BendCase{"ZeroHalves", 0.0, 0.5},
                                           BendCase{"HalfLeavesIt", 0.5, 1.0}),
                         RowName());

TEST_F(QLOpMidiKeyInTest, NoteOffFallsToZeroOutsidePercussiveMode)
{
    QLOpMidiKeyIn op(engine.get());
    op.init(1);
    op.setActivePartIdentifier(69, 0.75);
    QLTestBlockRunner runner(op);
    runner.runBlocks(3);
    // A velocity of 0 is a note off. Outside percussive mode it ramps both outputs to zero over
    // the next block.
    op.setActivePartIdentifier(69, 0.0);

    SmoothedRamp pitch(kDefaultSmoothing);
    SmoothedRamp velocity(kDefaultSmoothing);
    // These blocks bring the model to the held pitch and velocity, so its next block starts where
    // the runner's settled output stands.
    for (int i = 0; i < 8; ++i)
    {
        pitch.next(440.0, 440.0);
        velocity.next(0.75, 0.75);
    }
    runner.runBlock();   // ramped over one block, then smoothed
    expectBlockNear(runner.output(0), pitch.next(440.0, 0.0), 1e-6);
    expectBlockNear(runner.output(1), velocity.next(0.75, 0.0), 1e-9);
    runner.runBlock();
    EXPECT_NEAR(runner.output(0).back(), 0.0, 1e-9);
    EXPECT_NEAR(runner.output(1).back(), 0.0, 1e-12);
}

class QLOpMidiKeyInPercussive : public QLOpMidiKeyInTest
{
protected:
    static constexpr double kE = 2.7182817459106445;   // e in single precision
    // Block length in seconds at kSampleRate. With it, target(k) = e^(−2·k·blockSeconds) + 0.25:
    // block 0 targets 1.25, and the targets fall toward the 0.25 rest ratio.
    static constexpr double kBlockSeconds = 256.0 / kSampleRate;

    // Sets percussive mode, decay rate 2.0 and rest ratio 0.25, then calls init. Every percussive
    // test relies on these values in target().
    void configure(QLOpMidiKeyIn& op)
    {
        ASSERT_EQ(op.setAttributeBooleanValue(1, 1), 1);
        ASSERT_EQ(op.setAttributeContinuousValue(2, 2.0), 1);
        ASSERT_EQ(op.setAttributeContinuousValue(3, 0.25), 1);
        op.init(1);
    }
    /** The velocity target of the k-th block (from 0) after a note on with velocity 1. */
    static double target(int k) { return std::pow(kE, -2.0 * k * kBlockSeconds) + 0.25; }
};

TEST_F(QLOpMidiKeyInPercussive, VelocityDecaysTowardsTheRestLevel)
{
    QLOpMidiKeyIn op(engine.get());
    configure(op);
    op.setActivePartIdentifier(69, 1.0);
    QLTestBlockRunner runner(op);
    SmoothedRamp pitch(kDefaultSmoothing);
    SmoothedRamp velocity(kDefaultSmoothing);
    double previous = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        runner.runBlock();
        // In percussive mode the pitch is held at 440 from the first block. Outside it, the pitch
        // ramps up from 0 (see the pitch test).
        expectBlockNear(runner.output(0), pitch.next(440.0, 440.0), 1e-9);   // held, not ramped
        // Each block's velocity ramps from the previous block's target to this block's target, and
        // the first block ramps from 0.
        expectBlockNear(runner.output(1), velocity.next(previous, target(k)), 1e-12);
        previous = target(k);
    }
    EXPECT_DOUBLE_EQ(target(0), 1.25);

    // After 2000 blocks the decay term e^(−2 × 10.7) is negligible, so only the rest ratio
    // remains.
    runner.runBlocks(2000);   // about 10.7 s
    EXPECT_NEAR(runner.output(1).back(), 0.25, 1e-9);
}

TEST_F(QLOpMidiKeyInPercussive, NoteOffChangesNothingAndANewNoteRestarts)
{
    // Two identically configured operators play the same note, and only one of them is released.
    // Any difference in their outputs would come from the note off.
    QLOpMidiKeyIn released(engine.get());
    QLOpMidiKeyIn held(engine.get());
    configure(released);
    configure(held);
    released.setActivePartIdentifier(60, 1.0);
    held.setActivePartIdentifier(60, 1.0);
    QLTestBlockRunner releasedRunner(released);
    QLTestBlockRunner heldRunner(held);
    releasedRunner.runBlocks(5);
    heldRunner.runBlocks(5);

    released.setActivePartIdentifier(60, 0.0);
    for (int k = 0; k < 5; ++k)
    {
        releasedRunner.runBlock();
        heldRunner.runBlock();
        EXPECT_EQ(releasedRunner.output(0), heldRunner.output(0));
        EXPECT_EQ(releasedRunner.output(1), heldRunner.output(1));
    }

    // A new note on restarts the decay: its first block ramps to 1.25 again.
    SmoothedRamp velocity(kDefaultSmoothing);
    double previous = 0.0;
    // The model replays the ten blocks both runners have processed (five before the release, five
    // after), so its next block starts where the released output stands.
    for (int k = 0; k < 10; ++k)
    {
        velocity.next(previous, target(k));
        previous = target(k);
    }
    released.setActivePartIdentifier(60, 1.0);
    releasedRunner.runBlock();
    // The new note ramps velocity from the last decayed target back up to 1.25 within one block.
    expectBlockNear(releasedRunner.output(1), velocity.next(previous, 1.25), 1e-12);
}

struct NoteEvent
{
    int key;
    double velocity;
};

// pitch and velocity are the values expected at the end of the fourth block that follows the
// events.
struct HandOverCase
{
    const char* name;
    bool percussive;
    std::vector<NoteEvent> events;   // all between the same two blocks
    double pitch;
    double velocity;
};

class QLOpMidiKeyInHandOver : public QLOpMidiKeyInTest, public ::testing::WithParamInterface<HandOverCase>
{};

TEST_P(QLOpMidiKeyInHandOver, EventsBetweenBlocksActInOrder)
{
    const HandOverCase& c = GetParam();
    QLOpMidiKeyIn op(engine.get());
    ASSERT_EQ(op.setAttributeBooleanValue(1, c.percussive ? 1 : 0), 1);
    op.init(1);
    QLTestBlockRunner runner(op);
    // The earlier note is consumed by its own block before the events arrive, so each row starts
    // from a note that is playing.
    op.setActivePartIdentifier(64, 0.9);   // an earlier note, taken by its own block
    runner.runBlock();
    for (const NoteEvent& event : c.events)
        op.setActivePartIdentifier(event.key, event.velocity);
    runner.runBlocks(4);
    EXPECT_NEAR(runner.output(0).back(), c.pitch, 1e-4);   // the exponent is single precision
    EXPECT_NEAR(runner.output(1).back(), c.velocity, 1e-9);
}

// Outside percussive mode only the last event counts: 81 gives 880, 57 gives 220, and a lone off
// ends the note. NothingKeepsTheEarlierNote holds key 64 at 0.9. In percussive mode, an on
// followed by an off keeps the on.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpMidiKeyInHandOver,
    ::testing::Values(HandOverCase{"OnThenOffEndsOff", false, {{69, 1.0}, {69, 0.0}}, 0.0, 0.0},
                      HandOverCase{"OffThenOnEndsOn", false, {{64, 0.0}, {81, 0.5}}, 880.0, 0.5},
                      HandOverCase{"LastOfTwoOnsWins", false, {{69, 1.0}, {57, 0.25}}, 220.0, 0.25},
                      HandOverCase{"OffAloneEndsOff", false, {{64, 0.0}}, 0.0, 0.0},
                      HandOverCase{"PercussiveOnThenOffKeepsTheNote", true, {{69, 1.0}, {69, 0.0}}, 440.0, 1.0},
                      HandOverCase{"NothingKeepsTheEarlierNote", false, {}, 329.6275569128699, 0.9}),
    RowName());

TEST_F(QLOpMidiKeyInTest, CopyOwnsItsSmoothersAndKeepsItsNote)
{
    QLOpMidiKeyIn op(engine.get());
    op.init(1);
    op.setActivePartIdentifier(69, 1.0);
    // The copy is made before any block has run, so both operators still hold the pending note 69.
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());   // the note is still pending in both
    QLTestBlockRunner runner(op);
    QLTestBlockRunner copyRunner(*copy);
    runner.runBlocks(3);
    copyRunner.runBlock();
    // Had the smoothers been shared, the copy's first block would start where the original's
    // third ended.
    expectBlockNear(copyRunner.output(0), SmoothedRamp(kDefaultSmoothing).next(0.0, 440.0), 1e-9);
}

TEST_F(QLOpMidiKeyInTest, NotesAndBlocksAllocateNothing)
{
    QLOpMidiKeyIn op(engine.get());
    ASSERT_EQ(op.setAttributeBooleanValue(1, 1), 1);
    op.setPitchControlValue(&controls.at(0));
    controls.set(0, 0.7);
    op.init(1);
    QLTestBlockRunner runner(op);
    // The counted span covers a note on, blocks in percussive mode with the pitch control
    // connected, a note off, and further blocks.
    const long allocations = allocationsDuring([&] {
        op.setActivePartIdentifier(60, 1.0);
        runner.runBlocks(2);
        op.setActivePartIdentifier(60, 0.0);
        runner.runBlocks(2);
    });
    EXPECT_EQ(allocations, 0);
}

}   // namespace op_midi_key_in_test
}   // namespace quorlane
