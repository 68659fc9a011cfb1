// The exponential envelope operator (its ports and attribute table: the conformance table): the
// fold of stored records, the setters' ranges, and the pulse it plays: the trigger's peak against
// the threshold, retrigger while held, the silence that an attribute change leaves, negative
// velocities and copies.

#include "operators/QLOpExponential.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/QLNumeric.h"
#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_exponential_test {

using namespace optest;

using Record = QLOpExponential::Attributes;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// The start of the duration ranges, where a NaN duration folds.
constexpr double k001 = 0.009999999776482582;
// Seconds that defaultPulse turns into whole samples at kSampleRate, as it does 1.5 s.
constexpr double k005 = 0.05000000074505806;
// The threshold an untouched operator holds, as the copy test checks, and the one defaultPulse is
// given.
constexpr double k09 = 0.8999999761581421;
// The end of the threshold range, from which 1.0 wraps in the fold rows.
constexpr double k0999 = 0.9990000128746033;

// runner stays null until start(), so tests set port scalars, variables and attributes first and
// call start() before driving blocks.
class QLOpExponentialTest : public ::testing::Test
{
protected:
    void start()
    {
        op.init(1);
        runner = std::make_unique<QLTestBlockRunner>(op);
        // A constant 2.0 signal makes the modulated output exactly twice the envelope, which the
        // trigger test checks sample by sample.
        runner->setInput(QLOpExponential::kInSignal, constantBlock(2.0));
    }
    /** A block whose largest magnitude is peak, at one sample with the sign given. */
    static Block peakBlock(double peak)
    {
        // The 0.1 floor lies below the default threshold, so only the sample at 100 can decide
        // whether the block triggers.
        Block block = constantBlock(0.1);
        block[100] = peak;
        return block;
    }
    /** The pulse the default record makes, triggered from rest. */
    static std::unique_ptr<QLExponentialPulse> defaultPulse()
    {
        // Durations go in as whole samples, truncated by ql_truncToInt32 at kSampleRate, and
        // init(1) readies the pulse; the reference then yields the exact envelope the operator
        // must output.
        auto pulse = std::make_unique<QLExponentialPulse>(0.5, 0.5, 1.0, 0.0, ql_truncToInt32(k005 * kSampleRate),
                                                          ql_truncToInt32(1.5 * kSampleRate), k09);
        pulse->init(1);
        return pulse;
    }

    QLTestEngine engine;
    QLTestControls controls;
    QLOpExponential op{engine.get()};
    std::unique_ptr<QLTestBlockRunner> runner;
};

// Its ports and attributes: the conformance table.
TEST_F(QLOpExponentialTest, AttributeSettersKeepToTheRanges)
{
    expectContinuousSettersKeepToTheirRanges(op);
}

struct FoldCase
{
    const char* name;
    Record stored;
    Record folded;
};

class QLOpExponentialFold : public QLOpExponentialTest, public ::testing::WithParamInterface<FoldCase>
{};

