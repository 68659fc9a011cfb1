// The envelope follower operator (its ports and skewed attribute: the conformance table): the fold
// of stored decay rates, setter answers, and the envelope it follows between init(1) and init(0).

#include "operators/QLOpEnvFollower.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_env_follower_test {

using namespace optest;

using Record = QLOpEnvFollower::Attributes;

// Stands in for a stored or set rate that is not a number.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// The lowest decay rate the setter takes and where a NaN rate folds; the fold rows below use it as
// the range's start.
constexpr double k0005 = 0.004999999888241291;

// Each test gets a fresh engine and an operator that has not been initialised, so it has no
// follower until the test calls init(1).
class QLOpEnvFollowerTest : public ::testing::Test
{
protected:
    QLTestEngine engine;
    QLOpEnvFollower op{engine.get()};
};

// One setter row: answer is the setter's return, 1 when taken and 17 when refused, and after is
// the rate the record then holds, the default 0.5 after a refusal.
struct SetterCase
{
    const char* name;
    int attribute;
    double value;
    int answer;
    double after;
};

class QLOpEnvFollowerSetter : public QLOpEnvFollowerTest, public ::testing::WithParamInterface<SetterCase>
{};

// The range is half open: its start is taken, while its end, 10, values below the start, NaN and
// any other attribute index are refused.
TEST_P(QLOpEnvFollowerSetter, TakesTheRangeWithoutItsEnd)
{
    const SetterCase& c = GetParam();
    EXPECT_EQ(op.setAttributeContinuousValue(c.attribute, c.value), c.answer);
    EXPECT_EQ(recordOf<Record>(op).decayRate, c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLOpEnvFollowerSetter,
                         ::testing::Values(SetterCase{"InRangeTaken", 0, 2.0, 1, 2.0},
                                           SetterCase{"StartTaken", 0, k0005, 1, k0005},
                                           SetterCase{"EndRefused", 0, 10.0, 17, 0.5},
                                           SetterCase{"BelowStartRefused", 0, 0.001, 17, 0.5},
                                           SetterCase{"NanRefused", 0, kNan, 17, 0.5},
                                           SetterCase{"OtherIndexRefused", 1, 2.0, 17, 0.5}),
                         RowName());

struct FoldCase
{
    const char* name;
    double stored;
    double folded;
};

class QLOpEnvFollowerFold : public QLOpEnvFollowerTest, public ::testing::WithParamInterface<FoldCase>
{};

TEST_P(QLOpEnvFollowerFold, StoredRatesFoldIntoRange)
{
    const FoldCase& c = GetParam();
    const std::unique_ptr<QLOpEnvFollower> loaded =
        readWithStoredAttr<QLOpEnvFollower>(engine.get(), Record{c.stored}, 0, 5, 0);   // any version is read
    EXPECT_NEAR(recordOf<Record>(*loaded).decayRate, c.folded, 1e-12);
}

// Outside values wrap by the range's width, 10 - k0005: 12.5 - (10 - k0005) gives k0005 + 2.5 and
// -1 + (10 - k0005) gives 10 - (1 + k0005); a huge value gives the end, which the setter would
// refuse.
INSTANTIATE_TEST_SUITE_P(Cases, QLOpEnvFollowerFold,
                         ::testing::Values(FoldCase{"AboveWrapsFromTheStart", 12.5, k0005 + 2.5},          // about 2.505
                                           FoldCase{"BelowWrapsFromTheEnd", -1.0, 10.0 - (1.0 + k0005)},   // about 8.995
                                           FoldCase{"NanGivesTheStart", kNan, k0005},
                                           FoldCase{"HugeGivesTheEnd", 1e12, 10.0},
                                           FoldCase{"InRangeKept", 3.0, 3.0}),
                         RowName());

// The reloaded operator must write back a chunk byte for byte equal to the one it was read from.
TEST_F(QLOpEnvFollowerTest, ChunkRoundTripKeepsTheRecord)
{
    ASSERT_EQ(op.setAttributeContinuousValue(0, 7.25), 1);
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    QLOpEnvFollower loaded(engine.get(), parseChunk(packed));
    EXPECT_EQ(recordOf<Record>(loaded).decayRate, 7.25);
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);
}

// Output follows the input only while a follower exists: silence before init(1) and after init(0),
// and a constant 0.8 between, since the level jumps to the first sample and each later one only
// meets it.
TEST_F(QLOpEnvFollowerTest, SilentWithoutAFollower)
{
    op.reset();   // nothing to reset before init(1)
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(0.8));
    runner.runBlock();
    EXPECT_EQ(runner.output(0), silenceBlock());

    op.init(1);
    runner.runBlock();
    EXPECT_EQ(runner.output(0), constantBlock(0.8));
    op.init(0);   // the follower goes with it
    runner.runBlock();
    EXPECT_EQ(runner.output(0), silenceBlock());
}

// A peak sets the level to its magnitude, so -0.8 at sample 10 gives 0.8; the level then falls by
// the rate over the sample rate each sample, so the last sample lies kFrames - 11 steps below 0.8.
TEST_F(QLOpEnvFollowerTest, JumpsToPeaksAndFallsByTheRatePerSecond)
{
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, impulseBlock(-0.8, 10));
    runner.runBlock();
    const Block& out = runner.output(0);
    EXPECT_EQ(out[10], 0.8);
    const double step = 0.5 / kSampleRate;
    EXPECT_NEAR(out[11], 0.8 - step, 1e-15);
    EXPECT_NEAR(out[kFrames - 1], 0.8 - (kFrames - 11) * step, 1e-12);

    // A new rate takes effect at once, from the level reached.
    const double reached = out[kFrames - 1];
    // The new rate applies from the next sample, starting from the level already reached.
    ASSERT_EQ(op.setAttributeContinuousValue(0, 4.8), 1);
    runner.setInput(0, silenceBlock());
    runner.runBlock();
    EXPECT_NEAR(runner.output(0)[0], reached - 4.8 / kSampleRate, 1e-12);

    // Reset drops the level to 0, and a silent input never exceeds it, so the block stays silent.
    op.reset();
    runner.runBlock();
    EXPECT_EQ(runner.output(0), silenceBlock());   // from 0: silence meets the value and holds it
}

// The copy, taken after one block, carries the level reached: its first block matches the source's
// next one, and after its rate changes to 9 the two differ.
TEST_F(QLOpEnvFollowerTest, CopyFollowsWithAFollowerOfItsOwn)
{
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, impulseBlock(0.9, 0));
    runner.runBlock();
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());
    QLTestBlockRunner copyRunner(*copy);
    copyRunner.runBlock();
    runner.setInput(0, silenceBlock());
    runner.runBlock();
    EXPECT_EQ(copyRunner.output(0), runner.output(0));   // both fall on from the same level
    ASSERT_EQ(copy->setAttributeContinuousValue(0, 9.0), 1);
    copyRunner.runBlock();
    runner.runBlock();
    EXPECT_NE(copyRunner.output(0), runner.output(0));
}

TEST_F(QLOpEnvFollowerTest, BlocksAllocateNothing)
{
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(0.3));
    EXPECT_EQ(allocationsDuring([&] { runner.runBlocks(4); }), 0);
}

}   // namespace op_env_follower_test
}   // namespace quorlane
