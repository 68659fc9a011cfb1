#include "dsp/QLBiquadFilter.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <emmintrin.h>   // SSE2, which every x86-64 processor has

#include "dsp/QLLinearRamp.h"
#include "dsp/QLWaveforms.h"

namespace quorlane {

namespace {

// The constants below are single-precision values widened to double on purpose: stored
// patches must render as they always have.
constexpr double kPiSingle = 3.1415927410125732;
constexpr double kMinOmega = 0.015707964077591896;   // pi / 200
constexpr double kMaxOmega = 1.533097267150879;
constexpr double kMinQ = 0.00009999999747378752;
constexpr double kMaxUsableQ = 4.0;
constexpr double kHalfLn2 = 0.34657359027997264;   // bandwidth in octaves to the sinh argument
constexpr double kTiny = 1.0000000036274937e-15;   // magnitudes below this count as zero
constexpr double kTinyReplacement = 0.0010000000474974513;
constexpr double kMinFreq = 16.0;
constexpr double kMinSetQ = 0.0010000000474974513;
constexpr double kMaxSetQ = 32.0;
constexpr double kInitialCoefficient = 0.009999999776482582;
constexpr double kPlaceholderCoefficient = 0.5;
constexpr double kQuaverScale = 0.02500000037252903;   // +-2.5 % at full depth
constexpr double kMinQuaverRate = 0.009999999776482582;
constexpr double kMaxQuaverRate = 60.0;
constexpr double kMaxInputEnergy = 10.0;   // caps the gain measured on a loud block

}   // namespace

QLBiquadFilter::QLBiquadFilter()
{
    init(1, 0.0);
}

QLObject* QLBiquadFilter::ptrCopy() const
{
    return new QLBiquadFilter(*this);
}

const char* QLBiquadFilter::getClassName() const
{
    return "QLBiquadFilter";
}

void QLBiquadFilter::init(std::uint8_t /*on*/, double rate)
{
    targetB0 = targetB1 = targetB2 = kInitialCoefficient;
    targetA0 = targetA1 = targetA2 = kInitialCoefficient;
    z1 = z2 = 0.0;
    int length = 0;
    sineTable = QLWaveforms::getInstance()->getWavetable(length, kWaveSine);
    sineLength = sineTable != nullptr ? length : 0;
    sampleRate = rate;
    previousGain = targetGain = 1.0;
    // A rate set before the sample rate was known takes effect now, and the position stays
    // inside the table whatever the new length.
    updateQuaverStep();
    if (!(quaverPosition >= 0.0 && quaverPosition < static_cast<double>(sineLength)))
        quaverPosition = 0.0;
}

void QLBiquadFilter::reset()
{
    dirty = 1;
    firstUpdate = 1;
    previousGain = targetGain = 1.0;
    z1 = z2 = 0.0;
    targetB0 = targetB1 = targetB2 = targetA0 = targetA1 = targetA2 = kPlaceholderCoefficient;
    b0 = b1 = b2 = a0 = a1 = a2 = kPlaceholderCoefficient;
    quaverGain = 1.0;
    quaverPosition = 0.0;
}

void QLBiquadFilter::setCenterFreq(double hz) noexcept
{
    if (hz == centerFreq)
        return;
    if (std::isnan(hz) || std::fabs(hz) < kTiny || hz < kMinFreq)
        hz = kMinFreq;
    if (hz > sampleRate * 0.5)
        hz = sampleRate * 0.5;
    centerFreq = hz;
    dirty = 1;
}

void QLBiquadFilter::setQ(double value) noexcept
{
    if (value == q)
        return;
    if (std::isnan(value) || std::fabs(value) < kTiny || value < kMinSetQ)
        value = kMinSetQ;
    if (value > kMaxSetQ)
        value = kMaxSetQ;
    q = value;
    dirty = 1;
}

void QLBiquadFilter::setQuaver(double depth, double rateHz) noexcept
{
    if (std::isnan(depth) || depth < 0.0)
        depth = 0.0;
    if (depth > 1.0)
        depth = 1.0;
    if (std::isnan(rateHz) || rateHz < kMinQuaverRate)
        rateHz = kMinQuaverRate;
    if (rateHz > kMaxQuaverRate)
        rateHz = kMaxQuaverRate;
    quaverDepth = depth;
    quaverRate = rateHz;
    updateQuaverStep();
}

void QLBiquadFilter::updateQuaverStep() noexcept
{
    // Without a sample rate there is no step (a division by 0 would give an infinite position).
    // A step of a whole table or more is the same as its remainder, which keeps the position
    // inside the table with one subtraction per sample.
    if (!(sampleRate > 0.0) || sineLength <= 0)
    {
        quaverStep = 0.0;
        return;
    }
    const double length = static_cast<double>(sineLength);
    double step = length * quaverRate / sampleRate;
    if (!std::isfinite(step) || step < 0.0)
        step = 0.0;
    else if (step >= length)
        step = std::fmod(step, length);
    quaverStep = step;
}

void QLBiquadFilter::setFilterType(QLBiquadFilterType type) noexcept
{
    filterType = type;
    reset();
}

void QLBiquadFilter::setSmoothingFactor(double factor) noexcept
{
    // Outside [0, 1] the smoothing overshoots and, beyond 2, diverges; NaN would poison the
    // coefficients for good.
    if (std::isnan(factor) || factor > 1.0)
        factor = 1.0;
    if (factor < 0.0)
        factor = 0.0;
    smoothing = factor;
}

void QLBiquadFilter::computeCoefficients() noexcept
{
    double w = 2.0 * centerFreq / sampleRate * kPiSingle;
    if (!(w >= kMinOmega))   // also NaN
        w = kMinOmega;
    if (w > kMaxOmega)
        w = kMaxOmega;
    if (q < kMinQ)
        q = kMinQ;
    if (q > kMaxUsableQ)
        q = kMaxUsableQ;

    const double sinW = std::sin(w);
    const double cosW = std::cos(w);
    double alpha;
    if (filterType == kBiquadBandPass || filterType == kBiquadNotch)
        alpha = sinW * std::sinh(kHalfLn2 * q * w / sinW);
    else
        alpha = sinW / (2.0 * q);

    double nb0 = 1.0, nb1 = 0.0, nb2 = 0.0;
    double na0 = 1.0 + alpha, na1 = -2.0 * cosW, na2 = 1.0 - alpha;
    switch (filterType)
    {
    case kBiquadLowPass:
        nb0 = (1.0 - cosW) / 2.0;
        nb1 = 1.0 - cosW;
        nb2 = (1.0 - cosW) / 2.0;
        break;
    case kBiquadHighPass:
        nb0 = (1.0 + cosW) / 2.0;
        nb1 = -1.0 - cosW;
        nb2 = (1.0 + cosW) / 2.0;
        break;
    case kBiquadBandPass:
        nb0 = alpha;
        nb1 = 0.0;
        nb2 = -alpha;
        break;
    case kBiquadNotch:
        nb0 = 1.0;
        nb1 = -2.0 * cosW;
        nb2 = 1.0;
        break;
    case kBiquadAllPass:
        nb0 = 1.0 - alpha;
        nb1 = -2.0 * cosW;
        nb2 = 1.0 + alpha;
        break;
    default:   // no defined response: pass the signal unchanged
        na0 = 1.0;
        na1 = 0.0;
        na2 = 0.0;
        break;
    }

    targetB0 = nb0 / na0;
    targetB1 = nb1 / na0;
    targetB2 = nb2 / na0;
    targetA1 = na1 / na0;
    targetA2 = na2 / na0;
    targetA0 = na0 / na0;

    if (firstUpdate != 0)
    {
        b0 = targetB0;
        b1 = targetB1;
        b2 = targetB2;
        a0 = targetA0;
        a1 = targetA1;
        a2 = targetA2;
        quaverGain = 1.0;
        firstUpdate = 0;
    }
    dirty = 0;
}

bool QLBiquadFilter::coefficientsSettled() const noexcept
{
    // A smoothing step is the same function of the same values at every sample: when one step
    // leaves a coefficient's bits as they are (it equals its target, or is so close that the
    // step rounds away), every step of the block does.
    const double s = smoothing;
    const auto holds = [s](double c, double t) {
        return std::bit_cast<std::uint64_t>(c + (t - c) * s) == std::bit_cast<std::uint64_t>(c);
    };
    return holds(b0, targetB0) && holds(b1, targetB1) && holds(b2, targetB2) && holds(a0, targetA0)
           && holds(a1, targetA1) && holds(a2, targetA2);
}

void QLBiquadFilter::filterSettled(double* out, const double* in, int n, std::uint8_t normalise) noexcept
{
    // filterData's loop without what cannot change a bit: the coefficients stay as they are, and
    // a wobble of exactly 1 multiplies by 1. The quaver's position still advances, as it would.
    const double cb0 = b0, cb1 = b1, cb2 = b2, ca1 = a1, ca2 = a2;
    double s1 = z1, s2 = z2;
    double position = quaverPosition;
    const double step = quaverStep;
    const double length = static_cast<double>(sineLength);
    QLSteppedRamp gain = QLSteppedRamp::across(previousGain, targetGain, n);
    double sumOut = 0.0, sumIn = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double x = in[i];
        const double y = cb0 * x + s1;
        s1 = cb1 * x - ca1 * y + s2;
        s2 = cb2 * x - ca2 * y;

        const double g = gain.next();
        double v = normalise != 0 ? g * y : y;
        if (v != 0.0 && std::fabs(v) < kTiny)
            v = kTinyReplacement;   // the state keeps y
        out[i] = v;

        position += step;
        if (position >= length)
        {
            position -= length;
            if (position >= length)
                position = 0.0;
        }
        sumOut += y * y;
        sumIn += x * x;
    }
    if (!std::isfinite(s1) || !std::isfinite(s2))
        s1 = s2 = 0.0;
    z1 = s1;
    z2 = s2;
    quaverPosition = position;
    if (normalise != 0)
        updateNormalisingGain(sumIn, sumOut);
}

