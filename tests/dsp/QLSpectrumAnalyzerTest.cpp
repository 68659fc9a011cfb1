// The loudest bin below the Nyquist half of a spectrum.

#include "dsp/QLSpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace quorlane {
namespace spectrum_analyzer_test {

// One spectrum, how many doubles of it to pass, and the complex index expected, −1 when there is
// none.
struct LoudestCase
{
    const char* name;
    std::vector<double> spectrum;   // interleaved re, im
    int n;                          // doubles passed; -1 for the whole spectrum
    int loudest;
};

class QLSpectrumAnalyzerLoudest : public ::testing::TestWithParam<LoudestCase>
{};

TEST_P(QLSpectrumAnalyzerLoudest, FindsTheFirstLargestPower)
{
    const LoudestCase& c = GetParam();
    const int n = c.n >= 0 ? c.n : static_cast<int>(c.spectrum.size());
    // Powers are re² + im² of the first n / 2 complex values, and a later value must be strictly
    // louder to win, so ties keep the lower index and an all-zero spectrum gives −1. Worked for
    // ImaginaryPartsCount: powers 1, 4, 2, 0 give index 1.
    EXPECT_EQ(QLSpectrumAnalyzer::getInstance()->getUnderNyquistMax(c.spectrum.data(), n), c.loudest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLSpectrumAnalyzerLoudest,
    ::testing::Values(LoudestCase{"AllZeroGivesMinusOne", {0, 0, 0, 0, 0, 0, 0, 0}, -1, -1},
                      LoudestCase{"EqualMaximaGiveTheLowerIndex", {0, 0, 3, 4, 0, 0, 4, 3}, -1, 1},
                      LoudestCase{"ImaginaryPartsCount", {1, 0, 0, -2, 1, 1, 0, 0}, -1, 1},
                      LoudestCase{"NegativeValuesCountByTheirSquare", {0.5, 0, -3, 0, 0, 0, 0, 0}, -1, 1},
                      // Only the first n / 2 complex values are looked at: 4 doubles are 2 values.
                      LoudestCase{"UpperHalfIgnored", {1, 0, 2, 0, 9, 9, 9, 9}, 4, 1},
                      LoudestCase{"OddCountRoundsDown", {1, 0, 2, 0, 9, 9}, 5, 1},
                      LoudestCase{"TooShortGivesMinusOne", {5, 5}, 1, -1},
                      LoudestCase{"NanIsNeverLoudest", {std::numeric_limits<double>::quiet_NaN(), 0, 1, 0}, -1, 1}),
    [](const ::testing::TestParamInfo<LoudestCase>& info) { return std::string(info.param.name); });

TEST(QLSpectrumAnalyzer, OneInstanceForEveryCaller)
{
    // getInstance hands every caller the same analyzer pointer.
    QLSpectrumAnalyzer* analyzer = QLSpectrumAnalyzer::getInstance();
    ASSERT_NE(analyzer, nullptr);
    EXPECT_EQ(QLSpectrumAnalyzer::getInstance(), analyzer);
    EXPECT_STREQ(analyzer->getClassName(), "QLSpectrumAnalyzer");
    // A null spectrum gives −1 instead of being read.
    EXPECT_EQ(analyzer->getUnderNyquistMax(nullptr, 8), -1);
}

}   // namespace spectrum_analyzer_test
}   // namespace quorlane
