#include "operators/QLOpValueSequencer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/QLNumeric.h"

namespace quorlane {

namespace {

constexpr QLAttributeInfo kValueSequencerAttributes[QLOpValueSequencer::kAttrCount] = {
    {"Stage Values", "Sequencer stage values", QLPARAM_FLOAT_ARRAY},
};

constexpr double kStepTriggerHigh = 0.5;
// The offsets pick stages 0 to 15: the start by × 16, the end by × 15.999 (single precision).
constexpr double kValueStartScale = 16.0;
constexpr double kValueEndScale = ql_widenFloat(15.999f);
// Quantization steps reach at most a quarter of full scale.
constexpr double kQuantizationScale = 0.25;
constexpr double kMostQuantization = 0.25;
// Smoothing factor o: the output moves by 1 - sqrt(o) of the gap per sample.
constexpr double kLeastSmoothing = ql_widenFloat(0.01f);
constexpr double kMostSmoothing = ql_widenFloat(0.999999f);

bool stepTriggerIsHigh(double trigger) noexcept
{
    return trigger >= kStepTriggerHigh;   // NaN is low
}

/** The smoothing factor held to 0.01 to 0.999999; NaN and values below 0.01 give 0.01. */
double limitSmoothing(double o) noexcept
{
    if (!(o >= kLeastSmoothing))
        return kLeastSmoothing;
    return o > kMostSmoothing ? kMostSmoothing : o;
}

}   // namespace

const QLOpValueSequencer::Attributes QLOpValueSequencer::kDefaultAttributes = {};

//==== construction and identity ====

QLOpValueSequencer::QLOpValueSequencer(const QLRenderEngineAttributes* engineAttributes,
                                       const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kValueSequencerAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpValueSequencer::~QLOpValueSequencer() = default;

//==== life cycle ====

void QLOpValueSequencer::reset()
{
    stage = 0;
}

void QLOpValueSequencer::restartAfresh() noexcept
{
    reset();
    gate = 0;
    target = 0.0;
    output = 0.0;
}

void QLOpValueSequencer::init(std::uint8_t)
{
    reset();
}

void QLOpValueSequencer::setFixedAttributeInfo(const void* record)
{
    copyRecord(&attributes, record, sizeof attributes);
    stages.apply(attributes.stageValues);
}

//==== attributes ====

int QLOpValueSequencer::getAttributeFloatArrayValues(int a, const double** out)
{
    return stages.getFloatArray(a, kAttrStageValues, out);
}

int QLOpValueSequencer::setAttributeFloatArrayValues(int a, int count, const double* values)
{
    if (!QLSequencerStages::setFloatArray(attributes.stageValues, a, kAttrStageValues, count, values))
        return kRefused;
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== processing ====

void QLOpValueSequencer::step(double startOffset, double endOffset, double quantization) noexcept
{
    stage = QLSequencerStages::nextStage(stage, QLSequencerStages::stageIndex(startOffset * kValueStartScale),
                                         QLSequencerStages::stageIndex(endOffset * kValueEndScale));

    // Quantised towards 0 to a multiple of w = trunc(q × 32767), q held to 0 to 0.25 (NaN 0).
    double q = quantization * kQuantizationScale;
    if (!(q > 0.0))
        q = 0.0;
    else if (q > kMostQuantization)
        q = kMostQuantization;
    const std::int32_t w = ql_truncToInt32(q * QLSequencerStages::kEntryScale);
    std::int32_t v = attributes.stageValues[stage];
    if (w != 0)
        v -= v % w;   // the remainder has the sign of v
    target = v / QLSequencerStages::kEntryScale;
}

void QLOpValueSequencer::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    const auto input = [&](int port) {
        return (port < nIn && in != nullptr && in[port] != nullptr) ? in[port] : kSilence;
    };
    const double* trigger = input(kInTrigger);
    const double* quantization = input(kInQuantization);
    const double* smoothing = input(kInSmoothing);
    const double* startOffset = input(kInStartOffset);
    const double* endOffset = input(kInEndOffset);
    const double c1 = variableFactor(kInQuantization);
    const double c2 = variableFactor(kInSmoothing);
    const double c3 = variableFactor(kInStartOffset);
    const double c4 = variableFactor(kInEndOffset);

    double* valueOut = (nOut > kOutValue && out != nullptr) ? out[kOutValue] : nullptr;
    double* stageOut = (nOut > kOutStage && out != nullptr) ? out[kOutStage] : nullptr;
    const int n = std::min(frames, static_cast<int>(kBlockFrames));
    if (n > 0 && inputIsUniform(execDesc, in, kInTrigger) && inputIsUniform(execDesc, in, kInSmoothing))
    {
        // The trigger can change the gate only at the first frame; after it every frame finds the
        // gate as the trigger holds it. The glide's factor is the same in every frame.
        if (gate != 0 && !stepTriggerIsHigh(trigger[0]))
            gate = 0;
        else if (gate == 0 && stepTriggerIsHigh(trigger[0]))
        {
            gate = 1;
            step(startOffset[0] * c3, endOffset[0] * c4, quantization[0] * c1);
        }
        const double factor = 1.0 - std::sqrt(limitSmoothing(smoothing[0] * c2));
        const double next = output + (target - output) * factor;
        if (std::memcmp(&next, &output, sizeof next) == 0)
        {
            // The glide has come to rest: every frame holds the output.
            if (valueOut != nullptr)
            {
                fillUniform(kOutValue, valueOut, n, output);
            }
        }
        else
            for (int j = 0; j < n; ++j)
            {
                output += (target - output) * factor;
                if (valueOut != nullptr)
                    valueOut[j] = output;
            }
        if (stageOut != nullptr)
        {
            fillUniform(kOutStage, stageOut, n, static_cast<double>(stage));
        }
        QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
        return;
    }
    for (int j = 0; j < n; ++j)
    {
        if (gate != 0 && !stepTriggerIsHigh(trigger[j]))
        {
            gate = 0;
        }
        else if (gate == 0 && stepTriggerIsHigh(trigger[j]))
        {
            gate = 1;
            step(startOffset[j] * c3, endOffset[j] * c4, quantization[j] * c1);
        }
        const double o = limitSmoothing(smoothing[j] * c2);
        output += (target - output) * (1.0 - std::sqrt(o));
        if (valueOut != nullptr)
            valueOut[j] = output;
        if (stageOut != nullptr)
            stageOut[j] = static_cast<double>(stage);
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