bool QLBiquadFilter::filterSettledPair(QLBiquadFilter& a, double* outA, const double* inA, QLBiquadFilter& b,
                                       double* outB, const double* inB, int n, std::uint8_t normalise) noexcept
{
    if (n < 1 || outA == nullptr || inA == nullptr || outB == nullptr || inB == nullptr || outA == inB || outB == inA
        || &a == &b)
        return false;
    for (QLBiquadFilter* f : {&a, &b})
        if (f->dirty != 0)
            f->computeCoefficients();
    const auto settled = [](const QLBiquadFilter& f) {
        const double depth = (f.sineTable != nullptr && f.sineLength > 0) ? f.quaverDepth * kQuaverScale : 0.0;
        return depth == 0.0 && f.quaverGain == 1.0 && f.coefficientsSettled();
    };
    if (!settled(a) || !settled(b))
        return false;

    // filterSettled's loop for a in the low lanes and for b in the high ones.
    const auto pair = [](double lowValue, double highValue) { return _mm_set_pd(highValue, lowValue); };
    const __m128d cb0 = pair(a.b0, b.b0), cb1 = pair(a.b1, b.b1), cb2 = pair(a.b2, b.b2);
    const __m128d ca1 = pair(a.a1, b.a1), ca2 = pair(a.a2, b.a2);
    __m128d s1 = pair(a.z1, b.z1), s2 = pair(a.z2, b.z2);
    __m128d position = pair(a.quaverPosition, b.quaverPosition);
    const __m128d step = pair(a.quaverStep, b.quaverStep);
    const __m128d length = pair(static_cast<double>(a.sineLength), static_cast<double>(b.sineLength));
    const QLSteppedRamp gainA = QLSteppedRamp::across(a.previousGain, a.targetGain, n);
    const QLSteppedRamp gainB = QLSteppedRamp::across(b.previousGain, b.targetGain, n);
    __m128d gain = pair(gainA.value, gainB.value);
    const __m128d gainStep = pair(gainA.step, gainB.step);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d tiny = _mm_set1_pd(kTiny);
    const __m128d replacement = _mm_set1_pd(kTinyReplacement);
    const __m128d zero = _mm_setzero_pd();
    __m128d sumOut = zero, sumIn = zero;
    const bool normalising = normalise != 0;
    for (int i = 0; i < n; ++i)
    {
        const __m128d x = pair(inA[i], inB[i]);
        const __m128d y = _mm_add_pd(_mm_mul_pd(cb0, x), s1);
        s1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(cb1, x), _mm_mul_pd(ca1, y)), s2);
        s2 = _mm_sub_pd(_mm_mul_pd(cb2, x), _mm_mul_pd(ca2, y));

        const __m128d g = gain;
        gain = _mm_add_pd(gain, gainStep);
        __m128d v = normalising ? _mm_mul_pd(g, y) : y;
        // v != 0 and |v| < kTiny: the replacement (NaN is not 0 and not small).
        const __m128d replace = _mm_and_pd(_mm_cmpneq_pd(v, zero), _mm_cmplt_pd(_mm_andnot_pd(sign, v), tiny));
        v = _mm_or_pd(_mm_andnot_pd(replace, v), _mm_and_pd(replace, replacement));
        _mm_storel_pd(outA + i, v);
        _mm_storeh_pd(outB + i, v);

        position = _mm_add_pd(position, step);
        if (_mm_movemask_pd(_mm_cmpge_pd(position, length)) != 0) [[unlikely]]
        {
            alignas(16) double p[2], l[2];
            _mm_store_pd(p, position);
            _mm_store_pd(l, length);
            for (int k = 0; k < 2; ++k)
                if (p[k] >= l[k])
                {
                    p[k] -= l[k];
                    if (p[k] >= l[k])
                        p[k] = 0.0;
                }
            position = _mm_load_pd(p);
        }
        sumOut = _mm_add_pd(sumOut, _mm_mul_pd(y, y));
        sumIn = _mm_add_pd(sumIn, _mm_mul_pd(x, x));
    }

    alignas(16) double z1s[2], z2s[2], positions[2], outs[2], ins[2];
    _mm_store_pd(z1s, s1);
    _mm_store_pd(z2s, s2);
    _mm_store_pd(positions, position);
    _mm_store_pd(outs, sumOut);
    _mm_store_pd(ins, sumIn);
    QLBiquadFilter* filters[2] = {&a, &b};
    for (int k = 0; k < 2; ++k)
    {
        QLBiquadFilter& f = *filters[k];
        double r1 = z1s[k], r2 = z2s[k];
        if (!std::isfinite(r1) || !std::isfinite(r2))
            r1 = r2 = 0.0;
        f.z1 = r1;
        f.z2 = r2;
        f.quaverPosition = positions[k];
        if (normalising)
            f.updateNormalisingGain(ins[k], outs[k]);
    }
    return true;
}

