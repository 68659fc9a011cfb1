#include "dsp/QLPcmAnalyzer.h"

#include <cmath>

#include <emmintrin.h>   // SSE2, which every x86-64 processor has

namespace quorlane {

QLObject* QLPcmAnalyzer::ptrCopy() const
{
    return new QLPcmAnalyzer(*this);
}

const char* QLPcmAnalyzer::getClassName() const
{
    return "QLPcmAnalyzer";
}

int QLPcmAnalyzer::getZeroCrossingCount(const double* x, int n) noexcept
{
    if (x == nullptr || n < 2)
        return 0;
    int crossings = 0;
    for (int k = 1; k < n; ++k)
    {
        const double a = x[k - 1], b = x[k];
        if (a == 0.0 || (a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0))
            ++crossings;
    }
    return crossings;
}

namespace {

/** The largest |x| of the n samples (n at least 1) by compare-and-select from +0.0: maxpd(a, m)
    is a > m ? a : m in each lane, so a NaN sample never replaces a maximum. Magnitudes carry no
    -0.0 and equal magnitudes are equal bits, so the order in which the eight running maxima
    meet cannot change the answer; eight of them keep the comparisons off one chain. sawNan
    tells whether any sample was NaN. */
double selectPeak(const double* x, int n, bool& sawNan) noexcept
{
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d m0 = _mm_setzero_pd(), m1 = m0, m2 = m0, m3 = m0;
    __m128d unordered = _mm_setzero_pd();
    int k = 0;
    for (; k + 8 <= n; k += 8)
    {
        const __m128d a0 = _mm_loadu_pd(x + k), a1 = _mm_loadu_pd(x + k + 2);
        const __m128d a2 = _mm_loadu_pd(x + k + 4), a3 = _mm_loadu_pd(x + k + 6);
        unordered = _mm_or_pd(unordered, _mm_or_pd(_mm_cmpunord_pd(a0, a1), _mm_cmpunord_pd(a2, a3)));
        m0 = _mm_max_pd(_mm_andnot_pd(sign, a0), m0);
        m1 = _mm_max_pd(_mm_andnot_pd(sign, a1), m1);
        m2 = _mm_max_pd(_mm_andnot_pd(sign, a2), m2);
        m3 = _mm_max_pd(_mm_andnot_pd(sign, a3), m3);
    }
    m0 = _mm_max_pd(_mm_max_pd(m0, m1), _mm_max_pd(m2, m3));
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, m0);
    double peak = lanes[1] > lanes[0] ? lanes[1] : lanes[0];
    bool nan = _mm_movemask_pd(unordered) != 0;
    for (; k < n; ++k)
    {
        const double a = std::fabs(x[k]);
        nan = nan || a != a;
        peak = a > peak ? a : peak;
    }
    sawNan = nan;
    return peak;
}

}   // namespace

double QLPcmAnalyzer::getPeakValue(const double* x, int n) noexcept
{
    if (x == nullptr || n < 1)
        return 0.0;
    bool sawNan = false;
    const double peak = selectPeak(x, n, sawNan);
    if (!sawNan)
        return peak;   // without NaN, fmax is the plain maximum
    // fmax passes a quiet NaN over but answers NaN for a signalling one, which the next number
    // then replaces: a block with NaN in it takes fmax's own path.
    double slow = 0.0;
    for (int k = 0; k < n; ++k)
        slow = std::fmax(slow, std::abs(x[k]));
    return slow;
}

double QLPcmAnalyzer::getPeakMagnitude(const double* x, int n) noexcept
{
    if (x == nullptr || n < 1)
        return 0.0;
    bool sawNan = false;
    return selectPeak(x, n, sawNan);
}

double QLPcmAnalyzer::getPeakUpTo(const double* x, int n, double level) noexcept
{
    if (x == nullptr || n < 1)
        return 0.0;
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d reach = _mm_set1_pd(level);
    __m128d peak = _mm_setzero_pd();
    __m128d unordered = _mm_setzero_pd();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128d a0 = _mm_andnot_pd(sign, _mm_loadu_pd(x + i));
        const __m128d a1 = _mm_andnot_pd(sign, _mm_loadu_pd(x + i + 2));
        if (_mm_movemask_pd(_mm_or_pd(_mm_cmpge_pd(a0, reach), _mm_cmpge_pd(a1, reach))) != 0)
            break;
        unordered = _mm_or_pd(unordered, _mm_cmpunord_pd(a0, a1));
        peak = _mm_max_pd(a0, _mm_max_pd(a1, peak));   // maxpd keeps its second operand for NaN
    }
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, peak);
    double largest = lanes[1] > lanes[0] ? lanes[1] : lanes[0];
    bool nan = _mm_movemask_pd(unordered) != 0;
    for (; i < n; ++i)
    {
        const double a = std::fabs(x[i]);
        if (a >= level)
            return a;
        nan = nan || a != a;
        largest = a > largest ? a : largest;
    }
    // Nothing reached the level: the peak, through getPeakValue's own path where NaN was seen.
    return nan ? getPeakValue(x, n) : largest;
}

double QLPcmAnalyzer::getRMS(const double* x, int n) noexcept
{
    if (x == nullptr || n < 1)
        return 0.0;
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += x[k] * x[k];
    return std::sqrt(sum / n);
}

}   // namespace quorlane
