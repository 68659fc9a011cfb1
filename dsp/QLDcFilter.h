#pragma once
// One-pole DC blocker.

#include <cstdint>

#include "dsp/QLDspBase.h"

namespace quorlane {

/** DC blocker y = (y1 + x - x1) * alpha on blocks of doubles, written in place. A block that
    ends in a value that is not finite clears the state afterwards, so the filter recovers.
    Threads: filterInPlace on the audio thread; the rest by the owner between blocks. */
class QLDcFilter : public QLDspBase
{
public:
    /** alpha 0.995 (single precision), state 0. Any thread. Never allocates. */
    QLDcFilter() = default;
    QLDcFilter(const QLDcFilter&) = default;
    QLDcFilter& operator=(const QLDcFilter&) = default;
    ~QLDcFilter() override = default;

    /** A copy with the factor and the state. Event thread. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLDcFilter". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** Records the state and clears y1 and x1. Owner. Never allocates. */
    void init(std::uint8_t on) override;
    /** init(1). Owner, between blocks. Never allocates. */
    void reset() override;

    /** Filters n samples in place (n below 1 does nothing). Audio thread. Never allocates. */
    virtual void filterInPlace(double* io, int n) noexcept;
    /** first.filterInPlace(ioFirst, n) then second.filterInPlace(ioSecond, n), with the same
        results, in one loop over both. Audio thread. Never allocates. */
    static void filterPairInPlace(QLDcFilter& first, double* ioFirst, QLDcFilter& second, double* ioSecond,
                                  int n) noexcept;
    /** filterPairInPlace; where it runs the two in one loop and both sends are given (apart
        from each other and from the blocks), each output y of sample t is also added into its
        send in that loop: send[t] += g x y, with g = gainStart when gainEnd equals it, else
        gainStart + t x ((gainEnd - gainStart) / n). The filters' chains leave the processor
        idle between samples; the mix fills that time instead of another pass over the block.
        Returns whether the sends were mixed; if not, they are untouched and the caller mixes.
        Audio thread. Never allocates. */
    static bool filterPairAndSend(QLDcFilter& first, double* ioFirst, QLDcFilter& second, double* ioSecond, int n,
                                  double* sendFirst, double* sendSecond, double gainStart, double gainEnd) noexcept
    {
        return filterPairAndSend(first, ioFirst, second, ioSecond, n, sendFirst, sendSecond, gainStart, gainEnd, nullptr);
    }
    /** filterPairAndSend, and where peaks is given, the largest magnitude of each filtered
        block (QLPcmAnalyzer::getPeakValue's answer) into peaks[0] and peaks[1], measured in the
        filters' loop where it can be; NaN for a block whose peak was not measured there (the
        caller measures it: a block with NaN in it, or one not run in that loop). */
    static bool filterPairAndSend(QLDcFilter& first, double* ioFirst, QLDcFilter& second, double* ioSecond, int n,
                                  double* sendFirst, double* sendSecond, double gainStart, double gainEnd,
                                  double* peaks) noexcept;
    /** True when each of the n samples is +0.0, bit for bit (true for n below 1). Stops at the
        first 16 samples that are not. Any thread. Never allocates. */
    static bool isPositiveZeroBlock(const double* io, int n) noexcept;
    /** Both states are zero: a block of +0.0 then passes as it is. Audio thread. Never allocates. */
    bool isAtRest() const noexcept { return y1 == 0.0 && x1 == 0.0; }
    /** Whether filtering a block of +0.0 would give one value in every sample and leave the
        state as it is: at rest (the value +0.0), or at the end of a decayed tail, where the
        previous input is +0.0 and (y1 + 0 - 0) x alpha rounds back to y1 (bit for bit; the
        tail ends on a few of the smallest numbers, which the factor no longer moves). Then
        value is y1: filterInPlace of such a block writes it into every sample and leaves the
        state unchanged, and so may its caller (holdOnSilence). Audio thread. Never allocates. */
    bool holdsOnSilence(double& value) const noexcept;
    /** What filterInPlace does to a block of +0.0 when holdsOnSilence: every sample := the
        held value (the block is left as it is when that is +0.0). Audio thread. Never allocates. */
    void holdOnSilence(double* io, int n) const noexcept;
    /** What filterInPlace does to the state for a block of +0.0 at rest (the block itself stays
        as it is): both states become +0.0. Audio thread. Never allocates. */
    void passPositiveZeroBlock() noexcept { y1 = x1 = 0.0; }
    /** Feedback factor; 1 passes DC, smaller values block it faster. Owner. Never allocates. */
    virtual void setFeedbackAlpha(double alpha) noexcept;

private:
    /** One sample in place: y = (y + x - x1) x a; the input becomes the new x1. */
    static double step(double y, double& xPrev, double& io, double a) noexcept
    {
        const double x = io;
        y = (y + x - xPrev) * a;
        xPrev = x;
        io = y;
        return y;
    }
    /** True when the block is all +0.0 and both states are zeros: filtering would leave it
        as it is. */
    bool passesSilence(const double* io, int n) const noexcept;
    /** Stores the state at the end of a block whose last output is last. */
    void finishBlock(double last, double y, double xPrev) noexcept;

    double y1 = 0.0;                     // previous output
    double x1 = 0.0;                     // previous input
    double alpha = 0.9950000047683716;   // 0.995 in single precision: outputs stay as they were
};

}   // namespace quorlane
