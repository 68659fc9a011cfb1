#include "operators/QLOpAdsrEnvelope.h"

#include <algorithm>
#include <cmath>

#include "core/QLNumeric.h"
#include "network/QLControlValue.h"

namespace quorlane {

namespace {

constexpr double kEnvelopeTimeStart = ql_widenFloat(0.001f);
constexpr double kRatioStart = ql_widenFloat(0.01f);
constexpr double kRatioEnd = ql_widenFloat(0.999f);

// Below this trigger value a sounding note is released; it is not the trigger threshold.
constexpr double kReleaseLevel = ql_widenFloat(0.01f);

// The label's misspelling is the text users have always seen.
constexpr QLAttributeInfo kAdsrEnvelopeAttributes[QLOpAdsrEnvelope::kAttrCount] = {
    {"Attack", "Time duration of attack, in seconds", QLPARAM_CONTINUOUS, kEnvelopeTimeStart, 2.0 - kEnvelopeTimeStart},
    {"Decay", "Time duration of decay, in seconds", QLPARAM_CONTINUOUS, kEnvelopeTimeStart, 2.0 - kEnvelopeTimeStart},
    {"Release", "Time duration to release, in seconds", QLPARAM_CONTINUOUS, kEnvelopeTimeStart, 15.0 - kEnvelopeTimeStart},
    {"Sustain Ratio", "Amplitude of sustain segment, as ratio of attack velocity", QLPARAM_CONTINUOUS, kRatioStart,
     kRatioEnd - kRatioStart},
    {"Trigger Trheshold", "Amplitude of trigger signal required to trigger envelope", QLPARAM_CONTINUOUS, kRatioStart,
     kRatioEnd - kRatioStart},
};

constexpr double QLOpAdsrEnvelope::Attributes::*kEnvelopeFields[QLOpAdsrEnvelope::kAttrCount] = {
    &QLOpAdsrEnvelope::Attributes::attack, &QLOpAdsrEnvelope::Attributes::decay,
    &QLOpAdsrEnvelope::Attributes::release, &QLOpAdsrEnvelope::Attributes::sustain,
    &QLOpAdsrEnvelope::Attributes::threshold};

QLFRange rangeOf(int a)
{
    return QLFRange(kAdsrEnvelopeAttributes[a].start, kAdsrEnvelopeAttributes[a].span);
}

// A stage length in samples, and the step that covers distance in it (0 for an empty stage).
std::int32_t samplesOf(double seconds, double rate) noexcept
{
    return ql_truncToInt32(seconds * rate);
}

double stepOver(double distance, std::int32_t samples) noexcept
{
    return samples > 0 ? distance / samples : 0.0;
}

// The samples of a stage still to write in this block: never negative, so a stage shortened
// while it runs ends at once instead of reaching back before the block.
int remaining(std::int32_t length, std::int32_t position, int room) noexcept
{
    return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{length} - position, 0, room));
}

}   // namespace

const QLOpAdsrEnvelope::Attributes QLOpAdsrEnvelope::kDefaultAttributes = {
    ql_widenFloat(0.02f), ql_widenFloat(0.1f), 0.5, 0.5, ql_widenFloat(0.6f)};

//==== construction and identity ====

