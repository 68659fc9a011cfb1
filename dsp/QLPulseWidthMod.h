#pragma once
// Table-driven periodic pulse with modulated width and shape.

#include <cstdint>

#include "dsp/QLDspBase.h"

namespace quorlane {

/** How the pulse shape is laid into each period. Stored records carry these numbers. */
enum QLPulseParamType : std::int32_t
{
    kPulseOffsetFixedDuration = 1,   // the shape over [offset, offset + width) of the period
    kPulsePeriodLocked = 2,          // the shape over the first width of the period
    kPulseLinearDeformed = 3,        // over the first width, with the offset bending the time axis
};

/** Periodic pulse: per sample a phase in [0, 1) advances by frequency / sampleRate, the shape
    table is read at the place the mode gives (0 outside the pulse), and the output approaches
    that value by half the distance per sample. The shape table is the caller's and must
    outlive the generator's use of it.
    Life cycle: construct, init(1, rate), setAttributes, then calcPulse per block; reset
    restarts the period. Threads: one owner at a time; calcPulse on the audio thread. */
class QLPulseWidthMod : public QLDspBase
{
public:
    /** No shape (silence), period-locked mode, phase 0, smoothing state 0. Never allocates. */
    QLPulseWidthMod() = default;
    QLPulseWidthMod(const QLPulseWidthMod&) = default;

    /** A new generator in its constructed state. Event thread. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLPulseWidthMod". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** Phase 0; the smoothing state stays. Never allocates. */
    void reset() override;
    /** Phase 0 and the smoothing state 0: the generator as init leaves it. Never allocates. */
    void clearSmoothing() noexcept;

    using QLDspBase::init;
    /** Records the state, stores 1 / rate (Hz), sets the phase to 0 and resets, whatever on
        is. Event thread. Never allocates. */
    virtual void init(std::uint8_t on, double sampleRate);

    /** Writes n samples to out. frequency (Hz per sample, may be null) is multiplied by a
        scalar ramping from scalarStart by (scalarEnd - scalarStart) / n per sample; a null
        frequency uses the scalar alone. A frequency of 0, NaN or infinity gives 0.1 Hz, a
        negative one its magnitude, and in the linear-deformed mode a magnitude above 22050
        gives 0.1 Hz. width and offset (fractions of the period) are clamped to [0.001, 1];
        0 and NaN give 0.001. Starts by making the selected mode the active one.
        out must not alias frequency. Audio thread. Never allocates. */
    virtual void calcPulse(double* out, const double* frequency, int n, double scalarStart, double scalarEnd,
                           double width, double offset) noexcept;
    /** calcPulse, told whether the frequency block holds one value in every sample (bit for
        bit), as its writer declared: with a scalar that does not move, every sample's step is
        then computed once. Audio thread. Never allocates. */
    void calcPulse(double* out, const double* frequency, int n, double scalarStart, double scalarEnd, double width,
                   double offset, bool uniformFrequency) noexcept;

    /** Borrows the shape table (length entries; null or a length below 1 gives silence) and
        selects mode 1, 2 or 3; any other mode keeps the selection. Owner, between blocks.
        Never allocates. */
    void setAttributes(const double* shape, int length, QLPulseParamType mode);

private:
    double reciprocalRate = 0.0;     // seconds per sample; 0 until init, so the phase stays
    const double* shape = nullptr;   // borrowed
    int shapeLength = 0;
    double phase = 0.0;       // fraction of the period, in [0, 1)
    double smoothing = 0.0;   // last output
    QLPulseParamType selectedMode = kPulsePeriodLocked;
    QLPulseParamType activeMode = kPulsePeriodLocked;   // takes selectedMode at each block start
};

}   // namespace quorlane
