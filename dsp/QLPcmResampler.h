#pragma once
// Linear-interpolating resampler for streams and blocks of doubles.

#include <cstdint>

#include "dsp/QLDspBase.h"

namespace quorlane {

/** Resamples by linear interpolation at a step of source frames per output frame.
    resampleStreamFixed works on a stream handed in piece by piece: it carries the fractional
    position and the last consumed frame from one call to the next, so the output is continuous
    across the pieces (and one frame late). resample and resampleRamped read a block from an
    absolute source frame position.
    Threads: one owner at a time; the block calls on the audio thread. */
class QLPcmResampler : public QLDspBase
{
public:
    /** Source frame position 0; stream position -1 with a carried frame of 0. Never allocates. */
    QLPcmResampler() = default;
    QLPcmResampler(const QLPcmResampler&) = default;

    /** A new resampler with this one's positions and carried frame. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLPcmResampler". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** Source frame position 0, carried frame 0, stream position -1. Never allocates. */
    void reset() override;
    /** Records the state and sets the source frame position to 0. Never allocates. */
    void init(std::uint8_t state) override;

    /** Position (in source frames) at which resample and resampleRamped start. Never allocates. */
    virtual void setSourceFramePos(double position) noexcept;

    /** Writes up to n frames from the first `available` frames of src at `step` (> 0) source
        frames per output frame, and reports the frames written and the source frames consumed
        (never more than available). Nothing is written when available is below 1 or the step
        is not a positive finite number. out must not overlap src. Audio thread. Never allocates. */
    void resampleStreamFixed(double* out, const double* src, int n, int available, double step, int& consumed,
                             int& written) noexcept;

    /** Writes n frames read from the source frame position onward at `step`, when all the frames
        they need lie inside the first `available` frames of src; otherwise n zeros and an
        advance of 0. advanced: the distance moved (the position moves with it); count: 0.
        Audio thread. Never allocates. */
    virtual void resample(double* out, const double* src, int n, int available, double step, double& advanced,
                          int& count) noexcept;
    /** As resample, with each frame multiplied by a gain that starts at gainStart and moves by
        (gainEnd - gainStart) / n per frame. Audio thread. Never allocates. */
    virtual void resampleRamped(double* out, const double* src, int n, int available, double step, double gainStart,
                                double gainEnd, double& advanced, int& count) noexcept;

    /** Source frame position of the block calls. Never allocates. */
    double getSourceFramePos() const noexcept { return sourceFramePos; }

private:
    double sourceFramePos = 0.0;   // source frames, for resample and resampleRamped
    double streamPos = -1.0;       // next frame's place relative to the next piece: [-1, 0) between calls
    double carried = 0.0;          // the frame before the next piece's first one
};

}   // namespace quorlane
