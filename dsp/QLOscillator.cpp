#include "dsp/QLOscillator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>   // SSE2, which every x86-64 processor has

#include "dsp/QLLinearRamp.h"

namespace quorlane {

namespace {
constexpr double kPhaseMax = 0.99f;   // single precision on purpose: stored phases keep their positions
constexpr double kTinyPhase = 1.0000000036274937e-15;
constexpr double kFallbackHz = 0.1f;   // played for a frequency of 0, NaN or infinity
constexpr double kLargestMagnitude = 2147483647.0;
}   // namespace

QLOscillator::QLOscillator(QLWavetableType tableType) : type(tableType)
{
}

QLObject* QLOscillator::ptrCopy() const
{
    return new QLOscillator(*this);
}

const char* QLOscillator::getClassName() const
{
    return "QLOscillator";
}

void QLOscillator::reset()
{
    position = tableLength * phase;
}

void QLOscillator::init(std::uint8_t on, double rate)
{
    QLObject::init(on);
    if (on == 0)
        return;
    sampleRate = rate;
    int length = 0;
    table = QLWaveforms::getInstance()->getWavetable(length, type);
    tableLength = table != nullptr ? length : 0;
    stepFactor = tableLength / sampleRate;
    // Deliberately no reset: the position stays where it was (0 for a new oscillator, whose
    // phase set before init only takes effect at the next reset), as patches have always played.
}

namespace {

/** The table steps for two frequencies: frequency x factor, with the fallback for 0, NaN and
    infinity (usable: f != 0 and |f| <= the largest double, false for NaN and infinity). */
inline __m128d stepsFor(__m128d hertz, __m128d factor) noexcept
{
    const __m128d magnitude = _mm_and_pd(hertz, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff)));
    const __m128d usable = _mm_and_pd(_mm_cmpneq_pd(hertz, _mm_setzero_pd()),
                                      _mm_cmple_pd(magnitude, _mm_set1_pd(std::numeric_limits<double>::max())));
    const __m128d chosen = _mm_or_pd(_mm_and_pd(usable, hertz), _mm_andnot_pd(usable, _mm_set1_pd(kFallbackHz)));
    return _mm_mul_pd(chosen, factor);
}

}   // namespace

template <typename HertzAt>
inline void QLOscillator::walk(double* out, int n, HertzAt hertzAt) noexcept
{
    // The position's walk is the one serial chain: each addition rounds, so it stays one
    // addition after the other. Everything else is taken off it, two samples at a time: the
    // steps are computed in vector operations from the inputs alone, and the two sums are
    // checked together. While both lie inside (0, length) the reflection at 0 (std::abs)
    // changes no bit and nothing wraps, so the plain additions are the exact walk. A pair with
    // a sum outside (a reflection, a wrap, a value that is not finite) is walked again from its
    // start with the full rule.
    const double* const t = table;
    const double length = tableLength;
    const __m128d factor = _mm_set1_pd(stepFactor);
    const __m128d zero = _mm_setzero_pd();
    const __m128d end = _mm_set1_pd(length);
    const __m128d fallback = _mm_set1_pd(kFallbackHz);
    double pos = position;
    // The full rule for one sample: a negative step reflects the position at 0, and the table's
    // end wraps it.
    const auto stepExactly = [&](double step) {
        pos = std::abs(pos + step);
        if (!(pos < length))
            pos = wrapPosition(pos, length);
    };
    int k = 0;
    for (; k + 2 <= n; k += 2)
    {
        // A zero frequency plays the fallback: 0 + fallback is the fallback, and any other
        // frequency plus +0 is itself. One that is not finite gives a sum that is not inside.
        const __m128d hertz = hertzAt(k);
        const __m128d steps =
            _mm_mul_pd(_mm_add_pd(hertz, _mm_and_pd(_mm_cmpeq_pd(hertz, zero), fallback)), factor);
        const double first = pos + _mm_cvtsd_f64(steps);
        const double second = first + _mm_cvtsd_f64(_mm_unpackhi_pd(steps, steps));
        const __m128d sums = _mm_set_pd(second, first);
        const __m128d inside = _mm_and_pd(_mm_cmpgt_pd(sums, zero), _mm_cmplt_pd(sums, end));
        if (_mm_movemask_pd(inside) == 3) [[likely]]
        {
            // pos and first are in [0, length): truncation toward zero, as a cast to int.
            out[k] = t[_mm_cvttsd_si64(_mm_set_sd(pos))];
            out[k + 1] = t[_mm_cvttsd_si64(_mm_set_sd(first))];
            pos = second;
        }
        else
        {
            alignas(16) double s[2];
            _mm_store_pd(s, stepsFor(hertz, factor));
            for (int j = 0; j < 2; ++j)
            {
                out[k + j] = t[static_cast<int>(pos)];
                stepExactly(s[j]);
            }
        }
    }
    for (; k < n; ++k)
    {
        out[k] = t[static_cast<int>(pos)];
        stepExactly(_mm_cvtsd_f64(stepsFor(hertzAt(k), factor)));
    }
    position = pos;
}

