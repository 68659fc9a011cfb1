// The ADSR envelope operator (its ports and attribute table: the conformance table): the fold of
// stored records, the setters' ranges, and the envelope at 44.1 kHz: stage lengths, trigger rules,
// release, retrigger.

#include "operators/QLOpAdsrEnvelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_adsr_envelope_test {

using namespace optest;

using Record = QLOpAdsrEnvelope::Attributes;

constexpr double kRate = 44100.0;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Single-precision constants as the record holds them.
constexpr double k0001 = 0.0010000000474974513;
constexpr double k001 = 0.009999999776482582;
constexpr double k06 = 0.6000000238418579;
constexpr double k0999 = 0.9990000128746033;

class QLOpAdsrEnvelopeTest : public ::testing::Test
{
protected:
    /** An initialised envelope with a runner whose trigger input holds value. */
    void start(double trigger = 1.0)
    {
        op.init(1);
        runner = std::make_unique<QLTestBlockRunner>(op);
        runner->setInput(QLOpAdsrEnvelope::kInTrigger, constantBlock(trigger));
    }
    void setTrigger(double value) { runner->setInput(QLOpAdsrEnvelope::kInTrigger, constantBlock(value)); }
    /** The envelope of the next n samples, block by block (blocks of at most kFrames). */
    std::vector<double> envelope(int n)
    {
        std::vector<double> samples;
        while (n > 0)
        {
            const int frames = std::min(n, kFrames);
            runner->setFrames(frames);
            runner->runBlock();
            const Block& block = runner->output(QLOpAdsrEnvelope::kOutEnvelope);
            samples.insert(samples.end(), block.begin(), block.begin() + frames);
            n -= frames;
        }
        runner->setFrames(kFrames);
        return samples;
    }

    QLTestEngine engine{kRate};
    QLTestControls controls;
    QLOpAdsrEnvelope op{engine.get()};
    std::unique_ptr<QLTestBlockRunner> runner;
};

// Its ports and attributes: the conformance table.
TEST_F(QLOpAdsrEnvelopeTest, AttributeSettersKeepToTheRanges)
{
    expectContinuousSettersKeepToTheirRanges(op);
}

struct FoldCase
{
    const char* name;
    Record stored;
    Record folded;
};

class QLOpAdsrEnvelopeFold : public QLOpAdsrEnvelopeTest, public ::testing::WithParamInterface<FoldCase>
{};

TEST_P(QLOpAdsrEnvelopeFold, StoredRecordsFoldExceptTheThreshold)
{
    const FoldCase& c = GetParam();
    const std::unique_ptr<QLOpAdsrEnvelope> loaded = readWithStoredAttr<QLOpAdsrEnvelope>(engine.get(), c.stored);
    const Record r = recordOf<Record>(*loaded);
    EXPECT_NEAR(r.attack, c.folded.attack, 1e-12);
    EXPECT_NEAR(r.decay, c.folded.decay, 1e-12);
    EXPECT_NEAR(r.release, c.folded.release, 1e-12);
    EXPECT_NEAR(r.sustain, c.folded.sustain, 1e-12);
    EXPECT_EQ(r.threshold, c.folded.threshold);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpAdsrEnvelopeFold,
    ::testing::Values(FoldCase{"InRangeKept", {0.5, 1.0, 3.0, 0.25, 0.3}, {0.5, 1.0, 3.0, 0.25, 0.3}},
                      // Above the end wraps from the start by the excess.
                      FoldCase{"AboveWraps", {2.5, 2.25, 16.0, 1.2, 0.3}, {k0001 + 0.5, k0001 + 0.25, k0001 + 1.0, k001 + (1.2 - k0999), 0.3}},
                      FoldCase{"NanGivesTheStart", {kNan, kNan, kNan, kNan, 0.3}, {k0001, k0001, k0001, k001, 0.3}},
                      FoldCase{"HugeGivesTheEnd", {5e9, -5e9, 5e9, 5e9, 0.3}, {2.0, 2.0, 15.0, k0999, 0.3}},
                      FoldCase{"ThresholdUsedAsStored", {0.02, 0.1, 0.5, 0.5, 7.5}, {0.02, 0.1, 0.5, 0.5, 7.5}}),
    RowName());

TEST_F(QLOpAdsrEnvelopeTest, ChunkRoundTripKeepsTheRecord)
{
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpAdsrEnvelope::kAttrRelease, 3.25), 1);
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpAdsrEnvelope::kAttrSustain, 0.75), 1);
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    QLOpAdsrEnvelope loaded(engine.get(), parseChunk(packed));
    EXPECT_EQ(recordOf<Record>(loaded).release, 3.25);
    EXPECT_EQ(recordOf<Record>(loaded).sustain, 0.75);
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);
}

//==== the envelope ====

