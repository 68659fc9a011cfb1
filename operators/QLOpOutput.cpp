/*
 * Implements the output operator. It mixes a mono input and panned groups into the engine's output
 * channels, passes each channel through its own compressor, and adds the result into the output
 * buffers. A voice envelope scales the mix: setPartIntensity arms a jump to full gain, setPartOff
 * starts a linear release, and getSustainCompleted reports when the release has reached silence.
 * These hooks reach the audio thread only through atomics read at each block start. Rise, release,
 * pre-volume, roll-off and threshold live in a stored record, the last three as 31-bit fractions
 * of their ranges. init(1) allocates the per-channel buffers and compressors.
 */
#include "operators/QLOpOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/QLNumeric.h"
#include "dsp/QLSurroundMixer.h"

namespace quorlane {

namespace {

// Range starts and ends are the single-precision values; each span is end - start, so 10.0 and
// 1.0 stay exact ends.
constexpr double kOutputTimeStart = ql_widenFloat(0.05f);
constexpr double kTimeEnd = 10.0;
constexpr double kPreVolumeStart = ql_widenFloat(0.001f);
constexpr double kPreVolumeEnd = 1.0;
constexpr double kRolloffStart = 0.0;
constexpr double kRolloffEnd = 4.0;
constexpr double kThresholdStart = ql_widenFloat(0.1f);
constexpr double kOutputThresholdEnd = ql_widenFloat(0.99f);

// Each entry's start and span match the QLFRange of the same field below, so the advertised ranges
// and the folds agree.
constexpr QLAttributeInfo kOutputAttributes[QLOpOutput::kAttrCount] = {
    {"Rise time in seconds", "The time in seconds for this output to rise to full volume.", QLPARAM_CONTINUOUS,
     kOutputTimeStart, kTimeEnd - kOutputTimeStart},
    {"Release time in seconds", "The time in seconds for this output to decay to zero.", QLPARAM_CONTINUOUS,
     kOutputTimeStart, kTimeEnd - kOutputTimeStart},
    {"Pre-compressed volume", "Volume scaling factor before compression and mixdown.", QLPARAM_CONTINUOUS,
     kPreVolumeStart, kPreVolumeEnd - kPreVolumeStart},
    {"Compressor Roll-off", "Length of time for peak ducking to smooth out.", QLPARAM_CONTINUOUS, kRolloffStart,
     kRolloffEnd - kRolloffStart},
    {"Compressor threshold", "Threshold at which compression becomes active.", QLPARAM_CONTINUOUS,
     kThresholdStart, kOutputThresholdEnd - kThresholdStart},
};

const QLFRange kTimeRange(kOutputTimeStart, kTimeEnd - kOutputTimeStart);
const QLFRange kPreVolumeRange(kPreVolumeStart, kPreVolumeEnd - kPreVolumeStart);
const QLFRange kRolloffRange(kRolloffStart, kRolloffEnd - kRolloffStart);
const QLFRange kThresholdRange(kThresholdStart, kOutputThresholdEnd - kThresholdStart);
// Group counts fold into this range. Zero groups leaves only the mono input.
const QLIRange kGroupRange(0, QLOpOutput::kMaxGroups);

// The value 2147483647 stands for the whole span: a fraction f means start + f / 2147483647 ×
// length.
constexpr std::int32_t kFullFraction = 0x7FFFFFFF;
constexpr std::uint32_t kDefaultRolloffFraction = 0x79999980;     // 3.8 s
constexpr std::uint32_t kDefaultThresholdFraction = 0x59999980;   // about 0.723

// The compressor setters clamp instead of folding: NaN gives nanValue.
double clampSetting(double v, const QLFRange& range, double nanValue) noexcept
{
    // std::clamp would pass a NaN through, so it is replaced first. Other values are clamped: a
    // threshold of 1.5 gives 0.99f widened, and -1 gives 0.1f widened.
    if (std::isnan(v))
        return nanValue;
    return std::clamp(v, range.start, range.start + range.length);
}

// Folds a fixed-point field: the value it stands for is folded into the range, and the field
// takes the fraction of the folded value. Answers the folded value.
double foldFraction(double fraction, const QLFRange& range, std::int32_t& storedFraction) noexcept;

}   // namespace

// The defaults are both times at their shortest, one group, full pre-volume, the default roll-off
// and threshold, and evolveCopy set.
const QLOpOutput::Attributes QLOpOutput::kDefaultAttributes = {
    kOutputTimeStart, kOutputTimeStart, 1, kFullFraction, kFullFraction, kDefaultRolloffFraction, kDefaultThresholdFraction, 1, {0, 0, 0}};

namespace {

double foldFraction(double fraction, const QLFRange& range, std::int32_t& storedFraction) noexcept
{
    // Example: in the roll-off range 0 to 4, fraction 1073741823 stands for about 2.0 s. That
    // value is already in range, so the fraction it maps back to differs only by truncation.
    const double value = wrapToRange(fraction / 2147483647.0 * range.length + range.start, range);
    storedFraction = ql_truncToInt32((value - range.start) / range.length * 2147483647.0);
    return value;
}

}   // namespace

//==== construction and identity ====

QLOpOutput::QLOpOutput(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kOutputAttributes, kAttrCount);
    // Three cases: before 0.9.3 the defaults are used, up to 1.0.1 the older record is converted,
    // and from 1.0.1 on the current record is loaded.
    const std::int64_t version = chunkVersionNumber(chunk);
    if (version < kVersion_0_9_3)
    {
        // Records older than 0.9.3 are not read; such an operator starts from the defaults.
        setFixedAttributeInfo(&kDefaultAttributes);
    }
    else if (version < kVersion_1_0_1)
    {
        // Group count and time are preset, so a short child record leaves them at their defaults.
        AttributesBefore101 old{};
        old.groupCount = kDefaultAttributes.groupCount;
        old.time = kDefaultAttributes.riseTime;
        readChildRecord(chunk, kChunkAttr, &old, sizeof old);
        setFixedAttributeInfo_pre_00_09_03(&old);
    }
    else
    {
        loadRecord(chunk);
    }
    // There is one mono port plus four per group. For example, one group gives 5 inputs.
    setPortCounts(kOutCount, kPortsPerGroup * attributes.groupCount + 1);
}

