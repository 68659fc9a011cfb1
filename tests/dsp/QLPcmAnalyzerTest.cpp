#include "dsp/QLPcmAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorlane {
namespace {

struct CrossingCase
{
    const char* name;
    std::vector<double> samples;
    int crossings;
};

class QLPcmAnalyzerCrossings : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(QLPcmAnalyzerCrossings, CountsSignChangesAndZeros)
{
    const CrossingCase& c = GetParam();
    EXPECT_EQ(QLPcmAnalyzer::getZeroCrossingCount(c.samples.data(), static_cast<int>(c.samples.size())), c.crossings);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLPcmAnalyzerCrossings,
    ::testing::Values(CrossingCase{"Alternating", {1, -1, 1, -1}, 3}, CrossingCase{"AllZero", {0, 0, 0}, 2},
                      CrossingCase{"ThroughZero", {1, 0, -1}, 1}, CrossingCase{"SameSign", {0.5, 2, 3}, 0},
                      CrossingCase{"ZeroFirst", {0, 5}, 1}, CrossingCase{"Single", {-1}, 0}, CrossingCase{"Empty", {}, 0}),
    [](const ::testing::TestParamInfo<CrossingCase>& info) { return std::string(info.param.name); });

TEST(QLPcmAnalyzer, PeakIsLargestMagnitude)
{
    const double x[] = {0.5, -3.0, 2.0};
    EXPECT_EQ(QLPcmAnalyzer::getPeakValue(x, 3), 3.0);
    EXPECT_EQ(QLPcmAnalyzer::getPeakValue(x, 1), 0.5);
    EXPECT_EQ(QLPcmAnalyzer::getPeakValue(x, 0), 0.0);
}

TEST(QLPcmAnalyzer, RmsOverTheBlock)
{
    const double x[] = {3.0, 4.0};
    EXPECT_DOUBLE_EQ(QLPcmAnalyzer::getRMS(x, 2), std::sqrt(12.5));
    EXPECT_EQ(QLPcmAnalyzer::getRMS(x, 0), 0.0);
    QLPcmAnalyzer analyzer;
    EXPECT_STREQ(analyzer.getClassName(), "QLPcmAnalyzer");
    EXPECT_EQ(analyzer.getZeroCrossingCount(x, 2), 0);
}

} // namespace
} // namespace quorlane
