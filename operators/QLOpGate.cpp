#include "operators/QLOpGate.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>   // SSE2, which every x86-64 processor has

namespace quorlane {

namespace {

constexpr const char* kCenterMixLabels[2] = {"Balanced at zero", "Balanced at Half"};

constexpr QLAttributeInfo kGateAttributes[QLOpGate::kAttrCount] = {
    {"Center Mix Pos", "Input position where mix is balanced", QLPARAM_ENUMERATION, 0.0, 0.0, kCenterMixLabels, 2},
};

const QLIRange kCenterMixKeyRange(QLOpGate::kBalancedAtZero, QLOpGate::kBalancedAtHalf - QLOpGate::kBalancedAtZero);

// Every double of this magnitude or more is a whole number.
constexpr double kWholeNumbersFrom = 4503599627370496.0;   // 2^52

/** x - trunc(x), in (-1, 1): the true fraction of the scaled balance (below 2^31 the
    truncation through a 32-bit integer that balances always had gives the same; above, the
    fraction a 32-bit truncation leaves undefined). NaN and infinities count as a balance of 0.
    Written without a conversion to an integer, so that a block of them vectorises:
    adding and taking away 2^52 rounds |x| to a whole number, one less where that rounded up,
    and the fraction of |x| takes the sign of x. */
inline double balanceFraction(double x) noexcept
{
    const double magnitude = std::fabs(x);
    const double rounded = (magnitude + kWholeNumbersFrom) - kWholeNumbersFrom;
    const double whole = rounded > magnitude ? rounded - 1.0 : rounded;
    const double fraction = std::copysign(magnitude - whole, x);
    return magnitude < kWholeNumbersFrom ? fraction : 0.0;
}

/** A's weight for the scaled balance x. */
template <bool kAtHalf>
inline double weightOfA(double x) noexcept
{
    if constexpr (kAtHalf)
        return std::fabs(balanceFraction(x));
    else
        return (balanceFraction(x) + 1.0) * 0.5;
}

/** balanceFraction of two balances at once, step for step the same arithmetic. */
inline __m128d balanceFractions(__m128d x) noexcept
{
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d wholeFrom = _mm_set1_pd(kWholeNumbersFrom);
    const __m128d magnitude = _mm_andnot_pd(sign, x);
    const __m128d rounded = _mm_sub_pd(_mm_add_pd(magnitude, wholeFrom), wholeFrom);
    const __m128d roundedUp = _mm_cmpgt_pd(rounded, magnitude);
    const __m128d whole = _mm_sub_pd(rounded, _mm_and_pd(roundedUp, _mm_set1_pd(1.0)));
    // magnitude - whole is +0.0 or more, so the sign bit of x makes the copysign.
    const __m128d fraction = _mm_or_pd(_mm_sub_pd(magnitude, whole), _mm_and_pd(x, sign));
    return _mm_and_pd(fraction, _mm_cmplt_pd(magnitude, wholeFrom));   // NaN compares false
}

template <bool kAtHalf>
void crossfade(double* mix, const double* a, const double* b, const double* balance, double m, int frames) noexcept
{
    const __m128d scale = _mm_set1_pd(m);
    const __m128d one = _mm_set1_pd(1.0);
    int j = 0;
    for (; j + 2 <= frames; j += 2)
    {
        const __m128d f = balanceFractions(_mm_mul_pd(_mm_loadu_pd(balance + j), scale));
        const __m128d e = kAtHalf ? _mm_andnot_pd(_mm_set1_pd(-0.0), f) : _mm_mul_pd(_mm_add_pd(f, one), _mm_set1_pd(0.5));
        const __m128d mixed = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(one, e), _mm_loadu_pd(b + j)),
                                         _mm_mul_pd(e, _mm_loadu_pd(a + j)));
        _mm_storeu_pd(mix + j, mixed);
    }
    for (; j < frames; ++j)
    {
        const double e = weightOfA<kAtHalf>(balance[j] * m);
        mix[j] = (1.0 - e) * b[j] + e * a[j];
    }
}

/** The same with one weight for the whole block (a uniform balance). */
void crossfadeBy(double* mix, const double* a, const double* b, double e, int frames) noexcept
{
    for (int j = 0; j < frames; ++j)
        mix[j] = (1.0 - e) * b[j] + e * a[j];
}

}   // namespace

const QLOpGate::Attributes QLOpGate::kDefaultAttributes = {kBalancedAtZero};

//==== construction and identity ====

QLOpGate::QLOpGate(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kGateAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpGate::~QLOpGate() = default;

//==== life cycle ====

void QLOpGate::setFixedAttributeInfo(const void* record)
{
    if (record == nullptr)
        return;
    copyRecord(&attributes, record, sizeof attributes);
    attributes.centerMixKey = wrapToRange(attributes.centerMixKey, kCenterMixKeyRange);
}

//==== attributes ====

int QLOpGate::getAttributeEnumValue(int a)
{
    return (a == kAttrCenterMix && attributes.centerMixKey == kBalancedAtHalf) ? 1 : 0;
}

int QLOpGate::setAttributeEnumValue(int a, int index)
{
    if (a == kAttrCenterMix)
    {
        if (!acceptsEnumIndex(a, index))
            return kRefused;
        attributes.centerMixKey = index + 1;
    }
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== processing ====

void QLOpGate::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (nOut > kOutMix && out != nullptr && frames > 0)
    {
        double* mix = out[kOutMix];
        const double* a = (nIn > kInSignalA && in != nullptr) ? in[kInSignalA] : nullptr;
        const double* b = (nIn > kInSignalB && in != nullptr) ? in[kInSignalB] : nullptr;
        const double* balance = (nIn > kInBalance && in != nullptr) ? in[kInBalance] : nullptr;
        if (a == nullptr || b == nullptr || balance == nullptr)
        {
            std::fill_n(mix, frames, 0.0);
        }
        else
        {
            const double m = controlFactor(kInBalance);
            const bool atHalf = attributes.centerMixKey == kBalancedAtHalf;
            if (inputIsUniform(execDesc, in, kInBalance))
            {
                // One weight for the block, as every frame would compute it.
                const double e = atHalf ? weightOfA<true>(balance[0] * m) : weightOfA<false>(balance[0] * m);
                if (inputIsUniform(execDesc, in, kInSignalA) && inputIsUniform(execDesc, in, kInSignalB))
                {
                    fillUniform(kOutMix, mix, frames, (1.0 - e) * b[0] + e * a[0]);
                }
                else
                    crossfadeBy(mix, a, b, e, frames);
            }
            else if (atHalf)
                crossfade<true>(mix, a, b, balance, m, frames);
            else
                crossfade<false>(mix, a, b, balance, m, frames);
        }
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
