#pragma once
// The phase plot: each sample against the sample mirrored across the tick, in drifting colours.

#include "interface/QLDataAnimator.h"

namespace quorlane {

/** Draws, for each tick's n samples, a line through the points (x[i], x[n - 1 - i]) scaled to
    the component, into an image that keeps the older lines and fades them (alphas x 0.999
    per tick). The line colour comes from three phases that drift with the positions, the
    samples and the signal's zero-crossing rate, and persist from tick to tick.

    Threads: message thread, except pushData (QLDataAnimator). */
class QLStrangeAttractor : public QLDataAnimator
{
public:
    /** interval in milliseconds, rate in samples per second; size, the block size the other
        visualisers take, is not used (every sample pushed is drawn).
        Colour phases 0.5 each; no image until the first resize with a size. Message thread.
        Allocates. */
    QLStrangeAttractor(int interval, int rate, int size);
    ~QLStrangeAttractor() override;

    /** Fades the image (alphas x 0.999, single precision). With n >= 1 samples: a = zero
        crossings / n x 5, k1 = 0.0001 a, k2 = 0.001 a; for each i, the point x = int((x[i] + 1)
        x (width / 2)), y = int((x[n - 1 - i] + 1) x (height / 2)) (integer halvings), the
        colour (int(R a), int(G a), int(B)), each cut to its low 8 bits, then R += x 0.00001
        + k1, G += y 0.00001 - k1 + x[i] 0.01, B += k2 (constants in single precision); from
        the second point on, a line 0.25 thick from the previous point in that colour. Repaint.
        Message thread. */
    void updateDisplayInfoCallback(const void* data, int bytes) override;
    /** The image at (0, 0). Message thread. */
    void paint(juce::Graphics& g) override;
    /** The first resize with a size makes a cleared ARGB image of the component's size, later
        ones clear it. Message thread. Allocates the first time. */
    void resized() override;
    /** Does nothing. Message thread. */
    void mouseDown(const juce::MouseEvent& event) override;

    /** The picture. Message thread. */
    const juce::Image& getImage() const noexcept { return image; }
    /** The colour phases R, G and B. Message thread. */
    double getRedPhase() const noexcept { return red; }
    double getGreenPhase() const noexcept { return green; }
    double getBluePhase() const noexcept { return blue; }

private:
    juce::Image image;
    double red = 0.5;
    double green = 0.5;
    double blue = 0.5;
};

}   // namespace quorlane
