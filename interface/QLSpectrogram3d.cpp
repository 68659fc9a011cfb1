/*
 * Draws a waterfall of spectra into a persistent image. updateDisplayInfoCallback turns each
 * accepted tick into a curve with the spectrum display's helpers and draws it over the shrunken,
 * faded older picture. paint shows the image and sets the ready flag that admits the next tick, so
 * at most one new curve is drawn per paint. resized sets the baseline, gain and axis that the
 * curves use.
 */
#include "interface/QLSpectrogram3d.h"

#include "interface/QLLookAndFeel.h"
#include "interface/QLSpectrumDisplay.h"

namespace quorlane {

namespace {

// Kept in single precision: the curves must sit where they always have.
constexpr double kWaterfallBaseline = static_cast<double>(0.95f);
constexpr double kWaterfallGain = static_cast<double>(-0.3f);
constexpr float kWaterfallFade = 0.99f;

}   // namespace

QLSpectrogram3d::QLSpectrogram3d(int intervalMs, int rate, int size, int frequencyScale)
    : QLDataAnimator(intervalMs, static_cast<std::int64_t>(rate) * 8),
      fftSize(clampFftSize(size)),
      scale(frequencyScale),
      work(static_cast<std::size_t>(fftSize), 0.0),
      positions(static_cast<std::size_t>(fftSize / 2), 0.0)
{
}

QLSpectrogram3d::~QLSpectrogram3d() = default;

void QLSpectrogram3d::updateDisplayInfoCallback(const void* data, int bytes)
{
    if (!ready)
        return;
    QLSpectrumDisplay::takeAlignedSpectrum(work, static_cast<const double*>(data), bytes / 8, fftSize, gain,
                                           baseline);
    const juce::Path curve = QLSpectrumDisplay::makeSpectrumPath(work, positions, pitch, baseline, fftSize, scale);
    if (image.isValid())
    {
        const int width = image.getWidth();
        const int height = image.getHeight();
        // An image one pixel wide or high has nothing left to shrink into.
        const juce::Image older = width > 1 && height > 1
                                      ? image.rescaled(width - 1, height - 1, juce::Graphics::mediumResamplingQuality)
                                      : juce::Image();
        image.clear(image.getBounds());
        {
            juce::Graphics g(image);
            if (older.isValid())
                g.drawImageAt(older, 1, 0);
        }
        // Fading before the new curve is drawn keeps that curve at full opacity, while each older
        // one loses one percent per step.
        image.multiplyAllAlphas(kWaterfallFade);
        juce::Graphics g(image);
        g.setColour(findColour(QLLookAndFeel::kBackgroundColourId));
        g.fillPath(curve);
        g.setColour(findColour(QLLookAndFeel::kTraceColourId));
        g.strokePath(curve, juce::PathStrokeType(1.0f));
    }
    ready = false;
    repaint();
}

void QLSpectrogram3d::paint(juce::Graphics& g)
{
    g.drawImageAt(image, 0, 0);
    ready = true;
}

void QLSpectrogram3d::resized()
{
    baseline = getHeight() * kWaterfallBaseline;
    gain = getHeight() * kWaterfallGain;
    QLSpectrumDisplay::layoutAxis(positions, pitch, fftSize, getWidth(), scale);
    if (!image.isValid())
    {
        // The image keeps the size it was first created with; later resizes only clear it.
        if (getWidth() > 0 && getHeight() > 0)
            image = juce::Image(juce::Image::ARGB, getWidth(), getHeight(), true);
    }
    else
    {
        image.clear(image.getBounds());
    }
}

void QLSpectrogram3d::mouseDown(const juce::MouseEvent&)
{
}

}   // namespace quorlane
