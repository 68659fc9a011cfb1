/*
 * Generates a triggered exponential attack/release envelope and multiplies a signal by it. The
 * seven-field record maps onto the attribute table and onto a table of member pointers by the same
 * index, so attribute a, its range and its field line up. Each time the record is applied, the
 * pulse is rebuilt with lengths in samples taken from the engine rate. In every block, processIO
 * first tests the trigger, then writes the envelope output and then the modulated output. The
 * modulated output is computed from the envelope samples written just before it.
 */
#include "operators/QLOpExponential.h"

#include <algorithm>
#include <cmath>

#include "core/QLNumeric.h"
#include "dsp/QLPcmAnalyzer.h"

namespace quorlane {

namespace {

constexpr double kDurationStart = ql_widenFloat(0.01f);
// The threshold range runs from 0.25 to the single-precision 0.999.
constexpr double kExponentialThresholdEnd = ql_widenFloat(0.999f);

// The release label says "Decay" in its description: the text users have always seen.
constexpr QLAttributeInfo kExponentialAttributes[QLOpExponential::kAttrCount] = {
    {"Attack Velocity", "Attack Velocity, power value of attack curve", QLPARAM_CONTINUOUS, -10.0, 20.0},
    {"Decay Velocity", "Decay Velocity, power value of decay curve", QLPARAM_CONTINUOUS, -10.0, 20.0},
    {"Full On", "Full On exponential value at end of attack", QLPARAM_CONTINUOUS, -1.0, 2.0},
    {"Full Off", "Full Off exponential value at end of decay", QLPARAM_CONTINUOUS, -1.0, 2.0},
    {"Attack Duration", "Attack Duration, time for full-on value to be reached", QLPARAM_CONTINUOUS, kDurationStart,
     5.0 - kDurationStart},
    {"Release Duration", "Decay Duration, time for full-off value to be reached after attack", QLPARAM_CONTINUOUS,
     kDurationStart, 5.0 - kDurationStart},
    {"Threshold", "Trigger Threshold, instantaneous trigger input value to start exponential envelope",
     QLPARAM_CONTINUOUS, 0.25, kExponentialThresholdEnd - 0.25},
};

// This must stay in the order of the Attribute enum and of the attribute table, because every loop
// and accessor indexes all three by the same a.
constexpr double QLOpExponential::Attributes::*kExponentialFields[QLOpExponential::kAttrCount] = {
    &QLOpExponential::Attributes::attackVelocity, &QLOpExponential::Attributes::decayVelocity,
    &QLOpExponential::Attributes::fullOn, &QLOpExponential::Attributes::fullOff,
    &QLOpExponential::Attributes::attackDuration, &QLOpExponential::Attributes::releaseDuration,
    &QLOpExponential::Attributes::threshold};

}   // namespace

// Values are in field order: attack and decay velocity, full on, full off, attack and release
// seconds, threshold.
const QLOpExponential::Attributes QLOpExponential::kDefaultAttributes = {
    0.5, 0.5, 1.0, 0.0, ql_widenFloat(0.05f), 1.5, ql_widenFloat(0.9f)};

//==== construction and identity ====

QLOpExponential::QLOpExponential(const QLRenderEngineAttributes* engineAttributes,
                                 const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kExponentialAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpExponential::QLOpExponential(const QLOpExponential& other)
    : QLOperatorImpl(other),
      attributes(other.attributes),
      // The pulse's own copy keeps its running state (its ptrCopy would give an idle pulse).
      pulse(other.pulse ? std::make_unique<QLExponentialPulse>(*other.pulse) : nullptr)
{
}

QLOpExponential::~QLOpExponential() = default;

//==== life cycle ====

void QLOpExponential::reset()
{
    QLOperator::reset();
    if (pulse)
        pulse->reset();
}

void QLOpExponential::init(std::uint8_t state)
{
    QLOperator::init(state);
    if (pulse)
        pulse->init(state);
}

void QLOpExponential::setFixedAttributeInfo(const void* record)
{
    copyRecord(&attributes, record, sizeof attributes);
    // Each field is wrapped into the start and span of its own table row.
    for (int a = 0; a < kAttrCount; ++a)
        attributes.*kExponentialFields[a] =
            wrapToRange(attributes.*kExponentialFields[a], QLFRange(kExponentialAttributes[a].start, kExponentialAttributes[a].span));

    // With no engine the rate is 0, so both durations come out as 0 samples.
    const double rate = engine != nullptr ? engine->sampleRate : 0.0;
    // Durations become sample counts by truncation: at 48000 Hz the default attack of 0.05 s gives
    // 2400 samples and the release of 1.5 s gives 72000.
    pulse = std::make_unique<QLExponentialPulse>(attributes.attackVelocity, attributes.decayVelocity,
                                                 attributes.fullOn, attributes.fullOff,
                                                 ql_truncToInt32(attributes.attackDuration * rate),
                                                 ql_truncToInt32(attributes.releaseDuration * rate),
                                                 attributes.threshold);
    pulse->reset();
    // The new pulse takes the operator's current init state, so a rebuild after init(1) stays
    // live.
    pulse->init(getInitState());
}

//==== attributes ====

double QLOpExponential::getAttributeFloatValue(int a)
{
    // An index with no attribute info answers 0 without touching the field table.
    return attributeInfo(a) != nullptr ? attributes.*kExponentialFields[a] : 0.0;
}

int QLOpExponential::setAttributeContinuousValue(int a, double v)
{
    if (!acceptsContinuous(a, v))
        return kRefused;
    attributes.*kExponentialFields[a] = v;
    // Re-applying the whole record refolds it and rebuilds the pulse, so any value change silences
    // a sounding envelope.
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== processing ====

void QLOpExponential::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    // Without a pulse both outputs are left unwritten.
    if (nOut > kOutEnvelope && out != nullptr && frames > 0 && pulse)
    {
        // The trigger's port scalar is applied although the port does not report one. The peak
        // of a uniform block (not NaN) is its value's magnitude.
        const double* trigger = inputOrNull(kInTrigger, nIn, in);
        const bool uniformTrigger =
            trigger != nullptr && inputIsUniform(execDesc, in, kInTrigger) && !std::isnan(trigger[0]);
        // A uniform, non-NaN block is read from its first sample alone; any other block is scanned
        // for its peak.
        const double peak = uniformTrigger ? std::fabs(trigger[0]) : QLPcmAnalyzer::getPeakValue(trigger, frames);
        // For example, a peak of 0.5 with a control factor of 2 gives 1.0, which reaches the
        // default threshold of 0.9.
        const double x = controlFactor(kInTrigger) * peak;
        // The trigger fires again in every block that stays at or above the threshold.
        if (x >= attributes.threshold)
            pulse->trigger();

        double* envelope = out[kOutEnvelope];
        // Idleness is decided once for the whole block, and an idle pulse is written as its
        // uniform rest value.
        const bool idle = pulse->passIdle(frames);
        if (idle)
        {
            fillUniform(kOutEnvelope, envelope, frames, pulse->getRestValue());
        }
        else
            pulse->generatePulseFragment(envelope, frames);

        double* modulated = out[kOutModulated];
        const double* signal = inputOrNull(kInSignal, nIn, in);
        if (signal == nullptr)
            std::fill_n(modulated, frames, 0.0);
        else if (idle && inputIsUniform(execDesc, in, kInSignal))
        {
            // An idle pulse and a uniform signal give a uniform product, so the per-sample loop is
            // skipped.
            fillUniform(kOutModulated, modulated, frames, pulse->getRestValue() * signal[0]);
        }
        else
            for (int i = 0; i < frames; ++i)
                modulated[i] = envelope[i] * signal[i];
    }
    // The base processIO always runs, whether or not the outputs were written.
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
