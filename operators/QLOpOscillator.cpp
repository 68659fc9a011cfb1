/*
 * Implements the oscillator operator. Each time the record is applied, its function key and phase
 * are wrapped into their ranges and a QLOscillator for that table is rebuilt. init only
 * re-initialises that oscillator at the engine rate and binds the frequency input's variable
 * control. Records older than 0.9.3 are read in their old field order and converted. Each block,
 * processIO ramps the control's gain and writes the waveform, taking the uniform path when
 * inputIsUniform reports the frequency input as uniform.
 */
#include "operators/QLOpOscillator.h"

#include <algorithm>

namespace quorlane {

namespace {

// Only the first kOfferedWaveforms tables have names; a stored key beyond them still selects a
// table after wrapping.
constexpr const char* kWaveformLabels[QLOpOscillator::kOfferedWaveforms] = {"Sine", "Square", "Triangle", "Sawtooth"};

constexpr double kPhaseSpan = ql_widenFloat(3.14159265f);   // pi in single precision

// Both fields fold into ranges of their own (below).
constexpr QLAttributeInfo kOscillatorAttributes[QLOpOscillator::kAttrCount] = {
    {ql_field<&QLOpOscillator::Attributes::functionKey>.unfolded(), "Function Type", "The oscillating waveform.",
     QLPARAM_ENUMERATION, 0.0, 0.0, kWaveformLabels, QLOpOscillator::kOfferedWaveforms},
    {ql_field<&QLOpOscillator::Attributes::phase>.unfolded(), "Phase", "The phase of oscillation in radians.",
     QLPARAM_CONTINUOUS, 0.0, kPhaseSpan},
};

// Keys select one of the eleven tables.
const QLIRange kFunctionKeyRange(kWaveSine, kWaveGlottalDeriv - kWaveSine);
// The stored phase is a fraction of the period, whatever the attribute's range says.
const QLFRange kStoredPhaseRange(0.0, 1.0);

}   // namespace

// The fields follow the struct's order: phase 0.0 first, then the sine key, then zeroed padding.
const QLOpOscillator::Attributes QLOpOscillator::kDefaultAttributes = {0.0, kWaveSine, {0, 0, 0, 0}};

//==== construction and identity ====

QLOpOscillator::QLOpOscillator(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kOscillatorAttributes, kAttrCount);
    // The chunk's version decides the layout: 0.9.3 and later use the current field order, and
    // earlier ones use AttributesBefore093.
    if (chunkVersionNumber(chunk) >= kVersion_0_9_3)
    {
        loadRecord(chunk);
    }
    else
    {
        // The struct is prefilled with the defaults, so bytes that a short child record does not
        // cover keep them.
        AttributesBefore093 stored{kDefaultAttributes.functionKey, {0, 0, 0, 0}, kDefaultAttributes.phase};
        readChildRecord(chunk, kChunkAttr, &stored, sizeof stored);
        setFixedAttributeInfo_pre_00_09_03(&stored);
    }
    setPortCounts(kOutCount, kInCount);
}

QLOpOscillator::QLOpOscillator(const QLOpOscillator& other)
    : QLOperatorImpl(other),
      attributes(other.attributes),
      oscillator(cloneOwned(other.oscillator)),
      frequencyControl(other.frequencyControl)
{
}

QLOpOscillator::~QLOpOscillator() = default;

//==== life cycle ====

void QLOpOscillator::reset()
{
    QLOperator::reset();
    if (oscillator)
        oscillator->reset();
    // Only the ramp values are cleared; the bound control stays until the next init.
    frequencyControl.clearValues();
}

void QLOpOscillator::init(std::uint8_t state)
{
    QLOperator::init(state);
    const double rate = engine != nullptr ? engine->sampleRate : 0.0;
    // The oscillator exists only once a record has been applied, so it may still be absent here.
    if (oscillator)
        oscillator->init(state, rate);
    // init(0) unbinds the control, so the ramp falls back to the port scalar alone.
    frequencyControl.control = state != 0 ? getVariableControl(getInputPortParamNum(kInFrequency)) : nullptr;
}

void QLOpOscillator::setFixedAttributeInfo(const void* record)
{
    applyRecord(record);
    attributes.functionKey = wrapToRange(attributes.functionKey, kFunctionKeyRange);
    // The phase wraps by the span of 0 to 1. For example, 2.5 becomes 0.5, even though the
    // attribute advertises a range up to pi.
    attributes.phase = wrapToRange(attributes.phase, kStoredPhaseRange);

    // Every apply allocates a fresh oscillator and discards the running phase, so this must stay
    // on the event thread.
    oscillator = std::make_unique<QLOscillator>(static_cast<QLWavetableType>(attributes.functionKey));
    oscillator->setPhase(attributes.phase);
    // The rebuilt oscillator takes the current init state, so applying a record while initialised
    // leaves it ready to run.
    oscillator->init(getInitState(), engine != nullptr ? engine->sampleRate : 0.0);
}

void QLOpOscillator::setFixedAttributeInfo_pre_00_09_03(const void* old)
{
    if (old == nullptr)
    {
        setFixedAttributeInfo(nullptr);   // re-applies the own record
        return;
    }
    AttributesBefore093 stored{};
    // The old bytes are copied into a local struct first, so the fields are read in the pre-0.9.3
    // order.
    copyRecord(&stored, old, sizeof stored);
    // Starting from the defaults keeps the padding bytes zero in the converted record.
    Attributes converted = kDefaultAttributes;
    converted.phase = stored.phase;
    converted.functionKey = stored.functionKey;
    setFixedAttributeInfo(&converted);
}

//==== processing ====

void QLOpOscillator::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    // The gain ramp advances every block, even when there is no output or oscillator, so the next
    // block ramps from the latest value.
    const GainRamp frequencyGain = rampedControlGain(kInFrequency, frequencyControl);
    if (nOut > kOutSignal && out != nullptr && frames > 0 && oscillator)
    {
        const double* frequency = (nIn > kInFrequency && in != nullptr) ? in[kInFrequency] : nullptr;
        // The uniform path is taken only when a frequency buffer exists. A null buffer goes to
        // calcWaveform.
        if (frequency != nullptr && inputIsUniform(execDesc, in, kInFrequency))
            oscillator->calcWaveformUniform(out[kOutSignal], frequency, frames, frequencyGain.start, frequencyGain.end);
        else
            oscillator->calcWaveform(out[kOutSignal], frequency, frames, frequencyGain.start, frequencyGain.end);
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