// The atomics are copied through load() because std::atomic cannot be copy-constructed.
QLOpOutput::QLOpOutput(const QLOpOutput& other)
    : QLOperatorImpl(other),
      attributes(other.attributes),
      riseStep(other.riseStep),
      releaseStep(other.releaseStep),
      runtimeRolloff(other.runtimeRolloff.load()),
      runtimeThreshold(other.runtimeThreshold.load()),
      runtimePreVolume(other.runtimePreVolume.load()),
      channelCount(other.channelCount),
      mixer(other.mixer),
      panControls(other.panControls),
      gainControls(other.gainControls),
      gain(other.gain),
      partOffCount(other.partOffCount.load()),
      pendingFullGain(other.pendingFullGain.load()),
      appliedRolloff(other.appliedRolloff),
      appliedThreshold(other.appliedThreshold)
{
    // Each channel gets its own buffer holding the other operator's contents, and the pointer is
    // aimed at that copy, so the two operators never share mix memory. Each compressor is cloned.
    for (int i = 0; i < channelCount; ++i)
    {
        const auto slot = static_cast<std::size_t>(i);
        mixBuffers[slot] = std::make_unique<double[]>(kBlockFrames);
        std::memcpy(mixBuffers[slot].get(), other.mixBuffers[slot].get(), sizeof(double) * kBlockFrames);
        mixPointers[slot] = mixBuffers[slot].get();
        compressors[slot] = cloneOwned(other.compressors[slot]);
    }
}

QLOpOutput::~QLOpOutput() = default;

//==== life cycle ====

void QLOpOutput::reset()
{
    QLOperator::reset();
    // Only the ramps restart; control bindings, gain and compressors stay as they are.
    for (QLControlRecord& record : panControls)
        record.clearValues();
    for (QLControlRecord& record : gainControls)
        record.clearValues();
    // With no part off counted, the next blocks rise toward full gain again.
    partOffCount.store(0, std::memory_order_release);
}

