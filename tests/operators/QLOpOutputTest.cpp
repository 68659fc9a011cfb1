// The output operator (its ports and attributes: the conformance table): its record and how
// stored records fold, the gain envelope, the compressor and volume settings, group mixing and
// the converters of older records.

#include "operators/QLOpOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/QLCompressor.h"
#include "dsp/QLSurroundMixer.h"
#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_output_test {

using namespace optest;

using Record = QLOpOutput::Attributes;

constexpr double kTimeStart = 0.05000000074505806;        // 0.05 in single precision
constexpr double kThresholdStart = 0.10000000149011612;   // 0.1 in single precision
constexpr double kThresholdEnd = 0.9900000095367432;      // 0.99 in single precision
// Lowest pre-volume in single precision; the runtime pre-volume setter clamps 0 and NaN to it.
constexpr double kPreVolumeStart = 0.0010000000474974513;
// 256 frames per block over 0.05 s at 48 kHz: 9.375 blocks, so 10 blocks to rise or fall.
const double kDefaultStep = 256.0 / (48000.0 * kTimeStart);
// The model shifts its mix by this many samples to match the limiter's chunk delay.
constexpr int kLimiterDelay = QLCompressor::kChunk;

/** Mirrors the output operator's envelope and mix for a constant mono input below the
    limiter's threshold, where the limiter passes the mix one 32-sample chunk late. */
class EnvelopeModel
{
public:
    // previousMix starts as silence, so the first block's first kLimiterDelay samples are 0.
    EnvelopeModel(double input, double riseStep, double releaseStep)
        : x(input), rise(riseStep), release(releaseStep), previousMix(kFrames, 0.0)
    {
    }
    // Sets full gain at once, as a note-on does; the next block then holds it at 1.
    void jump() { gain = 1.0; }
    // From the next block on the gain falls by the release step instead of rising.
    void partOff() { released = true; }
    void resetPartOff() { released = false; }
    double getGain() const { return gain; }

    /** The next block's output channel. */
    Block nextBlock()
    {
        // g0 is the gain at the block's start and g its gain at the end after one rise or release
        // step, clamped to 0..1.
        const double g0 = gain;
        double g = g0;
        // Rises only while not released and below full, falls only while released and above 0, and
        // otherwise holds.
        if (!released && g0 < 1.0)
            g = std::min(g0 + rise, 1.0);
        else if (released && g0 > 0.0)
            g = std::max(g0 - release, 0.0);
        Block mix(kFrames);
        for (int j = 0; j < kFrames; ++j)
            mix[j] = x * (g0 + j * ((g - g0) / kFrames));
        Block out(kFrames);
        for (int j = 0; j < kFrames; ++j)
            out[j] = j >= kLimiterDelay ? mix[j - kLimiterDelay] : previousMix[kFrames - kLimiterDelay + j];
        previousMix = mix;
        gain = g;
        return out;
    }

private:
    double x;
    double rise;
    double release;
    double gain = 0.0;
    bool released = false;
    Block previousMix;
};

// Sample-by-sample comparison within 1e-12, so the model must follow the operator's arithmetic
// almost exactly; the first failing sample ends the test.
void expectBlockNear(const Block& actual, const Block& expected, const char* what)
{
    for (int j = 0; j < kFrames; ++j)
        ASSERT_NEAR(actual[j], expected[j], 1e-12) << what << " sample " << j;
}

class QLOpOutputTest : public ::testing::Test
{
protected:
    QLTestEngine engine;
};

//==== identity, record and ports ====

TEST_F(QLOpOutputTest, DefaultRecordBytes)
{
    QLOpOutput op(engine.get());
    // 40 bytes: two doubles, both at the start time, five 32-bit integers from offset 16, and a
    // byte at offset 36.
    ASSERT_EQ(op.getStaticAttributesSize(), 40);
    std::uint8_t expected[40] = {};
    const double time = kTimeStart;
    // Group count 1, two fields at full scale, then the rolloff and threshold fractions, the same
    // values the version rows expect of a default record.
    const std::int32_t ints[5] = {1, 0x7FFFFFFF, 0x7FFFFFFF, 0x79999980, 0x59999980};
    std::memcpy(expected, &time, 8);
    std::memcpy(expected + 8, &time, 8);
    std::memcpy(expected + 16, ints, sizeof ints);
    // The byte after the five integers is 1 and the rest of the record stays 0.
    expected[36] = 1;
    EXPECT_EQ(std::memcmp(op.getStaticAttributes(), expected, 40), 0);

    // The fractions read back as pre-volume 1.0 and rolloff and threshold values inside their
    // ranges, and the runtime compressor settings start equal to them.
    EXPECT_DOUBLE_EQ(op.getAttributeFloatValue(QLOpOutput::kAttrPreVolume), 1.0);
    EXPECT_DOUBLE_EQ(op.getAttributeFloatValue(QLOpOutput::kAttrRolloff), 3.799999954085797);
    EXPECT_DOUBLE_EQ(op.getAttributeFloatValue(QLOpOutput::kAttrThreshold), 0.7229999968032352);
    EXPECT_DOUBLE_EQ(op.getCompressorThreshold(), 0.7229999968032352);
    EXPECT_DOUBLE_EQ(op.getCompressorRolloff(), 3.799999954085797);
    EXPECT_DOUBLE_EQ(op.getCompressorPreVolume(), 1.0);
}

TEST_F(QLOpOutputTest, ThirdGroupLabels)
{
    QLOpOutput op(engine.get());
    Record record = recordOf<Record>(op);
    // Three groups give 4 × 3 + 1 = 13 inputs, indices 0 to 12, so index 13 is past the end and
    // its label is empty.
    record.groupCount = 3;
    op.setFixedAttributeInfo(&record);
    // Inputs 9 and 10 are the signal and pan of the third group, labelled CH 2 as groups count
    // from 0.
    EXPECT_STREQ(op.getPortLabel(QLIODIR_INPUT, 9)->getStorage(), "CH 2 Panned Mix Input");
    EXPECT_STREQ(op.getPortLabel(QLIODIR_INPUT, 10)->getStorage(), "CH 2 Left-Right Pan Pos");
    EXPECT_EQ(op.getPortLabel(QLIODIR_INPUT, 13)->getLength(), 0);
}

//==== folding of stored records ====

struct FoldCase
{
    const char* name;
    std::int32_t groupCount;
    double riseTime;
    std::int32_t expectedGroups;
    double expectedRise;
};