namespace {

/** Two filters' loop variables, the first filter's in the low lanes. */
struct LanePair
{
    __m128d b0, b1, b2, a0, a1, a2;
    __m128d tb0, tb1, tb2, ta0, ta1, ta2;
    __m128d smoothing;
    __m128d s1, s2;
    __m128d wobble, depth, position, step, length;
    __m128d gain, gainStep;
    __m128d sumOut, sumIn;
    const double* table[2];
};

inline __m128d pairOf(double low, double high) noexcept
{
    return _mm_set_pd(high, low);
}

inline __m128d select(__m128d mask, __m128d ifSet, __m128d otherwise) noexcept
{
    return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, otherwise));
}

/** One sample of filterData's loop in both lanes; answers the written values. Smooth: the
    coefficients still move; Wobble: a quaver runs (or the wobble is not yet 1) in a lane. With
    neither, the steps left out are those that leave every bit as it is. */
template <bool Smooth, bool Wobble>
inline __m128d laneStep(LanePair& l, __m128d x, bool normalising) noexcept
{
    __m128d y;
    if constexpr (Wobble)
    {
        y = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(l.b0, l.wobble), x), l.s1);
        l.s1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_mul_pd(l.b1, l.wobble), x), _mm_mul_pd(l.a1, y)), l.s2);
        l.s2 = _mm_sub_pd(_mm_mul_pd(_mm_mul_pd(l.b2, l.wobble), x), _mm_mul_pd(l.a2, y));
    }
    else
    {
        y = _mm_add_pd(_mm_mul_pd(l.b0, x), l.s1);
        l.s1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(l.b1, x), _mm_mul_pd(l.a1, y)), l.s2);
        l.s2 = _mm_sub_pd(_mm_mul_pd(l.b2, x), _mm_mul_pd(l.a2, y));
    }
    const __m128d g = l.gain;
    l.gain = _mm_add_pd(l.gain, l.gainStep);
    __m128d v = normalising ? _mm_mul_pd(g, y) : y;
    // v != 0 and |v| < kTiny: the replacement (NaN is not 0 and not small).
    const __m128d zero = _mm_setzero_pd();
    const __m128d replace =
        _mm_and_pd(_mm_cmpneq_pd(v, zero), _mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), v), _mm_set1_pd(kTiny)));
    v = select(replace, _mm_set1_pd(kTinyReplacement), v);

    if constexpr (Smooth)
    {
        const __m128d s = l.smoothing;
        l.a0 = _mm_add_pd(l.a0, _mm_mul_pd(_mm_sub_pd(l.ta0, l.a0), s));
        l.a1 = _mm_add_pd(l.a1, _mm_mul_pd(_mm_sub_pd(l.ta1, l.a1), s));
        l.a2 = _mm_add_pd(l.a2, _mm_mul_pd(_mm_sub_pd(l.ta2, l.a2), s));
        l.b0 = _mm_add_pd(l.b0, _mm_mul_pd(_mm_sub_pd(l.tb0, l.b0), s));
        l.b1 = _mm_add_pd(l.b1, _mm_mul_pd(_mm_sub_pd(l.tb1, l.b1), s));
        l.b2 = _mm_add_pd(l.b2, _mm_mul_pd(_mm_sub_pd(l.tb2, l.b2), s));
    }
    if constexpr (Wobble)
    {
        const __m128i index = _mm_cvttpd_epi32(l.position);
        const double low = l.table[0][_mm_cvtsi128_si32(index)];
        const double high = l.table[1][_mm_cvtsi128_si32(_mm_srli_si128(index, 4))];
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d wobbled = _mm_add_pd(one, _mm_mul_pd(l.depth, pairOf(low, high)));
        l.wobble = select(_mm_cmpneq_pd(l.depth, zero), wobbled, one);
    }
    l.position = _mm_add_pd(l.position, l.step);
    if (_mm_movemask_pd(_mm_cmpge_pd(l.position, l.length)) != 0) [[unlikely]]
    {
        alignas(16) double p[2], len[2];
        _mm_store_pd(p, l.position);
        _mm_store_pd(len, l.length);
        for (int k = 0; k < 2; ++k)
            if (p[k] >= len[k])
            {
                p[k] -= len[k];
                if (p[k] >= len[k])
                    p[k] = 0.0;
            }
        l.position = _mm_load_pd(p);
    }
    l.sumOut = _mm_add_pd(l.sumOut, _mm_mul_pd(y, y));
    l.sumIn = _mm_add_pd(l.sumIn, _mm_mul_pd(x, x));
    return v;
}

