#include "dsp/QLDcFilter.h"

#include <cmath>

namespace quorlane {

QLObject* QLDcFilter::ptrCopy() const
{
    return new QLDcFilter(*this);
}

const char* QLDcFilter::getClassName() const
{
    return "QLDcFilter";
}

void QLDcFilter::init(std::uint8_t on)
{
    QLDspBase::init(on);
    y1 = 0.0;
    x1 = 0.0;
}

void QLDcFilter::reset()
{
    init(1);
}

void QLDcFilter::setFeedbackAlpha(double value) noexcept
{
    alpha = value;
}

void QLDcFilter::filterInPlace(double* io, int n) noexcept
{
    if (n < 1 || io == nullptr)
        return;
    double y = y1, xPrev = x1;
    const double a = alpha;
    for (int i = 0; i < n; ++i)
    {
        const double x = io[i];
        y = (y + x - xPrev) * a;
        xPrev = x;
        io[i] = y;
    }
    // The block's outputs stay as computed; the next block starts clean. An infinite state would
    // otherwise stay infinite (or turn to NaN) for good.
    if (!std::isfinite(io[n - 1]))
        y = xPrev = 0.0;
    y1 = y;
    x1 = xPrev;
}

} // namespace quorlane
