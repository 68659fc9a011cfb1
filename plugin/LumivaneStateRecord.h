#pragma once
// The state record as it comes in (a host's block, a preset file) and as a new plug-in makes it:
// the checks that turn untrusted bytes into a record the controller can apply, apart from the
// controller so that they can be exercised on their own.

#include <cstddef>
#include <cstdint>

#include <juce_core/juce_core.h>

#include "plugin/LumivaneStateBlock.h"

namespace quorlane {

class QLFileSystem;

/** A closed range of values a record field may hold. */
struct LumivaneRecordRange
{
    double low;
    double high;
};

/** The ranges of the record's values (the window's sliders use the same) and the compressor
    values before any record or patch sets them. */
struct LumivaneRecordLimits
{
    static constexpr LumivaneRecordRange kKnob{0.0, 1.0};
    static constexpr LumivaneRecordRange kOutputVolume{0.0, 1.0};
    static constexpr LumivaneRecordRange kPreVolume{static_cast<double>(0.0001f), 1.0};
    static constexpr LumivaneRecordRange kRolloff{0.0, 4.0};
    static constexpr LumivaneRecordRange kThreshold{static_cast<double>(0.1f), static_cast<double>(0.99f)};
    static constexpr double kDefaultThreshold = static_cast<double>(0.9f);
    static constexpr double kDefaultRolloff = 1.0;
    static constexpr double kDefaultPreVolume = 1.0;
    /** Slots in a bank; a record naming a slot outside 0..kSlotCount-1 names none. */
    static constexpr int kSlotCount = 64;
};

/** The compressor values in force, which a record's unusable compressor values fall back to. */
struct LumivaneCompressorValues
{
    double threshold = LumivaneRecordLimits::kDefaultThreshold;
    double rolloff = LumivaneRecordLimits::kDefaultRolloff;
    double preVolume = LumivaneRecordLimits::kDefaultPreVolume;
};

/** The controller map (channel, controller) a record holds for knob when the knob has the
    maps a new engine gives it, controller knob on every channel: the last of them, channel 16
    (15 here). A record naming it gives the knob those maps back. */
struct LumivaneControllerMap
{
    std::int32_t channel;
    std::int32_t controller;
};
constexpr LumivaneControllerMap lumivaneDefaultMapOf(int knob)
{
    return {15, knob};
}

/** The record of a plug-in that has loaded nothing: no patch, no preset, no controller maps,
    full output volume, the default compressor values, knobs at 0. Any thread. */
LumivaneStateBlock lumivaneDefaultRecord();

/** Makes record safe to apply: a value that is no number takes its fallback (the compressor
    values in force, the previous record's volume and knobs), every value is clamped to its
    range, a controller map with a channel outside 0..15 or a controller outside 0..127 becomes
    -1/-1, a slot outside the bank -1, a preset index below -1 -1. The bank id, the reserved
    bytes and the visualiser mode are left as they are. Any thread. Never allocates. */
void lumivaneSanitiseRecord(LumivaneStateBlock& record, const LumivaneStateBlock& previous,
                            const LumivaneCompressorValues& inForce);

/** Reads a record from untrusted bytes: false when they end before the end of the patch index
    (a host's empty state: zero-filling it would silence the output). A shorter record (an
    older writer's) is zero-padded, except that a knob whose controller map it does not hold
    gets the map a new engine's knob answers with (lumivaneDefaultMapOf: the knob's default
    maps), as a plug-in that never changed them saves it; a zero would map controller 0 on
    channel 1 to every knob. The first 320 bytes, sanitised as above, into record and true;
    bytes beyond the record are ignored. Any thread. Never allocates. */
bool lumivaneReadRecord(const void* data, std::size_t size, const LumivaneStateBlock& previous,
                        const LumivaneCompressorValues& inForce, LumivaneStateBlock& record);

/** The bytes of a preset file as the record is read from it: at most the record's 320 bytes,
    whatever the file's size; empty when the file cannot be opened or is no regular file (a
    FIFO or device in its place is refused, never waited on). Any thread. Allocates. */
juce::MemoryBlock lumivaneReadPresetFile(QLFileSystem& files, const juce::File& file);

}   // namespace quorlane
