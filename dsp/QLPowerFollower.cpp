#include "dsp/QLPowerFollower.h"

#include <cmath>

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
}

void QLPowerFollower::powerAdjust(double* io, const double* reference, int n) noexcept
{
    if (n < 1 || io == nullptr || reference == nullptr)
    {
        previousGain = targetGain;
        targetGain = 1.0;
        return;
    }
    double gain = previousGain;
    const double step = (targetGain - previousGain) / static_cast<double>(n);
    double sumSignal = 0.0, sumReference = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double x = io[i];
        sumSignal += x * x;
        sumReference += reference[i] * reference[i];
        io[i] = x * gain;
        gain += step;
    }
    previousGain = targetGain;
    targetGain = sumSignal == 0.0 ? 1.0 : std::sqrt(sumReference / sumSignal);
}

} // namespace quorlane
