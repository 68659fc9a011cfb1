#include "interface/QLPLLWaveformDisplay.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLVisualiserTestSupport.h"

namespace qlpll_waveform_display_test {

using quorlane::QLLookAndFeel;
using quorlane::QLPLLWaveformDisplay;

// Four points on 100 x 100 pixels: centre line 50, pitch 25, a full-scale sample 30 pixels up.
class QLPLLWaveformDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display.setSize(100, 100);
        display.init(1);
    }

    void tick(const std::vector<double>& samples)
    {
        display.updateDisplayInfoCallback(samples.data(), static_cast<int>(samples.size() * 8));
    }

    QLPLLWaveformDisplay display{100, 44100, 4};
    quorlane::test::QLScopedVisualiserColours colours{display};
};

TEST_F(QLPLLWaveformDisplayTest, TraceStartsAtTheFirstRisingZeroCrossing)
{
    EXPECT_EQ(display.getCentre(), 50);
    EXPECT_DOUBLE_EQ(display.getPitch(), 25.0);

    struct Row
    {
        const char* name;
        std::vector<double> samples;
        std::vector<double> points;
    };
    // y = x x 50 x (-0.6000000238418579) + 50: positive samples above the centre line.
    const Row rows[] = {
        {"CrossingThenTwoSamples", {-0.5, -0.1, 0.2, 0.4}, {43.99999976158142, 37.99999952316284, 50.0, 50.0}},
        {"MoreThanFourAfterTheCrossing", {0.0, 0.2, 0.4, -0.5, 1.0, 0.0}, {43.99999976158142, 37.99999952316284, 65.00000059604645, 19.999998807907104}},
        {"NoRisingCrossingIsFlat", {0.5, 0.7, 0.2, -0.3}, {50.0, 50.0, 50.0, 50.0}},
        {"NoSampleIsFlat", {}, {50.0, 50.0, 50.0, 50.0}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(display.isReady());
        tick(row.samples);
        ASSERT_EQ(display.getPoints().size(), row.points.size());
        for (std::size_t i = 0; i < row.points.size(); ++i)
            EXPECT_DOUBLE_EQ(display.getPoints()[i], row.points[i]) << "point " << i;
        EXPECT_FALSE(display.isReady());
        // Until the trace is painted, ticks leave it alone.
        tick({-1.0, 1.0, 1.0, 1.0, 1.0});
        EXPECT_DOUBLE_EQ(display.getPoints()[0], row.points[0]);
        quorlane::test::paintComponent(display);
        EXPECT_TRUE(display.isReady());
    }
}

// The flat trace is a line one pixel thick just above the centre line, in the trace colour.
TEST_F(QLPLLWaveformDisplayTest, FlatTraceIsOnePixelAboveTheCentreLine)
{
    tick({});
    const juce::Image picture = quorlane::test::paintComponent(display);
    EXPECT_EQ(picture.getPixelAt(30, 49), colours.colour(QLLookAndFeel::kTraceColourId));
    EXPECT_EQ(picture.getPixelAt(30, 50).getAlpha(), 0);
    EXPECT_EQ(picture.getPixelAt(30, 47).getAlpha(), 0);
}

}   // namespace qlpll_waveform_display_test
