#include "dsp/QLEnvFollower.h"

#include <cmath>

namespace quorlane {

QLObject* QLEnvFollower::ptrCopy() const
{
    return new QLEnvFollower(*this);
}

const char* QLEnvFollower::getClassName() const
{
    return "QLEnvFollower";
}

void QLEnvFollower::init(std::uint8_t on, double rate)
{
    QLDspBase::init(on);
    sampleRate = rate;
    updateDecayStep();
    value = 0.0;
}

void QLEnvFollower::reset()
{
    value = 0.0;
}

void QLEnvFollower::setDecayFactor(double perSecond) noexcept
{
    decayPerSecond = perSecond;
    updateDecayStep();
}

void QLEnvFollower::updateDecayStep() noexcept
{
    // Derived from the per-second value each time, so a second init does not divide again and
    // a factor set before the rate is known does not become infinite.
    decayStep = sampleRate > 0.0 ? decayPerSecond / sampleRate : decayPerSecond;
}

void QLEnvFollower::generateEnvelope(double* out, const double* in, int n) noexcept
{
    if (n < 1 || out == nullptr || in == nullptr)
        return;
    double v = value;
    const double step = decayStep;
    for (int i = 0; i < n; ++i)
    {
        const double m = std::fabs(in[i]);
        if (m >= v)
            v = m < kMaxValue ? m : kMaxValue;
        else
            v -= step;
        out[i] = v;
    }
    value = v;
}

}   // namespace quorlane
