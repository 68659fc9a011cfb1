/*
 * Draws the latest block of double samples as a filled trace one pixel thick, starting at the
 * index findRisingZeroCrossing returns. Data arrives through updateDisplayInfoCallback, which
 * fills points and repaints. paint sets ready again, so at most one block is taken per paint.
 * resized sets the vertical centre and the horizontal pitch that the other methods use.
 */
#include "interface/QLPLLWaveformDisplay.h"

#include <algorithm>
#include <cmath>

#include "interface/QLLookAndFeel.h"

namespace quorlane {

namespace {

// Kept in single precision: the traces must sit where they always have.
constexpr double kScale = -static_cast<double>(0.6f);

}   // namespace

QLPLLWaveformDisplay::QLPLLWaveformDisplay(int intervalMs, int rate, int pointCount)
    : QLDataAnimator(intervalMs, static_cast<std::int64_t>(rate) * 8),
      points(static_cast<std::size_t>(std::max(pointCount, 1)), 0.0)
{
}

QLPLLWaveformDisplay::~QLPLLWaveformDisplay() = default;

void QLPLLWaveformDisplay::init(std::uint8_t on)
{
    QLDataAnimator::init(on);
    std::fill(points.begin(), points.end(), centre);
}

void QLPLLWaveformDisplay::updateDisplayInfoCallback(const void* data, int bytes)
{
    if (!ready)
        return;
    // The bytes are read as doubles, 8 each; a trailing partial sample is ignored.
    const int n = bytes / 8;
    const double y0 = centre;
    std::fill(points.begin(), points.end(), y0);
    if (n > 0)
    {
        const auto* samples = static_cast<const double*>(data);
        const int k = findRisingZeroCrossing(samples, n);
        const int taken = std::min(static_cast<int>(points.size()), n - k);
        for (int i = 0; i < taken; ++i)
            points[static_cast<std::size_t>(i)] = samples[k + i] * y0 * kScale + y0;
    }
    ready = false;
    repaint();
}

void QLPLLWaveformDisplay::paint(juce::Graphics& g)
{
    const int count = static_cast<int>(points.size());
    juce::Path trace;
    trace.startNewSubPath(0.0f, static_cast<float>(points[0]));
    for (int i = 1; i < count; ++i)
        if (!std::isnan(points[static_cast<std::size_t>(i)]))
            trace.lineTo(static_cast<float>(i * pitch), static_cast<float>(points[static_cast<std::size_t>(i)]));
    // Back one pixel higher, so the closed outline is a trace one pixel thick.
    for (int i = count - 1; i >= 0; --i)
        if (!std::isnan(points[static_cast<std::size_t>(i)]))
            trace.lineTo(static_cast<float>(i * pitch), static_cast<float>(points[static_cast<std::size_t>(i)] - 1.0));
    trace.closeSubPath();
    g.setColour(findColour(QLLookAndFeel::kTraceColourId));
    g.fillPath(trace);
    ready = true;
}

void QLPLLWaveformDisplay::resized()
{
    // This is integer division: a height of 101 gives 50.
    centre = getHeight() / 2;
    // A width of 300 over 150 points gives 2 pixels between points.
    pitch = static_cast<double>(getWidth()) / static_cast<double>(points.size());
}

void QLPLLWaveformDisplay::mouseDown(const juce::MouseEvent&)
{
}

}   // namespace quorlane
