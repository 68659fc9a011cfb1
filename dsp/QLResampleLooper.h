#pragma once
// Looping reader of a borrowed sample buffer at a variable rate.

#include <cstdint>

#include "core/QLRange.h"
#include "dsp/QLDspBase.h"

namespace quorlane {

/** Plays a borrowed buffer of samples as a loop over an active frame range, forwards or
    backwards at any rate (source frames per output frame), interpolating linearly. Every read
    stays inside the buffer, wherever the range and the position lie.
    Threads: one owner at a time; getResampledToBuffer on the audio thread. */
class QLResampleLooper : public QLDspBase
{
public:
    /** No source; position 0; range (0, 0). Never allocates. */
    QLResampleLooper() = default;
    QLResampleLooper(const QLResampleLooper&) = default;

    /** A new looper with the same source, range and position. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLResampleLooper". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** Position 0. Never allocates. */
    void reset() override;

    /** Borrows count samples (they must outlive their use; null or count below 1 plays
        silence); the active range becomes (0, count). Owner, between blocks. Never allocates. */
    void setSourceBuffer(const double* samples, int count) noexcept;
    /** Loop start and length, in source frames. Owner, between blocks. Never allocates. */
    void setActiveFrameRange(const QLIRange& range) noexcept;

    /** Writes n frames at `rate`. Forwards (rate > 0) the position returns to 0 when it is past
        the source and loops back by the length at the range's end; backwards (rate < 0) it
        loops forward by the length at or below the range's start. rate 0, a rate that is not
        finite, or no source give n zeros. The two flags have no effect.
        Audio thread. Never allocates. */
    void getResampledToBuffer(double* out, int n, double rate, std::uint8_t, std::uint8_t) noexcept;

    /** Position in source frames. Never allocates. */
    double getPosition() const noexcept { return position; }

private:
    double position = 0.0;
    const double* source = nullptr;   // borrowed
    int count = 0;
    QLIRange range;
};

}   // namespace quorlane
