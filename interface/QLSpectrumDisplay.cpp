/*
 * Turns each tick's samples into a filled spectrum shape: updateDisplayInfoCallback runs
 * takeAlignedSpectrum into the work array, paint outlines the lowest N / 4 values with
 * makeSpectrumPath, and resized sets baseline, gain and the axis through layoutAxis. The ready
 * flag couples callback and paint: a callback that finds it cleared drops its samples, so at most
 * one spectrum waits for each paint. The three helpers are static and take every input as an
 * argument.
 */
#include "interface/QLSpectrumDisplay.h"

#include <algorithm>
#include <cmath>

#include "interface/QLLookAndFeel.h"

namespace quorlane {

namespace {

// Kept in single precision: the spectra must sit where they always have.
constexpr double kBaselineFactor = static_cast<double>(0.95f);
constexpr double kGainFactor = static_cast<double>(-0.9f);

}   // namespace

QLSpectrumDisplay::QLSpectrumDisplay(int intervalMs, int rate, int size, int frequencyScale)
    : QLDataAnimator(intervalMs, static_cast<std::int64_t>(rate) * 8),
      fftSize(clampFftSize(size)),
      scale(frequencyScale),
      work(static_cast<std::size_t>(fftSize), 0.0),
      positions(static_cast<std::size_t>(fftSize / 2), 0.0)
{
}

QLSpectrumDisplay::~QLSpectrumDisplay() = default;

void QLSpectrumDisplay::init(std::uint8_t on)
{
    QLDataAnimator::init(on);
    // Only the first N / 2 values are reset; the upper half keeps whatever it held.
    std::fill(work.begin(), work.begin() + fftSize / 2, 0.0);
}

void QLSpectrumDisplay::updateDisplayInfoCallback(const void* data, int bytes)
{
    if (!ready)
        return;
    // Each sample is an 8-byte double, so a trailing partial sample is dropped.
    takeAlignedSpectrum(work, static_cast<const double*>(data), bytes / 8, fftSize, gain, baseline);
    ready = false;
    repaint();
}

void QLSpectrumDisplay::paint(juce::Graphics& g)
{
    g.setColour(findColour(QLLookAndFeel::kTraceColourId));
    g.fillPath(makeSpectrumPath(work, positions, pitch, baseline, fftSize, scale));
    // Set only after drawing, so the next tick may now replace the values.
    ready = true;
}

void QLSpectrumDisplay::resized()
{
    // Height 200 gives baseline about 190 and gain about -180, so the loudest bin lands near y =
    // 10, 0.9 of the height above the baseline, since y grows downward.
    baseline = getHeight() * kBaselineFactor;
    gain = getHeight() * kGainFactor;
    layoutAxis(positions, pitch, fftSize, getWidth(), scale);
}

void QLSpectrumDisplay::mouseDown(const juce::MouseEvent&)
{
}

//==============================================================================
void QLSpectrumDisplay::layoutAxis(std::vector<double>& positions, double& pitch, int fftSize, int width,
                                   int scale) noexcept
{
    if (scale != kScaleLog)
    {
        // Width 512 with N 1024 gives pitch 2, so the 256 drawn bins span the full width.
        pitch = static_cast<double>(width) / (fftSize / 4);
        return;
    }
    std::fill(positions.begin(), positions.end(), 0.0);
    // log10 of a width below 2 is 0 or below: no axis to spread the bins over.
    if (fftSize < 4 || width < 2)
        return;
    const double logWidth = std::log10(static_cast<double>(width));
    const double step = static_cast<double>(width) / (fftSize / 2);
    double frequency = 1.0;
    for (int i = 1; i < fftSize / 2; ++i)
    {
        // Width 100, N 8: logWidth 2, step 25; f = 1 gives 0, f = 26 about 70.7, f = 51 about
        // 85.4, so a frequency equal to the width would land on the right edge.
        positions[static_cast<std::size_t>(i)] = std::log10(frequency) * width / logWidth;
        frequency += step;
    }
}

juce::Path QLSpectrumDisplay::makeSpectrumPath(const std::vector<double>& values, const std::vector<double>& positions,
                                               double pitch, double baseline, int fftSize, int scale)
{
    // Only the lowest quarter of the N values is drawn, though N / 2 are computed.
    const int drawn = fftSize / 4;
    const auto base = static_cast<float>(baseline);
    juce::Path path;
    if (scale == kScaleLog)
    {
        // The first value is drawn even if it is not a number; only later ones are checked.
        path.startNewSubPath(static_cast<float>(positions[0]), static_cast<float>(values[0]));
        for (int i = 1; i < drawn; ++i)
            if (!std::isnan(values[static_cast<std::size_t>(i)]))
                path.lineTo(static_cast<float>(positions[static_cast<std::size_t>(i)]),
                            static_cast<float>(values[static_cast<std::size_t>(i)]));
        path.lineTo(static_cast<float>(positions[static_cast<std::size_t>(drawn - 1)]), base);
    }
    else
    {
        path.startNewSubPath(0.0f, static_cast<float>(values[0]));
        for (int k = 1; k <= drawn; ++k)
            path.lineTo(static_cast<float>(k * pitch), static_cast<float>(values[static_cast<std::size_t>(k - 1)]));
        path.lineTo(static_cast<float>(drawn * pitch), base);
    }
    // Returning along the baseline to x = 0 closes a region that fillPath can fill.
    path.lineTo(0.0f, base);
    path.closeSubPath();
    return path;
}

void QLSpectrumDisplay::takeAlignedSpectrum(std::vector<double>& values, const double* samples, int n, int fftSize,
                                            double gain, double baseline) noexcept
{
    const int half = fftSize / 2;
    const int k = n > 0 ? findRisingZeroCrossing(samples, n) : 0;
    // n 600, N 1024: half 512, so a crossing at k = 88 still fits but k = 100 leaves only 500 and
    // gives the flat baseline.
    if (n - k < half)
    {
        // All N values, not just the drawn half.
        std::fill(values.begin(), values.end(), baseline);
        return;
    }
    const double largest = computeMagnitudes(values.data(), samples + k, fftSize);
    // A silent block (largest 0) gives factor 0, putting every value on the baseline instead of
    // dividing by zero.
    const double factor = largest > 0.0 ? gain / largest : 0.0;
    for (int i = 0; i < half; ++i)
        values[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i)] * factor + baseline;
}

}   // namespace quorlane