// Plain TestWithParam, with its own engine in each test body, since it needs no shared fixture.
class QLOpOutputFold : public ::testing::TestWithParam<FoldCase>
{};

TEST_P(QLOpOutputFold, StoredRecordIsFoldedIntoRange)
{
    const FoldCase& c = GetParam();
    QLTestEngine engine;
    QLOpOutput source(engine.get());
    Record record = recordOf<Record>(source);
    record.groupCount = c.groupCount;
    // Written into a record taken from a default operator, so only these two fields differ from
    // the defaults.
    record.riseTime = c.riseTime;
    // Through the chunk, as a patch is loaded.
    QLOpOutput op(engine.get(), withChild(source.getRiff(), ql_fourcc("attr"), valueChunk(ql_fourcc("attr"), record)));
    const Record folded = recordOf<Record>(op);
    EXPECT_EQ(folded.groupCount, c.expectedGroups);
    // The input count follows the folded group count: the mono input plus four per group.
    EXPECT_EQ(op.getPortCount(QLIODIR_INPUT), 4 * c.expectedGroups + 1);
    EXPECT_DOUBLE_EQ(folded.riseTime, c.expectedRise);
}

// Group 5 gives 2, 4 gives 1, 6 gives 0, -1 gives 2 and -3 gives 3; rise 10.5 wraps to kTimeStart
// + 0.5 and 0 to 10 − kTimeStart, while NaN and 5e9 go to the range's start and end instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpOutputFold,
    ::testing::Values(FoldCase{"GroupFiveGivesTwo", 5, 1.0, 2, 1.0}, FoldCase{"GroupFourGivesOne", 4, 1.0, 1, 1.0},
                      FoldCase{"GroupSixGivesZero", 6, 1.0, 0, 1.0}, FoldCase{"GroupMinusOneGivesTwo", -1, 1.0, 2, 1.0},
                      FoldCase{"GroupMinusThreeGivesThree", -3, 1.0, 3, 1.0},
                      FoldCase{"SmallestGroupGivesZero", std::numeric_limits<std::int32_t>::min(), 1.0, 0, 1.0},
                      FoldCase{"GroupZeroHasOnlyTheMonoInput", 0, 1.0, 0, 1.0},
                      FoldCase{"RiseNanGivesStart", 1, std::nan(""), 1, kTimeStart},
                      FoldCase{"RiseHugeGivesEnd", 1, 5e9, 1, 10.0},
                      FoldCase{"RiseAboveWrapsFromStart", 1, 10.5, 1, kTimeStart + 0.5},
                      FoldCase{"RiseZeroWrapsFromEnd", 1, 0.0, 1, 10.0 - kTimeStart}),
    RowName());

TEST_F(QLOpOutputTest, FixedPointFieldsFoldAndBecomeTheRuntimeSettings)
{
    QLOpOutput op(engine.get());
    Record record = recordOf<Record>(op);
    record.preVolumeFraction = -1;            // just below the start: wraps to just below the end
    record.rolloffFraction = 0xFFFFFFFFu;     // read unsigned: about twice the span, wraps near 0
    record.thresholdFraction = 0x80000000u;   // just above the end: wraps to just above the start
    // Applied directly with setFixedAttributeInfo, which folds the three fractions.
    op.setFixedAttributeInfo(&record);

    const Record folded = recordOf<Record>(op);
    EXPECT_GT(folded.preVolumeFraction, 0x7FFFFF00);
    EXPECT_LT(folded.rolloffFraction, 0x100u);
    EXPECT_LT(folded.thresholdFraction, 0x100u);
    // Pre-volume just below its end reads near 1.0 and threshold just above its start near
    // kThresholdStart, so each fraction maps onto its range from start to end.
    EXPECT_NEAR(op.getCompressorPreVolume(), 1.0, 1e-6);
    EXPECT_NEAR(op.getCompressorRolloff(), 0.0, 1e-6);
    EXPECT_NEAR(op.getCompressorThreshold(), kThresholdStart, 1e-6);
    // The attribute getter and the runtime setting agree, so applying a record also sets the
    // runtime compressor values.
    EXPECT_NEAR(op.getAttributeFloatValue(QLOpOutput::kAttrPreVolume), op.getCompressorPreVolume(), 1e-9);
}

TEST_F(QLOpOutputTest, ApplyingTheRecordAgainChangesNothing)
{
    QLOpOutput op(engine.get());
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpOutput::kAttrRolloff, 1.234), 1);
    const Record once = recordOf<Record>(op);
    for (int i = 0; i < 10; ++i)
        op.setFixedAttributeInfo(op.getStaticAttributes());
    const Record again = recordOf<Record>(op);
    EXPECT_EQ(std::memcmp(&once, &again, sizeof once), 0);
}

TEST_F(QLOpOutputTest, NullRecordZeroesAndFolds)
{
    QLOpOutput op(engine.get());
    // nullptr is read as a record of zeros, which then folds: no groups, leaving only the mono
    // input.
    op.setFixedAttributeInfo(nullptr);
    const Record record = recordOf<Record>(op);
    EXPECT_EQ(record.groupCount, 0);
    EXPECT_EQ(op.getPortCount(QLIODIR_INPUT), 1);
    EXPECT_DOUBLE_EQ(record.riseTime, 10.0 - kTimeStart);   // 0 lies below the range and wraps
    EXPECT_EQ(record.evolveCopy, 0);
}

TEST_F(QLOpOutputTest, EvolveFlagSetsTheEvolveCopy)
{
    QLOpOutput source(engine.get());
    Record record = recordOf<Record>(source);
    // Cleared in the stored record, so only the 'evol' child can set it.
    record.evolveCopy = 0;
    const QLSmartPtr<QLRiffPacker> chunk =
        withChild(source.getRiff(), ql_fourcc("attr"), valueChunk(ql_fourcc("attr"), record));
    // The record stays 40 bytes however it is loaded.
    EXPECT_EQ(QLOpOutput(engine.get(), chunk).getStaticAttributesSize(), 40);
    QLOpOutput withoutFlag(engine.get(), chunk);
    EXPECT_EQ(recordOf<Record>(withoutFlag).evolveCopy, 0);

    // Adding an 'evol' child holding 1 sets evolveCopy even though the record had it at 0.
    QLSmartPtr<QLRiffPacker> evolving = withChild(chunk, ql_fourcc("evol"), dataChunk(ql_fourcc("evol"), {1}));
    QLOpOutput withFlag(engine.get(), evolving);
    EXPECT_EQ(recordOf<Record>(withFlag).evolveCopy, 1);
}

