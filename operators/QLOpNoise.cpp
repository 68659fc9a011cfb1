/*
 * Implements the noise operator. A record of noise type and interpolation is loaded at
 * construction. The record goes into a QLNoiseGenerator that init(1) creates at the engine's
 * sample rate, and it is pushed again whenever the record is applied while initialised. Each
 * block, processIO picks one of four paths: zeros when there is no generator, modulated noise when
 * the interval input is connected, and otherwise white or brown noise by the stored key. The
 * interval input's variable control is bound at init(1) and its gain is ramped across each block.
 * The deviation's variable is sampled once at the block start.
 */
#include "operators/QLOpNoise.h"

#include <algorithm>

#include "network/QLControlValue.h"
#include "network/QLOpExecDesc.h"

namespace quorlane {

namespace {

// Index 0 is key 1 (white) and index 1 is key 2 (brown), so a label's index is its key minus one.
constexpr const char* kNoiseLabels[2] = {"White", "Brown"};

constexpr QLAttributeInfo kNoiseAttributes[QLOpNoise::kAttrCount] = {
    {ql_field<&QLOpNoise::Attributes::noiseTypeKey>, "Noise Type", "The noise type.", QLPARAM_ENUMERATION, 0.0, 0.0,
     kNoiseLabels, 2},
    {ql_field<&QLOpNoise::Attributes::interpolate>, "Interpolate", "Interpolates between random samples.",
     QLPARAM_BOOLEAN},
};
// The key is cast straight to QLNoiseType in init and setFixedAttributeInfo, so these values must
// keep matching.
static_assert(kNoiseWhite == 1 && kNoiseBrown == 2, "keys 1 to n are the noise types");

}   // namespace

const QLOpNoise::Attributes QLOpNoise::kDefaultAttributes = {kNoiseWhite, 0, {0, 0, 0}};

//==== construction and identity ====

QLOpNoise::QLOpNoise(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    // The table is set before the record is loaded so that loading can find the fields it
    // describes.
    setAttributeTable(kNoiseAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

// The generator is cloned rather than shared, so the two operators' noise sequences run
// independently.
QLOpNoise::QLOpNoise(const QLOpNoise& other)
    : QLOperatorImpl(other),
      attributes(other.attributes),
      generator(cloneOwned(other.generator)),
      intervalControl(other.intervalControl)
{
}

QLOpNoise::~QLOpNoise() = default;

//==== life cycle ====

void QLOpNoise::reset()
{
    QLOperator::reset();
    // Before init(1) there is no generator and no bound control, so only the base reset runs.
    if (getInitState() == 0)
        return;
    if (generator)
        generator->reset();
    // The interval ramp starts again from 0 rather than from the last block's gain.
    intervalControl.clearValues();
}

void QLOpNoise::init(std::uint8_t state)
{
    QLOperator::init(state);
    // Every init drops the old generator, so after init(0) processIO writes zeros.
    generator.reset();
    intervalControl.control = nullptr;
    if (state == 0)
        return;
    generator = std::make_unique<QLNoiseGenerator>();
    generator->init(1, engine != nullptr ? engine->sampleRate : 0.0);
    // The current record is handed over here, so attribute changes made before init(1) still take
    // effect.
    generator->setNoiseType(static_cast<QLNoiseType>(attributes.noiseTypeKey));
    generator->setInterpolationMode(attributes.interpolate);
    intervalControl.control = getVariableControl(getInputPortParamNum(kInInterval));
}

void QLOpNoise::setFixedAttributeInfo(const void* record)
{
    applyRecord(record);
    // Without a generator the new settings wait in the record until init(1) reads them.
    if (getInitState() != 0 && generator)
    {
        generator->setNoiseType(static_cast<QLNoiseType>(attributes.noiseTypeKey));
        generator->setInterpolationMode(attributes.interpolate);
    }
}

//==== attributes ====

int QLOpNoise::getAttributeEnumKey(int a, int i)
{
    if (a != kAttrNoiseType)
        return 0;
    return i == 0 ? kNoiseWhite : kNoiseBrown;
}

int QLOpNoise::setAttributeEnumValue(int a, int index)
{
    if (a != kAttrNoiseType)
        return kRefused;
    // An index other than 0 or 1 keeps the key, yet the record is still re-applied and the call
    // answers OK.
    if (index == 0)
        attributes.noiseTypeKey = kNoiseWhite;
    else if (index == 1)
        attributes.noiseTypeKey = kNoiseBrown;
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== processing ====

void QLOpNoise::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    // The deviation's variable at the block start; its port scalar is not applied.
    const QLControlValue* deviationControl = getVariableControl(getInputPortParamNum(kInDeviation));
    // An unbound deviation control counts as a scalar of 1.0.
    const double deviationScalar = deviationControl != nullptr ? deviationControl->getLastValue() : 1.0;

    // The ramp is computed every block, even when nothing is written, so its previous value stays
    // current.
    const GainRamp intervalGain = rampedControlGain(kInInterval, intervalControl);

    if (nOut > kOutNoise && out != nullptr && frames > 0)
    {
        double* noise = out[kOutNoise];
        const double* deviation = (nIn > kInDeviation && in != nullptr) ? in[kInDeviation] : nullptr;
        const double* interval = (nIn > kInInterval && in != nullptr) ? in[kInInterval] : nullptr;
        const auto* desc = static_cast<const QLOpExecDesc*>(execDesc);
        // The interval input counts as connected only when the descriptor gives it an address of 0
        // or more.
        const bool intervalConnected =
            interval != nullptr && desc != nullptr && desc->inputAddrs.itemAt(kInInterval) >= 0;
        int n = frames;
        if (deviation == nullptr)
        {
            // The silence buffer holds a single block, so at most kBlockFrames frames are
            // generated against it.
            deviation = kSilence;
            n = std::min(n, static_cast<int>(kBlockFrames));
        }

        // The connected interval path takes precedence over the type key. White noise ignores the
        // deviation input; brown noise scales it by deviationScalar.
        if (!generator)
            std::fill_n(noise, frames, 0.0);
        else if (intervalConnected)
            generator->getModulatedNoise(noise, interval, deviation, deviationScalar, n, intervalGain.start,
                                         intervalGain.end);
        else if (attributes.noiseTypeKey == kNoiseWhite)
            generator->getWhiteNoise(noise, n);
        else
            generator->getBrownNoise(noise, deviation, deviationScalar, n);
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