/** laneStep in the lanes of active only (all bits set in a lane that runs); the other lane's
    variables stay as they were. */
template <bool Smooth, bool Wobble>
inline __m128d laneStepMasked(LanePair& l, __m128d x, bool normalising, __m128d active) noexcept
{
    const LanePair before = l;
    const __m128d v = laneStep<Smooth, Wobble>(l, x, normalising);
    l.b0 = select(active, l.b0, before.b0);
    l.b1 = select(active, l.b1, before.b1);
    l.b2 = select(active, l.b2, before.b2);
    l.a0 = select(active, l.a0, before.a0);
    l.a1 = select(active, l.a1, before.a1);
    l.a2 = select(active, l.a2, before.a2);
    l.s1 = select(active, l.s1, before.s1);
    l.s2 = select(active, l.s2, before.s2);
    l.wobble = select(active, l.wobble, before.wobble);
    l.position = select(active, l.position, before.position);
    l.gain = select(active, l.gain, before.gain);
    l.sumOut = select(active, l.sumOut, before.sumOut);
    l.sumIn = select(active, l.sumIn, before.sumIn);
    return v;
}

inline void storeLanes(__m128d v, double* low, double* high) noexcept
{
    _mm_storel_pd(low, v);
    _mm_storeh_pd(high, v);
}