//==== the gain envelope ====

class QLOpOutputEnvelope : public QLOpOutputTest
{
protected:
    static constexpr double kInput = 0.1;   // well below the limiter's threshold

    // init before each test starts the envelope from silence; the same mono input feeds both
    // channels.
    void SetUp() override
    {
        op.init(1);
        runner.setInput(QLOpOutput::kInMono, constantBlock(kInput));
    }
    /** Runs one block and checks both channels against the model. */
    void runAndCompare(const char* what)
    {
        runner.runBlock();
        const Block expected = model.nextBlock();
        expectBlockNear(runner.output(0), expected, what);
        expectBlockNear(runner.output(1), expected, what);
    }

    // Members, so each step of a test keeps the operator's, runner's and model's state; the model
    // uses the default steps, matching an operator whose record holds its defaults.
    QLOpOutput op{engine.get()};
    QLTestBlockRunner runner{op, 2};
    EnvelopeModel model{kInput, kDefaultStep, kDefaultStep};
};

TEST_F(QLOpOutputEnvelope, RisesFromSilenceOverTheRiseTimeThenStays)
{
    // After nine steps the gain is 9 × 0.1067 = 0.96; the tenth clamps it to 1.
    for (int block = 1; block <= 10; ++block)
    {
        runAndCompare("rise");
        EXPECT_EQ(model.getGain() == 1.0, block == 10) << block;   // 9.375 blocks, rounded up
    }
    runAndCompare("full");
    runner.runBlock();
    // A second block at full gain: the delayed tail of the ramp has gone, so each sample equals
    // the input exactly.
    for (double sample : runner.output(0))
        ASSERT_EQ(sample, kInput);
}

TEST_F(QLOpOutputEnvelope, NoteOnJumpsToFullGain)
{
    runAndCompare("rise");
    op.setActivePartIdentifier(60, 0.2);   // the velocity plays no part
    model.jump();
    // After the jump the block holds gain 1, but its first kLimiterDelay samples still carry the
    // end of the earlier ramp.
    runAndCompare("after jump");
    runAndCompare("full");
}

TEST_F(QLOpOutputEnvelope, PartOffReleasesToExactlyZeroAndCompletesTheSustain)
{
    EXPECT_EQ(op.getSustainCompleted(), 0);   // gain 0, but the part is still on
    // setPartIntensity jumps to full gain even at intensity 0, as the model's jump shows.
    op.setPartIntensity(0.0);
    model.jump();
    runAndCompare("full");
    EXPECT_EQ(op.getSustainCompleted(), 0);

    // The release then takes 10 blocks, and the sustain counts as complete only once the gain
    // reaches exactly 0.
    op.setPartOff();
    model.partOff();
    // The flag is set by the call itself, before any block runs.
    EXPECT_EQ(op.getPartOffFlag(), 1);
    for (int block = 1; block <= 10; ++block)
    {
        EXPECT_EQ(op.getSustainCompleted(), 0) << block;
        runAndCompare("release");
    }
    EXPECT_EQ(model.getGain(), 0.0);
    EXPECT_EQ(op.getSustainCompleted(), 1);
    runAndCompare("silent");
    EXPECT_EQ(op.getSustainCompleted(), 1);
}

TEST_F(QLOpOutputEnvelope, NoteOnAfterReleaseJumpsButTheReleaseResumes)
{
    op.setPartOff();
    model.partOff();
    // Released from gain 0 the gain stays at 0, so a single block completes the sustain.
    runAndCompare("released");
    EXPECT_EQ(op.getSustainCompleted(), 1);
    // The jump sets full gain but leaves the release flag, so the next block falls again from 1.
    op.setActivePartIdentifier(64, 1.0);
    model.jump();
    EXPECT_EQ(op.getSustainCompleted(), 0);   // the pending jump counts as full gain
    runAndCompare("falling again");
    EXPECT_LT(model.getGain(), 1.0);
    EXPECT_EQ(op.getSustainCompleted(), 0);
}

TEST_F(QLOpOutputEnvelope, ResetClearsThePartOffCountAndKeepsTheGain)
{
    op.setPartIntensity(1.0);
    model.jump();
    runAndCompare("full");
    op.setPartOff();
    // Called twice so that reset is shown clearing the count, not just one flag.
    op.setPartOff();
    model.partOff();
    runAndCompare("release 1");
    runAndCompare("release 2");
    // Keeps the gain reached after two release steps; only the release is dropped, so the next
    // block rises from there.
    op.reset();
    model.resetPartOff();
    runAndCompare("rising again from the kept gain");
    EXPECT_EQ(op.getSustainCompleted(), 0);
}

// A key taking over a sounding release: the gain stops falling where it stands and rises from
// there, with no jump; it keeps rising, and nothing ends the part.
TEST_F(QLOpOutputEnvelope, ResumeTakesTheReleaseBackFromTheGainReached)
{
    op.setPartIntensity(1.0);
    model.jump();
    runAndCompare("full");
    op.setPartOff();
    model.partOff();
    runAndCompare("release 1");
    runAndCompare("release 2");
    const double reached = model.getGain();
    ASSERT_LT(reached, 1.0);
    // Drops the release without a jump, unlike a note-on, so the rise starts at the gain the
    // release reached.
    op.resume();
    model.resetPartOff();
    runAndCompare("rising from the gain reached");
    EXPECT_GT(model.getGain(), reached);
    runAndCompare("rising on");
    EXPECT_EQ(op.getSustainCompleted(), 0);
}

TEST_F(QLOpOutputEnvelope, InitStartsFromSilenceAgain)
{
    op.setPartIntensity(1.0);
    op.setPartOff();
    runner.runBlock();
    // init during a release clears the part-off flag and restarts from gain 0 with a silent delay,
    // so a fresh model must match.
    op.init(1);
    EXPECT_EQ(op.getPartOffFlag(), 0);
    EnvelopeModel fresh{kInput, kDefaultStep, kDefaultStep};
    runner.runBlock();
    Block expected = fresh.nextBlock();
    expectBlockNear(runner.output(0), expected, "after init");
}

