#include "tools/QLDemoPatches.h"

#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpMidiKeyIn.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"
#include "operators/QLOpProduct.h"
#include "tools/QLPatchBuilder.h"

namespace quorlane {

namespace {

constexpr double kKeyDecayPerSecond = 1.5;
constexpr double kKeyRestRatio = 0.25;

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
    const int level = b.add(QLOpProduct::kClassId);
    if (out < 0 || key < 0 || osc < 0 || level < 0)
        return {};
    b.op(key).setAttributeBooleanValue(QLOpMidiKeyIn::kAttrPercussive, 1);
    b.op(key).setAttributeContinuousValue(QLOpMidiKeyIn::kAttrDecayRate, kKeyDecayPerSecond);
    b.op(key).setAttributeContinuousValue(QLOpMidiKeyIn::kAttrRestRatio, kKeyRestRatio);
    b.op(level).setPortCount(QLIODIR_INPUT, 2);
    b.connect(key, QLOpMidiKeyIn::kOutPitch, osc, QLOpOscillator::kInFrequency)
        .connect(osc, QLOpOscillator::kOutSignal, level, QLOpProduct::kInFirst)
        .connect(key, QLOpMidiKeyIn::kOutVelocity, level, QLOpProduct::kInFirst + 1)
        .connect(level, QLOpProduct::kOutProduct, out, QLOpOutput::kInMono);
    return b.tree();
}

} // namespace quorlane
