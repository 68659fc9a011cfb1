#pragma once
// The waterfall spectrogram: each spectrum drawn over the older ones, which shrink and fade.

#include <vector>

#include "interface/QLDataAnimator.h"

namespace quorlane {

/** Draws each tick's spectrum as the spectrum display takes it (aligned to the first rising
    zero crossing, gain 0.3 of the height) into an image that keeps the older curves: before
    each new curve the image is scaled down by one pixel each way, drawn one pixel to the
    right, and faded (alphas x 0.99). A new curve is taken only after the last picture has
    been painted (the ready flag).

    Threads: message thread, except pushData (QLDataAnimator). */
class QLSpectrogram3d : public QLDataAnimator
{
public:
    /** interval in milliseconds, rate in samples per second, FFT size N (clampFftSize),
        scale (kScaleLog or linear for any other value). No image until the first resize with
        a size. Ready. Message thread. Allocates. */
    QLSpectrogram3d(int interval, int rate, int fftSize, int scale);
    ~QLSpectrogram3d() override;

    /** Ignored until the last picture was painted. The values as QLSpectrumDisplay takes
        them; then, when there is an image: scaled to (width - 1, height - 1) with medium
        quality, cleared, the scaled copy drawn at (1, 0), alphas x 0.99 (single precision),
        the curve filled with the background colour and outlined 1 pixel wide with the trace
        colour. Clears the ready flag; repaint. Message thread. Allocates (the scaled copy). */
    void updateDisplayInfoCallback(const void* data, int bytes) override;
    /** The image at (0, 0); sets the ready flag. Message thread. */
    void paint(juce::Graphics& g) override;
    /** baseline = height x 0.95, gain = height x (-0.3) (single precision constants), the
        frequency axis as the spectrum's; the first resize with a size makes a cleared ARGB
        image of the component's size, later ones clear it. Message thread. Allocates the
        first time. */
    void resized() override;
    /** Does nothing. Message thread. */
    void mouseDown(const juce::MouseEvent& event) override;

    /** The picture. Message thread. */
    const juce::Image& getImage() const noexcept { return image; }
    /** The work array (N values; the first N / 2 hold the drawn values after a tick).
        Message thread. */
    const std::vector<double>& getValues() const noexcept { return work; }
    /** The baseline. Message thread. */
    double getBaseline() const noexcept { return baseline; }
    /** The gain. Message thread. */
    double getGain() const noexcept { return gain; }
    /** Whether the next tick may take a new curve. Message thread. */
    bool isReady() const noexcept { return ready; }

private:
    int fftSize;
    int scale;
    std::vector<double> work;
    std::vector<double> positions;
    juce::Image image;
    double baseline = 0.0;
    double gain = 0.0;
    double pitch = 0.0;
    bool ready = true;
};

}   // namespace quorlane
