#pragma once
// Look-ahead peak limiter working in 32-sample chunks.

#include <array>
#include <cstdint>

#include "dsp/QLDspBase.h"

namespace quorlane {

/** Look-ahead peak limiter: the output is delayed by one 32-sample chunk, so the gain can
    already fall across the chunk before a peak and stay down while the peak's chunk is written.
    After a peak the divisor falls linearly back to 1 over the roll-off time. With max volume 1
    a chunk whose peak stays at or below the threshold needs no limiting.
    Threads: compressInPlace on the audio thread; every other call by the owner between blocks
    (settings that come from another thread are handed over by the owner, not written here). */
class QLCompressor : public QLDspBase
{
public:
    /** Samples per chunk: the look-ahead and the latency. */
    static constexpr int kChunk = 32;

    /** Threshold 0.8, max volume 1, roll-off 0.1 s (single-precision values), divisor 1.
        Any thread. Never allocates. */
    QLCompressor() = default;
    QLCompressor(const QLCompressor&) = default;
    QLCompressor& operator=(const QLCompressor&) = default;
    ~QLCompressor() override = default;

    /** A copy with all settings and state. Event thread. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLCompressor". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** Clears the release, both chunks and the previous required divisor; the divisor (the
        current attenuation) stays. Owner, between blocks. Never allocates. */
    void reset() override;
    /** reset, and the divisor back to 1 (no attenuation): the state a fresh init leaves, so what
        comes after depends on nothing that came before. Owner, between blocks. Never allocates. */
    void restart() noexcept;

    using QLDspBase::init;
    /** Stores the sample rate in Hz, derives the effective threshold and the roll-off in
        chunks, resets, then records the state. Event thread. Never allocates. */
    virtual void init(std::uint8_t on, double sampleRate);
    /** Release time in seconds; the roll-off in whole chunks is trunc(seconds x rate) / 32
        (NaN and negative times give no release). Owner. Never allocates. */
    virtual void setRolloff(double seconds) noexcept;
    /** Threshold as a fraction of the max volume. Owner. Never allocates. */
    virtual void setThreshold(double threshold) noexcept;
    /** Output ceiling and make-up gain. Owner. Never allocates. */
    virtual void setMaxVolume(double volume) noexcept;
    /** Limits n samples in place, one chunk late. n should be a multiple of 32; samples after
        the last whole chunk are left as they are. Audio thread. Never allocates. */
    virtual void compressInPlace(double* io, int n) noexcept;

    /** True when every value compressInPlace reads is the same, bit for bit, in this limiter
        and other: the same input then gives both the same output and the same next state.
        Audio thread. Never allocates. */
    bool limitsAlike(const QLCompressor& other) const noexcept;
    /** Takes other's running state (release, divisor, delayed chunk, previous requirement):
        after limitsAlike and other's run on the input this one would have had, this one is as
        if it had run. Audio thread. Never allocates. */
    void copyRunningState(const QLCompressor& other) noexcept;

    /** The release time in chunks, a whole number. */
    double getRolloffChunks() const noexcept { return rolloffChunks; }
    /** The gain at the start of the next output chunk is 1 / divisor. */
    double getDivisor() const noexcept { return divisor; }

private:
    /** The largest |x| of the kChunk samples at chunk (NaN passed over), at least -999999999.
        Audio thread. Never allocates. */
    static double chunkPeak(const double* chunk) noexcept;

    void updateRolloffChunks() noexcept;

    double effectiveThreshold = 0.800000011920929;   // threshold x max volume
    double threshold = 0.800000011920929;
    double maxVolume = 1.0;
    double sampleRate = 0.0;   // Hz; 0 until init
    double rolloffSeconds = 0.10000000149011612;
    double rolloffChunks = 0.0;                  // a whole number
    double releaseCountdown = 0.0;               // chunks left in the release
    double releaseDecrement = 0.0;               // subtracted from the divisor per chunk of release
    std::array<double, kChunk> delayedChunk{};   // the previous chunk's input, output next
    double divisor = 1.0;                        // output gain = 1 / divisor, never below 1
    double previousRequired = 1.0;               // required divisor of the chunk before
};

}   // namespace quorlane