void QLOscillator::calcWaveform(double* out, const double* frequency, int n, double scalarStart, double scalarEnd) noexcept
{
    if (n < 1 || out == nullptr)
        return;
    if (table == nullptr || tableLength <= 0)
    {
        for (int k = 0; k < n; ++k)
            out[k] = 0.0;
        return;
    }
    // The scalar of sample k is recomputed as scalarStart + k x step, two lanes at a time: lane
    // by lane the same operations as QLIndexedRamp::at. hertzAt(k) gives the frequencies of
    // samples k and k + 1; at the last sample of an odd block the upper half is not used.
    const QLIndexedRamp scalarRamp = QLIndexedRamp::across(scalarStart, scalarEnd, n);
    const __m128d start = _mm_set1_pd(scalarRamp.start);
    const __m128d slope = _mm_set1_pd(scalarRamp.step);
    const auto ramp = [=](int k) { return _mm_add_pd(start, _mm_mul_pd(_mm_set_pd(k + 1, k), slope)); };
    const auto input = [=](int k) {
        return k + 1 < n ? _mm_loadu_pd(frequency + k) : _mm_set_sd(frequency[k]);
    };
    if (scalarRamp.step == 0.0)
    {
        // A scalar that does not move: k x step is a zero of the step's sign for every k, so
        // the scalar of k = 0 is every sample's scalar.
        const __m128d scalar = _mm_set1_pd(scalarRamp.at(0));
        if (frequency != nullptr)
            walk(out, n, [=](int k) { return _mm_mul_pd(input(k), scalar); });
        else
            walk(out, n, [=](int) { return scalar; });
    }
    else if (frequency != nullptr)
        walk(out, n, [=](int k) { return _mm_mul_pd(input(k), ramp(k)); });
    else
        walk(out, n, ramp);
}

void QLOscillator::calcWaveformUniform(double* out, const double* frequency, int n, double scalarStart,
                                       double scalarEnd) noexcept
{
    if (n < 1 || out == nullptr || frequency == nullptr || table == nullptr || tableLength <= 0)
    {
        calcWaveform(out, frequency, n, scalarStart, scalarEnd);
        return;
    }
    const QLIndexedRamp scalarRamp = QLIndexedRamp::across(scalarStart, scalarEnd, n);
    if (scalarRamp.step != 0.0)
    {
        calcWaveform(out, frequency, n, scalarStart, scalarEnd);
        return;
    }
    // Each sample's frequency times the scalar, as calcWaveform multiplies them: the same bits
    // in every lane of every pair, which the walk takes as a value that does not change.
    const __m128d hertz = _mm_mul_pd(_mm_set1_pd(frequency[0]), _mm_set1_pd(scalarRamp.at(0)));
    walk(out, n, [=](int) { return hertz; });
}

double QLOscillator::wrapPosition(double pos, double length) noexcept
{
    // The comparisons are written so that NaN and infinity (a rate of 0, an enormous step) also
    // end at 0: no table index may come from a value that is not finite. Below twice the length
    // the remainder of the whole part is the whole part less one length, exactly (both are
    // integers below 2^53), so the common wrap needs no fmod.
    const double whole = std::trunc(pos);
    const double wrapped = whole < 2.0 * length ? whole - length : std::fmod(whole, length);
    pos = (pos - whole) + wrapped;
    return pos < length ? pos : 0.0;
}

void QLOscillator::setPhase(double p)
{
    if (std::isnan(p))
        p = 0.0;
    else if (std::abs(p) > kLargestMagnitude)
        p = kPhaseMax;
    else if (p > kPhaseMax)
    {
        const double x = (p - kPhaseMax) / kPhaseMax;
        p = (x - std::trunc(x)) * kPhaseMax;
    }
    else if (p < 0.0)
    {
        const double x = -p / kPhaseMax;
        p = kPhaseMax - (x - std::trunc(x)) * kPhaseMax;
    }
    else if (std::abs(p) < kTinyPhase)
        p = 0.0;
    phase = p;
    reset();
}

}   // namespace quorlane
