#pragma once
// Delay line with a 256-sample crossfade on every change of delay.

#include <cstdint>
#include <memory>

#include "dsp/QLDspBase.h"

namespace quorlane {

/** Delays a signal by D samples in a ring of L entries (5 <= L <= capacity, D in [1, L]). Each
    sample is read before the input is written, so D = L delays by the whole ring whatever the
    block size. Each change of delay crossfades from the old read position to the new one over
    256 samples; a change asked for during a crossfade waits until it ends.
    Life cycle: construct with the capacity (the largest ring), init(1, L), reset, then
    setDelayDurRatio between blocks and process per block.
    Threads: one owner at a time; process on the audio thread. */
class QLDelayLine : public QLDspBase
{
public:
    /** capacity: storage in samples (negative counts as 0). Ring length 0 until init.
        Event thread. Allocates. */
    explicit QLDelayLine(int capacity);
    QLDelayLine(const QLDelayLine& other);

    /** A new delay line with its own storage of the same capacity, settings and content.
        Event thread. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLDelayLine". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** Clears the ring; write position 0, read position 1, D = L, no crossfade.
        Never allocates. */
    void reset() override;

    using QLDspBase::init;
    /** Records the state, drops a pending ratio and sets the ring length to ringLength, at
        least 5 and at most the capacity; positions and delay are brought inside the new ring.
        on != 0 also clears the whole storage. Event thread. Never allocates. */
    virtual void init(std::uint8_t on, int ringLength);

    /** Delays n samples of in into out. in and out must not overlap.
        Audio thread. Never allocates. */
    virtual void process(int n, const double* in, double* out) noexcept;
    /** process() of n samples that all hold value (1 <= n <= 256). The line keeps count of
        how many of its newest samples hold the same bits: when the whole ring holds value and
        no crossfade runs, every sample out would get is value, so out is left unwritten, the
        positions alone move on and the answer is true. Otherwise out is written as process()
        writes it and the answer is false (also for n out of range, with nothing done).
        Audio thread. Never allocates. */
    bool processUniform(int n, double value, double* out) noexcept;

    /** Delay as a fraction r of the ring length: D = ceil(L x r), clamped to [1, L] (NaN gives
        1), reached through a 256-sample crossfade. During a crossfade r is kept and applied
        when it ends (a later r replaces it). Owner, between blocks. Never allocates. */
    virtual void setDelayDurRatio(double r) noexcept;

    /** Current delay in samples. Never allocates. */
    int getDelay() const noexcept { return delay; }
    /** Ring length L. Never allocates. */
    int getRingLength() const noexcept { return ringLength; }
    /** True while a crossfade runs. Never allocates. */
    bool isCrossfading() const noexcept { return crossfading != 0; }

private:
    void advance(int& position) const noexcept { position = position + 1 < ringLength ? position + 1 : 0; }

    std::unique_ptr<double[]> storage;   // capacity samples
    int capacity = 0;
    int ringLength = 0;   // L, in [min(5, capacity), capacity]
    int delay = 0;        // D, in [1, L] once set
    int readPos = 0;      // in [0, L)
    int writePos = 1;     // in [0, L) once init
    std::uint8_t crossfading = 0;
    int previousReadPos = 0;   // the read position before the change, in [0, L)
    int countdown = 0;         // crossfade samples left
    double weight = 0.0;       // of the new read position, rises by 1/256 per sample
    bool hasPendingRatio = false;
    double pendingRatio = -1.0;
    // The newest writes that all hold the bits runBits (the cleared ring's zeros count as
    // writes), up to the capacity: every sample read at a delay of at most runLength holds them.
    int runLength = 0;
    std::uint64_t runBits = 0;
};

}   // namespace quorlane
