#pragma once
// The passes the sum and the product make over inputs whose gains hold still for a block: each
// frame takes in[0][j] x g0, then combines in[i][j] x gi for each later input in order, four
// frames at a time (SSE2). The two operators differ only in the combining step (SumStep,
// ProductStep) and in the sum's wish for the block's peak beside the result. The scalar tail
// does the same operations in the same order as the vector lanes, so a frame's bits do not
// depend on where it falls in the block.
// The passes are static: each operator's source keeps its own copy, which the compiler folds
// into the one place that calls it (as inline functions shared between sources they stay calls,
// and the sum's and the product's blocks take a third longer).

#include <cmath>

#include <emmintrin.h>   // SSE2, which every x86-64 processor has

namespace quorlane::steady_gain_mix {

/** The sum's step: adds, and keeps the block's peak for its limiter. */
struct SumStep
{
    static constexpr bool kTracksPeak = true;
    static __m128d apply(__m128d a, __m128d b) noexcept { return _mm_add_pd(a, b); }
    static double apply(double a, double b) noexcept { return a + b; }
};

/** The product's step: multiplies. */
struct ProductStep
{
    static constexpr bool kTracksPeak = false;
    static __m128d apply(__m128d a, __m128d b) noexcept { return _mm_mul_pd(a, b); }
    static double apply(double a, double b) noexcept { return a * b; }
};

/** The larger of the lanes of two running peaks. */
inline double largestLane(__m128d peak, __m128d peak2) noexcept
{
    peak = _mm_max_pd(peak, peak2);
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, peak);
    return lanes[1] > lanes[0] ? lanes[1] : lanes[0];
}

/** The larger of largest and v's magnitude (NaN passed over). */
inline double withMagnitude(double largest, double v) noexcept
{
    const double magnitude = std::fabs(v);
    return magnitude > largest ? magnitude : largest;
}

/** out[j] = in[0][j] x g0, combined with in[i][j] x gi for each later input in order (each gain
    its start, which is its end). Where Step tracks the peak, answers the largest magnitude of out,
    NaN passed over (0 for a block without a number); elsewhere 0. */
template <class Step>
static double combineSteady(double* out, const double* const* in, const double* gains, int inputs, int frames) noexcept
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
            acc = Step::apply(acc, _mm_mul_pd(_mm_loadu_pd(in[i] + j), g));
            acc2 = Step::apply(acc2, _mm_mul_pd(_mm_loadu_pd(in[i] + j + 2), g));
        }
        _mm_storeu_pd(out + j, acc);
        _mm_storeu_pd(out + j + 2, acc2);
        if constexpr (Step::kTracksPeak)
        {
            peak = _mm_max_pd(_mm_andnot_pd(sign, acc), peak);   // a NaN lane keeps the peak
            peak2 = _mm_max_pd(_mm_andnot_pd(sign, acc2), peak2);
        }
    }
    double largest = Step::kTracksPeak ? largestLane(peak, peak2) : 0.0;
    for (; j < frames; ++j)
    {
        double v = in[0][j] * gains[0];
        for (int i = 1; i < inputs; ++i)
            v = Step::apply(v, in[i][j] * gains[i]);
        out[j] = v;
        if constexpr (Step::kTracksPeak)
            largest = withMagnitude(largest, v);
    }
    return largest;
}

/** combineSteady of two inputs, of which one may hold one value throughout (Uniform0, Uniform1):
    its product with its gain, the same in every frame, is computed once. */
template <class Step, bool Uniform0, bool Uniform1>
static double combineTwo(double* out, const double* a, const double* b, double ga, double gb, int frames) noexcept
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
        const __m128d acc = Step::apply(p0, q0);
        const __m128d acc2 = Step::apply(p2, q2);
        _mm_storeu_pd(out + j, acc);
        _mm_storeu_pd(out + j + 2, acc2);
        if constexpr (Step::kTracksPeak)
        {
            peak = _mm_max_pd(_mm_andnot_pd(sign, acc), peak);
            peak2 = _mm_max_pd(_mm_andnot_pd(sign, acc2), peak2);
        }
    }
    double largest = Step::kTracksPeak ? largestLane(peak, peak2) : 0.0;
    for (; j < frames; ++j)
    {
        const double v = Step::apply(a[j] * ga, b[j] * gb);
        out[j] = v;
        if constexpr (Step::kTracksPeak)
            largest = withMagnitude(largest, v);
    }
    return largest;
}

}   // namespace quorlane::steady_gain_mix