/** Side by side: lane k of pair p reads ins[2p + k] and writes outs[2p + k]. Out of line, where
    the loop variables get the registers to themselves. */
template <int Pairs, bool Smooth, bool Wobble>
[[gnu::noinline]] void runSideBySide(LanePair* pairs, double* const* outs, const double* const* ins, int n, bool normalising) noexcept
{
    // Local copies, which the stores into the blocks cannot alias: they stay in registers.
    LanePair l[Pairs];
    std::copy_n(pairs, Pairs, l);
    const double* in[2 * Pairs];
    double* out[2 * Pairs];
    std::copy_n(ins, 2 * Pairs, in);
    std::copy_n(outs, 2 * Pairs, out);
    for (int i = 0; i < n; ++i)
        for (int p = 0; p < Pairs; ++p)
        {
            const __m128d x = pairOf(in[2 * p][i], in[2 * p + 1][i]);
            storeLanes(laneStep<Smooth, Wobble>(l[p], x, normalising), out[2 * p] + i, out[2 * p + 1] + i);
        }
    std::copy_n(l, Pairs, pairs);
}

/** As a chain: at step t, lane j (pair j / 2, lane j % 2) filters sample t - j, reading the
    value lane j - 1 wrote at step t - 1 (lane 0 reads ins[0][t]). Steps where a lane has no
    sample (the first and last few) leave its variables alone. */
