#include "operators/QLOpSum.h"

#include <algorithm>
#include <cmath>

#include "dsp/QLPcmAnalyzer.h"
#include "operators/QLSteadyGainMix.h"

namespace quorlane {

using steady_gain_mix::combineSteady;
using steady_gain_mix::combineTwo;
using steady_gain_mix::SumStep;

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
                peak = combineTwo<SumStep, true, false>(mix, in[0], in[1], steady[0], steady[1], frames);
            else if (inputs == 2 && uniformInput[1])
                peak = combineTwo<SumStep, false, true>(mix, in[0], in[1], steady[0], steady[1], frames);
            else if (inputs == 2)
                peak = combineTwo<SumStep, false, false>(mix, in[0], in[1], steady[0], steady[1], frames);
            else
                peak = combineSteady<SumStep>(mix, in, steady, inputs, frames);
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
