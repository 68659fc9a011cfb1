#include "interface/QLStrangeAttractor.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"

namespace strange_attractor_test {

using quorlane::QLStrangeAttractor;

void tick(QLStrangeAttractor& display, const std::vector<double>& samples)
{
    display.updateDisplayInfoCallback(samples.data(), static_cast<int>(samples.size() * 8));
}

// The largest alpha in a rectangle of the image, and whether every drawn pixel there is black.
struct AreaSummary
{
    int largestAlpha = 0;
    bool allBlack = true;
};

AreaSummary summarise(const juce::Image& image, juce::Rectangle<int> area)
{
    AreaSummary summary;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const juce::Colour colour = image.getPixelAt(x, y);
            summary.largestAlpha = std::max(summary.largestAlpha, static_cast<int>(colour.getAlpha()));
            if (colour.getAlpha() > 0 && (colour.getRed() | colour.getGreen() | colour.getBlue()) != 0)
                summary.allBlack = false;
        }
    return summary;
}

// 100 x 80 pixels: a sample s lands at x = int((s + 1) x 50), its mirror at y = int((s + 1) x 40).
TEST(QLStrangeAttractor, ColourPhasesDriftWithPositionsSamplesAndCrossings)
{
    QLStrangeAttractor display(12, 44100, 0);
    display.init(1);
    display.setSize(100, 80);
    ASSERT_EQ(display.getImage().getBounds(), juce::Rectangle<int>(0, 0, 100, 80));

    // No zero crossing: a = 0, so black lines through (60, 64), (70, 56), (80, 48), and R and
    // G move with the positions (and G with the samples) only:
    // R = 0.5 + (60 + 70 + 80) x 0.00001, G = 0.5 + (64 + 56 + 48) x 0.00001 + 1.2 x 0.01,
    // with the constants in single precision.
    tick(display, {0.2, 0.4, 0.6});
    EXPECT_DOUBLE_EQ(display.getRedPhase(), 0.5020999999469495);
    EXPECT_DOUBLE_EQ(display.getGreenPhase(), 0.5136799996893388);
    EXPECT_DOUBLE_EQ(display.getBluePhase(), 0.5);
    const AreaSummary lines = summarise(display.getImage(), {55, 40, 30, 30});
    EXPECT_GT(lines.largestAlpha, 0);
    EXPECT_TRUE(lines.allBlack);
    EXPECT_EQ(summarise(display.getImage(), {0, 0, 50, 40}).largestAlpha, 0);

    // Three crossings in four samples: a = 3.75, k1 = 0.0001 a, k2 = 0.001 a; the phases go on
    // from where the last tick left them.
    tick(display, {-0.5, 0.5, -0.5, 0.5});
    EXPECT_DOUBLE_EQ(display.getRedPhase(), 0.5055999998585321);
    EXPECT_DOUBLE_EQ(display.getGreenPhase(), 0.5137799996868125);
    EXPECT_DOUBLE_EQ(display.getBluePhase(), 0.5150000007124618);

    // Every tick fades the older lines, also one without samples.
    const int before = summarise(display.getImage(), {55, 40, 30, 30}).largestAlpha;
    tick(display, {});
    EXPECT_LT(summarise(display.getImage(), {55, 40, 30, 30}).largestAlpha, before);

    // Non-finite samples from a patch arrive as silence: the phases stay finite. Even samples
    // handed over unscrubbed give defined positions (an integer conversion with defined results).
    display.setPlayMode(1);
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const double wild[] = {std::nan(""), kInfinity, -kInfinity, 1e300, -1e300};
    display.pushData(wild, sizeof(wild));
    display.timerCallback();
    EXPECT_TRUE(std::isfinite(display.getRedPhase()));
    EXPECT_TRUE(std::isfinite(display.getGreenPhase()));
    EXPECT_TRUE(std::isfinite(display.getBluePhase()));
    tick(display, std::vector<double>(std::begin(wild), std::end(wild)));

    // A later resize clears the image and keeps its size.
    display.setSize(50, 50);
    EXPECT_EQ(display.getImage().getBounds(), juce::Rectangle<int>(0, 0, 100, 80));
    EXPECT_EQ(summarise(display.getImage(), display.getImage().getBounds()).largestAlpha, 0);
}

}   // namespace strange_attractor_test
