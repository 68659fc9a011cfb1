#pragma once
// The scrolling envelope: one column of high and low points per tick.

#include <vector>

#include "interface/QLDataAnimator.h"

namespace quorlane {

/** Draws the signal's envelope scrolling from right to left: each tick records the highest
    and the lowest sample that arrived as one column (positive samples below the centre line),
    and the picture is the band between the two outlines over the last c columns, the newest
    at the right. Four more columns are kept than shown.

    Threads: message thread, except pushData (QLDataAnimator). */
class QLWaveformDisplay : public QLDataAnimator
{
public:
    /** interval in milliseconds, rate in samples per second, columns c (at least 1). Arrays
        of c + 4 points. Message thread. Allocates. */
    QLWaveformDisplay(int interval, int rate, int columns);
    ~QLWaveformDisplay() override;

    /** The base's init, then every point on the centre line. Message thread. Allocates. */
    void init(std::uint8_t on) override;
    /** The column of this tick: with at least one sample, high = largest x y0 x 0.6 + y0 and
        low = smallest x y0 x 0.6 + y0 (0.6 in single precision); with none, both y0. The
        write index moves on, modulo c + 4; repaint. Message thread. */
    void updateDisplayInfoCallback(const void* data, int bytes) override;
    /** The band, filled with the selection colour and outlined with the trace colour.
        Message thread. */
    void paint(juce::Graphics& g) override;
    /** y0 = height / 2 (integer), pitch = width / c, every point on the centre line.
        Message thread. Never allocates. */
    void resized() override;
    /** Does nothing. Message thread. */
    void mouseDown(const juce::MouseEvent& event) override;

    /** The high points (c + 4), indexed by write position. Message thread. */
    const std::vector<double>& getHighPoints() const noexcept { return high; }
    /** The low points (c + 4), indexed by write position. Message thread. */
    const std::vector<double>& getLowPoints() const noexcept { return low; }
    /** Where the next column goes. Message thread. */
    int getWriteIndex() const noexcept { return writeIndex; }
    /** The centre line y0. Message thread. */
    int getCentre() const noexcept { return centre; }
    /** The column pitch in pixels. Message thread. */
    double getPitch() const noexcept { return pitch; }

private:
    int columns;
    std::vector<double> high;
    std::vector<double> low;
    int writeIndex = 0;
    int centre = 0;
    double pitch = 0.0;
};

}   // namespace quorlane
