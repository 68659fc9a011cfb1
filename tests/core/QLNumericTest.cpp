/*
 * Checks the double-to-integer conversions of QLNumeric against fixed expected answers: truncation
 * toward zero, rounding to nearest with ties to even, and a clamped form. Any conversion whose
 * result cannot fit its target type is expected to answer the smallest value of that type, and
 * this includes NaN and both infinities. The 32-bit cases run as one parameterized table, with
 * each case named so a failure names its input.
 */
#include "core/QLNumeric.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace quorlane {
namespace numeric_test {

// Expected answer for every out-of-range, NaN or infinite input, and also the exact result of
// converting -2147483648.0, which fits.
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();

struct ConversionCase
{
    const char* name;
    double value;
    std::int32_t truncated;
    std::int32_t rounded;
};

class QLNumericConversion : public ::testing::TestWithParam<ConversionCase>
{};

TEST_P(QLNumericConversion, MatchesTheX86Answer)
{
    const ConversionCase& c = GetParam();
    EXPECT_EQ(ql_truncToInt32(c.value), c.truncated);
    EXPECT_EQ(ql_roundToInt32(c.value), c.rounded);
}

// JustBelowTwo31 shows the two functions disagreeing. 2147483647.9 truncates to 2147483647, which
// fits, but rounds to 2147483648, which does not, so the rounded answer is kMin32.
INSTANTIATE_TEST_SUITE_P(Cases, QLNumericConversion,
                         ::testing::Values(
                             ConversionCase{"Zero", 0.0, 0, 0},
                             ConversionCase{"PositiveFraction", 2.7, 2, 3},
                             ConversionCase{"NegativeFraction", -2.7, -2, -3},
                             ConversionCase{"TieRoundsToEven", 2.5, 2, 2},
                             ConversionCase{"NegativeTieRoundsToEven", -3.5, -3, -4},
                             ConversionCase{"LargestInt32", 2147483647.0, 2147483647, 2147483647},
                             ConversionCase{"JustBelowTwo31", 2147483647.9, 2147483647, kMin32},
                             ConversionCase{"TwoTo31IsOutOfRange", 2147483648.0, kMin32, kMin32},
                             ConversionCase{"SmallestInt32", -2147483648.0, kMin32, kMin32},
                             ConversionCase{"JustAboveSmallest", -2147483648.9, kMin32, kMin32},
                             ConversionCase{"BelowSmallest", -2147483649.0, kMin32, kMin32},
                             ConversionCase{"NaN", std::nan(""), kMin32, kMin32},
                             ConversionCase{"PlusInfinity", std::numeric_limits<double>::infinity(), kMin32, kMin32},
                             ConversionCase{"MinusInfinity", -std::numeric_limits<double>::infinity(), kMin32, kMin32}),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

// 9223372036854775808.0 is one past the int64 maximum, so it counts as out of range, just as NaN
// does.
TEST(QLNumeric, Int64ConversionGivesSmallestInt64OutsideItsRange)
{
    EXPECT_EQ(ql_truncToInt64(-7.9), -7);
    EXPECT_EQ(ql_truncToInt64(1e18), 1000000000000000000LL);
    EXPECT_EQ(ql_truncToInt64(9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(ql_truncToInt64(std::nan("")), std::numeric_limits<std::int64_t>::min());
}

// Arguments are value, lowest, highest and the answer for NaN. Values outside are pinned to the
// nearer bound and values inside truncate, so 511.9 gives 511. NaN gives the fourth argument, here
// 512.
TEST(QLNumeric, ClampedConversionStaysInsideTheTable)
{
    EXPECT_EQ(ql_clampToInt32(-5.0, 0, 1023, 0), 0);
    EXPECT_EQ(ql_clampToInt32(1e300, 0, 1023, 0), 1023);
    EXPECT_EQ(ql_clampToInt32(511.9, 0, 1023, 0), 511);
    EXPECT_EQ(ql_clampToInt32(std::nan(""), 0, 1023, 512), 512);
    EXPECT_EQ(ql_clampToInt32(-std::numeric_limits<double>::infinity(), 0, 1023, 0), 0);
}

}   // namespace numeric_test
}   // namespace quorlane
