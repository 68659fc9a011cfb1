#pragma once
// The spectrum: the magnitudes of one aligned stretch of the signal.

#include <vector>

#include "interface/QLDataAnimator.h"

namespace quorlane {

/** Draws the magnitude spectrum of N / 2 samples starting at the first rising zero crossing of
    a tick's samples, scaled so the loudest bin reaches 0.9 of the height above the baseline;
    only the lowest N / 4 bins are drawn, on a linear or logarithmic frequency axis. A new
    spectrum is taken only after the last one has been painted (the ready flag). The axis
    and path helpers serve the waterfall spectrogram too.

    Threads: message thread, except pushData (QLDataAnimator). */
class QLSpectrumDisplay : public QLDataAnimator
{
public:
    /** interval in milliseconds, rate in samples per second, FFT size N (clampFftSize),
        scale (kScaleLog or linear for any other value). Ready. Message thread. Allocates. */
    QLSpectrumDisplay(int interval, int rate, int fftSize, int scale);
    ~QLSpectrumDisplay() override;

    /** The base's init, then the first N / 2 values at 0. Message thread. Allocates. */
    void init(std::uint8_t on) override;
    /** Ignored until the last spectrum was painted. When N / 2 samples follow the first
        rising zero crossing: the spectral steps on them, then s[i] = |bin i| x gain / largest
        + baseline for i < N / 2 (factor 0 when the largest is 0). Otherwise all N values lie
        on the baseline. Clears the ready flag; repaint. Message thread. */
    void updateDisplayInfoCallback(const void* data, int bytes) override;
    /** The spectrum as a filled shape in the trace colour; sets the ready flag. Message
        thread. */
    void paint(juce::Graphics& g) override;
    /** baseline = height x 0.95, gain = height x (-0.9) (single precision constants), and the
        frequency axis for the width (layoutAxis). Message thread. Never allocates. */
    void resized() override;
    /** Does nothing. Message thread. */
    void mouseDown(const juce::MouseEvent& event) override;

    /** The FFT size N. Message thread. */
    int getFftSize() const noexcept { return fftSize; }
    /** The work array (N values; the first N / 2 hold the drawn values after a tick).
        Message thread. */
    const std::vector<double>& getValues() const noexcept { return work; }
    /** The x positions of the logarithmic axis (N / 2). Message thread. */
    const std::vector<double>& getPositions() const noexcept { return positions; }
    /** The bin pitch of the linear axis. Message thread. */
    double getPitch() const noexcept { return pitch; }
    /** The baseline. Message thread. */
    double getBaseline() const noexcept { return baseline; }
    /** The gain. Message thread. */
    double getGain() const noexcept { return gain; }
    /** Whether the next tick may take a new spectrum. Message thread. */
    bool isReady() const noexcept { return ready; }

    //==============================================================================
    /** The frequency axis for a width: linear, pitch = width / (N / 4); logarithmic,
        positions[0] = 0 and, for N >= 4, positions[i] = log10(f_i) x width / log10(width)
        for i = 1 ... N / 2 - 1 with f_1 = 1 and f_(i+1) = f_i + width / (N / 2); a width
        below 2 puts every position at 0. positions holds N / 2 values. Message thread.
        Never allocates. */
    static void layoutAxis(std::vector<double>& positions, double& pitch, int fftSize, int width, int scale) noexcept;
    /** The closed outline of the lowest N / 4 values down to the baseline (values that are
        not numbers are skipped on the logarithmic axis). Message thread. Allocates. */
    static juce::Path makeSpectrumPath(const std::vector<double>& values, const std::vector<double>& positions,
                                       double pitch, double baseline, int fftSize, int scale);
    /** The aligned spectral step both spectrum displays take: when N / 2 samples follow the
        first rising zero crossing of the n samples, values[i] = |bin i| x gain / largest +
        baseline for i < N / 2; otherwise every one of the N values = baseline. Message
        thread. Never allocates. */
    static void takeAlignedSpectrum(std::vector<double>& values, const double* samples, int n, int fftSize,
                                    double gain, double baseline) noexcept;

private:
    int fftSize;
    int scale;
    std::vector<double> work;        // N values
    std::vector<double> positions;   // N / 2 values
    double baseline = 0.0;
    double gain = 0.0;
    double pitch = 0.0;
    bool ready = true;
};

}   // namespace quorlane
