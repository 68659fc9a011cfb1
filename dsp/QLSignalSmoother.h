#pragma once
// One-pole smoother.

#include <cstdint>

#include "dsp/QLDspBase.h"

namespace quorlane {

/** One-pole low-pass y += (x - y) * factor per sample. Threads: the block calls on the audio
    thread; the rest by the owner between blocks. */
class QLSignalSmoother : public QLDspBase
{
public:
    /** Factor 0.5, state 0. Any thread. Never allocates. */
    QLSignalSmoother() = default;
    QLSignalSmoother(const QLSignalSmoother&) = default;
    QLSignalSmoother& operator=(const QLSignalSmoother&) = default;
    ~QLSignalSmoother() override = default;

    /** A copy with the factor and the state. Event thread. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLSignalSmoother". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** Records the state and resets. Owner. Never allocates. */
    void init(std::uint8_t on) override;
    /** y = 0. Owner, between blocks. Never allocates. */
    void reset() override;

    /** Smooths n samples of in into out; out may equal in. n below 1 does nothing. A block
        whose state ends NaN or infinite keeps its outputs; the next block starts from 0.
        Audio thread. Never allocates. */
    virtual void filterData(double* out, const double* in, int n) noexcept;
    /** Whether smoothing samples that all hold x leaves the state as it is (a finite state
        that one more step of x does not move, bit for bit): then every output sample of such a
        block is getValue(). Audio thread. Never allocates. */
    bool holdsAt(double x) const noexcept;
    /** Smooths n samples in place. Audio thread. Never allocates. */
    virtual void filterInPlace(double* io, int n) noexcept;
    /** Per-sample factor: 1 passes the input, 0 holds the state; callers keep it in [0, 1].
        Owner, between blocks. Never allocates. */
    virtual void setSmoothingFactor(double factor) noexcept;

    double getSmoothingFactor() const noexcept { return factor; }
    double getValue() const noexcept { return y; }

private:
    double y = 0.0;
    double factor = 0.5;
};

}   // namespace quorlane
