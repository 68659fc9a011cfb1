#pragma once
// The phase-locked trace: the signal from its first rising zero crossing on.

#include <vector>

#include "interface/QLDataAnimator.h"

namespace quorlane {

/** Draws c samples of the signal starting at the first rising zero crossing of a tick's
    samples, so a periodic signal stands still. A new trace is taken only after the last one
    has been painted (the ready flag).

    Threads: message thread, except pushData (QLDataAnimator). */
class QLPLLWaveformDisplay : public QLDataAnimator
{
public:
    /** interval in milliseconds, rate in samples per second, points c (at least 1). Ready.
        Message thread. Allocates. */
    QLPLLWaveformDisplay(int interval, int rate, int points);
    ~QLPLLWaveformDisplay() override;

    /** The base's init, then every point on the centre line. Message thread. Allocates. */
    void init(std::uint8_t on) override;
    /** Ignored until the last trace was painted. No sample: a flat trace. Otherwise the
        m = min(c, r) samples from the first rising zero crossing k (r samples from there to
        the end, 0 without a crossing) become y[i] = x[k + i] x y0 x (-0.6) + y0 (0.6 in
        single precision; positive up) and the rest lies on the centre line. Clears the ready
        flag; repaint. Message thread. */
    void updateDisplayInfoCallback(const void* data, int bytes) override;
    /** The trace, one pixel thick, in the trace colour; sets the ready flag. Message thread. */
    void paint(juce::Graphics& g) override;
    /** y0 = height / 2 (integer), pitch = width / c. Message thread. Never allocates. */
    void resized() override;
    /** Does nothing. Message thread. */
    void mouseDown(const juce::MouseEvent& event) override;

    /** The trace's c points. Message thread. */
    const std::vector<double>& getPoints() const noexcept { return points; }
    /** Whether the next tick may take a new trace. Message thread. */
    bool isReady() const noexcept { return ready; }
    /** The centre line y0. Message thread. */
    int getCentre() const noexcept { return centre; }
    /** The point pitch in pixels. Message thread. */
    double getPitch() const noexcept { return pitch; }

private:
    std::vector<double> points;
    int centre = 0;
    double pitch = 0.0;
    bool ready = true;
};

}   // namespace quorlane