TEST_F(QLOpOutputTest, RiseAndReleaseStepsFollowTheRecordAtInit)
{
    QLOpOutput op(engine.get());
    // Rise 0.5 s and release 1.0 s give steps 256/24000 and 256/48000 per block, read from the
    // record at init.
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpOutput::kAttrRiseTime, 0.5), 1);
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpOutput::kAttrReleaseTime, 1.0), 1);
    op.init(1);
    QLTestBlockRunner runner(op, 2);
    runner.setInput(QLOpOutput::kInMono, constantBlock(0.1));
    EnvelopeModel model(0.1, 256.0 / (48000.0 * 0.5), 256.0 / 48000.0);
    for (int block = 0; block < 4; ++block)
    {
        runner.runBlock();
        expectBlockNear(runner.output(0), model.nextBlock(), "slow rise");
    }
    op.setPartOff();
    model.partOff();
    for (int block = 0; block < 4; ++block)
    {
        runner.runBlock();
        expectBlockNear(runner.output(0), model.nextBlock(), "slow release");
    }
}

//==== attribute setter ====

struct ContinuousSetterCase
{
    const char* name;
    int attribute;
    double value;
    int expected;
};

class QLOpOutputSetter : public ::testing::TestWithParam<ContinuousSetterCase>
{};

// Each attribute takes values from its start up to but not including its end; a refused value
// answers 24 and leaves the record byte for byte as before.
TEST_P(QLOpOutputSetter, TakesStartToBelowEndElse24)
{
    const ContinuousSetterCase& c = GetParam();
    QLTestEngine engine;
    QLOpOutput op(engine.get());
    const Record before = recordOf<Record>(op);
    EXPECT_EQ(op.setAttributeContinuousValue(c.attribute, c.value), c.expected);
    if (c.expected != 1)
    {
        const Record after = recordOf<Record>(op);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    }
}

// 0.05 as a double lies below kTimeStart, 0.05 in single precision, so it is refused while
// kTimeStart is taken; pre-volume 1.0 is its end and is refused; indices 5 and -1 name no
// attribute.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpOutputSetter,
    ::testing::Values(ContinuousSetterCase{"ReleaseEndRefused", QLOpOutput::kAttrReleaseTime, 10.0, 24},
                      ContinuousSetterCase{"RiseStartTaken", QLOpOutput::kAttrRiseTime, kTimeStart, 1},
                      ContinuousSetterCase{"RiseBelowStartRefused", QLOpOutput::kAttrRiseTime, 0.05, 24},
                      ContinuousSetterCase{"RiseNanRefused", QLOpOutput::kAttrRiseTime, std::nan(""), 24},
                      ContinuousSetterCase{"VolumeOneRefused", QLOpOutput::kAttrPreVolume, 1.0, 24},
                      ContinuousSetterCase{"VolumeHalfTaken", QLOpOutput::kAttrPreVolume, 0.5, 1},
                      ContinuousSetterCase{"RolloffZeroTaken", QLOpOutput::kAttrRolloff, 0.0, 1},
                      ContinuousSetterCase{"ThresholdHalfTaken", QLOpOutput::kAttrThreshold, 0.5, 1},
                      ContinuousSetterCase{"IndexFiveRefused", 5, 0.5, 24},
                      ContinuousSetterCase{"NegativeIndexRefused", -1, 0.5, 24}),
    RowName());

TEST_F(QLOpOutputTest, ThresholdSetterStoresTheScaledFraction)
{
    QLOpOutput op(engine.get());
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpOutput::kAttrThreshold, 0.5), 1);
    // trunc((0.5 - 0.1f) × 2147483647 / (0.99f - 0.1f))
    EXPECT_EQ(recordOf<Record>(op).thresholdFraction, 0x398730D9u);
    // Read back from the fraction, the threshold is a hair under 0.5 because the truncation
    // dropped the remainder.
    EXPECT_DOUBLE_EQ(op.getCompressorThreshold(), 0.49999999985857496);
    EXPECT_DOUBLE_EQ(op.getAttributeFloatValue(QLOpOutput::kAttrThreshold), 0.49999999985857496);
}

//==== compressor and volume settings ====

struct ClampCase
{
    const char* name;
    int setting;   // 0 threshold, 1 roll-off, 2 pre-volume
    double value;
    double expected;
};

class QLOpOutputCompressorSetting : public ::testing::TestWithParam<ClampCase>
{};

TEST_P(QLOpOutputCompressorSetting, IsClampedIntoItsRange)
{
    const ClampCase& c = GetParam();
    QLTestEngine engine;
    QLOpOutput op(engine.get());
    const Record before = recordOf<Record>(op);
    switch (c.setting)
    {
    case 0:
        op.setCompressorThreshold(c.value);
        EXPECT_EQ(op.getCompressorThreshold(), c.expected);
        break;
    case 1:
        op.setCompressorRolloff(c.value);
        EXPECT_EQ(op.getCompressorRolloff(), c.expected);
        break;
    default:
        op.setCompressorPreVolume(c.value);
        EXPECT_EQ(op.getCompressorPreVolume(), c.expected);
        break;
    }
    const Record after = recordOf<Record>(op);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);   // the record is not changed
}

// Runtime settings clamp rather than wrap: above goes to the end, below and NaN to the start;
// rolloff spans 0 to 4 and pre-volume kPreVolumeStart to 1, with 1 itself kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpOutputCompressorSetting,
    ::testing::Values(ClampCase{"ThresholdAboveGivesEnd", 0, 5.0, kThresholdEnd},
                      ClampCase{"ThresholdBelowGivesStart", 0, -1.0, kThresholdStart},
                      ClampCase{"ThresholdNanGivesStart", 0, std::nan(""), kThresholdStart},
                      ClampCase{"ThresholdInsideKept", 0, 0.5, 0.5},
                      ClampCase{"RolloffAboveGivesFour", 1, 9.0, 4.0},
                      ClampCase{"RolloffNanGivesZero", 1, std::nan(""), 0.0},
                      ClampCase{"RolloffBelowGivesZero", 1, -3.0, 0.0},
                      ClampCase{"VolumeAboveGivesOne", 2, 2.0, 1.0},
                      ClampCase{"VolumeNanGivesStart", 2, std::nan(""), kPreVolumeStart},
                      ClampCase{"VolumeZeroGivesStart", 2, 0.0, kPreVolumeStart}),
    RowName());

/** Sets a limiter up as the Output operator sets up each channel's, to compare with. */
void setUpLimiter(QLCompressor& limiter, double rolloff, double threshold)
{
    limiter.init(1, kSampleRate);
    limiter.setMaxVolume(1.0);
    limiter.setRolloff(rolloff);
    limiter.setThreshold(threshold);
}

/** A signal with peaks above any threshold in range, so the limiter works. */
Block loudBlock(int block)
{
    Block b(kFrames);
    for (int j = 0; j < kFrames; ++j)
        b[j] = 0.95 * std::sin(0.05 * (block * kFrames + j));
    return b;
}

