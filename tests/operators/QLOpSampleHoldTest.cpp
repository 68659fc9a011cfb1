// The sample-and-hold: the setters of the attribute it describes without offering it, its
// record kept unchanged, capture on rising trigger edges inside blocks and across their
// boundaries, the glide of the output, a non-finite capture and reset.

#include "operators/QLOpSampleHold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_sample_hold_test {

using namespace optest;

using Record = QLOpSampleHold::Attributes;

constexpr double kGlide = 0.10000000149011612;   // 0.1 in single precision

/** Samples 0, 1, 2, ... so that a capture shows where it happened. */
Block ramp()
{
    Block block = silenceBlock();
    for (std::size_t j = 0; j < block.size(); ++j)
        block[j] = static_cast<double>(j);
    return block;
}

class QLOpSampleHoldTest : public ::testing::Test
{
protected:
    QLOpSampleHoldTest() { op.init(1); }

    QLTestEngine engine;
    QLOpSampleHold op{engine.get()};
    QLTestBlockRunner runner{op};
};

// Ports and attributes (index 0 described though none is offered) are rows of the conformance
// table.
TEST_F(QLOpSampleHoldTest, DefaultRecordAndTheSettersOfItsDescribedAttribute)
{
    EXPECT_EQ(recordOf<Record>(op).dampingTypeKey, 0);
    const double* values = nullptr;
    EXPECT_EQ(op.getAttributeFloatArrayValues(0, &values), 0);
    EXPECT_EQ(op.setAttributeFloatArrayValues(5, -1, nullptr), 21);
    EXPECT_EQ(op.setAttributeEnumValue(0, 0), 17);
}

TEST_F(QLOpSampleHoldTest, DampingKeyIsKeptAsStored)
{
    for (std::int32_t key : {0, 3, -7, std::numeric_limits<std::int32_t>::min()})
    {
        SCOPED_TRACE(key);
        const std::unique_ptr<QLOpSampleHold> loaded = readWithStoredAttr<QLOpSampleHold>(engine.get(), Record{key});
        EXPECT_EQ(recordOf<Record>(*loaded).dampingTypeKey, key);
        const std::vector<std::uint8_t> packed = packChunk(loaded->getRiff());
        QLOpSampleHold again(engine.get(), parseChunk(packed));
        EXPECT_EQ(recordOf<Record>(again).dampingTypeKey, key);
        EXPECT_EQ(packChunk(again.getRiff()), packed);
    }
}

TEST_F(QLOpSampleHoldTest, CapturesOnRisingEdgesAcrossBlocks)
{
    runner.setInput(QLOpSampleHold::kInCapture, ramp());
    Block first = silenceBlock();
    first[5] = 0.5;                                        // rises: captures 5
    first[6] = 0.9;                                        // still high
    first[7] = 0.1;                                        // falls
    first[9] = std::numeric_limits<double>::quiet_NaN();   // NaN is low
    first[20] = 1.0;                                       // rises: captures 20
    for (std::size_t j = 200; j < first.size(); ++j)
        first[j] = 0.7;   // rises at 200: captures 200, stays high into the next block
    runner.setInput(QLOpSampleHold::kInTrigger, first);
    runner.runBlock();
    EXPECT_EQ(op.getHeld(), 200.0);
    const Block& out = runner.output(0);
    EXPECT_EQ(out[4], 0.0);
    EXPECT_DOUBLE_EQ(out[5], 5.0 * kGlide);   // the glide starts at the capture's own sample
    EXPECT_LT(out[19], 5.0);                  // nothing captured at 6, 9 or in between
    EXPECT_GT(out[21], out[20]);
    EXPECT_GT(out[20] - out[19], 1.0);   // the capture of 20 pulls harder

    Block second = constantBlock(0.7);
    second[30] = 0.2;
    second[31] = 0.8;   // rises: captures 31
    runner.setInput(QLOpSampleHold::kInTrigger, second);
    runner.runBlock();
    EXPECT_EQ(op.getHeld(), 31.0);
    EXPECT_GT(runner.output(0)[30], 199.0);   // held 200 until then
}

TEST_F(QLOpSampleHoldTest, TriggerHeldHighCapturesOnceAndTheOutputGlides)
{
    runner.setInput(QLOpSampleHold::kInCapture, ramp());
    runner.setInput(QLOpSampleHold::kInTrigger, constantBlock(1.0));
    runner.runBlocks(2);
    EXPECT_EQ(op.getHeld(), 0.0);   // captured at sample 0 of the first block only

    runner.setInput(QLOpSampleHold::kInCapture, constantBlock(1.0));
    runner.setInput(QLOpSampleHold::kInTrigger, impulseBlock(1.0, 0));
    op.reset();
    runner.runBlock();
    const Block& out = runner.output(0);
    for (int n = 1; n <= 100; n += 11)   // 1 - 0.9ⁿ of the step after n samples
        EXPECT_NEAR(out[static_cast<std::size_t>(n - 1)], 1.0 - std::pow(1.0 - kGlide, n), 1e-12) << n;
}