TEST_P(QLOpExponentialFold, EveryFieldFolds)
{
    const FoldCase& c = GetParam();
    const std::unique_ptr<QLOpExponential> loaded = readWithStoredAttr<QLOpExponential>(engine.get(), c.stored);
    const Record r = recordOf<Record>(*loaded);
    EXPECT_NEAR(r.attackVelocity, c.folded.attackVelocity, 1e-12);
    EXPECT_NEAR(r.decayVelocity, c.folded.decayVelocity, 1e-12);
    EXPECT_NEAR(r.fullOn, c.folded.fullOn, 1e-12);
    EXPECT_NEAR(r.fullOff, c.folded.fullOff, 1e-12);
    EXPECT_NEAR(r.attackDuration, c.folded.attackDuration, 1e-12);
    EXPECT_NEAR(r.releaseDuration, c.folded.releaseDuration, 1e-12);
    EXPECT_NEAR(r.threshold, c.folded.threshold, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpExponentialFold,
    ::testing::Values(FoldCase{"InRangeKept", {2.0, -3.0, 0.5, -0.5, 1.0, 2.0, 0.5}, {2.0, -3.0, 0.5, -0.5, 1.0, 2.0, 0.5}},
                      FoldCase{"OutsideWraps", {12.0, -11.0, 1.5, -1.25, 5.5, -1.0, 1.0}, {-8.0, 9.0, -0.5, 0.75, k001 + 0.5, 5.0 - (1.0 + k001), 0.25 + (1.0 - k0999)}},
                      FoldCase{"NanGivesTheStart", {kNan, kNan, kNan, kNan, kNan, kNan, kNan}, {-10.0, -10.0, -1.0, -1.0, k001, k001, 0.25}}),
    RowName());

TEST_F(QLOpExponentialTest, ChunkRoundTripKeepsTheRecord)
{
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpExponential::kAttrFullOff, -0.25), 1);
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpExponential::kAttrThreshold, 0.5), 1);
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    QLOpExponential loaded(engine.get(), parseChunk(packed));
    EXPECT_EQ(recordOf<Record>(loaded).fullOff, -0.25);
    EXPECT_EQ(recordOf<Record>(loaded).threshold, 0.5);
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);
}

//==== the pulse ====

struct TriggerCase
{
    const char* name;
    double peak;     // the trigger block's largest magnitude, at one sample
    double scalar;   // input 1's port scalar
    int variable;    // -1: none
    double control;
    // Whether the reference pulse is triggered; if not, the expected envelope is the pulse at
    // rest.
    bool triggers;
};

class QLOpExponentialTrigger : public QLOpExponentialTest, public ::testing::WithParamInterface<TriggerCase>
{};

// A block triggers when its largest magnitude times the port scalar and the variable's value
// reaches the threshold: 1.0 × 0.5 stays below k09, 0.5 × 2.0 passes it, exactly k09 counts and
// NaN does not.
TEST_P(QLOpExponentialTrigger, PeakTimesScalarAndVariableMeetsTheThreshold)
{
    const TriggerCase& c = GetParam();
    op.setInputPortScalar(QLOpExponential::kInTrigger, c.scalar);
    op.setInputPortParamNum(QLOpExponential::kInTrigger, c.variable);
    op.setVariableControlValues(controls.vector());
    if (c.variable >= 0)
        controls.set(c.variable, c.control);
    start();
    runner->setInput(QLOpExponential::kInTrigger, peakBlock(c.peak));
    runner->runBlock();

    // The expected envelope is one block of the reference pulse, and the modulated output must
    // equal it times the signal's 2.0 at every sample.
    Block expected = silenceBlock();
    const std::unique_ptr<QLExponentialPulse> reference = defaultPulse();
    if (c.triggers)
        reference->trigger();
    reference->generatePulseFragment(expected.data(), kFrames);
    EXPECT_EQ(runner->output(QLOpExponential::kOutEnvelope), expected);
    for (std::size_t j = 0; j < expected.size(); ++j)
        ASSERT_EQ(runner->output(QLOpExponential::kOutModulated)[j], expected[j] * 2.0) << j;
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpExponentialTrigger,
                         ::testing::Values(TriggerCase{"ExactlyTheThresholdTriggers", k09, 1.0, -1, 0.0, true},
                                           TriggerCase{"JustBelowDoesNot", 0.8999999, 1.0, -1, 0.0, false},
                                           TriggerCase{"NegativePeakCountsByMagnitude", -0.95, 1.0, -1, 0.0, true},
                                           TriggerCase{"PortScalarIsApplied", 1.0, 0.5, -1, 0.0, false},
                                           TriggerCase{"ScalarCanLiftIt", 0.5, 2.0, -1, 0.0, true},
                                           TriggerCase{"VariableScalesIt", 1.0, 1.0, 2, 0.5, false},
                                           TriggerCase{"NanDoesNotTrigger", kNan, 1.0, -1, 0.0, false}),
                         RowName());

