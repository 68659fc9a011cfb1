#include "dsp/QLPowerFollower.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace quorlane {
namespace power_follower_test {

constexpr int kBlock = 256;

std::vector<double> tone(double amplitude)
{
    std::vector<double> v(kBlock);
    for (int i = 0; i < kBlock; ++i)
        v[static_cast<std::size_t>(i)] = amplitude * std::sin(0.3 * i);
    return v;
}

TEST(QLPowerFollower, EachBlockIsScaledByTheGainMeasuredOnTheBlockBefore)
{
    QLPowerFollower f;
    const std::vector<double> reference = tone(0.8), signal = tone(0.2);   // power ratio 16, gain 4

    std::vector<double> first = signal;
    f.powerAdjust(first.data(), reference.data(), kBlock);
    EXPECT_EQ(first, signal);   // the first block passes at gain 1
    EXPECT_NEAR(f.getTargetGain(), 4.0, 1e-12);

    std::vector<double> second = signal;
    f.powerAdjust(second.data(), reference.data(), kBlock);   // ramps from 1 toward 4
    for (int i = 0; i < kBlock; ++i)
        ASSERT_NEAR(second[static_cast<std::size_t>(i)], signal[static_cast<std::size_t>(i)] * (1.0 + 3.0 * i / kBlock), 1e-12);

    std::vector<double> third = signal;
    f.powerAdjust(third.data(), reference.data(), kBlock);   // 4 throughout
    for (int i = 0; i < kBlock; ++i)
        ASSERT_NEAR(third[static_cast<std::size_t>(i)], signal[static_cast<std::size_t>(i)] * 4.0, 1e-12);
}

TEST(QLPowerFollower, SilentSignalAndEmptyBlocksTargetUnity)
{
    QLPowerFollower f;
    const std::vector<double> reference = tone(0.5);
    std::vector<double> silent(kBlock, 0.0);
    f.powerAdjust(silent.data(), reference.data(), kBlock);
    EXPECT_EQ(f.getTargetGain(), 1.0);

    std::vector<double> signal = tone(0.1);
    f.powerAdjust(signal.data(), reference.data(), kBlock);
    ASSERT_NEAR(f.getTargetGain(), 5.0, 1e-12);
    f.powerAdjust(signal.data(), reference.data(), 0);
    EXPECT_EQ(f.getTargetGain(), 1.0);
    f.reset();
    EXPECT_EQ(f.getTargetGain(), 1.0);
}

double energy(const std::vector<double>& v)
{
    double sum = 0.0;
    for (double x : v)
        sum += x * x;
    return sum;
}

// A filter starting from rest measures a tiny first block; the late gain (500 here) must not
// lift the next, loud block 500 times above the reference: it is held to twice the reference's
// level, reached by the ramp's end.
TEST(QLPowerFollower, ABlockFarLouderThanTheOneMeasuredIsHeldToTwiceTheReference)
{
    QLPowerFollower f;
    const std::vector<double> reference = tone(0.5);
    std::vector<double> quiet = tone(0.001);
    f.powerAdjust(quiet.data(), reference.data(), kBlock);
    ASSERT_NEAR(f.getTargetGain(), 500.0, 1e-9);

    const std::vector<double> loud = tone(0.5);
    std::vector<double> out = loud;
    f.powerAdjust(out.data(), reference.data(), kBlock);   // ramps from 1 to the limit 2
    for (int i = 0; i < kBlock; ++i)
        ASSERT_NEAR(out[static_cast<std::size_t>(i)], loud[static_cast<std::size_t>(i)] * (1.0 + 1.0 * i / kBlock), 1e-12);
    EXPECT_LE(energy(out), 4.0 * energy(reference));
    EXPECT_NEAR(f.getTargetGain(), 1.0, 1e-12);   // measured unscaled, as before
}

// When the reference stops, the signal's ring-out keeps the gain measured while it played
// (the limit follows the louder of this and the last block's reference); silence follows.
TEST(QLPowerFollower, ARingOutAfterTheReferenceStopsKeepsTheLateGain)
{
    QLPowerFollower f;
    const std::vector<double> reference = tone(0.8), signal = tone(0.2);
    for (int block = 0; block < 3; ++block)
    {
        std::vector<double> out = signal;
        f.powerAdjust(out.data(), reference.data(), kBlock);
    }
    const std::vector<double> silence(kBlock, 0.0), ring = tone(0.1);
    std::vector<double> out = ring;
    f.powerAdjust(out.data(), silence.data(), kBlock);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_NEAR(out[static_cast<std::size_t>(i)], ring[static_cast<std::size_t>(i)] * 4.0, 1e-12);
    EXPECT_EQ(f.getTargetGain(), 0.0);
}

// A NaN or infinite sample breaks only its own block: the gain measured from it is finite (1
// where the measure is not a number; 0 for an infinite signal against a finite reference).
TEST(QLPowerFollower, NonFiniteSamplesLeaveAFiniteGain)
{
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(bad);
        for (const bool inReference : {false, true})
        {
            QLPowerFollower f;
            std::vector<double> signal = tone(0.2), reference = tone(0.8);
            (inReference ? reference : signal)[7] = bad;
            f.powerAdjust(signal.data(), reference.data(), kBlock);
            EXPECT_TRUE(std::isfinite(f.getTargetGain()));
            std::vector<double> next = tone(0.2);
            const std::vector<double> good = tone(0.8);
            f.powerAdjust(next.data(), good.data(), kBlock);
            for (double v : next)
                ASSERT_TRUE(std::isfinite(v));
        }
    }
}

}   // namespace power_follower_test
}   // namespace quorlane