template <int Pairs, bool Smooth, bool Wobble>
[[gnu::noinline]] void runChain(LanePair* pairs, double* const* outs, const double* in, int n, bool normalising) noexcept
{
    constexpr int lanes = 2 * Pairs;
    LanePair l[Pairs];   // local copies, as runSideBySide's
    std::copy_n(pairs, Pairs, l);
    __m128d written[Pairs];
    for (int p = 0; p < Pairs; ++p)
        written[p] = _mm_setzero_pd();
    const auto inputs = [&](int p, double first) {
        // Lane 2p reads lane 2p - 1 (the high lane of the pair before); lane 2p + 1 reads 2p.
        if (p == 0)
            return _mm_unpacklo_pd(_mm_set_sd(first), written[0]);
        return _mm_shuffle_pd(written[p - 1], written[p], 0b01);
    };
    const auto partial = [&](int t) {
        __m128d x[Pairs];
        for (int p = 0; p < Pairs; ++p)
            x[p] = inputs(p, t < n ? in[t] : 0.0);
        for (int p = 0; p < Pairs; ++p)
        {
            const int j0 = 2 * p, j1 = 2 * p + 1;
            const bool run0 = t - j0 >= 0 && t - j0 < n, run1 = t - j1 >= 0 && t - j1 < n;
            if (!run0 && !run1)
                continue;
            const __m128d active = _mm_castsi128_pd(_mm_set_epi64x(run1 ? -1 : 0, run0 ? -1 : 0));
            written[p] = laneStepMasked<Smooth, Wobble>(l[p], x[p], normalising, active);
            if (run0)
                _mm_storel_pd(outs[j0] + (t - j0), written[p]);
            if (run1)
                _mm_storeh_pd(outs[j1] + (t - j1), written[p]);
        }
    };
    int t = 0;
    for (; t < lanes - 1; ++t)
        partial(t);
    for (; t < n; ++t)
    {
        __m128d x[Pairs];
        for (int p = 0; p < Pairs; ++p)
            x[p] = inputs(p, in[t]);
        for (int p = 0; p < Pairs; ++p)
        {
            written[p] = laneStep<Smooth, Wobble>(l[p], x[p], normalising);
            storeLanes(written[p], outs[2 * p] + (t - 2 * p), outs[2 * p + 1] + (t - 2 * p - 1));
        }
    }
    for (; t < n + lanes - 1; ++t)
        partial(t);
    std::copy_n(l, Pairs, pairs);
}

template <int Pairs, bool Smooth, bool Wobble>
void runLanes(LanePair* l, double* const* outs, const double* const* ins, int n, bool normalising, bool chain) noexcept
{
    if (chain)
        runChain<Pairs, Smooth, Wobble>(l, outs, ins[0], n, normalising);
    else
        runSideBySide<Pairs, Smooth, Wobble>(l, outs, ins, n, normalising);
}

template <int Pairs>
void runLanes(LanePair* l, double* const* outs, const double* const* ins, int n, bool normalising, bool chain,
              bool smooth, bool wobble) noexcept
{
    if (smooth && wobble)
        runLanes<Pairs, true, true>(l, outs, ins, n, normalising, chain);
    else if (smooth)
        runLanes<Pairs, true, false>(l, outs, ins, n, normalising, chain);
    else if (wobble)
        runLanes<Pairs, false, true>(l, outs, ins, n, normalising, chain);
    else
        runLanes<Pairs, false, false>(l, outs, ins, n, normalising, chain);
}

