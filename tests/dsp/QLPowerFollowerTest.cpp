#include "dsp/QLPowerFollower.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace quorlane {
namespace {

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
    f.powerAdjust(third.data(), reference.data(), kBlock);    // 4 throughout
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

} // namespace
} // namespace quorlane
