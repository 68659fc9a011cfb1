#include "operators/QLOpSum.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>   // SSE2, which every x86-64 processor has

#include "dsp/QLPcmAnalyzer.h"

namespace quorlane {

//==== construction and identity ====

QLOpSum::QLOpSum(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLVariableInputOperator(engineAttributes, chunk)
{
    loadRecord(chunk);
    setPortCounts(kOutCount, attributes.inputCount);
}

QLOpSum::~QLOpSum() = default;

//==== life cycle ====

void QLOpSum::reset()
{
    QLVariableInputOperator::reset();
    limiterGain = 1.0;
}

//==== processing ====

namespace {

/** mix[j] = in[0][j] x g0 + in[1][j] x g1 + ..., added in input order (each gain its start,
    which is its end), four frames at a time; answers the largest magnitude of the mix, NaN
    passed over (0 for a mix without a number). */
double mixSteady(double* mix, const double* const* in, const double* gains, int inputs, int frames) noexcept
{
    const __m128d sign = _mm_set1_pd(-0.0);
    // Four frames at a time, with a running peak for each pair: one maximum after the other
    // would make the peak the loop's chain.
    __m128d peak = _mm_setzero_pd(), peak2 = _mm_setzero_pd();
    int j = 0;
    for (; j + 4 <= frames; j += 4)
    {
        const __m128d g0 = _mm_set1_pd(gains[0]);
        __m128d acc = _mm_mul_pd(_mm_loadu_pd(in[0] + j), g0);
        __m128d acc2 = _mm_mul_pd(_mm_loadu_pd(in[0] + j + 2), g0);
        for (int i = 1; i < inputs; ++i)
        {
            const __m128d g = _mm_set1_pd(gains[i]);
            acc = _mm_add_pd(acc, _mm_mul_pd(_mm_loadu_pd(in[i] + j), g));
            acc2 = _mm_add_pd(acc2, _mm_mul_pd(_mm_loadu_pd(in[i] + j + 2), g));
        }
        _mm_storeu_pd(mix + j, acc);
        _mm_storeu_pd(mix + j + 2, acc2);
        peak = _mm_max_pd(_mm_andnot_pd(sign, acc), peak);   // a NaN lane keeps the peak
        peak2 = _mm_max_pd(_mm_andnot_pd(sign, acc2), peak2);
    }
    peak = _mm_max_pd(peak, peak2);
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, peak);
    double largest = lanes[1] > lanes[0] ? lanes[1] : lanes[0];
    for (; j < frames; ++j)
    {
        double v = in[0][j] * gains[0];
        for (int i = 1; i < inputs; ++i)
            v += in[i][j] * gains[i];
        mix[j] = v;
        const double magnitude = std::fabs(v);
        largest = magnitude > largest ? magnitude : largest;
    }
    return largest;
}

/** mixSteady of two inputs, of which one may hold one value throughout (Uniform0, Uniform1):
    its product with its gain, the same in every frame, is computed once. */
template <bool Uniform0, bool Uniform1>
double mixTwo(double* mix, const double* a, const double* b, double ga, double gb, int frames) noexcept
{
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d g0 = _mm_set1_pd(ga), g1 = _mm_set1_pd(gb);
    const __m128d held0 = _mm_mul_pd(_mm_set1_pd(a[0]), g0), held1 = _mm_mul_pd(_mm_set1_pd(b[0]), g1);
    __m128d peak = _mm_setzero_pd(), peak2 = _mm_setzero_pd();
    int j = 0;
    for (; j + 4 <= frames; j += 4)
    {
        const __m128d p0 = Uniform0 ? held0 : _mm_mul_pd(_mm_loadu_pd(a + j), g0);
        const __m128d p2 = Uniform0 ? held0 : _mm_mul_pd(_mm_loadu_pd(a + j + 2), g0);
        const __m128d q0 = Uniform1 ? held1 : _mm_mul_pd(_mm_loadu_pd(b + j), g1);
        const __m128d q2 = Uniform1 ? held1 : _mm_mul_pd(_mm_loadu_pd(b + j + 2), g1);
        const __m128d acc = _mm_add_pd(p0, q0);
        const __m128d acc2 = _mm_add_pd(p2, q2);
        _mm_storeu_pd(mix + j, acc);
        _mm_storeu_pd(mix + j + 2, acc2);
        peak = _mm_max_pd(_mm_andnot_pd(sign, acc), peak);
        peak2 = _mm_max_pd(_mm_andnot_pd(sign, acc2), peak2);
    }
    peak = _mm_max_pd(peak, peak2);
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, peak);
    double largest = lanes[1] > lanes[0] ? lanes[1] : lanes[0];
    for (; j < frames; ++j)
    {
        const double v = a[j] * ga + b[j] * gb;
        mix[j] = v;
        const double magnitude = std::fabs(v);
        largest = magnitude > largest ? magnitude : largest;
    }
    return largest;
}

}   // namespace

