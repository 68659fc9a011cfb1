#pragma once
// The scrolling spectrogram: one column of colours per spectrum.

#include <vector>

#include "interface/QLDataAnimator.h"

namespace quorlane {

/** Draws the spectrum of each tick's first N / 2 samples as one column of an image, the
    lowest frequency at the bottom, each bin's magnitude (relative to the loudest) picked from
    the colour scale picture (the square root of it above 0.0001); the columns scroll from right
    to left, the newest at the right. A new column is taken only after the last one has been
    painted (the ready flag).

    Threads: message thread, except pushData (QLDataAnimator). */
class QLSpectrogramDisplay : public QLDataAnimator
{
public:
    /** interval in milliseconds, rate in samples per second, FFT size N (clampFftSize), area
        whose width and int(height x 0.9) give the image's size (at least 1 x 1, cleared);
        scale is kept and not used. Takes the colour scale picture from the interface globals.
        Ready. Message thread. Allocates. */
    QLSpectrogramDisplay(int interval, int rate, int fftSize, juce::Rectangle<int> area, int scale);
    ~QLSpectrogramDisplay() override;

    /** Ignored until the last column was painted. With at least N / 2 samples: the spectral
        steps on the first N / 2, then for each image row y from the bottom up, v = |bin
        int(t)| / largest (0 when the largest is 0) with t growing from 0 by (N / 4) / image
        height per row, and the pixel at (write column, y) takes the colour scale's pixel at
        int(g x 99) with g = sqrt(v) above 0.0001 (single precision), else v; the write column
        moves on, modulo the image width. With fewer samples the values lie on the baseline
        and the image stays. Clears the ready flag; repaint. Message thread. */
    void updateDisplayInfoCallback(const void* data, int bytes) override;
    /** The image with the oldest column at the left edge and the newest at the right; sets
        the ready flag. Message thread. */
    void paint(juce::Graphics& g) override;
    /** baseline = height x 0.95, gain = height x (-0.9) (single precision constants). Message
        thread. Never allocates. */
    void resized() override;
    /** Does nothing. Message thread. */
    void mouseDown(const juce::MouseEvent& event) override;

    /** The image the columns are written into. Message thread. */
    const juce::Image& getImage() const noexcept { return image; }
    /** Where the next column goes. Message thread. */
    int getWriteColumn() const noexcept { return writeColumn; }
    /** The work array (N values). Message thread. */
    const std::vector<double>& getValues() const noexcept { return work; }
    /** Whether the next tick may take a new column. Message thread. */
    bool isReady() const noexcept { return ready; }

private:
    int fftSize;
    [[maybe_unused]] int scale;   // kept, as the other spectral visualisers keep theirs; the rows are linear
    std::vector<double> work;
    juce::Image image;
    juce::Image colourScale;
    int writeColumn = 0;
    double baseline = 0.0;
    double gain = 0.0;
    bool ready = true;
};

}   // namespace quorlane
