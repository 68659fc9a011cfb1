#include "dsp/QLDcFilter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <emmintrin.h>   // SSE2, which every x86-64 processor has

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
    if (io == nullptr || n < 1 || std::bit_cast<std::uint64_t>(y1) == 0)
        return;
    // Two samples a store: this runs in every block of a resting patch.
    const __m128d held = _mm_set1_pd(y1);
    int i = 0;
    for (; i + 2 <= n; i += 2)
        _mm_storeu_pd(io + i, held);
    if (i < n)
        io[i] = y1;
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
    filterPairAndSend(first, ioFirst, second, ioSecond, n, nullptr, nullptr, 1.0, 1.0, nullptr);
}

bool QLDcFilter::filterPairAndSend(QLDcFilter& first, double* ioFirst, QLDcFilter& second, double* ioSecond, int n,
                                   double* sendFirst, double* sendSecond, double gainStart, double gainEnd,
                                   double* peaks) noexcept
{
    if (peaks != nullptr)
        peaks[0] = peaks[1] = std::numeric_limits<double>::quiet_NaN();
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
    // Each recursion is a chain of three dependent operations per sample. The two channels run
    // in the two lanes of the same vector operations (each lane the scalar step's operations in
    // its order), two samples at a time, so the loads, stores and the mix into the sends come
    // in pairs and fill the chain's waits.
    double y0 = first.y1, xPrev0 = first.x1, y1 = second.y1, xPrev1 = second.x1;
    const double a0 = first.alpha, a1 = second.alpha;
    if (!sending || gainEnd == gainStart)
    {
        const __m128d a = _mm_set_pd(a1, a0);
        const __m128d g = _mm_set1_pd(gainStart);
        const __m128d sign = _mm_set1_pd(-0.0);
        __m128d y = _mm_set_pd(y1, y0);
        __m128d xPrev = _mm_set_pd(xPrev1, xPrev0);
        __m128d peak = _mm_setzero_pd();
        int i = 0;
        for (; i + 2 <= n; i += 2)
        {
            const __m128d f = _mm_loadu_pd(ioFirst + i);
            const __m128d s = _mm_loadu_pd(ioSecond + i);
            const __m128d x = _mm_unpacklo_pd(f, s);       // sample i of both
            const __m128d xNext = _mm_unpackhi_pd(f, s);   // sample i + 1 of both
            const __m128d yi = _mm_mul_pd(_mm_sub_pd(_mm_add_pd(y, x), xPrev), a);
            y = _mm_mul_pd(_mm_sub_pd(_mm_add_pd(yi, xNext), x), a);
            xPrev = xNext;
            const __m128d outFirst = _mm_unpacklo_pd(yi, y);
            const __m128d outSecond = _mm_unpackhi_pd(yi, y);
            _mm_storeu_pd(ioFirst + i, outFirst);
            _mm_storeu_pd(ioSecond + i, outSecond);
            // maxpd keeps its second operand when the first is NaN.
            peak = _mm_max_pd(_mm_andnot_pd(sign, yi), peak);
            peak = _mm_max_pd(_mm_andnot_pd(sign, y), peak);
            if (sending)
            {
                _mm_storeu_pd(sendFirst + i, _mm_add_pd(_mm_loadu_pd(sendFirst + i), _mm_mul_pd(g, outFirst)));
                _mm_storeu_pd(sendSecond + i, _mm_add_pd(_mm_loadu_pd(sendSecond + i), _mm_mul_pd(g, outSecond)));
            }
        }
        alignas(16) double lanes[2];
        _mm_store_pd(lanes, y);
        y0 = lanes[0];
        y1 = lanes[1];
        _mm_store_pd(lanes, xPrev);
        xPrev0 = lanes[0];
        xPrev1 = lanes[1];
        _mm_store_pd(lanes, peak);
        double peak0 = lanes[0], peak1 = lanes[1];
        if (i < n)
        {
            y0 = step(y0, xPrev0, ioFirst[i], a0);
            y1 = step(y1, xPrev1, ioSecond[i], a1);
            const double m0 = std::fabs(y0), m1 = std::fabs(y1);
            peak0 = m0 > peak0 ? m0 : peak0;
            peak1 = m1 > peak1 ? m1 : peak1;
            if (sending)
            {
                sendFirst[i] += gainStart * y0;
                sendSecond[i] += gainStart * y1;
            }
        }
        // NaN never leaves the recursion once in it: a block with NaN in it ends on NaN, and
        // its peak is left to the caller.
        if (peaks != nullptr)
        {
            peaks[0] = std::isnan(y0) ? peaks[0] : peak0;
            peaks[1] = std::isnan(y1) ? peaks[1] : peak1;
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
