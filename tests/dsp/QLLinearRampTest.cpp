// The three ramp rules: each one's value at a sample, to the bit, in cases where the rules round
// apart, so a ramp moved to another rule changes a row here before it changes a rendered digest.

#include "dsp/QLLinearRamp.h"

#include <gtest/gtest.h>

#include <string>

namespace quorlane {
namespace linear_ramp_test {

struct RampCase
{
    const char* name;
    double start;
    double end;
    int n;
    int k;
    double stepped;        ///< QLSteppedRamp after k steps
    double indexed;        ///< QLIndexedRamp::at(k)
    double proportional;   ///< QLProportionalRamp::at(k)
};

class QLLinearRamp : public ::testing::TestWithParam<RampCase>
{};

TEST_P(QLLinearRamp, EachRuleGivesItsOwnBits)
{
    const RampCase& c = GetParam();
    QLSteppedRamp stepped = QLSteppedRamp::across(c.start, c.end, c.n);
    for (int j = 0; j < c.k; ++j)
        stepped.next();
    EXPECT_EQ(stepped.next(), c.stepped);
    EXPECT_EQ(QLIndexedRamp::across(c.start, c.end, c.n).at(c.k), c.indexed);
    EXPECT_EQ(QLProportionalRamp::across(c.start, c.end, c.n).at(c.k), c.proportional);
}

// The exact values are hexadecimal: 0.3 here is the double nearest 0.3, one bit below the
// 0.30000000000000004 that the other two rules reach.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLLinearRamp,
    ::testing::Values(RampCase{"FirstSampleIsTheStart", 0.0, 1.0, 10, 0, 0.0, 0.0, 0.0},
                      RampCase{"ProportionalRoundsApart", 0.0, 1.0, 10, 3, 0x1.3333333333334p-2,
                               0x1.3333333333334p-2, 0x1.3333333333333p-2},
                      RampCase{"IndexedRoundsApart", 0.0, 1.0, 10, 6, 0x1.3333333333333p-1, 0x1.3333333333334p-1,
                               0x1.3333333333333p-1},
                      RampCase{"SteppedRoundsApart", 0.0, 1.0, 10, 9, 0x1.cccccccccccccp-1, 0x1.ccccccccccccdp-1,
                               0x1.ccccccccccccdp-1},
                      RampCase{"AllThreeApart", 0.0, 1.0, 49, 18, 0x1.7829cbc14e5e2p-2, 0x1.7829cbc14e5e0p-2,
                               0x1.7829cbc14e5e1p-2},
                      RampCase{"FallingAllThreeApart", 1.0, 0.0, 7, 5, 0x1.2492492492496p-2, 0x1.2492492492494p-2,
                               0x1.2492492492492p-2},
                      RampCase{"OffsetStart", 0.1, 0.7, 7, 4, 0x1.c57c57c57c57ep-2, 0x1.c57c57c57c57cp-2,
                               0x1.c57c57c57c57cp-2}),
    [](const ::testing::TestParamInfo<RampCase>& info) { return std::string(info.param.name); });

}   // namespace linear_ramp_test
}   // namespace quorlane