// What a lane without a sine table reads: its depth is 0, so the value is never used.
constexpr double kNoTable[1] = {0.0};

}   // namespace

bool QLBiquadFilter::filterLanes(QLBiquadFilter* const* filters, double* const* outs, const double* const* ins,
                                 int count, int n, std::uint8_t normalise, bool chain) noexcept
{
    if ((count != 2 && count != 4) || n < 1 || filters == nullptr || outs == nullptr
        || ins == nullptr || ins[0] == nullptr)
        return false;
    for (int k = 0; k < count; ++k)
    {
        if (filters[k] == nullptr || outs[k] == nullptr || (!chain && ins[k] == nullptr))
            return false;
        for (int j = 0; j < k; ++j)
            if (filters[j] == filters[k] || (!chain && (outs[j] == outs[k] || outs[j] == ins[k] || outs[k] == ins[j])))
                return false;
    }

    bool smooth = false;
    bool wobble = false;
    LanePair pairs[2];
    double depths[4];
    for (int k = 0; k < count; ++k)
    {
        QLBiquadFilter& f = *filters[k];
        if (f.dirty != 0)
            f.computeCoefficients();
        depths[k] = (f.sineTable != nullptr && f.sineLength > 0) ? f.quaverDepth * kQuaverScale : 0.0;
        smooth = smooth || !f.coefficientsSettled();
        wobble = wobble || depths[k] != 0.0 || f.quaverGain != 1.0;
    }
    for (int p = 0; 2 * p < count; ++p)
    {
        const QLBiquadFilter& f = *filters[2 * p];
        const QLBiquadFilter& g = *filters[2 * p + 1];
        const QLSteppedRamp gainF = QLSteppedRamp::across(f.previousGain, f.targetGain, n);
        const QLSteppedRamp gainG = QLSteppedRamp::across(g.previousGain, g.targetGain, n);
        LanePair& l = pairs[p];
        l.b0 = pairOf(f.b0, g.b0);
        l.b1 = pairOf(f.b1, g.b1);
        l.b2 = pairOf(f.b2, g.b2);
        l.a0 = pairOf(f.a0, g.a0);
        l.a1 = pairOf(f.a1, g.a1);
        l.a2 = pairOf(f.a2, g.a2);
        l.tb0 = pairOf(f.targetB0, g.targetB0);
        l.tb1 = pairOf(f.targetB1, g.targetB1);
        l.tb2 = pairOf(f.targetB2, g.targetB2);
        l.ta0 = pairOf(f.targetA0, g.targetA0);
        l.ta1 = pairOf(f.targetA1, g.targetA1);
        l.ta2 = pairOf(f.targetA2, g.targetA2);
        l.smoothing = pairOf(f.smoothing, g.smoothing);
        l.s1 = pairOf(f.z1, g.z1);
        l.s2 = pairOf(f.z2, g.z2);
        l.wobble = pairOf(f.quaverGain, g.quaverGain);
        l.depth = pairOf(depths[2 * p], depths[2 * p + 1]);
        l.position = pairOf(f.quaverPosition, g.quaverPosition);
        l.step = pairOf(f.quaverStep, g.quaverStep);
        l.length = pairOf(static_cast<double>(f.sineLength), static_cast<double>(g.sineLength));
        l.gain = pairOf(gainF.value, gainG.value);
        l.gainStep = pairOf(gainF.step, gainG.step);
        l.sumOut = l.sumIn = _mm_setzero_pd();
        l.table[0] = f.sineTable != nullptr && f.sineLength > 0 ? f.sineTable : kNoTable;
        l.table[1] = g.sineTable != nullptr && g.sineLength > 0 ? g.sineTable : kNoTable;
    }

    const bool normalising = normalise != 0;
    if (count == 2)
        runLanes<1>(pairs, outs, ins, n, normalising, chain, smooth, wobble);
    else
        runLanes<2>(pairs, outs, ins, n, normalising, chain, smooth, wobble);

    for (int k = 0; k < count; ++k)
    {
        QLBiquadFilter& f = *filters[k];
        const LanePair& l = pairs[k / 2];
        const int lane = k % 2;
        const auto at = [lane](__m128d v) {
            alignas(16) double both[2];
            _mm_store_pd(both, v);
            return both[lane];
        };
        f.b0 = at(l.b0);
        f.b1 = at(l.b1);
        f.b2 = at(l.b2);
        f.a0 = at(l.a0);
        f.a1 = at(l.a1);
        f.a2 = at(l.a2);
        double r1 = at(l.s1), r2 = at(l.s2);
        if (!std::isfinite(r1) || !std::isfinite(r2))
            r1 = r2 = 0.0;
        f.z1 = r1;
        f.z2 = r2;
        f.quaverGain = at(l.wobble);
        f.quaverPosition = at(l.position);
        if (normalising)
            f.updateNormalisingGain(at(l.sumIn), at(l.sumOut));
    }
    return true;
}