// A trigger held above the threshold restarts the attack at every block, not just once, so the
// reference is triggered before each block it generates.
TEST_F(QLOpExponentialTest, AHeldTriggerRetriggersEveryBlock)
{
    start();
    runner->setInput(QLOpExponential::kInTrigger, constantBlock(1.0));
    const std::unique_ptr<QLExponentialPulse> reference = defaultPulse();
    Block expected = silenceBlock();
    for (int block = 0; block < 4; ++block)
    {
        runner->runBlock();
        reference->trigger();   // each attack starts again from where the last block ended
        reference->generatePulseFragment(expected.data(), kFrames);
        ASSERT_EQ(runner->output(QLOpExponential::kOutEnvelope), expected) << block;
    }
}

// Changing an attribute mid-pulse drops the envelope to the rest value: a pulse a third of the way
// up is, two blocks later, a constant 0.25, the new full off, and only a new trigger raises it
// again.
TEST_F(QLOpExponentialTest, AnAttributeChangeSilencesTheSoundingPulse)
{
    start();
    runner->setInput(QLOpExponential::kInTrigger, constantBlock(1.0));
    runner->runBlock();
    runner->setInput(QLOpExponential::kInTrigger, silenceBlock());
    runner->runBlock();
    ASSERT_GT(runner->output(QLOpExponential::kOutEnvelope)[0], 0.3);   // a third of the way up
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpExponential::kAttrFullOff, 0.25), 1);
    runner->runBlocks(2);
    EXPECT_EQ(runner->output(QLOpExponential::kOutEnvelope), constantBlock(0.25));   // at the new rest
    runner->setInput(QLOpExponential::kInTrigger, constantBlock(1.0));
    runner->runBlock();
    EXPECT_GT(runner->output(QLOpExponential::kOutEnvelope)[kFrames - 1], 0.45);   // until the next trigger
}

// Reset ends a pulse already triggered, so the next block without a trigger is the rest level of
// 0.
TEST_F(QLOpExponentialTest, ResetPutsThePulseAtRest)
{
    start();
    runner->setInput(QLOpExponential::kInTrigger, constantBlock(1.0));
    runner->runBlock();
    op.reset();
    runner->setInput(QLOpExponential::kInTrigger, silenceBlock());
    runner->runBlock();
    EXPECT_EQ(runner->output(QLOpExponential::kOutEnvelope), silenceBlock());
}

// A copy made mid-attack goes on where the source stands, and each then plays on its own.
TEST_F(QLOpExponentialTest, CopyGoesOnWhereItsSourceStandsWithAPulseOfItsOwn)
{
    start();
    runner->setInput(QLOpExponential::kInTrigger, constantBlock(1.0));
    runner->runBlock();
    // The copy is taken mid-attack and keeps the source's threshold; it needs its own 2.0 signal
    // for its modulated output to match the source's.
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());
    EXPECT_EQ(recordOf<Record>(*copy).threshold, k09);
    QLTestBlockRunner copyRunner(*copy);
    copyRunner.setInput(QLOpExponential::kInSignal, constantBlock(2.0));
    runner->setInput(QLOpExponential::kInTrigger, silenceBlock());
    runner->runBlock();
    copyRunner.runBlock();
    EXPECT_GT(runner->output(QLOpExponential::kOutEnvelope)[0], 0.3);
    EXPECT_EQ(copyRunner.output(QLOpExponential::kOutEnvelope), runner->output(QLOpExponential::kOutEnvelope));
    EXPECT_EQ(copyRunner.output(QLOpExponential::kOutModulated), runner->output(QLOpExponential::kOutModulated));

    op.reset();   // the source at rest leaves the copy sounding
    runner->runBlock();
    copyRunner.runBlock();
    EXPECT_EQ(runner->output(QLOpExponential::kOutEnvelope), silenceBlock());
    EXPECT_GT(copyRunner.output(QLOpExponential::kOutEnvelope)[0], 0.3);
}

// Velocities and levels set on the operator; full on may lie below full off, as in the falling
// row.
struct NegativeVelocityCase
{
    const char* name;
    double attackVelocity;
    double decayVelocity;
    double fullOn;
    double fullOff;
};

