/*
 * Checks the distorter's lookup table and how calcDistortion and getValueMappedTo read it. The
 * identity cases expect an input x to pick entry trunc((x + 1) × kSize / 2), clamped to the table,
 * and to give 2 × entry − 1 times the scalar, while getValueMappedTo is expected to pick entry
 * trunc(|x| × kSize) directly. A table exists only after init(1); init(0), clear and a fresh copy
 * leave none, and then the output is zero. Break points reach the table only at init, and
 * distortsUniformly must predict calcDistortion bit for bit.
 */
#include "dsp/QLSignalDistorter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorlane {
namespace signal_distorter_test {

// The cases below assume kSize entries, with 2048 as the midpoint and 4095 as the last entry.
constexpr int kSize = QLSignalDistorter::kTableSize;

// One input sample and the output expected from the power-1 table when both scalars are 1.
struct ShapeCase
{
    const char* name;
    double input;
    double expected;
};

class QLSignalDistorterIdentity : public ::testing::TestWithParam<ShapeCase>
{};

TEST_P(QLSignalDistorterIdentity, PowerOneIsTheQuantisedIdentity)
{
    // With power 1 entry i holds i / kSize, so 2 × entry − 1 undoes the offset by 1 and gives back
    // the input quantised down to a step of 2 / kSize.
    QLSignalDistorter d(kDistortionPower, 1.0);
    d.init(1);
    const ShapeCase& c = GetParam();
    // 7.0 cannot come out of the power-1 table at scalar 1, so a sample left unwritten fails the
    // check.
    double out = 7.0;
    d.calcDistortion(&out, &c.input, 1, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(out, c.expected);
}

// Worked: 0.3 gives 2 × 2662 / 4096 − 1 ≈ 0.29980, not 0.3; 5.0 and 1e300 clamp to entry 4095 and
// give 1 − 2/4096 rather than 1; −5, −infinity and NaN all land on entry 0 and give −1.
INSTANTIATE_TEST_SUITE_P(Cases, QLSignalDistorterIdentity,
                         ::testing::Values(
                             ShapeCase{"HalfMapsToHalf", 0.5, 0.5},                         // index 3072, 2 x 0.75 - 1
                             ShapeCase{"ZeroMapsToZero", 0.0, 0.0},                         // index 2048
                             ShapeCase{"QuantisedDown", 0.3, 2.0 * 2662.0 / kSize - 1.0},   // trunc(1.3 x 2048) = 2662
                             ShapeCase{"AboveOneSaturates", 5.0, 2.0 * 4095.0 / kSize - 1.0},
                             ShapeCase{"BelowMinusOneSaturates", -5.0, -1.0},
                             ShapeCase{"HugeSaturates", 1e300, 2.0 * 4095.0 / kSize - 1.0},
                             ShapeCase{"InfinitySaturates", -std::numeric_limits<double>::infinity(), -1.0},
                             ShapeCase{"NanTakesTheFirstEntry", std::nan(""), -1.0}),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST(QLSignalDistorter, PowerTableAndMappedValues)
{
    // With power 0.5 entry i holds sqrt(i / 4096): entry 1024 is sqrt(0.25) = 0.5 and entry 2048
    // is sqrt(0.5).
    QLSignalDistorter d(kDistortionPower, 0.5);
    d.init(1);
    const double* table = d.getTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 0.0);
    EXPECT_DOUBLE_EQ(table[1024], 0.5);
    EXPECT_DOUBLE_EQ(table[2048], std::sqrt(0.5));
    // getValueMappedTo indexes by |x| × 4096 with no offset: −0.25 lands on 1024, 2.0 and −1e300
    // clamp to 4095, and NaN falls to entry 0.
    EXPECT_EQ(d.getValueMappedTo(2.0), table[4095]);
    EXPECT_EQ(d.getValueMappedTo(-0.25), table[1024]);
    EXPECT_EQ(d.getValueMappedTo(std::nan("")), table[0]);
    EXPECT_EQ(d.getValueMappedTo(-1e300), table[4095]);
}

TEST(QLSignalDistorter, ScalarRampsAcrossTheBlock)
{
    QLSignalDistorter d(kDistortionPower, 1.0);
    d.init(1);
    const std::vector<double> in(4, 0.5);
    std::vector<double> out(4);
    // The scalar steps by (2 − 0) / 4 per sample from the start value, so the last sample uses 1.5
    // and never the end value 2; each output is that scalar times 0.5.
    d.calcDistortion(out.data(), in.data(), 4, 0.0, 2.0);   // scalars 0, 0.5, 1, 1.5
    const std::vector<double> expected = {0.0, 0.25, 0.5, 0.75};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(out[i], expected[i]) << i;
}

TEST(QLSignalDistorter, BreakPointTableFollowsTheCurveAtInit)
{
    QLSignalDistorter d(kDistortionBreakPoint, 1.0);
    // One call on this type gives a count of 3, so the curve holds more points than those set.
    d.setBreakPoint(0.5, 1.0);
    EXPECT_EQ(d.getBreakPointCount(), 3);
    d.init(1);
    // Entry 2048 is key 0.5 and holds the value just set; entry 4095 holds 1/2048 = 2 × (1 −
    // 4095/4096), what a straight line from 1 at key 0.5 to 0 at key 1 gives there.
    EXPECT_EQ(d.getTable()[2048], 1.0);
    EXPECT_EQ(d.getTable()[4095], 1.0 / 2048.0);

    d.setBreakPoint(0.5, 0.25);   // not in the table until the next init(1)
    EXPECT_EQ(d.getTable()[2048], 1.0);
    d.init(1);
    EXPECT_EQ(d.getTable()[2048], 0.25);

    double key = 0.0, value = 0.0;
    // After the second set at key 0.5, the point at index 1 carries the new value 0.25 and the
    // call returns 1.
    EXPECT_EQ(d.getBreakPoint(1, key, value), 1);
    EXPECT_EQ(key, 0.5);
    EXPECT_EQ(value, 0.25);
}

TEST(QLSignalDistorter, PowerTypeIgnoresBreakPoints)
{
    QLSignalDistorter d(kDistortionPower, 2.0);
    // The power type stores no break point: the count stays 0, and getBreakPoint returns 0 and
    // leaves its outputs at 3.0.
    d.setBreakPoint(0.5, 1.0);
    EXPECT_EQ(d.getBreakPointCount(), 0);
    double key = 3.0, value = 3.0;
    EXPECT_EQ(d.getBreakPoint(0, key, value), 0);
    EXPECT_EQ(key, 3.0);
}

TEST(QLSignalDistorter, WithoutATableTheOutputIsSilence)
{
    QLSignalDistorter d(kDistortionPower, 1.0);
    const std::vector<double> in = {0.5, -0.5, 0.9};
    std::vector<double> out(3, 4.0);
    // Without a table calcDistortion still writes, replacing the 4.0 fill with zeros.
    d.calcDistortion(out.data(), in.data(), 3, 1.0, 1.0);   // before init
    EXPECT_EQ(out, std::vector<double>(3, 0.0));
    EXPECT_EQ(d.getValueMappedTo(0.5), 0.0);

    d.init(1);
    ASSERT_NE(d.getTable(), nullptr);
    // init(0) drops the table, and so does clear after init(1); either way the output goes back to
    // zeros.
    d.init(0);
    EXPECT_EQ(d.getTable(), nullptr);
    d.init(1);
    d.clear();
    EXPECT_EQ(d.getTable(), nullptr);
    out.assign(3, 4.0);
    d.calcDistortion(out.data(), in.data(), 3, 1.0, 1.0);
    EXPECT_EQ(out, std::vector<double>(3, 0.0));
}

TEST(QLSignalDistorter, CopyHasTheSettingsAndANewCurve)
{
    QLSignalDistorter d(kDistortionBreakPoint, 0.75);
    d.setBreakPoint(0.5, 1.0);
    d.init(1);
    // The copy keeps type, parameter and break points but has no table, so it needs its own
    // init(1) before it shapes anything.
    std::unique_ptr<QLObject> copy(d.ptrCopy());
    auto* c = dynamic_cast<QLSignalDistorter*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getType(), kDistortionBreakPoint);
    EXPECT_EQ(c->getParameter(), 0.75);
    EXPECT_EQ(c->getBreakPointCount(), 2);
    EXPECT_EQ(c->getTable(), nullptr);
}

// A block that holds one input value shapes uniformly when the scalar stays: the value answered
// is calcDistortion's in every sample; a moving scalar (or one that is not finite) is never taken
// for uniform.
TEST(QLSignalDistorter, UniformInputShapesAsCalcDistortionDoes)
{
    QLSignalDistorter d(kDistortionPower, 0.5);
    d.init(1);
    constexpr int kFrames = 64;
    for (const double x : {0.3, -0.7, 0.0, -0.0, 1.5, std::numeric_limits<double>::quiet_NaN()})
        for (const double scalar : {1.0, 0.25, -2.0, 0.0})
        {
            SCOPED_TRACE(std::to_string(x) + " x " + std::to_string(scalar));
            double value = 0.0;
            // Every scalar pair here is equal, 0 and −2 included, so each block is uniform; memcmp
            // below makes −0.0 and NaN outputs match only when their bits do.
            ASSERT_TRUE(d.distortsUniformly(x, kFrames, scalar, scalar, &value));
            std::vector<double> in(kFrames, x), out(kFrames, -9.0);
            d.calcDistortion(out.data(), in.data(), kFrames, scalar, scalar);
            for (double v : out)
                ASSERT_EQ(std::memcmp(&v, &value, sizeof v), 0);
        }
    double value = 0.0;
    // A scalar moving from 0.5 to 1, or an infinite one, is never taken for uniform, nor is any
    // input on a distorter without a table.
    EXPECT_FALSE(d.distortsUniformly(0.3, kFrames, 0.5, 1.0, &value));
    EXPECT_FALSE(d.distortsUniformly(0.3, kFrames, std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::infinity(), &value));
    QLSignalDistorter empty(kDistortionPower, 0.5);   // no table before init
    EXPECT_FALSE(empty.distortsUniformly(0.3, kFrames, 1.0, 1.0, &value));
}

}   // namespace signal_distorter_test
}   // namespace quorlane
