/*
 * Keeps a ring of c + 4 envelope columns that updateDisplayInfoCallback fills one per tick at
 * writeIndex, and paint turns into a band: the high outline over the newest c columns from left to
 * right, then the low outline back from the newest through all c + 4, the oldest four falling left
 * of x = 0. resized and init put every point back on the centre line, so a resize starts the
 * picture afresh.
 */
#include "interface/QLWaveformDisplay.h"

#include <algorithm>

#include "interface/QLLookAndFeel.h"

namespace quorlane {

namespace {

// Kept in single precision: the traces must sit where they always have.
constexpr double kScale = static_cast<double>(0.6f);
// Four columns more than shown: the oldest ones are drawn off to the left.
constexpr int kHiddenColumns = 4;

}   // namespace

QLWaveformDisplay::QLWaveformDisplay(int intervalMs, int rate, int columnCount)
    : QLDataAnimator(intervalMs, static_cast<std::int64_t>(rate) * 8),
      columns(std::max(columnCount, 1)),
      high(static_cast<std::size_t>(columns + kHiddenColumns), 0.0),
      low(static_cast<std::size_t>(columns + kHiddenColumns), 0.0)
{
}

QLWaveformDisplay::~QLWaveformDisplay() = default;

void QLWaveformDisplay::init(std::uint8_t on)
{
    QLDataAnimator::init(on);
    std::fill(high.begin(), high.end(), centre);
    std::fill(low.begin(), low.end(), centre);
}

void QLWaveformDisplay::updateDisplayInfoCallback(const void* data, int bytes)
{
    double largest = 0.0;
    double smallest = 0.0;
    const int n = bytes / 8;
    if (n > 0)
    {
        const auto* samples = static_cast<const double*>(data);
        // Sentinels any sample within plus or minus 1e7 replaces; with no samples both stay 0,
        // which puts the column on the centre line.
        largest = -10000000.0;
        smallest = 10000000.0;
        for (int i = 0; i < n; ++i)
        {
            largest = std::max(largest, samples[i]);
            smallest = std::min(smallest, samples[i]);
        }
    }
    const double y0 = centre;
    // Height 200 gives y0 100; a largest sample of 0.5 maps to about 130, below the centre because
    // y grows downward.
    high[static_cast<std::size_t>(writeIndex)] = largest * y0 * kScale + y0;
    low[static_cast<std::size_t>(writeIndex)] = smallest * y0 * kScale + y0;
    writeIndex = (writeIndex + 1) % (columns + kHiddenColumns);
    repaint();
}

void QLWaveformDisplay::paint(juce::Graphics& g)
{
    const int count = columns + kHiddenColumns;
    // c = 10, count 14, writeIndex 3: the oldest shown is 7, and nine steps on reach 2, the column
    // just written.
    int j = (writeIndex + kHiddenColumns) % count;   // the oldest column shown
    double x = 0.0;
    juce::Path band;
    band.startNewSubPath(0.0f, static_cast<float>(high[static_cast<std::size_t>(j)]));
    for (int step = 1; step < columns; ++step)
    {
        j = (j + 1) % count;
        // x ends at (c - 1) x pitch, so the newest column sits one pitch short of the right edge.
        x += pitch;
        band.lineTo(static_cast<float>(x), static_cast<float>(high[static_cast<std::size_t>(j)]));
    }
    // Back along the low points from the newest, past the left edge for the hidden ones.
    for (int step = 0; step < count; ++step)
    {
        band.lineTo(static_cast<float>(x), static_cast<float>(low[static_cast<std::size_t>(j)]));
        // Steps backward with wrap-around, so the last four low points are the hidden columns at
        // negative x.
        j = j == 0 ? count - 1 : j - 1;
        x -= pitch;
    }
    band.closeSubPath();
    g.setColour(findColour(QLLookAndFeel::kSelectionColourId));
    g.fillPath(band);
    g.setColour(findColour(QLLookAndFeel::kTraceColourId));
    g.strokePath(band, juce::PathStrokeType(1.0f));
}

void QLWaveformDisplay::resized()
{
    // Integer halving: height 201 gives 100.
    centre = getHeight() / 2;
    // columns is at least 1, so this never divides by zero.
    pitch = static_cast<double>(getWidth()) / columns;
    std::fill(high.begin(), high.end(), centre);
    std::fill(low.begin(), low.end(), centre);
}

void QLWaveformDisplay::mouseDown(const juce::MouseEvent&)
{
}

}   // namespace quorlane
