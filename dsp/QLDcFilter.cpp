#include "dsp/QLDcFilter.h"

#include <bit>
#include <cmath>
#include <cstdint>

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

bool QLDcFilter::passesSilence(const double* io, int n) const noexcept
{
    // With both states a zero, a block of +0.0 gives (0 + 0 - 0) x alpha = +0.0 at every
    // sample, which is the block as it stands, and leaves both states at +0.0.
    if (y1 != 0.0 || x1 != 0.0)
        return false;
    std::uint64_t bits = 0;
    for (int i = 0; i < n; ++i)
        bits |= std::bit_cast<std::uint64_t>(io[i]);
    return bits == 0;
}

void QLDcFilter::filterInPlace(double* io, int n) noexcept
{
    if (n < 1 || io == nullptr)
        return;
    if (passesSilence(io, n))
    {
        y1 = x1 = 0.0;
        return;
    }
    double y = y1, xPrev = x1;
    const double a = alpha;
    for (int i = 0; i < n; ++i)
        y = step(y, xPrev, io[i], a);
    finishBlock(io[n - 1], y, xPrev);
}

void QLDcFilter::filterPairInPlace(QLDcFilter& first, double* ioFirst, QLDcFilter& second, double* ioSecond,
                                   int n) noexcept
{
    if (ioFirst == ioSecond || ioFirst == nullptr || ioSecond == nullptr)
    {
        // One buffer filtered twice (or a missing one): the second pass must see the first's
        // output, as two calls would have it.
        first.filterInPlace(ioFirst, n);
        second.filterInPlace(ioSecond, n);
        return;
    }
    if (n < 1)
        return;
    // A silent channel costs nothing, and the other runs alone.
    if (first.passesSilence(ioFirst, n) || second.passesSilence(ioSecond, n))
    {
        first.filterInPlace(ioFirst, n);
        second.filterInPlace(ioSecond, n);
        return;
    }
    // Each recursion is a chain of three dependent operations per sample; running the two
    // side by side lets one fill the other's wait. Each channel's arithmetic is unchanged.
    double y0 = first.y1, xPrev0 = first.x1, y1 = second.y1, xPrev1 = second.x1;
    const double a0 = first.alpha, a1 = second.alpha;
    for (int i = 0; i < n; ++i)
    {
        y0 = step(y0, xPrev0, ioFirst[i], a0);
        y1 = step(y1, xPrev1, ioSecond[i], a1);
    }
    first.finishBlock(ioFirst[n - 1], y0, xPrev0);
    second.finishBlock(ioSecond[n - 1], y1, xPrev1);
}

void QLDcFilter::finishBlock(double last, double y, double xPrev) noexcept
{
    // The block's outputs stay as computed; the next block starts clean. An infinite state would
    // otherwise stay infinite (or turn to NaN) for good.
    if (!std::isfinite(last))
        y = xPrev = 0.0;
    y1 = y;
    x1 = xPrev;
}

} // namespace quorlane
