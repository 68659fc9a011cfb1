#include "dsp/QLSignalSmoother.h"

#include <cmath>
#include <cstring>

namespace quorlane {

QLObject* QLSignalSmoother::ptrCopy() const
{
    return new QLSignalSmoother(*this);
}

const char* QLSignalSmoother::getClassName() const
{
    return "QLSignalSmoother";
}

void QLSignalSmoother::init(std::uint8_t on)
{
    QLDspBase::init(on);
    reset();
}

void QLSignalSmoother::reset()
{
    y = 0.0;
}

void QLSignalSmoother::setSmoothingFactor(double value) noexcept
{
    factor = value;
}

void QLSignalSmoother::filterData(double* out, const double* in, int n) noexcept
{
    if (n < 1 || out == nullptr || in == nullptr)
        return;
    double state = y;
    const double f = factor;
    for (int i = 0; i < n; ++i)
    {
        state += (in[i] - state) * f;
        out[i] = state;
    }
    // After a NaN or infinite input the block keeps its outputs, and the next block starts
    // from a clean state instead of putting out NaN for good.
    y = std::isfinite(state) ? state : 0.0;
}

bool QLSignalSmoother::holdsAt(double x) const noexcept
{
    const double next = y + (x - y) * factor;
    return std::isfinite(y) && std::memcmp(&next, &y, sizeof next) == 0;
}

void QLSignalSmoother::filterInPlace(double* io, int n) noexcept
{
    filterData(io, io, n);
}

}   // namespace quorlane
