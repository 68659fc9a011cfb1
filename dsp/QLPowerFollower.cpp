#include "dsp/QLPowerFollower.h"

#include <algorithm>
#include <cmath>

#include "dsp/QLLinearRamp.h"

namespace quorlane {

QLObject* QLPowerFollower::ptrCopy() const
{
    return new QLPowerFollower(*this);
}

const char* QLPowerFollower::getClassName() const
{
    return "QLPowerFollower";
}

void QLPowerFollower::init(std::uint8_t on)
{
    QLDspBase::init(on);
    reset();
}

void QLPowerFollower::reset()
{
    previousGain = 1.0;
    targetGain = 1.0;
    lastReferenceEnergy = 0.0;
}

void QLPowerFollower::powerAdjust(double* io, const double* reference, int n) noexcept
{
    if (n < 1 || io == nullptr || reference == nullptr)
    {
        previousGain = targetGain;
        targetGain = 1.0;
        lastReferenceEnergy = 0.0;
        return;
    }
    double sumSignal = 0.0, sumReference = 0.0;
    for (int i = 0; i < n; ++i)
    {
        sumSignal += io[i] * io[i];
        sumReference += reference[i] * reference[i];
    }

    // The gain measured on the block before fits this block only while the signal's level holds.
    // When this block is far louder (a filter starting from rest, a transient after near silence)
    // it would lift the block thousands of times above the reference, so it is held to the gain
    // that puts this block kHeadroom above the louder of this and the last block's reference. A
    // steady signal never reaches the limit; a falling one (a ring-out after the reference
    // stopped) keeps the late gain.
    double start = previousGain;
    double end = targetGain;
    const double limit = kHeadroom * std::sqrt(std::max(sumReference, lastReferenceEnergy) / sumSignal);
    if (std::isfinite(limit))   // not for a silent block (no limit needed) or non-finite sums
    {
        start = start <= limit ? start : limit;   // a NaN gain takes the limit too
        end = end <= limit ? end : limit;
    }
    QLSteppedRamp gain = QLSteppedRamp::across(start, end, n);
    for (int i = 0; i < n; ++i)
        io[i] *= gain.next();

    previousGain = targetGain;
    const double measured = std::sqrt(sumReference / sumSignal);
    // Non-finite sums (a NaN or infinite sample) give unity, so the gain never stays broken.
    targetGain = (sumSignal == 0.0 || !std::isfinite(measured)) ? 1.0 : measured;
    lastReferenceEnergy = std::isfinite(sumReference) ? sumReference : 0.0;
}

}   // namespace quorlane
