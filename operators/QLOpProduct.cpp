#include "operators/QLOpProduct.h"

#include <algorithm>

#include <emmintrin.h>   // SSE2, which every x86-64 processor has

#include "dsp/QLLinearRamp.h"
#include "network/QLOpExecDesc.h"

namespace quorlane {

namespace {

// io[j] *= in[j] × (a + j × (b - a) / frames); a plain product when a equals b.
void rampMultiplyInto(double* io, const double* in, int frames, double a, double b) noexcept
{
    if (a == b)
    {
        for (int j = 0; j < frames; ++j)
            io[j] *= in[j] * a;
        return;
    }
    const QLIndexedRamp gain = QLIndexedRamp::across(a, b, frames);
    for (int j = 0; j < frames; ++j)
        io[j] *= in[j] * gain.at(j);
}

/** product[j] = in[0][j] x g0, then times in[i][j] x gi for each later input in order (each
    gain its start, which is its end), four frames at a time. */
void multiplySteady(double* product, const double* const* in, const double* gains, int inputs, int frames) noexcept
{
    int j = 0;
    for (; j + 4 <= frames; j += 4)
    {
        const __m128d g0 = _mm_set1_pd(gains[0]);
        __m128d p = _mm_mul_pd(_mm_loadu_pd(in[0] + j), g0);
        __m128d p2 = _mm_mul_pd(_mm_loadu_pd(in[0] + j + 2), g0);
        for (int i = 1; i < inputs; ++i)
        {
            const __m128d g = _mm_set1_pd(gains[i]);
            p = _mm_mul_pd(p, _mm_mul_pd(_mm_loadu_pd(in[i] + j), g));
            p2 = _mm_mul_pd(p2, _mm_mul_pd(_mm_loadu_pd(in[i] + j + 2), g));
        }
        _mm_storeu_pd(product + j, p);
        _mm_storeu_pd(product + j + 2, p2);
    }
    for (; j < frames; ++j)
    {
        double p = in[0][j] * gains[0];
        for (int i = 1; i < inputs; ++i)
            p *= in[i][j] * gains[i];
        product[j] = p;
    }
}

/** multiplySteady of two inputs, of which one may hold one value throughout (Uniform0,
    Uniform1): its product with its gain, the same in every frame, is computed once. */
template <bool Uniform0, bool Uniform1>
void multiplyTwo(double* product, const double* a, const double* b, double ga, double gb, int frames) noexcept
{
    const __m128d g0 = _mm_set1_pd(ga), g1 = _mm_set1_pd(gb);
    const __m128d held0 = _mm_mul_pd(_mm_set1_pd(a[0]), g0), held1 = _mm_mul_pd(_mm_set1_pd(b[0]), g1);
    int j = 0;
    for (; j + 4 <= frames; j += 4)
    {
        const __m128d p0 = Uniform0 ? held0 : _mm_mul_pd(_mm_loadu_pd(a + j), g0);
        const __m128d p2 = Uniform0 ? held0 : _mm_mul_pd(_mm_loadu_pd(a + j + 2), g0);
        const __m128d q0 = Uniform1 ? held1 : _mm_mul_pd(_mm_loadu_pd(b + j), g1);
        const __m128d q2 = Uniform1 ? held1 : _mm_mul_pd(_mm_loadu_pd(b + j + 2), g1);
        _mm_storeu_pd(product + j, _mm_mul_pd(p0, q0));
        _mm_storeu_pd(product + j + 2, _mm_mul_pd(p2, q2));
    }
    for (; j < frames; ++j)
    {
        double p = a[j] * ga;
        p *= b[j] * gb;
        product[j] = p;
    }
}

}   // namespace

//==== construction and identity ====

QLOpProduct::QLOpProduct(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLVariableInputOperator(engineAttributes, chunk)
{
    loadRecord(chunk);
    setPortCounts(kOutCount, attributes.inputCount);
}

QLOpProduct::~QLOpProduct() = default;

//==== processing ====

bool QLOpProduct::steadyGains(const GainRamp* gains, const bool* used, int inputs) noexcept
{
    for (int i = 0; i < inputs; ++i)
        if (used[i] && !(gains[i].start == gains[i].end))
            return false;
    return true;
}

void QLOpProduct::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (nOut > kOutProduct && out != nullptr && frames > 0)
    {
        double* product = out[kOutProduct];
        const int inputs = (in != nullptr) ? std::min(nIn, kMaxInputs) : 0;
        const auto* desc = static_cast<const QLOpExecDesc*>(execDesc);
        if (inputs < 1)
            std::fill_n(product, frames, 0.0);
        // Input 0 is always used (unrouted, it reads silence); later unrouted inputs are left
        // out and their ramps are not advanced. The gains first, in input order.
        GainRamp gains[kMaxInputs];
        bool used[kMaxInputs];
        bool uniformInput[kMaxInputs];
        bool uniform = inputs > 0;
        for (int i = 0; i < inputs; ++i)
        {
            used[i] = !(i > 0 && desc != nullptr && desc->inputAddrs.itemAt(i) < 0);
            if (!used[i])
                continue;
            gains[i] = inputGain(i);
            uniformInput[i] = inputIsUniform(execDesc, in, i);
            uniform = uniform && gains[i].start == gains[i].end && uniformInput[i];
        }
        if (inputs > 0 && uniform)
        {
            // Every frame multiplies the same factors in the same order.
            double v = in[0][0] * gains[0].start;
            for (int i = 1; i < inputs; ++i)
                if (used[i])
                    v *= in[i][0] * gains[i].start;
            fillUniform(kOutProduct, product, frames, v);
        }
        else if (inputs > 0 && steadyGains(gains, used, inputs))
        {
            // No gain moves: the products of the input passes, frame by frame in one pass.
            const double* factors[kMaxInputs];
            double steady[kMaxInputs];
            bool held[kMaxInputs];
            int count = 0;
            for (int i = 0; i < inputs; ++i)
                if (used[i])
                {
                    factors[count] = in[i];
                    held[count] = uniformInput[i];
                    steady[count++] = gains[i].start;
                }
            if (count == 2 && held[0])
                multiplyTwo<true, false>(product, factors[0], factors[1], steady[0], steady[1], frames);
            else if (count == 2 && held[1])
                multiplyTwo<false, true>(product, factors[0], factors[1], steady[0], steady[1], frames);
            else if (count == 2)
                multiplyTwo<false, false>(product, factors[0], factors[1], steady[0], steady[1], frames);
            else
                multiplySteady(product, factors, steady, count, frames);
        }
        else
            for (int i = 0; i < inputs; ++i)
            {
                if (!used[i])
                    continue;
                if (i == 0)
                    rampMultiply(product, in[i], frames, gains[i].start, gains[i].end);
                else
                    rampMultiplyInto(product, in[i], frames, gains[i].start, gains[i].end);
            }
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
