/*
 * Checks the one-pole smoother, whose state y starts at 0 and moves by factor × (input − y) each
 * sample, each output being the new state. filterData and filterInPlace must agree, reset and
 * init(1) put the state back to 0, and a block that ends non-finite must leave the next block
 * starting as a fresh smoother would. holdsAt reports when one more step toward a steady input no
 * longer changes the state.
 */
#include "dsp/QLSignalSmoother.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorlane {
namespace signal_smoother_test {

struct BrokenInputCase
{
    const char* name;
    double value;
};

class QLSignalSmootherRecovery : public ::testing::TestWithParam<BrokenInputCase>
{};

TEST_P(QLSignalSmootherRecovery, NextBlockStartsFromZero)
{
    QLSignalSmoother s, fresh;
    s.setSmoothingFactor(0.3);
    fresh.setSmoothingFactor(0.3);
    // The broken value sits mid-block, so the finite inputs after it cannot pull the state back
    // and out[4] stays non-finite.
    std::vector<double> broken = {0.2, 0.4, GetParam().value, 0.6, 0.8}, out(5);
    s.filterData(out.data(), broken.data(), 5);
    EXPECT_FALSE(std::isfinite(out[4]));

    std::vector<double> in(64, 0.5), got(64), expected(64);
    // got and expected are compared with exact equality, so the recovered state must be exactly 0,
    // not just close to it.
    s.filterData(got.data(), in.data(), 64);
    fresh.filterData(expected.data(), in.data(), 64);
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLSignalSmootherRecovery,
                         ::testing::Values(BrokenInputCase{"NaN", std::nan("")},
                                           BrokenInputCase{"PlusInfinity", std::numeric_limits<double>::infinity()},
                                           BrokenInputCase{"MinusInfinity", -std::numeric_limits<double>::infinity()}),
                         [](const ::testing::TestParamInfo<BrokenInputCase>& info) { return std::string(info.param.name); });

TEST(QLSignalSmoother, StepApproachesByTheFactorPerSample)
{
    QLSignalSmoother s;
    s.setSmoothingFactor(0.25);
    std::vector<double> in(64, 1.0), out(64);
    s.filterData(out.data(), in.data(), 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR(out[static_cast<std::size_t>(i)], 1.0 - std::pow(0.75, i + 1), 1e-14) << i;
    EXPECT_EQ(s.getValue(), out.back());
}

TEST(QLSignalSmoother, InPlaceMatchesSeparateBuffersAndResetClears)
{
    QLSignalSmoother a, b;
    std::vector<double> in = {1.0, -2.0, 0.5, 3.0, 0.0}, out(5), io = in;
    a.filterData(out.data(), in.data(), 5);   // default factor 0.5
    b.filterInPlace(io.data(), 5);
    EXPECT_EQ(out, io);
    // The default factor is 0.5, so the first output is half of the input 1.0.
    EXPECT_EQ(out[0], 0.5);
    a.reset();
    EXPECT_EQ(a.getValue(), 0.0);
    b.init(1);
    EXPECT_EQ(b.getValue(), 0.0);
}

TEST(QLSignalSmoother, FactorOneFollowsAndZeroHolds)
{
    QLSignalSmoother s;
    std::vector<double> in = {0.3, -0.7, 0.9}, out(3);
    s.setSmoothingFactor(1.0);
    s.filterData(out.data(), in.data(), 3);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(out[i], in[i]) << i;
    // Factor 0 keeps the state where the previous block left it, 0.9, whatever the input.
    s.setSmoothingFactor(0.0);
    s.filterData(out.data(), in.data(), 3);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(out[i], 0.9) << i;
}

// A smoother approaching a steady input comes to a state that one more step no longer moves:
// then it holds at that input, and a block of it gives that state in every sample and keeps it.
TEST(QLSignalSmoother, HoldsOnceAStepNoLongerMovesIt)
{
    QLSignalSmoother s;
    s.setSmoothingFactor(0.4);
    constexpr double kTarget = 261.6255653005986;
    // A fresh state of 0 is far from the target and does not hold; the loop allows 100 blocks to
    // get there.
    EXPECT_FALSE(s.holdsAt(kTarget));
    std::vector<double> block(64, kTarget);
    int blocks = 0;
    for (; blocks < 100 && !s.holdsAt(kTarget); ++blocks)
    {
        std::fill(block.begin(), block.end(), kTarget);
        s.filterInPlace(block.data(), 64);
    }
    ASSERT_LT(blocks, 100);
    // The state is recorded and compared by bits rather than with kTarget, since holding means a
    // step leaves the state unchanged, not that the state equals the target.
    const double state = s.getValue();
    std::fill(block.begin(), block.end(), kTarget);
    s.filterInPlace(block.data(), 64);
    for (double v : block)
        ASSERT_EQ(std::memcmp(&v, &state, sizeof v), 0);
    EXPECT_EQ(s.getValue(), state);
    EXPECT_FALSE(s.holdsAt(kTarget * 2.0));
    EXPECT_FALSE(s.holdsAt(std::numeric_limits<double>::quiet_NaN()));
}

}   // namespace signal_smoother_test
}   // namespace quorlane