QLOpAdsrEnvelope::QLOpAdsrEnvelope(const QLRenderEngineAttributes* engineAttributes,
                                   const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kAdsrEnvelopeAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpAdsrEnvelope::~QLOpAdsrEnvelope() = default;

//==== life cycle ====

void QLOpAdsrEnvelope::reset()
{
    QLOperator::reset();
    level = 0.0;
    stage = kStageIdle;
    position = 0;
    retriggered = false;
}

void QLOpAdsrEnvelope::init(std::uint8_t state)
{
    QLOperator::init(state);
    level = 0.0;
    stage = kStageIdle;
    position = 0;
    retriggered = false;
}

void QLOpAdsrEnvelope::setFixedAttributeInfo(const void* record)
{
    copyRecord(&attributes, record, sizeof attributes);
    for (int a = kAttrAttack; a <= kAttrSustain; ++a)
        attributes.*kEnvelopeFields[a] = wrapToRange(attributes.*kEnvelopeFields[a], rangeOf(a));

    const double rate = engine != nullptr ? engine->sampleRate : 0.0;
    attackSamples = samplesOf(attributes.attack, rate);
    decaySamples = samplesOf(attributes.decay, rate);
    releaseSamples = samplesOf(attributes.release, rate);
    attackStep = stepOver(1.0, attackSamples);
    decayStep = stepOver(1.0 - attributes.sustain, decaySamples);
    releaseStep = stepOver(1.0, releaseSamples);
}

//==== attributes ====

double QLOpAdsrEnvelope::getAttributeFloatValue(int a)
{
    return attributeInfo(a) != nullptr ? attributes.*kEnvelopeFields[a] : 0.0;
}

int QLOpAdsrEnvelope::setAttributeContinuousValue(int a, double v)
{
    if (!acceptsContinuous(a, v))
        return kRefused;
    attributes.*kEnvelopeFields[a] = v;
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== processing ====

void QLOpAdsrEnvelope::writeEnvelope(double* envelope, int frames) noexcept
{
    if (stage == kStageIdle)
    {
        std::fill_n(envelope, frames, 0.0);
        return;
    }
    if (stage == kStageRelease)
    {
        // Each sample is written before the step, so the release starts at the level reached.
        const int k = remaining(releaseSamples, position, frames);
        double v = level;
        for (int j = 0; j < k; ++j)
        {
            envelope[j] = v;
            v -= releaseStep;
        }
        level = v;
        position += k;
        std::fill(envelope + k, envelope + frames, 0.0);
        if (position >= releaseSamples)
        {
            level = 0.0;
            stage = kStageIdle;
        }
        return;
    }

    int w = 0;
    if (stage == kStageAttack)
    {
        const int k = remaining(attackSamples, position, frames - w);
        const double step = retriggered ? retriggerStep : attackStep;
        double v = level;
        for (int j = 0; j < k; ++j)
        {
            v += step;
            envelope[w++] = v;
        }
        level = v;
        position += k;
        if (position < attackSamples)
            return;
        stage = kStageDecay;
        position = 0;
    }
    if (stage == kStageDecay)
    {
        const int k = remaining(decaySamples, position, frames - w);
        double v = level;
        for (int j = 0; j < k; ++j)
        {
            v -= decayStep;
            envelope[w++] = v;
        }
        level = v;
        position += k;
        if (position < decaySamples)
            return;
        stage = kStageSustain;
        position = 0;
    }
    std::fill(envelope + w, envelope + frames, level);
}

void QLOpAdsrEnvelope::startAttack() noexcept
{
    const bool fromSilence = stage == kStageIdle || level <= 0.0;
    stage = kStageAttack;
    position = 0;
    retriggered = !fromSilence && attackSamples > 0;
    if (!retriggered)
        return;
    // A key that comes while the release still sounds starts the attack from the level the
    // release reached and rises at the attack's own rate to the peak, no further: a whole
    // attack's rise on top of that level would overshoot the peak and leave the sustain above
    // its ratio for as long as the key is held.
    const double rise = 1.0 - level;
    const auto left = static_cast<std::int32_t>(
        std::clamp<double>(std::ceil(rise * attackSamples), 1.0, static_cast<double>(attackSamples)));
    position = attackSamples - left;
    retriggerStep = rise / left;
}

void QLOpAdsrEnvelope::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (nOut > kOutEnvelope && out != nullptr && frames > 0)
    {
        // The trigger's port scalar is not applied; its variable is, at the block's end value.
        const QLControlValue* control = getVariableControl(getInputPortParamNum(kInTrigger));
        const double factor = control != nullptr ? control->getCurrValue() : 1.0;
        const double* trigger = inputOrNull(kInTrigger, nIn, in);
        const double t = factor * std::fabs(trigger != nullptr ? trigger[0] : 0.0);

        if (stage == kStageIdle || stage == kStageRelease)
        {
            if (t > attributes.threshold)
                startAttack();
        }
        else if (t < kReleaseLevel)
        {
            stage = kStageRelease;
            position = 0;
            releaseStep = stepOver(level, releaseSamples);
        }

        // Idle or sustaining, the envelope holds one level for the whole block and its state
        // stays: a uniform block.
        double* envelope = out[kOutEnvelope];
        const bool holds = stage == kStageIdle || stage == kStageSustain;
        const double held = stage == kStageIdle ? 0.0 : level;
        if (holds)
            fillUniform(kOutEnvelope, envelope, frames, held);
        else
            writeEnvelope(envelope, frames);

        double* scaled = out[kOutScaled];
        const double* signal = inputOrNull(kInSignal, nIn, in);
        if (signal == nullptr)
            std::fill_n(scaled, frames, 0.0);
        else if (holds && inputIsUniform(execDesc, in, kInSignal))
            fillUniform(kOutScaled, scaled, frames, signal[0] * held);
        else
            for (int i = 0; i < frames; ++i)
                scaled[i] = signal[i] * envelope[i];
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
