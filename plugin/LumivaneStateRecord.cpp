/*
 * Turns untrusted bytes into a state record the controller can apply, and supplies the record a
 * plug-in starts with. lumivaneReadRecord zero-pads a short input, gives any knob whose map bytes
 * are missing its default map, then passes the copy through lumivaneSanitiseRecord before writing
 * it to the caller's record. Sanitising takes each unusable number's fallback, clamps it to its
 * range and drops out-of-range maps and slots. lumivaneReadPresetFile reads a preset file's bytes
 * for this reader.
 */
#include "plugin/LumivaneStateRecord.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "storage/QLFileSystem.h"

namespace quorlane {

namespace {

constexpr std::int32_t kMaxMidiChannel = 15;
constexpr std::int32_t kMaxMidiController = 127;

/** value clamped to range; a value that is no number takes fallback (itself clamped). */
double checkedValue(double value, double fallback, LumivaneRecordRange range)
{
    // A non-finite value takes the fallback, or the range's low end if the fallback is also
    // non-finite: a NaN threshold with a NaN fallback becomes 0.1f. A rolloff of 5.0 is clamped to
    // 4.0.
    if (!std::isfinite(value))
        value = std::isfinite(fallback) ? fallback : range.low;
    return std::clamp(value, range.low, range.high);
}

}   // namespace

LumivaneStateBlock lumivaneDefaultRecord()
{
    LumivaneStateBlock record{};
    record.patchIndex = -1;
    record.outputVolume = 1.0;
    // A run that never has an engine still saves the compressor values it would play with.
    record.compressorThreshold = LumivaneRecordLimits::kDefaultThreshold;
    record.compressorRolloff = LumivaneRecordLimits::kDefaultRolloff;
    record.preCompressionVolume = LumivaneRecordLimits::kDefaultPreVolume;
    std::fill(std::begin(record.midiControllers), std::end(record.midiControllers), -1);
    std::fill(std::begin(record.midiChannels), std::end(record.midiChannels), -1);
    record.visualiserMode = 0;
    // No preset selected: SAVE PRESET and CLEAR MAP must not reach a preset never loaded.
    record.presetIndex = -1;
    return record;
}

void lumivaneSanitiseRecord(LumivaneStateBlock& record, const LumivaneStateBlock& previous,
                            const LumivaneCompressorValues& inForce)
{
    using Limits = LumivaneRecordLimits;
    record.compressorThreshold = checkedValue(record.compressorThreshold, inForce.threshold, Limits::kThreshold);
    record.compressorRolloff = checkedValue(record.compressorRolloff, inForce.rolloff, Limits::kRolloff);
    record.preCompressionVolume = checkedValue(record.preCompressionVolume, inForce.preVolume, Limits::kPreVolume);
    record.outputVolume = checkedValue(record.outputVolume, previous.outputVolume, Limits::kOutputVolume);
    for (int i = 0; i < LumivaneStateBlock::kKnobCount; ++i)
    {
        record.knobValues[i] = checkedValue(record.knobValues[i], previous.knobValues[i], Limits::kKnob);
        const std::int32_t channel = record.midiChannels[i];
        const std::int32_t controller = record.midiControllers[i];
        // Channel and controller are reset together, so half of a map never survives: channel 3
        // with controller 200 becomes -1/-1.
        if (channel < 0 || channel > kMaxMidiChannel || controller < 0 || controller > kMaxMidiController)
            record.midiChannels[i] = record.midiControllers[i] = -1;
    }
    // Any slot outside 0..63 means no patch.
    if (record.patchIndex < 0 || record.patchIndex >= Limits::kSlotCount)
        record.patchIndex = -1;
    // An index above the list's length is kept; the preset store checks it against its own list
    // before selecting anything.
    if (record.presetIndex < -1)
        record.presetIndex = -1;
}

bool lumivaneReadRecord(const void* data, std::size_t size, const LumivaneStateBlock& previous,
                        const LumivaneCompressorValues& inForce, LumivaneStateBlock& record)
{
    // 48 + 4 = 52 bytes, the end of patchIndex.
    constexpr std::size_t kShortestRecord = offsetof(LumivaneStateBlock, patchIndex) + sizeof(std::int32_t);
    if (data == nullptr || size < kShortestRecord)
        return false;
    LumivaneStateBlock incoming;
    std::memset(&incoming, 0, sizeof incoming);
    // Zeroing first lets a short input leave zeros in the fields it lacks.
    std::memcpy(&incoming, data, std::min(size, sizeof incoming));
    for (int i = 0; i < LumivaneStateBlock::kKnobCount; ++i)
    {
        // channelEnd always lies beyond controllerEnd, so the channel bytes decide. With 260
        // bytes, knob 2 ends exactly at 260 and keeps its map, while knob 3 (ending at 264) gets
        // the default.
        const std::size_t controllerEnd = offsetof(LumivaneStateBlock, midiControllers) + 4 * (std::size_t) i + 4;
        const std::size_t channelEnd = offsetof(LumivaneStateBlock, midiChannels) + 4 * (std::size_t) i + 4;
        if (size < controllerEnd || size < channelEnd)
        {
            const LumivaneControllerMap map = lumivaneDefaultMapOf(i);
            incoming.midiControllers[i] = map.controller;
            incoming.midiChannels[i] = map.channel;
        }
    }
    lumivaneSanitiseRecord(incoming, previous, inForce);
    // The caller's record is written only after sanitising, and is left untouched when false is
    // returned.
    record = incoming;
    return true;
}

juce::MemoryBlock lumivaneReadPresetFile(QLFileSystem& files, const juce::File& file)
{
    juce::MemoryBlock block;
    if (auto in = files.openInput(file))
        in->readIntoMemoryBlock(block, static_cast<::ssize_t>(sizeof(LumivaneStateBlock)));
    return block;
}

}   // namespace quorlane