void QLOpSum::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (nOut > kOutMix && out != nullptr && frames > 0)
    {
        double* mix = out[kOutMix];
        const int inputs = (in != nullptr) ? std::min(nIn, kMaxInputs) : 0;
        // Every input's gain, in input order (each advances its control record).
        GainRamp gains[kMaxInputs];
        double peak = -1.0;   // the block's largest magnitude (NaN passed over), once known
        bool uniform = inputs > 0;
        bool uniformInput[kMaxInputs];
        for (int i = 0; i < inputs; ++i)
        {
            gains[i] = inputGain(i);
            uniformInput[i] = inputIsUniform(execDesc, in, i);
            uniform = uniform && gains[i].start == gains[i].end && uniformInput[i];
        }
        if (inputs < 1)
        {
            std::fill_n(mix, frames, 0.0);
        }
        else if (uniform)
        {
            // Every frame adds the same products in the same order: one frame's sum is all of them.
            double v = in[0][0] * gains[0].start;
            for (int i = 1; i < inputs; ++i)
                v += in[i][0] * gains[i].start;
            if (limiterGain == 1.0 && std::fabs(v) < kSurelyBelowFullScale)
            {
                fillUniform(kOutMix, mix, frames, v);
                QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
                return;
            }
            std::fill_n(mix, frames, v);
        }
        else if (std::all_of(gains, gains + inputs, [](const GainRamp& g) { return g.start == g.end; }))
        {
            // No gain moves: the products and sums of the input passes, frame by frame in one
            // pass, with the block's peak beside them.
            double steady[kMaxInputs];
            for (int i = 0; i < inputs; ++i)
                steady[i] = gains[i].start;
            if (inputs == 2 && uniformInput[0])
                peak = mixTwo<true, false>(mix, in[0], in[1], steady[0], steady[1], frames);
            else if (inputs == 2 && uniformInput[1])
                peak = mixTwo<false, true>(mix, in[0], in[1], steady[0], steady[1], frames);
            else if (inputs == 2)
                peak = mixTwo<false, false>(mix, in[0], in[1], steady[0], steady[1], frames);
            else
                peak = mixSteady(mix, in, steady, inputs, frames);
        }
        else
        {
            for (int i = 0; i < inputs; ++i)
            {
                if (i == 0)
                    rampMultiply(mix, in[i], frames, gains[i].start, gains[i].end);
                else
                    rampMultiplyAdd(mix, in[i], frames, gains[i].start, gains[i].end);
            }
        }

        // Full-scale limiter: one RMS over the finished block. With the limiter at rest and every
        // sample surely below full scale, the RMS is too (or NaN), and the block stays as it is.
        if (peak < 0.0)
            peak = QLPcmAnalyzer::getPeakMagnitude(mix, frames);
        if (limiterGain != 1.0 || !(peak < kSurelyBelowFullScale))
        {
            const double rms = QLPcmAnalyzer::getRMS(mix, frames);
            if (rms > 0.0)
            {
                const double target = std::min(kFullScale / rms, 1.0);
                if (target != 1.0 || limiterGain != 1.0)
                    rampMultiply(mix, mix, frames, limiterGain, target);
                limiterGain = target;
            }
        }
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
