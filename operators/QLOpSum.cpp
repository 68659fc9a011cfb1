#include "operators/QLOpSum.h"

#include <algorithm>
#include <cmath>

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

void QLOpSum::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (nOut > kOutMix && out != nullptr && frames > 0)
    {
        double* mix = out[kOutMix];
        const int inputs = (in != nullptr) ? std::min(nIn, kMaxInputs) : 0;
        // Every input's gain, in input order (each advances its control record).
        GainRamp gains[kMaxInputs];
        bool uniform = inputs > 0;
        for (int i = 0; i < inputs; ++i)
        {
            gains[i] = inputGain(i);
            uniform = uniform && gains[i].start == gains[i].end && inputIsUniform(execDesc, in, i);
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
        if (limiterGain != 1.0 || !(QLPcmAnalyzer::getPeakMagnitude(mix, frames) < kSurelyBelowFullScale))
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
