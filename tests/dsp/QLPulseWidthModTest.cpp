#include "dsp/QLPulseWidthMod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace quorlane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A four-entry shape at 16 Hz sample rate and 1 Hz: the phase moves by 1/16 per sample, so with
// width 0.25 the shape takes exactly four samples.
class QLPulseWidthModTest : public ::testing::Test
{
protected:
    QLPulseWidthModTest() { pulse.init(1, 16.0); }

    std::vector<double> run(QLPulseParamType mode, double width, double offset, int n = 16, double hz = 1.0)
    {
        pulse.setAttributes(shape.data(), 4, mode);
        std::vector<double> frequency(static_cast<std::size_t>(n), hz), out(static_cast<std::size_t>(n));
        pulse.calcPulse(out.data(), frequency.data(), n, 1.0, 1.0, width, offset);
        return out;
    }

    const std::vector<double> shape = {1.0, 2.0, 3.0, 4.0};
    QLPulseWidthMod pulse;
};

TEST_F(QLPulseWidthModTest, PeriodLockedPlaysShapeOverFirstWidthThenSilence)
{
    const std::vector<double> out = run(kPulsePeriodLocked, 0.25, 0.5);
    // Raw values 1, 2, 3, 4, then 0; the output goes half way toward each.
    EXPECT_DOUBLE_EQ(out[0], 0.5);
    EXPECT_DOUBLE_EQ(out[1], 1.25);
    EXPECT_DOUBLE_EQ(out[2], 2.125);
    EXPECT_DOUBLE_EQ(out[3], 3.0625);
    EXPECT_DOUBLE_EQ(out[4], 1.53125);
    EXPECT_DOUBLE_EQ(out[5], 0.765625);
}

TEST_F(QLPulseWidthModTest, OffsetFixedDurationIsSilentUntilTheOffset)
{
    const std::vector<double> out = run(kPulseOffsetFixedDuration, 0.25, 0.5);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(out[k], 0.0) << k;
    EXPECT_DOUBLE_EQ(out[8], 0.5);
    EXPECT_DOUBLE_EQ(out[11], 3.0625);
    EXPECT_DOUBLE_EQ(out[12], 1.53125);   // past offset + width: silence again
}

TEST_F(QLPulseWidthModTest, LinearDeformedWithMiddleOffsetIsLinear)
{
    // Exponent 1: index trunc(phase / width x 3) = 0, 0, 1, 2 for the first four samples.
    const std::vector<double> out = run(kPulseLinearDeformed, 0.25, 0.5);
    EXPECT_DOUBLE_EQ(out[0], 0.5);
    EXPECT_DOUBLE_EQ(out[1], 0.75);
    EXPECT_DOUBLE_EQ(out[2], 1.375);
    EXPECT_DOUBLE_EQ(out[3], 2.1875);
    EXPECT_DOUBLE_EQ(out[4], 1.09375);
}

TEST_F(QLPulseWidthModTest, PeriodRepeatsAfterOneSecond)
{
    const std::vector<double> out = run(kPulsePeriodLocked, 0.25, 0.5, 32);
    EXPECT_DOUBLE_EQ(out[16], out[15] + (1.0 - out[15]) * 0.5);   // the second period starts with entry 0
}

// Two generators fed different frequencies must produce the same block.
void expectSameOutput(QLPulseParamType mode, double given, double equivalent)
{
    std::vector<double> shape(64);
    for (int i = 0; i < 64; ++i)
        shape[i] = i;
    QLPulseWidthMod a, b;
    a.init(1, 1000.0);
    b.init(1, 1000.0);
    a.setAttributes(shape.data(), 64, mode);
    b.setAttributes(shape.data(), 64, mode);
    std::vector<double> fa(300, given), fb(300, equivalent), oa(300), ob(300);
    a.calcPulse(oa.data(), fa.data(), 300, 1.0, 1.0, 1.0, 0.001);
    b.calcPulse(ob.data(), fb.data(), 300, 1.0, 1.0, 1.0, 0.001);
    EXPECT_EQ(oa, ob) << given;
}

TEST(QLPulseWidthMod, UnusableFrequenciesPlayOneTenthHertz)
{
    const double tenth = static_cast<double>(0.1f);
    for (double f : {0.0, kNaN, kInf, -kInf})
        expectSameOutput(kPulsePeriodLocked, f, tenth);
    expectSameOutput(kPulsePeriodLocked, -5.0, 5.0);
    expectSameOutput(kPulseLinearDeformed, 30000.0, tenth);
    expectSameOutput(kPulseLinearDeformed, -30000.0, tenth);
}

TEST_F(QLPulseWidthModTest, WidthAndOffsetAreClamped)
{
    const std::vector<double> narrow = run(kPulsePeriodLocked, 0.001, 0.5);
    for (double w : {0.0, kNaN, -3.0})
    {
        QLPulseWidthMod fresh;
        fresh.init(1, 16.0);
        fresh.setAttributes(shape.data(), 4, kPulsePeriodLocked);
        std::vector<double> frequency(16, 1.0), out(16);
        fresh.calcPulse(out.data(), frequency.data(), 16, 1.0, 1.0, w, 0.5);
        EXPECT_EQ(out, narrow) << w;
    }
    QLPulseWidthMod wide, full;
    for (QLPulseWidthMod* p : {&wide, &full})
    {
        p->init(1, 16.0);
        p->setAttributes(shape.data(), 4, kPulseOffsetFixedDuration);
    }
    std::vector<double> frequency(16, 1.0), a(16), b(16);
    wide.calcPulse(a.data(), frequency.data(), 16, 1.0, 1.0, 7.0, 9.0);
    full.calcPulse(b.data(), frequency.data(), 16, 1.0, 1.0, 1.0, 1.0);
    EXPECT_EQ(a, b);
}

TEST_F(QLPulseWidthModTest, UnknownModeKeepsTheSelection)
{
    const std::vector<double> offsetMode = run(kPulseOffsetFixedDuration, 0.25, 0.5);
    QLPulseWidthMod other;
    other.init(1, 16.0);
    other.setAttributes(shape.data(), 4, kPulseOffsetFixedDuration);
    other.setAttributes(shape.data(), 4, static_cast<QLPulseParamType>(7));
    std::vector<double> frequency(16, 1.0), out(16);
    other.calcPulse(out.data(), frequency.data(), 16, 1.0, 1.0, 0.25, 0.5);
    EXPECT_EQ(out, offsetMode);
}

TEST(QLPulseWidthMod, WithoutShapeOrRateStaysSilentAndFinite)
{
    QLPulseWidthMod pulse;
    std::vector<double> frequency(8, 440.0), out(8, 5.0);
    pulse.calcPulse(out.data(), frequency.data(), 8, 1.0, 1.0, 0.5, 0.5);
    EXPECT_EQ(out, std::vector<double>(8, 0.0));
    const double shape[2] = {1.0, 1.0};
    pulse.init(1, 0.0);   // an infinite step per sample
    pulse.setAttributes(shape, 2, kPulseLinearDeformed);
    pulse.calcPulse(out.data(), frequency.data(), 8, 1.0, 1.0, 0.5, 0.5);
    for (double v : out)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(QLPulseWidthMod, CopyIsInConstructedState)
{
    QLPulseWidthMod pulse;
    EXPECT_STREQ(pulse.getClassName(), "QLPulseWidthMod");
    std::unique_ptr<QLObject> copy(pulse.ptrCopy());
    ASSERT_NE(dynamic_cast<QLPulseWidthMod*>(copy.get()), nullptr);
}

} // namespace
} // namespace quorlane
