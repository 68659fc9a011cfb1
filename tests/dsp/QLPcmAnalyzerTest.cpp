/*
 * Checks QLPcmAnalyzer's block measures (zero crossings, peak, peak magnitude, peak up to a level,
 * RMS) against hand-made cases and against reference loops kept in this file. The two randomized
 * tests build blocks from a fixed-seed mt19937_64, mixing NaNs, infinities, signed zeros,
 * subnormals and extremes with ordinary samples, and compare results bit for bit, so any change in
 * how NaN, the sign of zero or the order of comparisons is treated shows up. samePeak lets a NaN
 * on each side pass, because which NaN fmax returns is not fixed.
 */
#include "dsp/QLPcmAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace quorlane {
namespace pcm_analyzer_test {

// The cases pin down how zeros count: {0, 0, 0} gives 2 and {0, 5} gives 1, but {1, 0, -1} gives
// only 1.
struct CrossingCase
{
    const char* name;
    std::vector<double> samples;
    int crossings;
};

class QLPcmAnalyzerCrossings : public ::testing::TestWithParam<CrossingCase>
{};

TEST_P(QLPcmAnalyzerCrossings, CountsSignChangesAndZeros)
{
    const CrossingCase& c = GetParam();
    // The Empty case passes an empty vector's data() with a count of 0 and expects 0.
    EXPECT_EQ(QLPcmAnalyzer::getZeroCrossingCount(c.samples.data(), static_cast<int>(c.samples.size())), c.crossings);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLPcmAnalyzerCrossings,
                         ::testing::Values(CrossingCase{"Alternating", {1, -1, 1, -1}, 3}, CrossingCase{"AllZero", {0, 0, 0}, 2},
                                           CrossingCase{"ThroughZero", {1, 0, -1}, 1}, CrossingCase{"SameSign", {0.5, 2, 3}, 0},
                                           CrossingCase{"ZeroFirst", {0, 5}, 1}, CrossingCase{"Single", {-1}, 0}, CrossingCase{"Empty", {}, 0}),
                         [](const ::testing::TestParamInfo<CrossingCase>& info) { return std::string(info.param.name); });

// A count of 1 reads only the first sample, and a count of 0 gives 0.
TEST(QLPcmAnalyzer, PeakIsLargestMagnitude)
{
    const double x[] = {0.5, -3.0, 2.0};
    EXPECT_EQ(QLPcmAnalyzer::getPeakValue(x, 3), 3.0);
    EXPECT_EQ(QLPcmAnalyzer::getPeakValue(x, 1), 0.5);
    EXPECT_EQ(QLPcmAnalyzer::getPeakValue(x, 0), 0.0);
}

// The peak as it was first written, with fmax per sample: the meters' readings must not move.
double fmaxPeak(const double* x, int n)
{
    // Starting from 0 means an empty block or one of only quiet NaNs gives 0, because fmax returns
    // the other argument when one of them is NaN.
    if (x == nullptr || n < 1)
        return 0.0;
    double peak = 0.0;
    for (int k = 0; k < n; ++k)
        peak = std::fmax(peak, std::abs(x[k]));
    return peak;
}

// The input meter's reading as it was first written: a running std::max from a floor far
// below zero, then 0 for nothing, NaN or no level and 1 for anything louder than full scale.
double maxFromFloorReading(const double* x, int n)
{
    // Any magnitude beats this floor, and std::max(peak, NaN) keeps peak because the comparison
    // with NaN is false, so NaN samples are passed over.
    double peak = -999999999.0;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::fabs(x[i]));
    // An empty block leaves the floor standing, and peak <= 0 catches blocks of only zeros; both
    // read as 0.
    if (n < 1 || std::isnan(peak) || peak <= 0.0)
        peak = 0.0;
    else if (peak > 1.0)
        peak = 1.0;
    return peak;
}

