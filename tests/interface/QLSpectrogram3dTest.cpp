#include "interface/QLSpectrogram3d.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLVisualiserTestSupport.h"

namespace spectrogram3d_test {

using quorlane::QLLookAndFeel;
using quorlane::QLSpectrogram3d;

constexpr double kBaseline = 94.9999988079071;   // 100 x 0.95 in single precision
constexpr double kGain = -30.000001192092896;    // 100 x (-0.3) in single precision

void tick(QLSpectrogram3d& display, const std::vector<double>& samples)
{
    display.updateDisplayInfoCallback(samples.data(), static_cast<int>(samples.size() * 8));
}

// The largest alpha in a rectangle of the image.
int largestAlpha(const juce::Image& image, juce::Rectangle<int> area)
{
    int largest = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            largest = std::max(largest, static_cast<int>(image.getPixelAt(x, y).getAlpha()));
    return largest;
}

// N = 16, linear axis, 200 x 100 pixels: the curve of one cycle over 8 samples peaks at bin 1
// (x = 100), 30 pixels above the baseline; later curves shrink the older ones and fade them.
TEST(QLSpectrogram3d, CurvesAreDrawnOverOlderOnesThatShrinkAndFade)
{
    QLSpectrogram3d display(100, 44100, 16, quorlane::kScaleLinear);
    quorlane::test::QLScopedVisualiserColours colours(display);
    display.init(1);
    tick(display, std::vector<double>(20, 0.0));   // no image before the first resize: nothing drawn
    EXPECT_FALSE(display.getImage().isValid());
    quorlane::test::paintComponent(display);

    display.setSize(200, 100);
    ASSERT_EQ(display.getImage().getBounds(), juce::Rectangle<int>(0, 0, 200, 100));
    EXPECT_DOUBLE_EQ(display.getBaseline(), kBaseline);
    EXPECT_DOUBLE_EQ(display.getGain(), kGain);

    std::vector<double> sine = {-0.3, -0.1};
    for (int j = 0; j < 12; ++j)
        sine.push_back(std::sin(2.0 * std::numbers::pi * (j + 0.5) / 8.0));
    tick(display, sine);
    EXPECT_NEAR(display.getValues()[1], kBaseline + kGain, 1e-5);
    const juce::Image& image = display.getImage();
    const juce::Colour fill = colours.colour(QLLookAndFeel::kBackgroundColourId);
    EXPECT_EQ(image.getPixelAt(100, 80), fill);           // under the curve
    EXPECT_EQ(largestAlpha(image, {0, 0, 200, 60}), 0);   // above its peak at y = 65
    EXPECT_FALSE(display.isReady());
    tick(display, std::vector<double>(20, 0.0));   // ignored until painted
    EXPECT_EQ(image.getPixelAt(100, 80), fill);
    quorlane::test::paintComponent(display);

    // A flat curve on the baseline: the old one, scaled to 199 x 99 at (1, 0), faded by 0.99.
    tick(display, std::vector<double>(20, 0.0));
    const juce::Colour older = image.getPixelAt(100, 78);
    EXPECT_GT(older.getAlpha(), 240);
    EXPECT_LT(older.getAlpha(), 255);
    EXPECT_EQ(older.getRed(), fill.getRed());

    // A later resize clears the image and keeps its size.
    display.setSize(300, 150);
    EXPECT_EQ(display.getImage().getBounds(), juce::Rectangle<int>(0, 0, 200, 100));
    EXPECT_EQ(largestAlpha(display.getImage(), display.getImage().getBounds()), 0);
}

}   // namespace spectrogram3d_test
