#include "dsp/QLResampleLooper.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace quorlane {
namespace resample_looper_test {

// Source sample i holds i, so outputs show the frame positions read.
class QLResampleLooperTest : public ::testing::Test
{
protected:
    QLResampleLooperTest()
    {
        for (int i = 0; i < 40; ++i)
            source[i] = i;
        looper.setSourceBuffer(source.data(), 40);
    }

    std::vector<double> run(int n, double rate)
    {
        std::vector<double> out(static_cast<std::size_t>(n));
        looper.getResampledToBuffer(out.data(), n, rate, 1, 0);
        return out;
    }

    std::vector<double> source = std::vector<double>(40);   // exact size: ASan sees any read past it
    QLResampleLooper looper;
};

TEST_F(QLResampleLooperTest, ForwardCyclesThroughTheRange)
{
    looper.setActiveFrameRange(QLIRange(10, 20));
    const std::vector<double> out = run(70, 1.0);
    for (int k = 0; k < 30; ++k)
        ASSERT_EQ(out[k], k) << k;   // from 0 up to the end of the range
    for (int k = 30; k < 70; ++k)
        ASSERT_EQ(out[k], 10 + (k - 30) % 20) << k;
}

TEST_F(QLResampleLooperTest, BackwardFallsAndJumpsByTheLength)
{
    looper.setActiveFrameRange(QLIRange(10, 20));
    run(1, -1.0);   // position 0: the frame before it is not read; -1 loops to 19
    EXPECT_DOUBLE_EQ(looper.getPosition(), 19.0);
    const std::vector<double> out = run(9, -1.0);
    EXPECT_EQ(out[0], 19.0);
    EXPECT_EQ(out[8], 11.0);
    EXPECT_DOUBLE_EQ(looper.getPosition(), 30.0);   // 10 reached the start and moved up by the length
}

TEST_F(QLResampleLooperTest, FractionalRatesInterpolate)
{
    EXPECT_EQ(run(3, 0.25), (std::vector<double>{0.0, 0.25, 0.5}));
    looper.reset();
    run(1, 2.0);
    EXPECT_EQ(run(2, -0.5), (std::vector<double>{2.0, 1.5}));
}

// The last frame has no right neighbour and position 0 has no left one: both reads stay inside.
TEST_F(QLResampleLooperTest, ReadsStayInsideAtBothEnds)
{
    run(1, 39.5);   // position 39.5
    EXPECT_EQ(run(1, 0.001)[0], 39.0);
    looper.reset();
    EXPECT_EQ(run(1, -0.5)[0], 0.0);
}

TEST_F(QLResampleLooperTest, RangeOutsideTheSourceIsReadSafely)
{
    for (const QLIRange& range : {QLIRange(-50, 10), QLIRange(30, 100), QLIRange(0, 0), QLIRange(-5, -5)})
    {
        looper.setActiveFrameRange(range);
        for (double rate : {1.0, -1.0, 7.5, -13.0})
        {
            const std::vector<double> out = run(200, rate);
            for (double v : out)
                ASSERT_TRUE(v >= 0.0 && v <= 39.0) << v;
        }
    }
}

TEST_F(QLResampleLooperTest, SilenceForRateZeroNonFiniteRateOrNoSource)
{
    for (double rate : {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(run(3, rate), std::vector<double>(3, 0.0));
    looper.setSourceBuffer(nullptr, 40);
    EXPECT_EQ(run(3, 1.0), std::vector<double>(3, 0.0));
    looper.setSourceBuffer(source.data(), -4);
    EXPECT_EQ(run(3, 1.0), std::vector<double>(3, 0.0));
}

TEST_F(QLResampleLooperTest, CopyContinuesFromSamePosition)
{
    run(5, 1.0);
    std::unique_ptr<QLObject> copy(looper.ptrCopy());
    auto* twin = dynamic_cast<QLResampleLooper*>(copy.get());
    ASSERT_NE(twin, nullptr);
    EXPECT_STREQ(twin->getClassName(), "QLResampleLooper");
    double a = 0, b = 0;
    looper.getResampledToBuffer(&a, 1, 1.0, 0, 0);
    twin->getResampledToBuffer(&b, 1, 1.0, 0, 0);
    EXPECT_EQ(a, 5.0);
    EXPECT_EQ(b, 5.0);
}

}   // namespace resample_looper_test
}   // namespace quorlane