TEST_F(QLOpOutputTest, CompressorsTakeTheRuntimeSettingsFromTheNextBlock)
{
    QLOpOutput op(engine.get());
    op.init(1);
    op.setPartIntensity(1.0);   // full gain from the first block: the mix is the input itself
    op.setCompressorThreshold(0.2);
    op.setCompressorRolloff(0.5);
    // Runtime settings leave the threshold attribute at its default.
    EXPECT_DOUBLE_EQ(op.getAttributeFloatValue(QLOpOutput::kAttrThreshold), 0.7229999968032352);

    QLCompressor reference;
    // Set up with the same settings from its first block; both channels must match it bit for bit,
    // so settings made before a block apply to that block.
    setUpLimiter(reference, 0.5, 0.2);

    QLTestBlockRunner runner(op, 2);
    for (int block = 0; block < 6; ++block)
    {
        Block input = loudBlock(block);
        runner.setInput(QLOpOutput::kInMono, input);
        runner.runBlock();
        // The reference carries its own chunk delay, and full gain from block 0 means no envelope
        // model is needed.
        reference.compressInPlace(input.data(), kFrames);
        for (int j = 0; j < kFrames; ++j)
        {
            ASSERT_EQ(runner.output(0)[j], input[j]) << block << ":" << j;
            ASSERT_EQ(runner.output(1)[j], input[j]) << block << ":" << j;
        }
    }
}

// A loud group panned hard left engages the left limiter only; once the group stops, both
// channels carry the mono input alike but their limiters are in different states, so each
// limits the mix on its own until they agree again. The right limiter only ever saw silence:
// it plays the mono input as a fresh limiter would.
TEST_F(QLOpOutputTest, ChannelsWhoseLimitersCameApartAreLimitedApart)
{
    QLOpOutput op(engine.get());
    op.init(1);
    op.setPartIntensity(1.0);
    op.setCompressorThreshold(0.2);
    op.setCompressorRolloff(0.5);
    QLTestBlockRunner runner(op, 2);
    // Pan 0 puts the group fully left, so the right channel stays silent while the group plays.
    runner.setInput(QLOpOutput::kInGroupPan, constantBlock(0.0));
    for (int block = 0; block < 3; ++block)
    {
        runner.setInput(QLOpOutput::kInGroupSignal, loudBlock(block));
        runner.runBlock();
        for (double sample : runner.output(1))
            ASSERT_EQ(sample, 0.0);
    }
    // After three loud group blocks the group input gets silence, leaving the mono input on both
    // channels.
    runner.feedEngineSilence(QLOpOutput::kInGroupSignal);

    QLCompressor fresh;
    setUpLimiter(fresh, 0.5, 0.2);
    for (int block = 3; block < 6; ++block)
    {
        Block input = loudBlock(block);
        runner.setInput(QLOpOutput::kInMono, input);
        runner.runBlock();
        fresh.compressInPlace(input.data(), kFrames);
        for (int j = 0; j < kFrames; ++j)
            ASSERT_EQ(runner.output(1)[j], input[j]) << block << ":" << j;
        if (block == 3)   // the left limiter still plays the group's last chunk
        {
            EXPECT_NE(runner.output(0), runner.output(1));
        }
    }
}

TEST_F(QLOpOutputTest, ThresholdAttributeReachesInitialisedCompressorsAtOnce)
{
    QLOpOutput op(engine.get());
    op.init(1);
    op.setPartIntensity(1.0);
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpOutput::kAttrThreshold, 0.5), 1);

    QLCompressor reference;
    // 0.49999999985857496 is what the threshold attribute 0.5 reads back as, so the reference uses
    // that value.
    setUpLimiter(reference, op.getCompressorRolloff(), 0.49999999985857496);

    QLTestBlockRunner runner(op, 2);
    for (int block = 0; block < 3; ++block)
    {
        Block input = loudBlock(block);
        runner.setInput(QLOpOutput::kInMono, input);
        runner.runBlock();
        reference.compressInPlace(input.data(), kFrames);
        for (int j = 0; j < kFrames; ++j)
            ASSERT_EQ(runner.output(0)[j], input[j]) << block << ":" << j;
    }
}

TEST_F(QLOpOutputTest, PreVolumeHoldsAfterTheBlockThatRampsToIt)
{
    QLOpOutput op(engine.get());
    op.init(1);
    op.setPartIntensity(1.0);
    QLTestBlockRunner runner(op, 2);
    runner.setInput(QLOpOutput::kInMono, constantBlock(0.2));
    runner.runBlock();
    // Pre-volume 0.5 halves the 0.2 input to 0.1 once the ramp and the limiter's delay have
    // passed.
    op.setCompressorPreVolume(0.5);
    runner.runBlocks(3);   // the ramp, then the limiter's look-ahead of it, then the new level
    for (double sample : runner.output(0))
        ASSERT_DOUBLE_EQ(sample, 0.1);
}

// A slider moving the pre-volume must not step at the block start: the change is spread over
// the block like the gain's, so no sample-to-sample step exceeds the ramp's own.
TEST_F(QLOpOutputTest, PreVolumeChangeRampsAcrossTheBlock)
{
    QLOpOutput op(engine.get());
    op.init(1);
    op.setPartIntensity(1.0);
    QLTestBlockRunner runner(op, 1);
    runner.setInput(QLOpOutput::kInMono, constantBlock(0.2));
    // Two steady blocks first, so the comparison starts from a settled level of 0.2.
    runner.runBlocks(2);
    std::vector<double> out(runner.output(0).begin(), runner.output(0).end());
    op.setCompressorPreVolume(0.5);
    for (int block = 0; block < 2; ++block)
    {
        runner.runBlock();
        out.insert(out.end(), runner.output(0).begin(), runner.output(0).end());
    }
    // Largest step allowed: the 0.2 input times the 0.5 drop in pre-volume, spread over kFrames
    // samples.
    const double rampStep = 0.2 * 0.5 / kFrames;
    for (std::size_t j = 1; j < out.size(); ++j)
        ASSERT_LE(std::fabs(out[j] - out[j - 1]), rampStep * (1.0 + 1e-9)) << j;
    EXPECT_DOUBLE_EQ(out.back(), 0.1);
}

//==== mixing ====

struct PanCase
{
    const char* name;
    double pan;
};

class QLOpOutputPan : public ::testing::TestWithParam<PanCase>
{};

