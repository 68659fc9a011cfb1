#include "operators/QLOpSum.h"

#include <algorithm>
#include <cstdio>

#include "dsp/QLPcmAnalyzer.h"

namespace quorlane {

const QLOpSum::Attributes QLOpSum::kDefaultAttributes = {1};

//==== construction and identity ====

QLOpSum::QLOpSum(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    loadRecord(chunk);
    setPortCounts(kOutCount, attributes.inputCount);
}

QLOpSum::~QLOpSum() = default;

//==== life cycle ====

void QLOpSum::reset()
{
    for (QLControlRecord& record : controls)
        record.clearValues();
    QLOperator::reset();
    limiterGain = 1.0;
}

void QLOpSum::init(std::uint8_t state)
{
    for (int i = 0; i < kMaxInputs; ++i)
        controls[static_cast<std::size_t>(i)].control = getVariableControl(getInputPortParamNum(i));
    QLOperator::init(state);
}

void QLOpSum::setFixedAttributeInfo(const void* record)
{
    const std::int32_t previousCount = attributes.inputCount;
    copyRecord(&attributes, record, sizeof attributes);
    applyInputCount(attributes.inputCount, previousCount, kMaxInputs);
}

//==== ports ====

QLSmartPtr<QLString> QLOpSum::getPortLabel(QLIODIR dir, int port) const
{
    if (dir == QLIODIR_INPUT && port >= 0 && port < attributes.inputCount)
    {
        char label[48];
        std::snprintf(label, sizeof label, "Mixer Input Signal #%d ", port);
        return portLabel(label);
    }
    return QLOperatorImpl::getPortLabel(dir, port);
}

int QLOpSum::setPortCount(QLIODIR dir, int n)
{
    // Only the input side varies, within the 16 control records and descriptor addresses.
    return takeInputCount(attributes.inputCount, dir, n, kMaxSettableInputs);
}

std::uint8_t QLOpSum::getPortCountMalleable(QLIODIR dir)
{
    return (dir == QLIODIR_INPUT && attributes.inputCount < kMaxInputs) ? 1 : 0;
}

std::uint8_t QLOpSum::getUsesPortScalar(int)
{
    return 1;
}

//==== attributes ====

int QLOpSum::getAttributeEnumCount(int)
{
    return 0;
}

int QLOpSum::setAttributeIntegerValue(int, int)
{
    return kRefused;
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
                const GainRamp gain = rampedControlGain(i, controls[static_cast<std::size_t>(i)]);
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
