/*
 * Multiplies the routed inputs into output 0, each through its own gain ramp, and picks one of
 * three paths for the block. If every used input is uniform and every gain still, it fills one
 * constant. If no gain moves, it makes a single frame-by-frame pass through the shared steady-gain
 * combiners. Otherwise it multiplies input by input with ramps. All gains are read in input order
 * before any path runs, so each used input's ramp is read once per block whichever path follows.
 */
#include "operators/QLOpProduct.h"

#include <algorithm>

#include "dsp/QLLinearRamp.h"
#include "network/QLOpExecDesc.h"
#include "operators/QLSteadyGainMix.h"

namespace quorlane {

using steady_gain_mix::combineSteady;
using steady_gain_mix::combineTwo;
using steady_gain_mix::ProductStep;

namespace {

// io[j] *= in[j] × (a + j × (b - a) / frames); a plain product when a equals b.
void rampMultiplyInto(double* io, const double* in, int frames, double a, double b) noexcept
{
    // Equal endpoints skip building a ramp. Otherwise, with a = 1 and b = 2 over 4 frames, the
    // factors are 1, 1.25, 1.5 and 1.75.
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
    // Compared with ==, so a NaN endpoint counts as moving and sends the block to the ramped path.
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
        // A null input array counts as no inputs, and inputs beyond kMaxInputs are ignored.
        const int inputs = (in != nullptr) ? std::min(nIn, kMaxInputs) : 0;
        const auto* desc = static_cast<const QLOpExecDesc*>(execDesc);
        // The zeros written here stay: with inputs at 0 the uniform flag is false, steadyGains is
        // not asked and the final loop runs no times.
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
            // A null descriptor marks every input used. A negative address beyond input 0 marks it
            // unrouted. The gains and uniformInput entries of skipped inputs stay unset and are
            // read only behind used[i].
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
            // This branch is reached only when some used input is not uniform, because steady
            // gains with all inputs uniform take the fill path. So with two factors at most one is
            // held, and the template flags say which one.
            if (count == 2 && held[0])
                combineTwo<ProductStep, true, false>(product, factors[0], factors[1], steady[0], steady[1], frames);
            else if (count == 2 && held[1])
                combineTwo<ProductStep, false, true>(product, factors[0], factors[1], steady[0], steady[1], frames);
            else if (count == 2)
                combineTwo<ProductStep, false, false>(product, factors[0], factors[1], steady[0], steady[1], frames);
            else
                combineSteady<ProductStep>(product, factors, steady, count, frames);
        }
        else
            for (int i = 0; i < inputs; ++i)
            {
                if (!used[i])
                    continue;
                // Input 0 is always used, so its pass assigns the product and the later passes
                // multiply into it. For example, inputs of 2.0 and 3.0 with gains of 1 give 6.0.
                if (i == 0)
                    rampMultiply(product, in[i], frames, gains[i].start, gains[i].end);
                else
                    rampMultiplyInto(product, in[i], frames, gains[i].start, gains[i].end);
            }
    }
    // The base processIO runs on every block, including those that wrote nothing.
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
