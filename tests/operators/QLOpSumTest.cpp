// The summing mixer: the chunk, the ramped input gains and the full-scale limiter (its ports and
// attributes: the conformance table; the fold of its input count, the port-count requests, the
// numbered input labels, the blocks' allocations and a held input's bits:
// QLVariableInputOperatorTest).

#include "operators/QLOpSum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_sum_test {

using namespace optest;

class QLOpSumTest : public ::testing::Test
{
protected:
    QLTestEngine engine;
    QLTestControls controls;
};

TEST_F(QLOpSumTest, ChunkRoundTripKeepsInputsAndTheirSettings)
{
    QLOpSum op(engine.get());
    ASSERT_EQ(op.setPortCount(QLIODIR_INPUT, 5), 1);
    op.setInputPortScalar(4, 0.25);
    op.setInputPortParamNum(4, 6);
    QLOpSum loaded(engine.get(), parseChunk(packChunk(op.getRiff())));
    EXPECT_EQ(loaded.getPortCount(QLIODIR_INPUT), 5);
    EXPECT_EQ(loaded.getInputPortScalar(4), 0.25);
    EXPECT_EQ(loaded.getInputPortParamNum(4), 6);
    EXPECT_EQ(packChunk(loaded.getRiff()), packChunk(op.getRiff()));
}

// Frame by frame, and with the inputs known to be uniform (one frame computed, the limiter's
// RMS over the whole block all the same).
class QLOpSumLimiter : public QLOpSumTest, public ::testing::WithParamInterface<bool>
{};

TEST_P(QLOpSumLimiter, LimiterRampsDownToFullScaleThenHolds)
{
    QLOpSum op(engine.get());
    EXPECT_EQ(op.getLimiterGain(), 1.0);
    ASSERT_EQ(op.setPortCount(QLIODIR_INPUT, 2), 1);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(30000.0));
    runner.setInput(1, constantBlock(30000.0));
    runner.setInputUniform(0, GetParam());
    runner.setInputUniform(1, GetParam());

    // RMS 60000: the block is scaled by a ramp from 1 down to 32768 / 60000 (about 0.5461).
    const double g = 32768.0 / 60000.0;
    runner.runBlock();
    for (int j = 0; j < kFrames; j += 51)
        EXPECT_DOUBLE_EQ(runner.output(0)[static_cast<std::size_t>(j)], 60000.0 * (1.0 + j * (g - 1.0) / kFrames)) << j;
    EXPECT_DOUBLE_EQ(op.getLimiterGain(), g);

    // Same RMS again: scaled by g throughout.
    runner.runBlock();
    for (double sample : runner.output(0))
        EXPECT_DOUBLE_EQ(sample, 60000.0 * g);

    // Silence leaves the limiter gain as it was.
    runner.setInput(0, silenceBlock());
    runner.setInput(1, silenceBlock());
    runner.runBlock();
    EXPECT_EQ(runner.output(0), silenceBlock());
    EXPECT_DOUBLE_EQ(op.getLimiterGain(), g);

    op.reset();
    EXPECT_EQ(op.getLimiterGain(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, QLOpSumLimiter, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Uniform" : "FrameByFrame"; });

// A sum of uniform inputs writes its block once and keeps it while the value stays. Written
// otherwise in between (frame by frame, or zeroed by the voice), the block is written again.
TEST_F(QLOpSumTest, UniformSumIsWrittenAgainAfterTheBlockChanged)
{
    QLOpSum op(engine.get());
    ASSERT_EQ(op.setPortCount(QLIODIR_INPUT, 2), 1);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.clearOutputsEachBlock(false);   // as in a voice, the block keeps what was written
    const auto uniformInputs = [&](bool uniform) {
        runner.setInputUniform(0, uniform);
        runner.setInputUniform(1, uniform);
    };
    runner.setInput(0, constantBlock(0.25));
    runner.setInput(1, constantBlock(0.5));
    uniformInputs(true);
    runner.runBlock();
    EXPECT_TRUE(runner.outputIsUniform(0));
    EXPECT_EQ(runner.output(0), constantBlock(0.75));

    Block spike = constantBlock(0.25);
    spike[100] = 5.0;   // the block's ends stay as they were
    runner.setInput(0, spike);
    uniformInputs(false);
    runner.runBlock();
    EXPECT_FALSE(runner.outputIsUniform(0));
    EXPECT_EQ(runner.output(0)[100], 5.5);

    runner.setInput(0, constantBlock(0.25));
    uniformInputs(true);
    runner.runBlock();
    EXPECT_EQ(runner.output(0), constantBlock(0.75));

    std::fill(runner.mutableOutput(0).begin(), runner.mutableOutput(0).end(), 0.0);   // a reset of the voice
    runner.runBlock();
    EXPECT_EQ(runner.output(0), constantBlock(0.75));
}

TEST_F(QLOpSumTest, InputsAreScaledByScalarAndRampedVariable)
{
    QLOpSum op(engine.get());
    ASSERT_EQ(op.setPortCount(QLIODIR_INPUT, 3), 1);
    op.setInputPortScalar(0, 0.5);
    op.setInputPortParamNum(0, 2);
    op.setInputPortScalar(1, 2.0);   // unbound: the scalar alone
    op.setVariableControlValues(controls.vector());
    controls.set(2, 0.8);
    op.init(1);

    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(1.0));
    runner.setInput(1, constantBlock(0.25));   // input 2 stays unrouted: it reads silence

    // First block: input 0's gain ramps from 0.5 x 0 (nothing read yet) to 0.5 x 0.8.
    const double gain = 0.5 * controls.at(2).getCurrValue();   // 0.8 in fixed point
    runner.runBlock();
    for (int j = 0; j < kFrames; j += 37)
        EXPECT_DOUBLE_EQ(runner.output(0)[static_cast<std::size_t>(j)], gain * j / kFrames + 0.5) << j;
    runner.runBlock();
    for (double sample : runner.output(0))
        EXPECT_DOUBLE_EQ(sample, gain + 0.5);

    // After reset the ramp starts from 0 again.
    op.reset();
    runner.runBlock();
    EXPECT_DOUBLE_EQ(runner.output(0)[0], 0.5);
    EXPECT_DOUBLE_EQ(runner.output(0)[128], gain / 2 + 0.5);
}

TEST_F(QLOpSumTest, CopyOwnsItsControlRecords)
{
    QLOpSum op(engine.get());
    op.setInputPortParamNum(0, 1);
    op.setVariableControlValues(controls.vector());
    controls.set(1, 0.5);
    op.init(1);
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());

    QLTestBlockRunner copyRunner(*copy);
    copyRunner.setInput(0, constantBlock(1.0));
    copyRunner.runBlocks(2);   // advances the copy's ramp only

    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(1.0));
    runner.runBlock();
    EXPECT_DOUBLE_EQ(runner.output(0)[0], 0.0);   // the original still ramps from 0
    EXPECT_DOUBLE_EQ(copyRunner.output(0)[0], controls.at(1).getCurrValue());
}

}   // namespace op_sum_test
}   // namespace quorlane