void QLBiquadFilter::updateNormalisingGain(double sumIn, double sumOut) noexcept
{
    previousGain = targetGain;
    const double cappedIn = sumIn < kMaxInputEnergy ? sumIn : kMaxInputEnergy;
    const double g = std::sqrt(cappedIn / sumOut);
    if (std::isnan(g))   // silent output (0 / 0) or a broken input
        targetGain = 1.0;
    else
        targetGain = g < 1.0 ? g : 1.0;
}

void QLBiquadFilter::filterData(double* out, const double* in, int n, std::uint8_t normalise) noexcept
{
    if (n < 1 || out == nullptr || in == nullptr)
        return;
    if (dirty != 0)
        computeCoefficients();

    // Coefficients and state stay in locals for the whole loop and are stored once, so they
    // live in registers.
    double cb0 = b0, cb1 = b1, cb2 = b2, ca0 = a0, ca1 = a1, ca2 = a2;
    const double tb0 = targetB0, tb1 = targetB1, tb2 = targetB2;
    const double ta0 = targetA0, ta1 = targetA1, ta2 = targetA2;
    const double s = smoothing;
    double s1 = z1, s2 = z2;
    double wobble = quaverGain;
    double position = quaverPosition;
    const double step = quaverStep;
    const double* const table = sineTable;
    const double length = static_cast<double>(sineLength);
    const double depth = (table != nullptr && sineLength > 0) ? quaverDepth * kQuaverScale : 0.0;

    if (depth == 0.0 && wobble == 1.0 && coefficientsSettled())
    {
        filterSettled(out, in, n, normalise);
        return;
    }

    QLSteppedRamp gain = QLSteppedRamp::across(previousGain, targetGain, n);
    double sumOut = 0.0, sumIn = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double x = in[i];
        const double y = cb0 * wobble * x + s1;
        s1 = cb1 * wobble * x - ca1 * y + s2;
        s2 = cb2 * wobble * x - ca2 * y;

        const double g = gain.next();
        double v = normalise != 0 ? g * y : y;
        if (v != 0.0 && std::fabs(v) < kTiny)
            v = kTinyReplacement;   // the state keeps y
        out[i] = v;

        ca0 += (ta0 - ca0) * s;
        ca1 += (ta1 - ca1) * s;
        ca2 += (ta2 - ca2) * s;
        cb0 += (tb0 - cb0) * s;
        cb1 += (tb1 - cb1) * s;
        cb2 += (tb2 - cb2) * s;
        // The wobble scales only the coefficients of the next sample; the smoothed ones above
        // never see it.
        if (depth != 0.0)
            wobble = 1.0 + depth * table[static_cast<int>(position)];
        else
            wobble = 1.0;
        position += step;
        if (position >= length)
        {
            position -= length;
            if (position >= length)   // rounding at the very end of the table
                position = 0.0;
        }

        sumOut += y * y;
        sumIn += x * x;
    }

    // A NaN or infinite input leaves the state broken for good: the block keeps its outputs as
    // computed, and the next block starts from a clean state.
    if (!std::isfinite(s1) || !std::isfinite(s2))
        s1 = s2 = 0.0;
    b0 = cb0;
    b1 = cb1;
    b2 = cb2;
    a0 = ca0;
    a1 = ca1;
    a2 = ca2;
    z1 = s1;
    z2 = s2;
    quaverGain = wobble;
    quaverPosition = position;

    if (normalise != 0)
        updateNormalisingGain(sumIn, sumOut);
}

}   // namespace quorlane