class QLOpExponentialNegativeVelocity : public QLOpExponentialTest,
                                        public ::testing::WithParamInterface<NegativeVelocityCase>
{};

// Velocities down to -10 are allowed; a negative one plays the curve of its magnitude, so the
// envelope stays between full on and full off (a decay velocity of -0.5 once reached 5.2e9).
TEST_P(QLOpExponentialNegativeVelocity, EnvelopeStaysBetweenFullOnAndFullOff)
{
    const NegativeVelocityCase& c = GetParam();
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpExponential::kAttrAttackVelocity, c.attackVelocity), 1);
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpExponential::kAttrDecayVelocity, c.decayVelocity), 1);
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpExponential::kAttrFullOn, c.fullOn), 1);
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpExponential::kAttrFullOff, c.fullOff), 1);
    ASSERT_EQ(op.setAttributeContinuousValue(QLOpExponential::kAttrReleaseDuration, 0.2), 1);
    QLOpExponential mirror(engine.get());   // the same record with the velocities' magnitudes
    Record positive = recordOf<Record>(op);
    positive.attackVelocity = std::fabs(positive.attackVelocity);
    positive.decayVelocity = std::fabs(positive.decayVelocity);
    // The mirror takes the record directly, not through the setters, and is compared sample for
    // sample, so any effect of a negative velocity beyond its magnitude fails the test.
    mirror.setFixedAttributeInfo(&positive);
    start();
    mirror.init(1);
    QLTestBlockRunner mirrorRunner(mirror);
    // The envelope must stay between full on and full off, whichever is larger, with 1e-9 of
    // slack.
    const double lo = std::min(c.fullOn, c.fullOff);
    const double hi = std::max(c.fullOn, c.fullOff);
    for (int block = 0; block < 60; ++block)   // attack 0.05 s, release 0.2 s, then rest
    {
        // Only the first block triggers, so the pulse runs its attack and release and then rests
        // for the remaining blocks.
        const Block trigger = block == 0 ? constantBlock(1.0) : silenceBlock();
        runner->setInput(QLOpExponential::kInTrigger, trigger);
        mirrorRunner.setInput(QLOpExponential::kInTrigger, trigger);
        runner->runBlock();
        mirrorRunner.runBlock();
        for (double v : runner->output(QLOpExponential::kOutEnvelope))
        {
            ASSERT_GE(v, lo - 1e-9) << block;
            ASSERT_LE(v, hi + 1e-9) << block;
        }
        ASSERT_EQ(runner->output(QLOpExponential::kOutEnvelope), mirrorRunner.output(QLOpExponential::kOutEnvelope))
            << block;
    }
}

// Rows cover a negative decay, an attack at the -10 end, both at -10 with full on below full off,
// and both slightly negative with full on and off of opposite sign.
INSTANTIATE_TEST_SUITE_P(Cases, QLOpExponentialNegativeVelocity,
                         ::testing::Values(NegativeVelocityCase{"DecayMinusHalf", 0.5, -0.5, 0.99, 0.0},
                                           NegativeVelocityCase{"AttackMinusTen", -10.0, 0.5, 0.99, 0.0},
                                           NegativeVelocityCase{"BothMinusTenFalling", -10.0, -10.0, -1.0, 0.5},
                                           NegativeVelocityCase{"BothSmallNegative", -0.01, -0.01, 0.8, -0.8}),
                         RowName());

// The trigger goes through variable 1 at 1.0 and is held, so each block retriggers, and still no
// block may allocate on the heap.
TEST_F(QLOpExponentialTest, BlocksAllocateNothing)
{
    op.setInputPortParamNum(QLOpExponential::kInTrigger, 1);
    op.setVariableControlValues(controls.vector());
    controls.set(1, 1.0);
    start();
    runner->setInput(QLOpExponential::kInTrigger, constantBlock(1.0));
    EXPECT_EQ(allocationsDuring([&] { runner->runBlocks(8); }), 0);
}

}   // namespace op_exponential_test
}   // namespace quorlane