void QLOpOutput::freeWorkingStorage() noexcept
{
    // Every slot is cleared, not just channelCount of them, so nothing from an earlier larger
    // channel count is left.
    for (std::size_t slot = 0; slot < kMaxChannels; ++slot)
    {
        mixBuffers[slot].reset();
        mixPointers[slot] = nullptr;
        compressors[slot].reset();
    }
    // With channelCount 0, processIO mixes no channel until init(1) builds the storage again.
    channelCount = 0;
}

void QLOpOutput::init(std::uint8_t state)
{
    QLOperator::init(state);
    gain = 0.0;
    // A negative value marks that no block has run yet, so the first block uses the current
    // pre-volume without a ramp.
    blockPreVolume = -1.0;
    partOffCount.store(0, std::memory_order_release);
    pendingFullGain.store(false, std::memory_order_release);
    for (QLControlRecord& record : panControls)
        record.control = nullptr;
    for (QLControlRecord& record : gainControls)
        record.control = nullptr;

    // Gain change per 256-frame block. Without a usable rate or time the envelope jumps.
    const double rate = engine != nullptr ? engine->sampleRate : 0.0;
    const double riseBlocks = rate * attributes.riseTime;
    const double releaseBlocks = rate * attributes.releaseTime;
    // Example: at 48000 Hz with a 0.05 s rise, the divisor is 2400 and the step is 256 / 2400 ≈
    // 0.107, so full gain is reached in about ten blocks.
    riseStep = riseBlocks > 0.0 ? kBlockFrames / riseBlocks : 1.0;
    releaseStep = releaseBlocks > 0.0 ? kBlockFrames / releaseBlocks : 1.0;

    freeWorkingStorage();
    if (state == 0)
        return;

    const double rolloff = runtimeRolloff.load(std::memory_order_relaxed);
    const double threshold = runtimeThreshold.load(std::memory_order_relaxed);
    // Channels are capped at kMaxChannels, because the buffer, pointer and compressor arrays hold
    // no more.
    const int channels = engine != nullptr ? std::clamp(engine->outputChannels, 0, kMaxChannels) : 0;
    for (int i = 0; i < channels; ++i)
    {
        const auto slot = static_cast<std::size_t>(i);
        mixBuffers[slot] = std::make_unique<double[]>(kBlockFrames);
        mixPointers[slot] = mixBuffers[slot].get();
        compressors[slot] = std::make_unique<QLCompressor>();
        compressors[slot]->init(1, rate);
        compressors[slot]->setMaxVolume(1.0);
        compressors[slot]->setRolloff(rolloff);
        compressors[slot]->setThreshold(threshold);
    }
    channelCount = channels;
    // The values just given to the compressors are recorded, so applyCompressorSettings pushes
    // only later changes.
    appliedRolloff = rolloff;
    appliedThreshold = threshold;

    // Controls are bound for every possible group, not only the current groupCount, so adding
    // groups later needs no new init.
    for (int g = 0; g < kMaxGroups; ++g)
    {
        const auto slot = static_cast<std::size_t>(g);
        panControls[slot].control = getVariableControl(getInputPortParamNum(kInGroupPan + kPortsPerGroup * g));
        gainControls[slot].control = getVariableControl(getInputPortParamNum(kInGroupSignal + kPortsPerGroup * g));
    }

    // The mixer builds its table when it is first asked for: here, never on the audio thread.
    mixer = QLSurroundMixer::getInstance();
}

void QLOpOutput::applyCompressorSettings(double rolloff, double threshold) noexcept
{
    for (int i = 0; i < channelCount; ++i)
    {
        QLCompressor* compressor = compressors[static_cast<std::size_t>(i)].get();
        if (compressor == nullptr)
            continue;
        // Values are compared exactly, so a value that has not changed costs no setter call on the
        // audio thread.
        if (rolloff != appliedRolloff)
            compressor->setRolloff(rolloff);
        if (threshold != appliedThreshold)
            compressor->setThreshold(threshold);
    }
    appliedRolloff = rolloff;
    appliedThreshold = threshold;
}

