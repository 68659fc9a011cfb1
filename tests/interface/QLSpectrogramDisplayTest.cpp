#include "interface/QLSpectrogramDisplay.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "interface/QLInterfaceLibGlobals.h"
#include "tests/interface/QLGuiTestHarness.h"

namespace spectrogram_display_test {

using quorlane::QLSpectrogramDisplay;

// The main window's settings: N = 256 over the 194 x 122 visualiser area, so the image is
// 194 x 109 (int(122 x 0.9)) and each row steps 64 / 109 bins up from the bottom.
class QLSpectrogramDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display.setSize(194, 122);
        display.init(1);
    }

    void tick(const std::vector<double>& samples)
    {
        display.updateDisplayInfoCallback(samples.data(), static_cast<int>(samples.size() * 8));
    }

    // The colour scale picture's pixel.
    juce::Colour scale(int index) const { return colourScale.getPixelAt(index, 0); }

    // The pixels of one image column that do not have the colour.
    int pixelsOtherThan(int column, juce::Colour colour) const
    {
        int count = 0;
        for (int y = 0; y < display.getImage().getHeight(); ++y)
            count += display.getImage().getPixelAt(column, y) != colour ? 1 : 0;
        return count;
    }

    QLSpectrogramDisplay display{100, 44100, 256, juce::Rectangle<int>(0, 0, 194, 122), quorlane::kScaleLog};
    juce::Image colourScale = quorlane::QLInterfaceLibGlobals::getInstance()->getImage(quorlane::kImageSpectralGradient);
};

TEST_F(QLSpectrogramDisplayTest, ColumnsTakeTheColourScaleAndWrap)
{
    ASSERT_EQ(colourScale.getWidth(), 100);
    ASSERT_EQ(display.getImage().getWidth(), 194);
    ASSERT_EQ(display.getImage().getHeight(), 109);

    // Silence: the largest magnitude is 0, every pixel of the column takes the scale's first.
    tick(std::vector<double>(128, 0.0));
    EXPECT_EQ(pixelsOtherThan(0, scale(0)), 0);
    EXPECT_EQ(display.getWriteColumn(), 1);
    EXPECT_FALSE(display.isReady());
    tick(std::vector<double>(128, 0.5));   // ignored until painted
    EXPECT_EQ(display.getWriteColumn(), 1);
    quorlane::test::paintComponent(display);
    ASSERT_TRUE(display.isReady());

    // Eight cycles in the first 128 samples: bin 8, rows 14 and 15 from the bottom
    // (int(14 x 64 / 109) = 8), take the top of the scale; far bins stay at its start.
    std::vector<double> sine(200);
    for (std::size_t j = 0; j < sine.size(); ++j)
        sine[j] = std::sin(2.0 * std::numbers::pi * 8.0 * static_cast<double>(j) / 128.0);
    tick(sine);
    const juce::Image& image = display.getImage();
    for (const int row : {93, 94})
    {
        const juce::Colour colour = image.getPixelAt(1, row);
        EXPECT_TRUE(colour == scale(99) || colour == scale(98)) << "row " << row;   // |bin| x (1 / largest)
    }
    EXPECT_EQ(image.getPixelAt(1, 0), scale(0));
    EXPECT_EQ(display.getWriteColumn(), 2);

    // The oldest column at the left edge, the newest at the right.
    const juce::Image picture = quorlane::test::paintComponent(display);
    EXPECT_EQ(picture.getPixelAt(193, 94), image.getPixelAt(1, 94));
    EXPECT_EQ(picture.getPixelAt(192, 94), scale(0));
    EXPECT_EQ(picture.getPixelAt(0, 94), image.getPixelAt(2, 94));

    // Fewer than N / 2 samples: the image stays, the values lie on the baseline (122 x 0.95).
    tick(std::vector<double>(127, 0.25));
    EXPECT_EQ(display.getWriteColumn(), 2);
    for (const double value : display.getValues())
        EXPECT_DOUBLE_EQ(value, 115.89999854564667);
    quorlane::test::paintComponent(display);

    // Samples that reach the visualiser unscrubbed still pick a colour of the scale.
    const double huge = 1e300;
    tick({std::numeric_limits<double>::quiet_NaN(), huge, -huge, huge});
    std::vector<double> wild(128, huge);
    wild[5] = std::numeric_limits<double>::infinity();
    quorlane::test::paintComponent(display);
    tick(wild);
    EXPECT_EQ(pixelsOtherThan(2, scale(0)), 0);
    quorlane::test::paintComponent(display);

    // The write column wraps at the image width.
    while (display.getWriteColumn() != 0)
    {
        tick(std::vector<double>(128, 0.0));
        quorlane::test::paintComponent(display);
    }
    EXPECT_EQ(pixelsOtherThan(193, scale(0)), 0);
}

}   // namespace spectrogram_display_test
