/*
 * Scrolls a spectrogram through a fixed-size image used as a ring of columns. Each accepted tick
 * writes one column of colours at writeColumn and advances it. paint draws the image split at that
 * column so the newest column sits at the right edge, and sets the ready flag that admits the next
 * tick.
 */
#include "interface/QLSpectrogramDisplay.h"

#include <algorithm>
#include <cmath>

#include "core/QLNumeric.h"
#include "interface/QLInterfaceLibGlobals.h"

namespace quorlane {

namespace {

// Kept in single precision: the colours must be those they always were.
constexpr double kSpectrogramBaseline = static_cast<double>(0.95f);
constexpr double kSpectrogramGain = static_cast<double>(-0.9f);
constexpr double kRootThreshold = static_cast<double>(0.0001f);
constexpr double kImageHeightFactor = 0.9;
constexpr int kLastScaleColumn = 99;

}   // namespace

QLSpectrogramDisplay::QLSpectrogramDisplay(int intervalMs, int rate, int size, juce::Rectangle<int> area,
                                           int frequencyScale)
    : QLDataAnimator(intervalMs, static_cast<std::int64_t>(rate) * 8),
      fftSize(clampFftSize(size)),
      scale(frequencyScale),
      work(static_cast<std::size_t>(fftSize), 0.0),
      image(juce::Image::ARGB, std::max(area.getWidth(), 1),
            std::max(static_cast<int>(area.getHeight() * kImageHeightFactor), 1), true),
      colourScale(QLInterfaceLibGlobals::getInstance()->getImage(kImageSpectralGradient))
{
}

QLSpectrogramDisplay::~QLSpectrogramDisplay() = default;

void QLSpectrogramDisplay::updateDisplayInfoCallback(const void* data, int bytes)
{
    if (!ready)
        return;
    const int n = bytes / 8;
    const int half = fftSize / 2;
    if (n >= half)
    {
        const double largest = computeMagnitudes(work.data(), static_cast<const double*>(data), fftSize);
        // An all-zero spectrum gives a factor of 0, so every row takes the colour scale's first
        // pixel.
        const double factor = largest > 0.0 ? 1.0 / largest : 0.0;
        const int height = image.getHeight();
        // Only the lower quarter of the bins is shown, bottom row first. With N = 1024 and a
        // height of 90 the step is about 2.84, so row 89 shows bin 0 and row 0 shows bin 253.
        const double rowStep = static_cast<double>(fftSize / 4) / height;
        double t = 0.0;
        for (int y = height - 1; y >= 0; --y)
        {
            const int bin = std::min(static_cast<int>(t), half - 1);
            const double v = work[static_cast<std::size_t>(bin)] * factor;
            // The square root brightens weak bins: 0.25 becomes 0.5, near the middle of the
            // 100-column colour scale.
            const double g = v > kRootThreshold ? std::sqrt(v) : v;
            const int column = ql_clampToInt32(g * kLastScaleColumn, 0, kLastScaleColumn, 0);
            image.setPixelAt(writeColumn, y, colourScale.getPixelAt(column, 0));
            t += rowStep;
        }
        writeColumn = (writeColumn + 1) % image.getWidth();
    }
    else
    {
        std::fill(work.begin(), work.end(), baseline);
    }
    ready = false;
    repaint();
}

void QLSpectrogramDisplay::paint(juce::Graphics& g)
{
    const int width = image.getWidth();
    const int height = image.getHeight();
    // With a width of 100 and writeColumn 30, columns 30 to 99 go to x 0 to 69 and columns 0 to 29
    // go to x 70 to 99.
    g.drawImage(image, 0, 0, width - writeColumn, height, writeColumn, 0, width - writeColumn, height);
    if (writeColumn > 0)
        g.drawImage(image, width - writeColumn, 0, writeColumn, height, 0, 0, writeColumn, height);
    ready = true;
}

void QLSpectrogramDisplay::resized()
{
    baseline = getHeight() * kSpectrogramBaseline;
    gain = getHeight() * kSpectrogramGain;
}

void QLSpectrogramDisplay::mouseDown(const juce::MouseEvent&)
{
}

}   // namespace quorlane