void QLOpOutput::setFixedAttributeInfo(const void* record)
{
    const std::int32_t previousGroups = attributes.groupCount;
    if (record == nullptr)
        std::memset(&attributes, 0, sizeof attributes);
    else
        copyRecord(&attributes, record, sizeof attributes);

    attributes.groupCount = wrapToRange(attributes.groupCount, kGroupRange);
    attributes.riseTime = wrapToRange(attributes.riseTime, kTimeRange);
    attributes.releaseTime = wrapToRange(attributes.releaseTime, kTimeRange);
    // The base call sets the count directly, bypassing this class's setPortCount with its 15-port
    // limit and rounding.
    if (attributes.groupCount != previousGroups)
        QLNetNode::setPortCount(QLIODIR_INPUT, kPortsPerGroup * attributes.groupCount + 1);

    // The pre-volume fraction is rewritten to its folded form, and the folded value is published
    // for the audio thread.
    runtimePreVolume.store(foldFraction(attributes.preVolumeFraction, kPreVolumeRange, attributes.preVolumeFraction),
                           std::memory_order_relaxed);
    // A set evolveFlag forces evolveCopy to 1; a clear flag keeps the copied value.
    if (evolveFlag != 0)
        attributes.evolveCopy = 1;

    // The roll-off and threshold fields are unsigned; a folded value is never below its range
    // start, so its fraction is never negative.
    std::int32_t folded = 0;
    const double rolloff = foldFraction(attributes.rolloffFraction, kRolloffRange, folded);
    attributes.rolloffFraction = static_cast<std::uint32_t>(folded);
    const double threshold = foldFraction(attributes.thresholdFraction, kThresholdRange, folded);
    attributes.thresholdFraction = static_cast<std::uint32_t>(folded);
    // Applying a record replaces any value set earlier through setCompressorRolloff or
    // setCompressorThreshold.
    runtimeRolloff.store(rolloff, std::memory_order_relaxed);
    runtimeThreshold.store(threshold, std::memory_order_relaxed);

    // The compressors are re-initialised and given the new settings only while initialised, and
    // the applied values are updated so the next block pushes nothing twice.
    if (getInitState() != 0)
    {
        const double rate = engine != nullptr ? engine->sampleRate : 0.0;
        for (int i = 0; i < channelCount; ++i)
        {
            QLCompressor* compressor = compressors[static_cast<std::size_t>(i)].get();
            if (compressor == nullptr)
                continue;
            compressor->init(1, rate);
            compressor->setMaxVolume(1.0);
            compressor->setRolloff(rolloff);
            compressor->setThreshold(threshold);
        }
        appliedRolloff = rolloff;
        appliedThreshold = threshold;
    }
}

// Older layouts carry one time, used for both rise and release. Every other field takes its
// default.
void QLOpOutput::applyConvertedRecord(std::int32_t groupCount, double time)
{
    Attributes converted{};
    converted.riseTime = time;
    converted.releaseTime = time;
    converted.groupCount = groupCount;
    converted.preVolumeFraction = kFullFraction;
    converted.spare = kFullFraction;
    converted.rolloffFraction = kDefaultRolloffFraction;
    converted.thresholdFraction = kDefaultThresholdFraction;
    converted.evolveCopy = 1;
    setFixedAttributeInfo(&converted);
}

void QLOpOutput::setFixedAttributeInfo_pre_00_09_03(const void* old)
{
    AttributesBefore101 record{};
    copyRecord(&record, old, sizeof record);
    applyConvertedRecord(record.groupCount, record.time);
}

void QLOpOutput::setFixedAttributeInfo_00_09_03(const void* old)
{
    AttributesOther093 record{};
    copyRecord(&record, old, sizeof record);
    applyConvertedRecord(record.groupCount, record.time);
}

//==== ports ====