TEST_P(QLOpOutputPan, GroupIsPlacedByItsPanPosition)
{
    QLTestEngine engine;
    QLOpOutput op(engine.get());
    op.init(1);
    op.setPartIntensity(1.0);
    QLTestBlockRunner runner(op, 2);
    runner.setInput(QLOpOutput::kInGroupSignal, constantBlock(0.2));
    runner.setInput(QLOpOutput::kInGroupPan, constantBlock(GetParam().pan));
    // Two blocks, so the limiter's one-chunk delay has passed and every sample carries the group.
    runner.runBlocks(2);
    const QLSurroundMixer* mixer = QLSurroundMixer::getInstance();
    for (int j = 0; j < kFrames; ++j)
    {
        // Left takes map(1 − pan) and right map(pan), so pan 0 is hard left.
        ASSERT_DOUBLE_EQ(runner.output(0)[j], 0.2 * mixer->map(1.0 - GetParam().pan)) << j;
        ASSERT_DOUBLE_EQ(runner.output(1)[j], 0.2 * mixer->map(GetParam().pan)) << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpOutputPan,
                         ::testing::Values(PanCase{"Left", 0.0}, PanCase{"Right", 1.0}, PanCase{"Centre", 0.5},
                                           PanCase{"Quarter", 0.25}),
                         RowName());

TEST_F(QLOpOutputTest, CentreHasEqualPowerInBothChannels)
{
    EXPECT_NEAR(QLSurroundMixer::getInstance()->map(0.5), std::sqrt(0.5), 1e-12);
}

TEST_F(QLOpOutputTest, GroupGainFollowsItsVariableRampedFromTheLastBlock)
{
    QLTestControls controls;
    controls.set(2, 0.5);
    QLOpOutput op(engine.get());
    op.setVariableControlValues(controls.vector());
    op.setInputPortParamNum(QLOpOutput::kInGroupSignal, 2);
    op.setInputPortScalar(QLOpOutput::kInGroupSignal, 0.1);   // port scalars are not applied
    op.init(1);
    op.setPartIntensity(1.0);

    QLTestBlockRunner runner(op, 2);
    runner.setInput(QLOpOutput::kInGroupSignal, constantBlock(0.2));
    runner.setInput(QLOpOutput::kInGroupPan, constantBlock(0.0));
    // The level is read back from the control rather than taken as 0.5.
    const double level = controls.at(2).getCurrValue();
    const double left = 0.2 * QLSurroundMixer::getInstance()->map(1.0);

    runner.runBlock();   // the record's previous value is 0: the first block ramps up from it
    // The last sample is delayed by kLimiterDelay, so it carries the ramp at index kFrames − 1 −
    // kLimiterDelay: left × level × that index / kFrames.
    EXPECT_NEAR(runner.output(0)[kFrames - 1], left * level * (kFrames - 1 - kLimiterDelay) / kFrames, 1e-12);
    // Once the ramp and the delay have passed, the gain holds at the variable's value.
    runner.runBlocks(2);
    for (double sample : runner.output(0))
        ASSERT_NEAR(sample, left * level, 1e-12);
}

TEST_F(QLOpOutputTest, PanVariableScalesThePanPosition)
{
    QLTestControls controls;
    controls.set(1, 0.0);   // pan scale 0: every pan position reads as left
    QLOpOutput op(engine.get());
    op.setVariableControlValues(controls.vector());
    op.setInputPortParamNum(QLOpOutput::kInGroupPan, 1);
    op.init(1);
    op.setPartIntensity(1.0);
    QLTestBlockRunner runner(op, 2);
    runner.setInput(QLOpOutput::kInGroupSignal, constantBlock(0.2));
    runner.setInput(QLOpOutput::kInGroupPan, constantBlock(1.0));
    runner.runBlocks(2);
    const QLSurroundMixer* mixer = QLSurroundMixer::getInstance();
    EXPECT_DOUBLE_EQ(runner.output(0)[kFrames - 1], 0.2 * mixer->map(1.0));
    EXPECT_EQ(runner.output(1)[kFrames - 1], 0.2 * mixer->map(0.0));

    controls.set(1, 1.0);   // exact through the fixed point: full scale, hard right
    runner.runBlocks(2);
    EXPECT_EQ(runner.output(0)[kFrames - 1], 0.2 * mixer->map(0.0));
    EXPECT_DOUBLE_EQ(runner.output(1)[kFrames - 1], 0.2 * mixer->map(1.0));
}

TEST_F(QLOpOutputTest, GroupCountZeroMixesOnlyTheMonoInput)
{
    QLOpOutput op(engine.get());
    Record record = recordOf<Record>(op);
    record.groupCount = 0;
    op.setFixedAttributeInfo(&record);
    ASSERT_EQ(op.getPortCount(QLIODIR_INPUT), 1);
    op.init(1);
    op.setPartIntensity(1.0);
    QLTestBlockRunner runner(op, 2);
    runner.setInput(QLOpOutput::kInMono, constantBlock(0.3));
    runner.setInput(QLOpOutput::kInGroupSignal, constantBlock(0.25));   // not an input any more
    runner.runBlocks(2);
    for (double sample : runner.output(1))
        ASSERT_DOUBLE_EQ(sample, 0.3);
}

TEST_F(QLOpOutputTest, AddsIntoTheVoiceChannelsAndLeavesExtraChannelsAlone)
{
    QLOpOutput op(engine.get());
    op.init(1);
    op.setPartIntensity(1.0);
    QLTestBlockRunner runner(op, 4);   // the engine has 2 output channels
    // Outputs are not cleared between blocks, so the operator's output adds onto the 1.0 already
    // there.
    runner.clearOutputsEachBlock(false);
    for (int channel = 0; channel < 4; ++channel)
        std::fill(runner.mutableOutput(channel).begin(), runner.mutableOutput(channel).end(), 1.0);
    runner.setInput(QLOpOutput::kInMono, constantBlock(0.25));
    runner.runBlocks(2);
    EXPECT_DOUBLE_EQ(runner.output(0)[kFrames - 1], 1.5);   // 1 + two blocks of 0.25, one chunk late
    EXPECT_EQ(runner.output(2)[kFrames - 1], 1.0);
    EXPECT_EQ(runner.output(3)[0], 1.0);
}

TEST_F(QLOpOutputTest, BlocksBeforeInitChangeNothing)
{
    QLOpOutput op(engine.get());
    QLTestBlockRunner runner(op, 2);
    runner.setInput(QLOpOutput::kInMono, constantBlock(0.5));
    // Without init a block leaves the output at 0.
    runner.runBlock();
    for (double sample : runner.output(0))
        ASSERT_EQ(sample, 0.0);
}

TEST_F(QLOpOutputTest, LongerBlocksAreCutToOneEngineBlock)
{
    QLOpOutput op(engine.get());
    op.init(1);
    op.setPartIntensity(1.0);
    std::vector<double> input(2 * kFrames, 0.5);
    std::vector<double> left(2 * kFrames, 0.0);
    std::vector<double> right(2 * kFrames, 0.0);
    const double* in[1] = {input.data()};
    double* out[2] = {left.data(), right.data()};
    // Asked for 2 × kFrames frames, but only the first kFrames are written and they add into the
    // buffers, so two calls put 1.0 at sample kFrames − 1 and leave sample kFrames at 0.
    op.processIO(1, in, 2, out, 2 * kFrames, nullptr);
    op.processIO(1, in, 2, out, 2 * kFrames, nullptr);
    EXPECT_EQ(left[kFrames - 1], 1.0);   // 0.5 + 0.5
    EXPECT_EQ(left[kFrames], 0.0);
}

// Signal extractor callback: adds each call's frame count to the long that user points at and
// ignores the other arguments.
void countFrames(void* user, std::int64_t, const void*, const void*, const void*, std::int32_t frames)
{
    *static_cast<long*>(user) += frames;
}

TEST_F(QLOpOutputTest, BlocksAndVoiceHooksAllocateNothing)
{
    QLTestControls controls;
    QLOpOutput op(engine.get());
    op.setVariableControlValues(controls.vector());
    op.setInputPortParamNum(QLOpOutput::kInGroupSignal, 0);
    op.setInputPortParamNum(QLOpOutput::kInGroupPan, 1);
    long framesSeen = 0;
    // Answers 1 when registered; the extractor then sees the mono input once per block, so seven
    // blocks give 7 × kFrames frames.
    ASSERT_EQ(op.registerSignalExtractor(QLIODIR_INPUT, QLOpOutput::kInMono, &countFrames, &framesSeen), 1);
    op.init(1);
    QLTestBlockRunner runner(op, 2);
    runner.setInput(QLOpOutput::kInMono, loudBlock(0));
    runner.setInput(QLOpOutput::kInGroupSignal, loudBlock(1));
    runner.setInput(QLOpOutput::kInGroupPan, constantBlock(0.3));

    // Counted from the very first block after init.
    const long allocations = allocationsDuring([&] {
        // The blocks run interleaved with note-on, the compressor setters and part-off, so every
        // one of these is inside the count.
        runner.runBlocks(3);
        op.setActivePartIdentifier(60, 1.0);
        op.setCompressorThreshold(0.2);
        op.setCompressorRolloff(0.5);
        op.setCompressorPreVolume(0.5);
        runner.runBlocks(2);
        op.setPartOff();
        runner.runBlocks(2);
        (void) op.getSustainCompleted();
    });
    // Any heap allocation in the blocks or voice hooks fails the test.
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(framesSeen, 7 * kFrames);
}

//==== port count ====

struct PortCountCase
{
    const char* name;
    int dir;
    int requested;
    int expectedInputs;
};

class QLOpOutputPortCount : public ::testing::TestWithParam<PortCountCase>
{};

// Requests round up to whole groups of four plus the mono input; setPortCount answers 0 in every
// row.
TEST_P(QLOpOutputPortCount, RoundsUpToWholeGroups)
{
    const PortCountCase& c = GetParam();
    QLTestEngine engine;
    QLOpOutput op(engine.get());
    EXPECT_EQ(op.setPortCount(static_cast<QLIODIR>(c.dir), c.requested), 0);
    EXPECT_EQ(op.getPortCount(QLIODIR_INPUT), c.expectedInputs);
    // The recorded group count is (inputs − 1) / 4, so 9 inputs give 2.
    EXPECT_EQ(recordOf<Record>(op).groupCount, (c.expectedInputs - 1) / 4);
    EXPECT_EQ(op.getPortCount(QLIODIR_OUTPUT), 0);
}

// 6 becomes 9 and 13 is kept; 14, 16 and a request on the output side leave the default 5; 0 and
// negatives give the mono input alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpOutputPortCount,
    ::testing::Values(PortCountCase{"SixGivesNine", QLIODIR_INPUT, 6, 9},
                      PortCountCase{"NineKept", QLIODIR_INPUT, 9, 9},
                      PortCountCase{"ThirteenGivesThreeGroups", QLIODIR_INPUT, 13, 13},
                      PortCountCase{"FourteenRoundsPastFifteen", QLIODIR_INPUT, 14, 5},
                      PortCountCase{"SixteenIgnored", QLIODIR_INPUT, 16, 5},
                      PortCountCase{"ZeroGivesMonoOnly", QLIODIR_INPUT, 0, 1},
                      PortCountCase{"NegativeGivesMonoOnly", QLIODIR_INPUT, -7, 1},
                      PortCountCase{"OutputSideIgnored", QLIODIR_OUTPUT, 9, 5}),
    RowName());