// The same 0-to-1 clamp applied to getPeakMagnitude, so the meter's reading through it can be
// compared with the one above.
double magnitudeReading(const double* x, int n)
{
    double peak = QLPcmAnalyzer::getPeakMagnitude(x, n);
    if (n < 1 || std::isnan(peak) || peak <= 0.0)
        peak = 0.0;
    else if (peak > 1.0)
        peak = 1.0;
    return peak;
}

std::uint64_t bitsOf(double v)
{
    return std::bit_cast<std::uint64_t>(v);
}

// Equal bits, or NaN both. Which NaN fmax answers when both of its arguments are NaN depends on
// the order in which the compiler passes them (it may swap them); the meters only compare.
::testing::AssertionResult samePeak(double got, double expected)
{
    // Comparing bits also tells 0.0 from -0.0, which == would not.
    if (bitsOf(got) == bitsOf(expected) || (std::isnan(got) && std::isnan(expected)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << got << " where the first form gives " << expected;
}

TEST(QLPcmAnalyzer, PeaksMatchTheirFirstFormsBitForBitOnHostileBlocks)
{
    const double hostile[] = {std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::quiet_NaN(),
                              std::bit_cast<double>(std::uint64_t{0x7ff0000000000001}),   // signalling NaN
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              0.0,
                              -0.0,
                              std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::denorm_min(),
                              -2.2e-308,
                              std::numeric_limits<double>::max(),
                              -std::numeric_limits<double>::max(),
                              1e300,
                              -1.0,
                              0.5};
    // Fifteen entries, counted so the table can grow without the draw index going stale.
    constexpr int kHostileCount = static_cast<int>(sizeof(hostile) / sizeof(hostile[0]));
    // A fixed seed gives every run the same 4000 blocks, so a failing trial number can be
    // replayed.
    std::mt19937_64 random(20261214);
    // Three extra slots let an offset of up to 2 plus a length of up to 299 stay inside the
    // vector.
    std::vector<double> block(300 + 3);
    for (int trial = 0; trial < 4000; ++trial)
    {
        // Every length around the eight-sample steps, every start alignment, and a mix that
        // runs from all-hostile to ordinary audio with a few hostile values.
        const int n = static_cast<int>(random() % 300);
        const int offset = static_cast<int>(random() % 3);
        const int hostileShare = static_cast<int>(random() % 101);
        for (double& v : block)
            v = static_cast<int>(random() % 100) < hostileShare
                    ? hostile[random() % kHostileCount]
                    : std::ldexp(static_cast<double>(static_cast<std::int64_t>(random() >> 11)) / 9007199254740992.0 - 0.5,
                                 static_cast<int>(random() % 20) - 10);
        const double* x = block.data() + offset;
        ASSERT_TRUE(samePeak(QLPcmAnalyzer::getPeakValue(x, n), fmaxPeak(x, n)))
            << "trial " << trial << ", " << n << " samples";
        // Compared with bitsOf rather than samePeak: both readings turn NaN into 0, so equal bits
        // are required.
        ASSERT_EQ(bitsOf(magnitudeReading(x, n)), bitsOf(maxFromFloorReading(x, n)))
            << "trial " << trial << ", " << n << " samples";
    }
}

// The peak up to a level tells a block that reaches the level as getPeakValue does, by the
// magnitude of the first sample that reaches it, and gives getPeakValue's bits for one that
// does not: every length and alignment, quiet NaN, infinities, magnitudes around the level.
TEST(QLPcmAnalyzer, PeakUpToALevelAnswersAsThePeakDoes)
{
    const double level = 1e-4;
    const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              0.0,
                              -0.0,
                              std::numeric_limits<double>::denorm_min(),
                              level,
                              -level,
                              std::nextafter(level, 0.0),
                              0.5};
    constexpr int kSpecialCount = static_cast<int>(sizeof(special) / sizeof(special[0]));
    std::mt19937_64 random(20261215);
    std::vector<double> block(300 + 3);
    int reached = 0;
    for (int trial = 0; trial < 4000; ++trial)
    {
        const int n = static_cast<int>(random() % 300);
        const int offset = static_cast<int>(random() % 3);
        const int specialShare = static_cast<int>(random() % 30);
        for (double& v : block)
            v = static_cast<int>(random() % 1000) < specialShare
                    ? special[random() % kSpecialCount]
                    : std::ldexp(static_cast<double>(static_cast<std::int64_t>(random() >> 11)) / 9007199254740992.0 - 0.5,
                                 -14 - static_cast<int>(random() % 4));
        const double* x = block.data() + offset;
        const double got = QLPcmAnalyzer::getPeakUpTo(x, n, level);
        const double peak = QLPcmAnalyzer::getPeakValue(x, n);
        // Both must agree on whether the level is reached; only the value may differ.
        ASSERT_EQ(got >= level, peak >= level) << "trial " << trial << ", " << n << " samples";
        if (peak >= level)
        {
            ++reached;
            // getPeakUpTo must answer with the first reaching sample: for {0.5, inf} it gives 0.5
            // while getPeakValue gives inf.
            const double* first = std::find_if(x, x + n, [&](double v) { return std::fabs(v) >= level; });
            ASSERT_EQ(bitsOf(got), bitsOf(std::fabs(*first))) << "trial " << trial;
        }
        else
            ASSERT_TRUE(samePeak(got, peak)) << "trial " << trial << ", " << n << " samples";
    }
    // Both outcomes must occur often among the 4000 blocks, or one branch of the check would go
    // almost untested.
    EXPECT_GT(reached, 400);
    EXPECT_LT(reached, 3600);
}

TEST(QLPcmAnalyzer, PeakPassesOverNanAndKeepsInfinity)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double signalling = std::numeric_limits<double>::signaling_NaN();
    struct Case
    {
        std::vector<double> samples;
        double peak;        // getPeakValue
        double magnitude;   // getPeakMagnitude
    };
    const double tiny = std::numeric_limits<double>::denorm_min();
    // Expected values are compared as bits, so the second case needs +0 even though -0 is in the
    // block, and {-tiny, -0} needs the smallest subnormal to come back positive.
    const Case cases[] = {{std::vector<double>(9, nan), 0.0, 0.0},
                          {{nan, -0.0, nan, nan, nan, nan, nan, nan, nan, nan}, 0.0, 0.0},
                          {{nan, nan, nan, nan, nan, nan, nan, nan, -inf}, inf, inf},
                          {{-inf, nan, nan, nan, nan, nan, nan, nan, 1.0}, inf, inf},
                          {{0.25, nan, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -0.75, nan}, 0.75, 0.75},
                          {{-tiny, -0.0}, tiny, tiny},
                          // fmax forgets what came before a signalling NaN
                          {{0.9, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, signalling, -0.1}, 0.1, 0.9}};
    for (const Case& c : cases)
    {
        const int n = static_cast<int>(c.samples.size());
        EXPECT_EQ(bitsOf(QLPcmAnalyzer::getPeakValue(c.samples.data(), n)), bitsOf(c.peak));
        EXPECT_EQ(bitsOf(QLPcmAnalyzer::getPeakMagnitude(c.samples.data(), n)), bitsOf(c.magnitude));
    }
}

TEST(QLPcmAnalyzer, RmsOverTheBlock)
{
    const double x[] = {3.0, 4.0};
    // (9 + 16) / 2 = 12.5 before the square root; a count of 0 gives 0.
    EXPECT_DOUBLE_EQ(QLPcmAnalyzer::getRMS(x, 2), std::sqrt(12.5));
    EXPECT_EQ(QLPcmAnalyzer::getRMS(x, 0), 0.0);
    QLPcmAnalyzer analyzer;
    EXPECT_STREQ(analyzer.getClassName(), "QLPcmAnalyzer");
    // The static counter is also reachable through an instance; 3 and 4 share a sign, so the count
    // is 0.
    EXPECT_EQ(analyzer.getZeroCrossingCount(x, 2), 0);
}

}   // namespace pcm_analyzer_test
}   // namespace quorlane
