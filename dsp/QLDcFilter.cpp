#include "dsp/QLDcFilter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/QLLinearRamp.h"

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
    return isAtRest() && isPositiveZeroBlock(io, n);
}

bool QLDcFilter::holdsOnSilence(double& value) const noexcept
{
    // One sample of +0.0 as filterInPlace computes it.
    double xPrev = x1;
    double io = 0.0;
    const double y = step(y1, xPrev, io, alpha);
    if (!std::isfinite(y1) || std::bit_cast<std::uint64_t>(x1) != 0
        || std::bit_cast<std::uint64_t>(y) != std::bit_cast<std::uint64_t>(y1))
        return false;
    value = y1;
    return true;
}

void QLDcFilter::holdOnSilence(double* io, int n) const noexcept
{
    if (io != nullptr && n > 0 && std::bit_cast<std::uint64_t>(y1) != 0)
        std::fill_n(io, n, y1);
}

bool QLDcFilter::isPositiveZeroBlock(const double* io, int n) noexcept
{
    // Sixteen at a time, so a sounding block is told apart at its first samples.
    constexpr int kRun = 16;
    int i = 0;
    for (; i + kRun <= n; i += kRun)
    {
        std::uint64_t bits = 0;
        for (int j = 0; j < kRun; ++j)
            bits |= std::bit_cast<std::uint64_t>(io[i + j]);
        if (bits != 0)
            return false;
    }
    std::uint64_t bits = 0;
    for (; i < n; ++i)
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
    filterPairAndSend(first, ioFirst, second, ioSecond, n, nullptr, nullptr, 1.0, 1.0);
}

bool QLDcFilter::filterPairAndSend(QLDcFilter& first, double* ioFirst, QLDcFilter& second, double* ioSecond, int n,
                                   double* sendFirst, double* sendSecond, double gainStart, double gainEnd) noexcept
{
    if (ioFirst == ioSecond || ioFirst == nullptr || ioSecond == nullptr)
    {
        // One buffer filtered twice (or a missing one): the second pass must see the first's
        // output, as two calls would have it.
        first.filterInPlace(ioFirst, n);
        second.filterInPlace(ioSecond, n);
        return false;
    }
    if (n < 1)
        return false;
    // A silent channel costs nothing, and the other runs alone.
    const bool silentFirst = first.passesSilence(ioFirst, n);
    const bool silentSecond = second.passesSilence(ioSecond, n);
    if (silentFirst || silentSecond)
    {
        if (silentFirst)
            first.passPositiveZeroBlock();
        else
            first.filterInPlace(ioFirst, n);
        if (silentSecond)
            second.passPositiveZeroBlock();
        else
            second.filterInPlace(ioSecond, n);
        return false;
    }
    const bool sending = sendFirst != nullptr && sendSecond != nullptr && sendFirst != sendSecond
                         && sendFirst != ioFirst && sendFirst != ioSecond && sendSecond != ioFirst
                         && sendSecond != ioSecond;
    // Each recursion is a chain of three dependent operations per sample; running the two
    // side by side lets one fill the other's wait, and the mix into the sends fills the rest.
    // Each channel's arithmetic is unchanged.
    double y0 = first.y1, xPrev0 = first.x1, y1 = second.y1, xPrev1 = second.x1;
    const double a0 = first.alpha, a1 = second.alpha;
    if (!sending)
    {
        for (int i = 0; i < n; ++i)
        {
            y0 = step(y0, xPrev0, ioFirst[i], a0);
            y1 = step(y1, xPrev1, ioSecond[i], a1);
        }
    }
    else if (gainEnd == gainStart)
    {
        const double g = gainStart;
        for (int i = 0; i < n; ++i)
        {
            y0 = step(y0, xPrev0, ioFirst[i], a0);
            y1 = step(y1, xPrev1, ioSecond[i], a1);
            sendFirst[i] += g * y0;
            sendSecond[i] += g * y1;
        }
    }
    else
    {
        const QLIndexedRamp gain = QLIndexedRamp::across(gainStart, gainEnd, n);
        for (int i = 0; i < n; ++i)
        {
            y0 = step(y0, xPrev0, ioFirst[i], a0);
            y1 = step(y1, xPrev1, ioSecond[i], a1);
            const double g = gain.at(i);
            sendFirst[i] += g * y0;
            sendSecond[i] += g * y1;
        }
    }
    first.finishBlock(ioFirst[n - 1], y0, xPrev0);
    second.finishBlock(ioSecond[n - 1], y1, xPrev1);
    return sending;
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

}   // namespace quorlane