//==== stored chunks and older records ====

TEST_F(QLOpOutputTest, ChunkRoundTrip)
{
    QLOpOutput op(engine.get());
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpOutput::kAttrReleaseTime, 2.5), 1);
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpOutput::kAttrPreVolume, 0.25), 1);
    // Port 5 exists only once there are nine inputs, so the count is raised before binding it.
    ASSERT_EQ(op.setPortCount(QLIODIR_INPUT, 9), 0);
    op.setInputPortParamNum(5, 11);
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());

    QLOpOutput loaded(engine.get(), parseChunk(packed));
    // The handle travels in the chunk, so the loaded operator keeps it.
    EXPECT_EQ(loaded.getHandle(), op.getHandle());
    EXPECT_EQ(loaded.getPortCount(QLIODIR_INPUT), 9);
    EXPECT_EQ(loaded.getInputPortParamNum(5), 11);
    EXPECT_EQ(std::memcmp(loaded.getStaticAttributes(), op.getStaticAttributes(), 40), 0);
    // Writing the loaded operator must reproduce the same bytes.
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);
}

enum class RecordKind
{
    Current,
    Older
};

struct VersionGateCase
{
    const char* name;
    std::vector<std::int32_t> version;   // empty: no 'ver ' child
    RecordKind kind;
    double expectedRise;
    double expectedRelease;
    std::int32_t expectedGroups;
};

