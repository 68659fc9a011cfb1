/*
 * Drives a QLPulseWidthMod generator. The attribute record picks one of the shared wavetables and
 * a modulation mode. init starts the generator at the engine rate and binds the frequency input's
 * variable. processIO feeds the generator the frequency samples with their ramped gain, plus width
 * and modulator values taken once per block. setFixedAttributeInfo is what hands the generator its
 * table and mode. The copy constructor gives each copy a generator of its own.
 */
#include "operators/QLOpPulseWidthModulator.h"

#include <algorithm>

#include "dsp/QLWaveforms.h"
#include "network/QLControlValue.h"

namespace quorlane {

namespace {

// Listed in key order, from the sine table (key 1) to the glottal derivative (key 11), as the
// static_assert below checks at both ends.
constexpr const char* kPulseLabels[QLOpPulseWidthModulator::kPulseTypes] = {
    "Sine Period", "Square Period", "Triangle Period", "Sawtooth Period", "Hanning Pulse", "Square Pulse",
    "Parabolic Pulse", "Glottal Pulse", "Inverse Glottal Pulse", "Cardinal Sine Pulse", "Glottal Derivative"};

constexpr const char* kModulationLabels[QLOpPulseWidthModulator::kModulationTypes] = {
    "Stretched and Offset", "Period Locked", "Shape Modulated"};

// Each entry ties a record field to its label set. Both bounds are 0 because enumerations carry no
// numeric range.
constexpr QLAttributeInfo kPulseWidthModulatorAttributes[QLOpPulseWidthModulator::kAttrCount] = {
    {ql_field<&QLOpPulseWidthModulator::Attributes::pulseTypeKey>, "Pulse Type", "Pulse shape function.",
     QLPARAM_ENUMERATION, 0.0, 0.0, kPulseLabels, QLOpPulseWidthModulator::kPulseTypes},
    {ql_field<&QLOpPulseWidthModulator::Attributes::modulationTypeKey>, "Modulation Type",
     "Pulse duty cycle modulation type.", QLPARAM_ENUMERATION, 0.0, 0.0, kModulationLabels,
     QLOpPulseWidthModulator::kModulationTypes},
};
// The stored keys are cast straight to QLWavetableType and QLPulseParamType, so renumbering either
// enum stops the build here rather than changing what patches sound like.
static_assert(kWaveSine == 1 && QLOpPulseWidthModulator::kPulseTypes == kWaveGlottalDeriv
                  && kPulseOffsetFixedDuration == 1 && QLOpPulseWidthModulator::kModulationTypes == kPulseLinearDeformed,
              "keys 1 to n are the tables and the modulation types");

}   // namespace

// Key values, not enumeration indices.
const QLOpPulseWidthModulator::Attributes QLOpPulseWidthModulator::kDefaultAttributes = {kWaveSqrPulse,
                                                                                         kPulsePeriodLocked};

//==== construction and identity ====

QLOpPulseWidthModulator::QLOpPulseWidthModulator(const QLRenderEngineAttributes* engineAttributes,
                                                 const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk), pulse(std::make_unique<QLPulseWidthMod>())
{
    setAttributeTable(kPulseWidthModulatorAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

// The generator's own copy keeps its phase and smoothing; its table is the shared read-only one.
QLOpPulseWidthModulator::QLOpPulseWidthModulator(const QLOpPulseWidthModulator& other)
    : QLOperatorImpl(other),
      attributes(other.attributes),
      pulse(std::make_unique<QLPulseWidthMod>(*other.pulse)),
      frequencyControl(other.frequencyControl)
{
}

QLOpPulseWidthModulator::~QLOpPulseWidthModulator() = default;

//==== life cycle ====

void QLOpPulseWidthModulator::reset()
{
    // The generator is not touched, so its phase runs on.
    QLOperator::reset();
    frequencyControl.clearValues();
}

void QLOpPulseWidthModulator::restartAfresh() noexcept
{
    // Goes through reset, so the base reset and the clearing of the frequency ramp come before the
    // smoothing is dropped.
    reset();
    if (pulse)
        pulse->clearSmoothing();
}

void QLOpPulseWidthModulator::init(std::uint8_t state)
{
    QLOperator::init(state);
    // The phase is restarted by the generator's own init. This reset only clears the frequency
    // ramp after the base init.
    reset();
    pulse->init(state, engine != nullptr ? engine->sampleRate : 0.0);
    // Looked up on every init, state 0 included, so the binding is replaced rather than cleared.
    frequencyControl.control = getVariableControl(getInputPortParamNum(kInFrequency));
}

void QLOpPulseWidthModulator::setFixedAttributeInfo(const void* record)
{
    // The key is folded before it is cast, so the table lookup always gets one of the 11 table
    // types.
    applyRecord(record);
    int length = 0;
    const double* table =
        QLWaveforms::getInstance()->getWavetable(length, static_cast<QLWavetableType>(attributes.pulseTypeKey));
    pulse->setAttributes(table, length, static_cast<QLPulseParamType>(attributes.modulationTypeKey));
}

//==== processing ====

void QLOpPulseWidthModulator::processIO(int nIn, const double** in, int nOut, double** out, int frames,
                                        void* execDesc) noexcept
{
    // Taken before the output check, so the frequency control moves on even in blocks with no
    // output to write.
    const GainRamp frequencyGain = rampedControlGain(kInFrequency, frequencyControl);
    if (nOut > kOutPulse && out != nullptr && frames > 0)
    {
        // Width and modulator: first sample × their variable, without their port scalars.
        const auto firstTimesVariable = [&](int port) noexcept {
            // A null input array, a short nIn or a null port pointer all read 0.
            const double x = (nIn > port && in != nullptr && in[port] != nullptr) ? in[port][0] : 0.0;
            const QLControlValue* control = getVariableControl(getInputPortParamNum(port));
            // An unbound variable leaves the sample unscaled.
            return control != nullptr ? x * control->getCurrValue() : x;
        };
        const double width = firstTimesVariable(kInWidth);
        const double modulation = firstTimesVariable(kInModulator);
        const double* frequency = (nIn > kInFrequency && in != nullptr) ? in[kInFrequency] : nullptr;
        // The last argument tells the generator whether the frequency input holds one value across
        // the block. With no frequency input it is false.
        pulse->calcPulse(out[kOutPulse], frequency, frames, frequencyGain.start, frequencyGain.end, width, modulation,
                         frequency != nullptr && inputIsUniform(execDesc, in, kInFrequency));
    }
    // Runs on every block, whether or not a pulse was written.
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
