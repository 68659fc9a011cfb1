#include "operators/QLOpSum.h"

#include <algorithm>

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
        if (inputs < 1)
        {
            std::fill_n(mix, frames, 0.0);
        }
        else
        {
            for (int i = 0; i < inputs; ++i)
            {
                const GainRamp gain = inputGain(i);
                if (i == 0)
                    rampMultiply(mix, in[i], frames, gain.start, gain.end);
                else
                    rampMultiplyAdd(mix, in[i], frames, gain.start, gain.end);
            }
        }

        // Full-scale limiter: one RMS over the finished block.
        const double rms = QLPcmAnalyzer::getRMS(mix, frames);
        if (rms > 0.0)
        {
            const double target = std::min(kFullScale / rms, 1.0);
            if (target != 1.0 || limiterGain != 1.0)
                rampMultiply(mix, mix, frames, limiterGain, target);
            limiterGain = target;
        }
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