QLSmartPtr<QLString> QLOpOutput::getPortLabel(QLIODIR dir, int port) const
{
    // Ports outside the current 4k + 1 inputs, and all outputs, get the unlabelled label.
    if (dir != QLIODIR_INPUT || port < 0 || port >= kPortsPerGroup * attributes.groupCount + 1)
        return unlabelledPort();
    if (port == kInMono)
        return portLabel("Mono Mix Input");
    static constexpr const char* kSuffixes[kPortsPerGroup] = {"Panned Mix Input", "Left-Right Pan Pos", "Unused",
                                                              "Unused"};
    char label[64];
    // Groups are numbered from 0. For example, port 6 gives (6 - 1) / 4 = 1 and suffix 1, so the
    // label is "CH 1 Left-Right Pan Pos".
    std::snprintf(label, sizeof label, "CH %d %s", (port - 1) / kPortsPerGroup, kSuffixes[(port - 1) % kPortsPerGroup]);
    return portLabel(label);
}

int QLOpOutput::setPortCount(QLIODIR dir, int n)
{
    // A refusal also answers 0. More than 15 inputs, outputs, or the current count are refused.
    if (dir != QLIODIR_INPUT || n > 15 || n == getPortCount(QLIODIR_INPUT))
        return 0;
    // Round up to the next 4k + 1; counts below 1 give k = 0 rather than a negative count.
    const int groups = n <= 1 ? 0 : (n - 1 + kPortsPerGroup - 1) / kPortsPerGroup;
    const int count = kPortsPerGroup * groups + 1;
    // For example, n = 14 rounds to 4 groups and 17 ports and is refused, so at most 3 groups (13
    // inputs) can be reached this way.
    if (count > 15)
        return 0;
    attributes.groupCount = groups;
    QLNetNode::setPortCount(QLIODIR_INPUT, count);
    return 0;
}

std::uint8_t QLOpOutput::getPortCountMalleable(QLIODIR dir)
{
    return (dir == QLIODIR_INPUT && attributes.groupCount < 4) ? 1 : 0;
}

//==== attributes ====

double QLOpOutput::getAttributeFloatValue(int a)
{
    switch (a)
    {
    case kAttrRiseTime: return attributes.riseTime;
    case kAttrReleaseTime: return attributes.releaseTime;
    // The three fraction fields are read back through their ranges, so a stored fraction of
    // 2147483647 reads as the range end.
    case kAttrPreVolume: return fractionToValue(attributes.preVolumeFraction, kPreVolumeRange);
    case kAttrRolloff: return fractionToValue(attributes.rolloffFraction, kRolloffRange);
    case kAttrThreshold: return fractionToValue(attributes.thresholdFraction, kThresholdRange);
    default: return 0.0;
    }
}