TEST_F(QLOpAdsrEnvelopeTest, DefaultStagesRiseToOneThenFallToTheSustain)
{
    // 0.02 in single precision is a little below 0.02: 881 samples, not 882.
    EXPECT_EQ(op.getAttackSamples(), 881);
    EXPECT_EQ(op.getDecaySamples(), 4410);
    EXPECT_EQ(op.getReleaseSamples(), 22050);

    start(1.0);
    const std::vector<double> env = envelope(881 + 4410 + 1000);
    EXPECT_NEAR(env[0], 1.0 / 881, 1e-15);
    EXPECT_LT(env[879], 1.0 - 1e-6);
    EXPECT_NEAR(env[880], 1.0, 1e-12);   // the 881st sample
    EXPECT_NEAR(env[881], 1.0 - 0.5 / 4410, 1e-12);
    EXPECT_NEAR(env[880 + 4410], 0.5, 1e-12);
    for (std::size_t i = 881 + 4410; i < env.size(); ++i)
        ASSERT_EQ(env[i], env[880 + 4410]) << i;
    EXPECT_EQ(op.getStage(), QLOpAdsrEnvelope::kStageSustain);
}

struct TriggerCase
{
    const char* name;
    double trigger;   // every sample of input 1
    double scalar;    // input 1's port scalar: never applied
    int variable;     // -1: none; its value scales the trigger
    double control;
    bool starts;
};

class QLOpAdsrEnvelopeTrigger : public QLOpAdsrEnvelopeTest, public ::testing::WithParamInterface<TriggerCase>
{};

TEST_P(QLOpAdsrEnvelopeTrigger, StartsOnlyAboveTheThreshold)
{
    const TriggerCase& c = GetParam();
    op.setInputPortScalar(QLOpAdsrEnvelope::kInTrigger, c.scalar);
    op.setInputPortParamNum(QLOpAdsrEnvelope::kInTrigger, c.variable);
    op.setVariableControlValues(controls.vector());
    if (c.variable >= 0)
        controls.set(c.variable, c.control);
    start(c.trigger);
    const std::vector<double> env = envelope(kFrames);
    EXPECT_EQ(op.getStage(), c.starts ? QLOpAdsrEnvelope::kStageAttack : QLOpAdsrEnvelope::kStageIdle);
    EXPECT_EQ(env[0], c.starts ? 1.0 / 881 : 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpAdsrEnvelopeTrigger,
                         ::testing::Values(TriggerCase{"ExactlyTheThresholdDoesNotStart", k06, 1.0, -1, 0.0, false},
                                           TriggerCase{"JustAboveStarts", 0.6000001, 1.0, -1, 0.0, true},
                                           TriggerCase{"NegativeCountsByMagnitude", -0.7, 1.0, -1, 0.0, true},
                                           TriggerCase{"PortScalarIsNotApplied", 0.7, 0.0, -1, 0.0, true},
                                           TriggerCase{"VariableScalesTheTrigger", 1.0, 1.0, 3, 0.5, false},
                                           TriggerCase{"VariableAtOneKeepsIt", 0.7, 1.0, 3, 1.0, true},
                                           TriggerCase{"NanNeverStarts", kNan, 1.0, -1, 0.0, false}),
                         RowName());

TEST_F(QLOpAdsrEnvelopeTest, ReleaseNeedsATriggerBelowOneHundredth)
{
    start(1.0);
    envelope(881 + 4410 + 100);
    ASSERT_EQ(op.getStage(), QLOpAdsrEnvelope::kStageSustain);

    setTrigger(0.3);   // below the threshold of 0.6, but not below 0.01: the note holds
    envelope(kFrames);
    EXPECT_EQ(op.getStage(), QLOpAdsrEnvelope::kStageSustain);

    setTrigger(0.005);
    const double held = op.getLevel();
    const std::vector<double> env = envelope(kFrames);
    EXPECT_EQ(op.getStage(), QLOpAdsrEnvelope::kStageRelease);
    EXPECT_EQ(env[0], held);   // written before the first step
    EXPECT_NEAR(env[1], held - held / 22050, 1e-15);
}

TEST_F(QLOpAdsrEnvelopeTest, ReleaseEndsAtZeroWithinItsBlock)
{
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpAdsrEnvelope::kAttrRelease, 0.01), 1);   // 441 samples
    ASSERT_EQ(op.getReleaseSamples(), 441);
    start(1.0);
    envelope(881 + 4410);
    setTrigger(0.0);
    const std::vector<double> env = envelope(2 * kFrames);
    EXPECT_NEAR(env[0], 0.5, 1e-12);
    EXPECT_NEAR(env[440], 0.5 / 441, 1e-12);   // the last release sample
    for (std::size_t i = 441; i < env.size(); ++i)
        ASSERT_EQ(env[i], 0.0) << i;
    EXPECT_EQ(op.getStage(), QLOpAdsrEnvelope::kStageIdle);
    EXPECT_EQ(op.getLevel(), 0.0);
}