// A key struck in a release restarts the pattern: the held value goes back to 0 at once (the
// patch's "key itself"), and a trigger that is high already captures nothing until it rises
// again, where a reset would take it as a new rise.
TEST_F(QLOpSampleHoldTest, RestartPatternHoldsZeroUntilTheTriggerRisesAgain)
{
    runner.setInput(QLOpSampleHold::kInCapture, constantBlock(0.75));
    runner.setInput(QLOpSampleHold::kInTrigger, constantBlock(1.0));
    runner.runBlock();
    ASSERT_EQ(op.getHeld(), 0.75);
    op.restartPattern();
    EXPECT_EQ(op.getHeld(), 0.0);
    runner.runBlock();   // the trigger stays high
    EXPECT_EQ(op.getHeld(), 0.0);
    for (double sample : runner.output(0))
        EXPECT_EQ(sample, 0.0);
    runner.setInput(QLOpSampleHold::kInTrigger, silenceBlock());
    runner.runBlock();
    runner.setInput(QLOpSampleHold::kInTrigger, constantBlock(1.0));
    runner.runBlock();   // it rises: the capture is taken
    EXPECT_EQ(op.getHeld(), 0.75);
}

// A captured NaN or infinity is held as 0 (as silence), so the output stays finite and nothing
// of it is left for the blocks that follow, even when no capture comes; the next capture glides
// from there as usual.
TEST_F(QLOpSampleHoldTest, NonFiniteCaptureIsHeldAsZero)
{
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(bad);
        op.reset();
        runner.setInput(QLOpSampleHold::kInCapture, constantBlock(2.0));
        runner.setInput(QLOpSampleHold::kInTrigger, impulseBlock(1.0, 0));
        runner.runBlock();
        ASSERT_GT(runner.output(0)[255], 1.9);

        runner.setInput(QLOpSampleHold::kInCapture, constantBlock(bad));
        runner.runBlock();
        EXPECT_EQ(op.getHeld(), 0.0);
        for (std::size_t j = 0; j < 256; ++j)
            ASSERT_TRUE(std::isfinite(runner.output(0)[j])) << j;
        EXPECT_LT(std::fabs(runner.output(0)[255]), 1e-9);   // glided to the 0 held

        runner.setInput(QLOpSampleHold::kInCapture, constantBlock(3.0));
        runner.setInput(QLOpSampleHold::kInTrigger, constantBlock(0.0));
        runner.runBlock();
        for (std::size_t j = 0; j < 256; ++j)
            ASSERT_LT(std::fabs(runner.output(0)[j]), 1e-9) << "no capture, nothing of the bad value: " << j;

        runner.setInput(QLOpSampleHold::kInTrigger, impulseBlock(1.0, 10));
        runner.runBlock();
        EXPECT_EQ(op.getHeld(), 3.0);
        EXPECT_NEAR(runner.output(0)[9], 0.0, 1e-9);
        EXPECT_NEAR(runner.output(0)[10], 3.0 * kGlide, 1e-9);
    }
}

TEST_F(QLOpSampleHoldTest, ResetClearsGateHeldAndOutput)
{
    runner.setInput(QLOpSampleHold::kInCapture, constantBlock(2.0));
    runner.setInput(QLOpSampleHold::kInTrigger, constantBlock(1.0));
    runner.runBlock();
    ASSERT_EQ(op.getGate(), 1);
    ASSERT_GT(op.getOutputValue(), 1.9);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        if (round == 0)
            op.reset();
        else
            op.init(0);
        EXPECT_EQ(op.getGate(), 0);
        EXPECT_EQ(op.getHeld(), 0.0);
        EXPECT_EQ(op.getOutputValue(), 0.0);
        runner.runBlock();   // the trigger is still high: a fresh gate captures at once
        EXPECT_EQ(op.getHeld(), 2.0);
    }
}

TEST_F(QLOpSampleHoldTest, CopyKeepsHeldValueAndGlides)
{
    runner.setInput(QLOpSampleHold::kInCapture, constantBlock(4.0));
    runner.setInput(QLOpSampleHold::kInTrigger, impulseBlock(1.0, 0));
    runner.setFrames(3);
    runner.runBlock();
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());
    QLTestBlockRunner copyRunner(*copy);
    copyRunner.setFrames(3);
    copyRunner.runBlock();   // no trigger: glides on to the held 4
    runner.setInput(QLOpSampleHold::kInTrigger, silenceBlock());
    runner.runBlock();
    EXPECT_EQ(copyRunner.output(0)[2], runner.output(0)[2]);
}

TEST_F(QLOpSampleHoldTest, BlocksAllocateNothing)
{
    runner.setInput(QLOpSampleHold::kInCapture, ramp());
    Block trigger = silenceBlock();
    for (std::size_t j = 0; j < trigger.size(); j += 16)
        trigger[j] = 1.0;
    runner.setInput(QLOpSampleHold::kInTrigger, trigger);
    EXPECT_EQ(allocationsDuring([&] { runner.runBlocks(4); }), 0);
}

}   // namespace op_sample_hold_test
}   // namespace quorlane