int QLOpOutput::setAttributeContinuousValue(int a, double v)
{
    if (!acceptsContinuous(a, v))
        return kOutOfRange;
    const QLFRange range = getAttributeFloatRange(a);
    // The setter scales before dividing, unlike the fold; stored records depend on both orders.
    const std::int32_t fraction = ql_truncToInt32((v - range.start) * 2147483647.0 / range.length);
    switch (a)
    {
    case kAttrRiseTime: attributes.riseTime = v; break;
    case kAttrReleaseTime: attributes.releaseTime = v; break;
    case kAttrPreVolume: attributes.preVolumeFraction = fraction; break;
    case kAttrRolloff: attributes.rolloffFraction = static_cast<std::uint32_t>(fraction); break;
    case kAttrThreshold: attributes.thresholdFraction = static_cast<std::uint32_t>(fraction); break;
    default: return kOutOfRange;
    }
    // Re-applying folds the new field and publishes the runtime values, so the change reaches the
    // audio thread at the next block.
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== voice hooks ====

void QLOpOutput::setActivePartIdentifier(int, double velocity)
{
    // The part identifier is ignored; only the velocity is forwarded, and that in turn is ignored.
    setPartIntensity(velocity);
}

void QLOpOutput::setPartIntensity(double)
{
    // The audio thread takes this flag at its next block start and sets the gain to 1 at once,
    // without a rise.
    pendingFullGain.store(true, std::memory_order_release);
}

void QLOpOutput::setPartOff()
{
    QLOperator::setPartOff();
    // Any nonzero count makes the next blocks release toward 0 by releaseStep.
    partOffCount.fetch_add(1, std::memory_order_acq_rel);
}

std::uint8_t QLOpOutput::getSustainCompleted()
{
    // A pending jump to full gain means the voice is starting again, so the sustain is not
    // completed even at gain 0.
    const bool released = partOffCount.load(std::memory_order_acquire) > 0;
    return (released && gain <= 0.0 && !pendingFullGain.load(std::memory_order_acquire)) ? 1 : 0;
}

void QLOpOutput::resume() noexcept
{
    // Clearing the count makes the envelope rise again from wherever the release left it.
    partOffCount.store(0, std::memory_order_release);
}

void QLOpOutput::silence() noexcept
{
    // The gain drops to 0 at once, and both hand-overs are cancelled, so the next block starts
    // silent and rising.
    gain = 0.0;
    pendingFullGain.store(false, std::memory_order_release);
    partOffCount.store(0, std::memory_order_release);
    for (auto& compressor : compressors)
        if (compressor != nullptr)
            compressor->restart();
}

//==== compressor and volume settings ====

void QLOpOutput::setCompressorThreshold(double v) noexcept
{
    // The value takes effect at the next block start, through applyCompressorSettings.
    runtimeThreshold.store(clampSetting(v, kThresholdRange, kThresholdStart), std::memory_order_relaxed);
}

void QLOpOutput::setCompressorRolloff(double v) noexcept
{
    runtimeRolloff.store(clampSetting(v, kRolloffRange, kRolloffStart), std::memory_order_relaxed);
}

void QLOpOutput::setCompressorPreVolume(double v) noexcept
{
    runtimePreVolume.store(clampSetting(v, kPreVolumeRange, kPreVolumeStart), std::memory_order_relaxed);
}

//==== processing ====

bool QLOpOutput::isSilentGroup(const double* signal, double volumeStart, double volumeEnd) const noexcept
{
    // The silence block holds +0.0 only. Mixed at a finite volume it adds a zero (of either
    // sign) to every sample; the mix never holds -0.0 (it starts at +0.0 and only sums reach
    // it), so adding a zero changes no bit. The bound keeps every volume of the ramp finite,
    // where 0 x infinity would have added NaN.
    constexpr double kVolumeBound = 1e300;
    const QLRenderEngineAttributes* const engine = getEngineAttributes();
    return engine != nullptr && signal == engine->silenceBuffer && std::abs(volumeStart) <= kVolumeBound
           && std::abs(volumeEnd) <= kVolumeBound;
}

void QLOpOutput::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    // Longer calls are only processed for their first kBlockFrames frames.
    const int n = std::min(frames, static_cast<int>(kBlockFrames));   // the mix buffers hold one block
    // Output channels are limited both by the caller's count and by the compressors built at init.
    const int channels = (out != nullptr && n > 0) ? std::clamp(nOut, 0, channelCount) : 0;

    // Hand-overs from other threads, taken once at the block start.
    if (pendingFullGain.exchange(false, std::memory_order_acq_rel))
        gain = 1.0;
    // New compressor settings take effect only at block boundaries.
    applyCompressorSettings(runtimeRolloff.load(std::memory_order_relaxed),
                            runtimeThreshold.load(std::memory_order_relaxed));
    // A new pre-volume is reached across the block, like the gain: a step at the block start
    // would be heard as a click at every move of the volume slider.
    const double preVolume = runtimePreVolume.load(std::memory_order_relaxed);
    // The pre-volume ramps from the previous block's value to the current one.
    const double preVolume0 = blockPreVolume < 0.0 ? preVolume : blockPreVolume;

    const double g0 = gain;
    double g = g0;
    // Example: with g0 = 0.9 and riseStep 0.107 the gain ends the block at 1.0, because the sum is
    // capped.
    if (partOffCount.load(std::memory_order_acquire) == 0)
    {
        if (g0 < 1.0)
            g = std::min(g0 + riseStep, 1.0);
    }
    else if (g0 > 0.0)
    {
        g = std::max(g0 - releaseStep, 0.0);
    }

    if (channels > 0)
    {
        // The mono input goes to every channel alike: computed once, copied to the others only
        // where they come to differ (a group mixed with its pan, a limiter in another state).
        double* const first = mixPointers[0];
        // The first buffer is cleared every block, so the mix never accumulates across blocks.
        std::fill_n(first, n, 0.0);
        if (nIn >= 1 && in != nullptr)
            rampMultiplyAdd(first, in[kInMono], n, preVolume0 * g0, preVolume * g);
        bool channelsAlike = true;   // until a group is mixed with its pan

        // Example: nIn = 9 gives (9 - 1) / 4 = 2 groups, further capped by the number of control
        // records.
        const int groups = (nIn >= 1 && in != nullptr) ? std::min((nIn - 1) / kPortsPerGroup, kControlRecords) : 0;
        for (int k = 0; k < groups && mixer != nullptr; ++k)
        {
            const auto slot = static_cast<std::size_t>(k);
            QLControlRecord& pan = panControls[slot];
            QLControlRecord& level = gainControls[slot];
            // Both controls advance every block, even for a group skipped as silent, so their
            // ramps stay current.
            pan.advance();
            level.advance();
            // An unbound control counts as 1.0, leaving the pan and level to the input signals
            // alone.
            const double panPrev = pan.control != nullptr ? pan.prevValue : 1.0;
            const double panCur = pan.control != nullptr ? pan.currValue : 1.0;
            const double levelPrev = level.control != nullptr ? level.prevValue : 1.0;
            const double levelCur = level.control != nullptr ? level.currValue : 1.0;
            const int base = kPortsPerGroup * k;
            // Each group's volume ramps from the previous block's level, gain and pre-volume to
            // the current ones.
            const double volumeStart = levelPrev * g0 * preVolume0;
            const double volumeEnd = levelCur * g * preVolume;
            if (isSilentGroup(in[kInGroupSignal + base], volumeStart, volumeEnd))
                continue;
            // The other channels take the shared mono mix just before the first group makes the
            // channels differ.
            if (channelsAlike)
                for (int i = 1; i < channels; ++i)
                    std::copy_n(first, n, mixPointers[static_cast<std::size_t>(i)]);
            channelsAlike = false;
            mixer->mixSurroundSound(mixPointers.data(), channels, in[kInGroupSignal + base], n,
                                    in[kInGroupPan + base], panPrev, panCur, in[kInGroupFrontBack + base], 1.0, 1.0,
                                    volumeStart, volumeEnd);
        }

        // Alike mixes through limiters in the same state come out alike: such a channel takes
        // the first channel's result and state instead of being limited again. The others get
        // their copy of the mix before the first channel's is limited.
        std::array<bool, kMaxChannels> limitedLikeFirst{};
        // Sharing only happens while no group has been mixed. Otherwise every channel already
        // holds its own mix and is limited by its own compressor.
        QLCompressor* const firstLimiter = compressors[0].get();
        for (int i = 1; i < channels && channelsAlike; ++i)
        {
            const auto slot = static_cast<std::size_t>(i);
            const QLCompressor* limiter = compressors[slot].get();
            limitedLikeFirst[slot] = firstLimiter != nullptr && limiter != nullptr && limiter->limitsAlike(*firstLimiter);
            if (!limitedLikeFirst[slot])
                std::copy_n(first, n, mixPointers[slot]);
        }
        // Channel 0 is never flagged, so it is limited first in place. Flagged channels then copy
        // its running state and add its already limited buffer.
        for (int i = 0; i < channels; ++i)
        {
            const auto slot = static_cast<std::size_t>(i);
            const double* mix = first;
            if (limitedLikeFirst[slot])
                compressors[slot]->copyRunningState(*firstLimiter);
            else
            {
                mix = mixPointers[slot];
                if (QLCompressor* compressor = compressors[slot].get())
                    compressor->compressInPlace(mixPointers[slot], n);
            }
            double* channel = out[i];
            // The mix is added into the output, so other writers to the same buffers keep their
            // signal.
            for (int j = 0; j < n; ++j)
                channel[j] += mix[j];
        }
    }

    // The block's end gain and pre-volume become the next block's ramp starting points.
    gain = g;
    blockPreVolume = preVolume;
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
