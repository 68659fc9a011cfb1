#include "interface/QLWaveformDisplay.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLVisualiserTestSupport.h"

namespace waveform_display_test {

using quorlane::QLLookAndFeel;
using quorlane::QLWaveformDisplay;

// The main window's settings: 64 columns, four more kept; here 200 x 100 pixels, so the centre
// line is at 50 and a full-scale sample lies 30 pixels (0.6 of the half height) from it.
class QLWaveformDisplayTest : public ::testing::Test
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

    QLWaveformDisplay display{100, 44100, 64};
    quorlane::test::QLScopedVisualiserColours colours{display};
};

TEST_F(QLWaveformDisplayTest, EachTickRecordsTheHighAndLowPointOfItsSamples)
{
    EXPECT_EQ(display.getCentre(), 50);
    EXPECT_DOUBLE_EQ(display.getPitch(), 3.125);
    ASSERT_EQ(display.getHighPoints().size(), 68u);

    struct Row
    {
        const char* name;
        std::vector<double> samples;
        double high;
        double low;
    };
    // 0.6 in single precision: 0.5 x 50 x 0.6000000238418579 + 50.
    const Row rows[] = {
        {"PeakAndTrough", {0.1, 0.5, -0.25, 0.0}, 65.00000059604645, 42.499999701976776},
        {"NoSample", {}, 50.0, 50.0},
        {"AllNegative", {-0.5, -1.0}, 34.99999940395355, 19.999998807907104},
        {"OneSample", {0.75}, 72.50000089406967, 72.50000089406967},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const int w = display.getWriteIndex();
        tick(row.samples);
        EXPECT_DOUBLE_EQ(display.getHighPoints()[static_cast<std::size_t>(w)], row.high);
        EXPECT_DOUBLE_EQ(display.getLowPoints()[static_cast<std::size_t>(w)], row.low);
        EXPECT_EQ(display.getWriteIndex(), (w + 1) % 68);
    }

    // Fewer than 8 bytes: a flat column on the centre line.
    const double sample = 0.9;
    const int w = display.getWriteIndex();
    display.updateDisplayInfoCallback(&sample, 7);
    EXPECT_EQ(display.getHighPoints()[static_cast<std::size_t>(w)], 50.0);
    EXPECT_EQ(display.getLowPoints()[static_cast<std::size_t>(w)], 50.0);

    // The write index wraps after c + 4 columns.
    while (display.getWriteIndex() != 67)
        tick({});
    tick({});
    EXPECT_EQ(display.getWriteIndex(), 0);
}

// The band between the outlines is filled with the selection colour; outside it nothing is
// drawn. A band from the newest column back, full scale on the right half only.
TEST_F(QLWaveformDisplayTest, PaintFillsTheBandWithTheNewestColumnAtTheRight)
{
    for (int i = 0; i < 68; ++i)
        tick({0.0});
    for (int i = 0; i < 32; ++i)
        tick({1.0, -1.0});
    const juce::Image picture = quorlane::test::paintComponent(display);
    const juce::Colour fill = colours.colour(QLLookAndFeel::kSelectionColourId);
    EXPECT_EQ(picture.getPixelAt(150, 50), fill);   // right half: the band spans 20 to 80
    EXPECT_EQ(picture.getPixelAt(150, 30), fill);
    EXPECT_EQ(picture.getPixelAt(150, 5).getAlpha(), 0);
    EXPECT_EQ(picture.getPixelAt(150, 95).getAlpha(), 0);
    EXPECT_EQ(picture.getPixelAt(40, 30).getAlpha(), 0);   // left half: flat at the centre
}

}   // namespace waveform_display_test