// A key during the release: the attack goes on from the level reached, at the attack's rate (1.0
// over 881 samples), to the peak and no further, so the note decays to its own sustain.
TEST_F(QLOpAdsrEnvelopeTest, RetriggerDuringTheReleaseRisesFromTheLevelReachedToThePeak)
{
    start(1.0);
    envelope(881 + 4410);
    setTrigger(0.0);
    // The release falls 0.5 over 22050 samples: 8820 of them bring it to 0.3. Blocks of 245 samples
    // end exactly there (the trigger is read at block starts).
    for (int b = 0; b < 36; ++b)
    {
        runner->setFrames(245);
        runner->runBlock();
    }
    ASSERT_NEAR(op.getLevel(), 0.3, 1e-12);
    setTrigger(1.0);
    const int rise = 617;   // ceil(0.7 x 881)
    const std::vector<double> env = envelope(rise + 4410 + 10);
    EXPECT_NEAR(env[0], 0.3 + 0.7 / rise, 1e-12);
    EXPECT_NEAR(env[rise - 1], 1.0, 1e-12);
    EXPECT_LT(env[rise], 1.0);
    EXPECT_LE(*std::max_element(env.begin(), env.end()), 1.0 + 1e-12);
    EXPECT_NEAR(env[rise - 1 + 4410], 0.5, 1e-12);
    EXPECT_NEAR(env.back(), 0.5, 1e-12);
}

// A release shortened while it runs ends at once: the zero fill starts at the block's first sample,
// never before it (AddressSanitizer would see a write before the block).
TEST_F(QLOpAdsrEnvelopeTest, ReleaseShortenedPastItsPositionEndsAtTheBlockStart)
{
    start(1.0);
    envelope(881 + 4410);
    setTrigger(0.0);
    envelope(4 * kFrames);   // 1024 samples into a 22050-sample release
    ASSERT_EQ(op.getStage(), QLOpAdsrEnvelope::kStageRelease);
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpAdsrEnvelope::kAttrRelease, 0.01), 1);   // 441 < 1024
    runner->setInput(QLOpAdsrEnvelope::kInSignal, constantBlock(1.0));
    runner->runBlock();
    EXPECT_EQ(runner->output(QLOpAdsrEnvelope::kOutEnvelope), silenceBlock());
    EXPECT_EQ(runner->output(QLOpAdsrEnvelope::kOutScaled), silenceBlock());
    EXPECT_EQ(op.getStage(), QLOpAdsrEnvelope::kStageIdle);
    EXPECT_EQ(op.getLevel(), 0.0);
}

TEST_F(QLOpAdsrEnvelopeTest, OutputZeroIsTheSignalTimesTheEnvelope)
{
    start(1.0);
    Block signal = silenceBlock();
    for (int j = 0; j < kFrames; ++j)
        signal[static_cast<std::size_t>(j)] = std::sin(0.1 * j);
    runner->setInput(QLOpAdsrEnvelope::kInSignal, signal);
    runner->runBlocks(3);
    for (std::size_t j = 0; j < signal.size(); ++j)
        ASSERT_EQ(runner->output(QLOpAdsrEnvelope::kOutScaled)[j],
                  signal[j] * runner->output(QLOpAdsrEnvelope::kOutEnvelope)[j])
            << j;
}

TEST_F(QLOpAdsrEnvelopeTest, ResetAndInitSilenceTheEnvelopeAndKeepTheLengths)
{
    start(1.0);
    envelope(1000);
    op.reset();
    EXPECT_EQ(op.getStage(), QLOpAdsrEnvelope::kStageIdle);
    EXPECT_EQ(op.getLevel(), 0.0);
    EXPECT_EQ(op.getAttackSamples(), 881);
    envelope(300);
    op.init(1);
    EXPECT_EQ(op.getStage(), QLOpAdsrEnvelope::kStageIdle);
    EXPECT_EQ(op.getLevel(), 0.0);
}

TEST_F(QLOpAdsrEnvelopeTest, CopyContinuesFromTheSamePlace)
{
    start(1.0);
    envelope(500);
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());
    QLTestBlockRunner copyRunner(*copy);
    copyRunner.setInput(QLOpAdsrEnvelope::kInTrigger, constantBlock(1.0));
    copyRunner.runBlock();
    runner->runBlock();
    EXPECT_EQ(copyRunner.output(QLOpAdsrEnvelope::kOutEnvelope), runner->output(QLOpAdsrEnvelope::kOutEnvelope));
}

TEST_F(QLOpAdsrEnvelopeTest, BlocksAllocateNothing)
{
    op.setInputPortParamNum(QLOpAdsrEnvelope::kInTrigger, 1);
    op.setVariableControlValues(controls.vector());
    controls.set(1, 1.0);
    start(1.0);
    long allocations = allocationsDuring([&] { runner->runBlocks(30); });   // attack, decay, sustain
    setTrigger(0.0);
    allocations += allocationsDuring([&] { runner->runBlocks(3); });   // release
    EXPECT_EQ(allocations, 0);
}

}   // namespace op_adsr_envelope_test
}   // namespace quorlane
