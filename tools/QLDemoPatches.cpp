#include "tools/QLDemoPatches.h"

#include "dsp/QLBiquadFilter.h"
#include "operators/QLOpAdsrEnvelope.h"
#include "operators/QLOpBiquad.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpMidiKeyIn.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"
#include "tools/QLPatchBuilder.h"

namespace quorlane {

namespace {

constexpr double kVoiceFilterQ = 0.7;
// Below the softest velocity a key gives, so every key starts a note; the envelope releases
// when the velocity falls to 0 at note off.
constexpr double kVoiceTriggerThreshold = 0.05;

} // namespace

QLSmartPtr<QLRiffPacker> QLDemoPatches::oscillator(const QLRenderEngineAttributes* engine)
{
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int osc = b.add(QLOpOscillator::kClassId);
    const int freq = b.add(QLOpConstantPcm::kClassId);
    if (out < 0 || osc < 0 || freq < 0)
        return {};
    b.op(freq).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, kOscillatorHz);
    b.connect(freq, QLOpConstantPcm::kOutValue, osc, QLOpOscillator::kInFrequency)
        .connect(osc, QLOpOscillator::kOutSignal, out, QLOpOutput::kInMono);
    return b.tree();
}

QLSmartPtr<QLRiffPacker> QLDemoPatches::midiKeyVoice(const QLRenderEngineAttributes* engine)
{
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int key = b.add(QLOpMidiKeyIn::kClassId);
    const int osc = b.add(QLOpOscillator::kClassId);
    const int corner = b.add(QLOpConstantPcm::kClassId);
    const int q = b.add(QLOpConstantPcm::kClassId);
    const int filter = b.add(QLOpBiquad::kClassId);
    const int envelope = b.add(QLOpAdsrEnvelope::kClassId);
    if (out < 0 || key < 0 || osc < 0 || corner < 0 || q < 0 || filter < 0 || envelope < 0)
        return {};
    b.op(corner).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, kVoiceFilterHz);
    b.op(q).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, kVoiceFilterQ);
    b.op(filter).setAttributeEnumValue(QLOpBiquad::kAttrFilterType, kBiquadLowPass - 1);   // indices count from 0
    b.op(envelope).setAttributeContinuousValue(QLOpAdsrEnvelope::kAttrThreshold, kVoiceTriggerThreshold);
    b.connect(key, QLOpMidiKeyIn::kOutPitch, osc, QLOpOscillator::kInFrequency)
        .connect(corner, QLOpConstantPcm::kOutValue, filter, QLOpBiquad::kInCenterFreq)
        .connect(q, QLOpConstantPcm::kOutValue, filter, QLOpBiquad::kInQ)
        .connect(osc, QLOpOscillator::kOutSignal, filter, QLOpBiquad::kInSignal)
        .connect(filter, QLOpBiquad::kOutSignal, envelope, QLOpAdsrEnvelope::kInSignal)
        .connect(key, QLOpMidiKeyIn::kOutVelocity, envelope, QLOpAdsrEnvelope::kInTrigger)
        .connect(envelope, QLOpAdsrEnvelope::kOutScaled, out, QLOpOutput::kInMono);
    return b.tree();
}

} // namespace quorlane
