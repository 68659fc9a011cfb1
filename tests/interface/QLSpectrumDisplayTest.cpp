#include "interface/QLSpectrumDisplay.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLVisualiserTestSupport.h"

namespace spectrum_display_test {

using quorlane::QLLookAndFeel;
using quorlane::QLSpectrumDisplay;

constexpr double kBaseline = 94.9999988079071;   // 100 x 0.95 in single precision
constexpr double kGain = -89.99999761581421;     // 100 x (-0.9) in single precision

// N = 16 on 200 x 100 pixels: 8 samples per spectrum, the lowest 4 bins drawn.
class QLSpectrumDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display.setSize(200, 100);
        display.init(1);
    }

    void tick(const std::vector<double>& samples)
    {
        display.updateDisplayInfoCallback(samples.data(), static_cast<int>(samples.size() * 8));
    }

    QLSpectrumDisplay display{100, 44100, 16, quorlane::kScaleLinear};
    quorlane::test::QLScopedVisualiserColours colours{display};
};

TEST_F(QLSpectrumDisplayTest, AxisAndBaselineFollowTheSize)
{
    EXPECT_DOUBLE_EQ(display.getBaseline(), kBaseline);
    EXPECT_DOUBLE_EQ(display.getGain(), kGain);
    EXPECT_DOUBLE_EQ(display.getPitch(), 50.0);   // 200 / (16 / 4)

    // Logarithmic: x_i = log10(f_i) x 200 / log10(200), f_1 = 1, f_(i+1) = f_i + 200 / 8.
    QLSpectrumDisplay logarithmic(100, 44100, 16, quorlane::kScaleLog);
    logarithmic.setSize(200, 100);
    const std::vector<double>& x = logarithmic.getPositions();
    ASSERT_EQ(x.size(), 8u);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 0.0);
    EXPECT_DOUBLE_EQ(x[2], 122.9860845479779);
    EXPECT_DOUBLE_EQ(x[3], 148.41789801225104);
    EXPECT_TRUE(std::is_sorted(x.begin(), x.end()));
    // One pixel wide: log10(1) = 0 leaves nothing to spread over; every position at 0.
    logarithmic.setSize(1, 100);
    for (const double position : logarithmic.getPositions())
        EXPECT_EQ(position, 0.0);
}

TEST_F(QLSpectrumDisplayTest, TicksGiveTheBaselineOrTheScaledSpectrum)
{
    struct Row
    {
        const char* name;
        std::vector<double> samples;
    };
    const Row flatRows[] = {
        {"Silence", std::vector<double>(20, 0.0)},
        {"NoRisingCrossing", std::vector<double>(20, 0.5)},
        {"SevenSamplesAfterTheCrossing", {-1.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}},
    };
    for (const Row& row : flatRows)
    {
        SCOPED_TRACE(row.name);
        tick(row.samples);
        EXPECT_FALSE(display.isReady());
        for (const double value : display.getValues())
            EXPECT_DOUBLE_EQ(value, kBaseline);
        quorlane::test::paintComponent(display);
        ASSERT_TRUE(display.isReady());
    }

    // One cycle over the 8 samples after the crossing: bin 1 is the loudest below half the
    // rate and reaches baseline + gain (its mirror, bin 7, may be larger by a rounding error),
    // every other value lies between it and the baseline.
    std::vector<double> sine = {-0.3, -0.1};
    for (int j = 0; j < 12; ++j)
        sine.push_back(std::sin(2.0 * std::numbers::pi * (j + 0.5) / 8.0));
    tick(sine);
    const std::vector<double>& values = display.getValues();
    EXPECT_NEAR(values[1], kBaseline + kGain, 1e-5);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_GE(values[static_cast<std::size_t>(i)], kBaseline + kGain - 1e-5) << i;
        EXPECT_LE(values[static_cast<std::size_t>(i)], kBaseline + 1e-9) << i;
    }
    EXPECT_GT(values[0], values[1] + 20.0);
    EXPECT_GT(values[3], values[1] + 40.0);

    // Until the picture is painted, ticks leave the values alone.
    const double loudest = values[1];
    tick(std::vector<double>(20, 0.0));
    EXPECT_EQ(values[1], loudest);

    // Linear axis: bin 1 is drawn at x = 100, up to y = 5; the shape is filled down to the
    // baseline in the trace colour.
    const juce::Image picture = quorlane::test::paintComponent(display);
    const juce::Colour trace = colours.colour(QLLookAndFeel::kTraceColourId);
    EXPECT_EQ(picture.getPixelAt(100, 50), trace);
    EXPECT_EQ(picture.getPixelAt(100, 90), trace);
    EXPECT_EQ(picture.getPixelAt(100, 2).getAlpha(), 0);
    EXPECT_EQ(picture.getPixelAt(100, 98).getAlpha(), 0);
}

}   // namespace spectrum_display_test