class QLOpOutputVersionGate : public ::testing::TestWithParam<VersionGateCase>
{};

TEST_P(QLOpOutputVersionGate, ChoosesTheRecordLayoutByVersion)
{
    const VersionGateCase& c = GetParam();
    QLTestEngine engine;
    QLOpOutput source(engine.get());
    QLSmartPtr<QLRiffPacker> attr;
    if (c.kind == RecordKind::Older)
    {
        // The older layout has a single time, which the conversion copies into both rise and
        // release.
        QLOpOutput::AttributesBefore101 old{};
        old.groupCount = 2;
        old.time = 0.5;
        attr = valueChunk(ql_fourcc("attr"), old);
    }
    else
    {
        // Starts from a default record, so only the fields set below differ from the defaults.
        Record record = recordOf<Record>(source);
        record.riseTime = 2.0;
        record.releaseTime = 3.0;
        record.groupCount = 3;
        record.rolloffFraction = 0;
        attr = valueChunk(ql_fourcc("attr"), record);
    }
    QLSmartPtr<QLRiffPacker> chunk = withChild(source.getRiff(), ql_fourcc("attr"), attr);
    chunk = withChild(chunk, ql_fourcc("ver "),
                      c.version.empty() ? QLSmartPtr<QLRiffPacker>()
                                        : versionChunk(c.version[0], c.version[1], c.version[2], c.version[3]));

    // Loading picks the record layout from the 'ver ' child, or the current layout when there is
    // none.
    QLOpOutput op(engine.get(), chunk);
    const Record record = recordOf<Record>(op);
    EXPECT_EQ(record.riseTime, c.expectedRise);
    EXPECT_EQ(record.releaseTime, c.expectedRelease);
    EXPECT_EQ(record.groupCount, c.expectedGroups);
    EXPECT_EQ(op.getPortCount(QLIODIR_INPUT), 4 * c.expectedGroups + 1);
    if (c.kind == RecordKind::Older)
    {
        // Converted or default records carry the default fixed-point fields.
        EXPECT_EQ(record.preVolumeFraction, 0x7FFFFFFF);
        EXPECT_EQ(record.spare, 0x7FFFFFFF);
        EXPECT_EQ(record.rolloffFraction, 0x79999980u);
        EXPECT_EQ(record.thresholdFraction, 0x59999980u);
        EXPECT_EQ(record.evolveCopy, 1);
    }
}

// 1.0.0 and 0.9.3 records are converted; a 0.9.2 chunk's record is not applied, leaving the start
// times and one group; 1.0.1 and a chunk without a version are read in the current layout.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpOutputVersionGate,
    ::testing::Values(VersionGateCase{"OneZeroZeroIsConverted", {1, 0, 0, 1}, RecordKind::Older, 0.5, 0.5, 2},
                      VersionGateCase{"ZeroNineThreeIsConverted", {0, 9, 3, 0}, RecordKind::Older, 0.5, 0.5, 2},
                      VersionGateCase{"ZeroNineTwoIsNotApplied", {0, 9, 2, 0}, RecordKind::Older, kTimeStart, kTimeStart, 1},
                      VersionGateCase{"OneZeroOneIsTheCurrentRecord", {1, 0, 1, 1}, RecordKind::Current, 2.0, 3.0, 3},
                      VersionGateCase{"NoVersionIsTheCurrentRecord", {}, RecordKind::Current, 2.0, 3.0, 3}),
    RowName());

TEST_F(QLOpOutputTest, OtherOlderLayoutConverts)
{
    QLOpOutput op(engine.get());
    QLOpOutput::AttributesOther093 old{};
    old.time = 1.5;
    old.groupCount = 3;
    // This converter also copies its single time into both rise and release and gives the
    // fixed-point fields their defaults.
    op.setFixedAttributeInfo_00_09_03(&old);
    const Record record = recordOf<Record>(op);
    EXPECT_EQ(record.riseTime, 1.5);
    EXPECT_EQ(record.releaseTime, 1.5);
    EXPECT_EQ(record.groupCount, 3);
    EXPECT_EQ(op.getPortCount(QLIODIR_INPUT), 13);
    EXPECT_EQ(record.thresholdFraction, 0x59999980u);
}

TEST_F(QLOpOutputTest, NullOlderRecordReadsAsZeros)
{
    QLOpOutput op(engine.get());
    // A null older record reads as zeros and folds like a null current record: no groups and rise
    // 10 − kTimeStart, but pre-volume takes its default.
    op.setFixedAttributeInfo_pre_00_09_03(nullptr);
    const Record record = recordOf<Record>(op);
    EXPECT_EQ(record.groupCount, 0);
    EXPECT_DOUBLE_EQ(record.riseTime, 10.0 - kTimeStart);
    EXPECT_EQ(record.preVolumeFraction, 0x7FFFFFFF);
}

//==== copying ====

TEST_F(QLOpOutputTest, CopySharesNothingWithItsSource)
{
    auto source = std::make_unique<QLOpOutput>(engine.get());
    QLOpOutput twin(engine.get());
    for (QLOpOutput* op : {source.get(), &twin})
    {
        op->init(1);
        // Source and twin are set up alike and fed the same blocks, so the twin shows the state
        // the copy must carry on from.
        op->setCompressorThreshold(0.3);
    }
    QLTestBlockRunner sourceRunner(*source, 2);
    QLTestBlockRunner twinRunner(twin, 2);
    for (int block = 0; block < 3; ++block)
    {
        sourceRunner.setInput(QLOpOutput::kInMono, loudBlock(block));
        twinRunner.setInput(QLOpOutput::kInMono, loudBlock(block));
        sourceRunner.runBlock();
        twinRunner.runBlock();
    }

    std::unique_ptr<QLOperator> copy(source->ptrCopy());
    // The copy gets a handle of its own.
    EXPECT_NE(copy->getHandle(), source->getHandle());
    source.reset();   // AddressSanitizer reports any buffer or compressor the copy still shared

    QLTestBlockRunner copyRunner(*copy, 2);
    for (int block = 3; block < 8; ++block)
    {
        copyRunner.setInput(QLOpOutput::kInMono, loudBlock(block));
        twinRunner.setInput(QLOpOutput::kInMono, loudBlock(block));
        copyRunner.runBlock();
        twinRunner.runBlock();
        EXPECT_EQ(copyRunner.output(0), twinRunner.output(0)) << block;   // same running state
    }
}

}   // namespace op_output_test
}   // namespace quorlane
