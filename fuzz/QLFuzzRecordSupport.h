#pragma once
// What the targets of the plug-in's own records share: the promises every record read from
// untrusted bytes keeps, and the folder the preset list target takes preset files from.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <juce_core/juce_core.h>

#include "fuzz/QLFuzzCheck.h"
#include "plugin/LumivaneStateRecord.h"

namespace quorlane::fuzz {

/** The preset folder the preset list target accepts files from (never touched on disk). */
inline constexpr const char* kPresetFolder = "/fuzz/settings/Quorlane_Lumivane_1";

/** The controller's rule for a listed preset, less the file's existence: a .lumi_preset file
    directly in the preset folder, with no ".." in its name. */
inline bool isUsablePreset(const juce::File& file)
{
    return file.getParentDirectory() == juce::File(kPresetFolder) && file.hasFileExtension(".lumi_preset")
           && !file.getFileName().contains("..");
}

inline bool within(double value, LumivaneRecordRange range)
{
    return std::isfinite(value) && value >= range.low && value <= range.high;
}

/** Reads a record from the bytes as the controller does and checks what it promises: a record
    only from bytes that hold the patch index (shorter than 320: zero-padded, a knob whose
    controller map lies beyond the bytes with its default map); every value a finite number in its range; each controller map
    whole (channel 0..15 and controller 0..127) or none (-1/-1); a slot in the bank or -1; a
    preset index of -1 or more; the bank id, reserved bytes and visualiser mode as they came;
    and reading the record it gives changes nothing more. */
inline void checkRecordRead(const std::uint8_t* data, std::size_t size)
{
    using Limits = LumivaneRecordLimits;
    const LumivaneStateBlock previous = lumivaneDefaultRecord();
    const LumivaneCompressorValues inForce;
    LumivaneStateBlock record{};
    const bool read = lumivaneReadRecord(data, size, previous, inForce, record);
    check(read == (size >= offsetof(LumivaneStateBlock, patchIndex) + sizeof(std::int32_t)),
          "a record is read from the bytes up to the patch index");
    if (!read)
        return;
    // The bytes as they came, zero-padded to a record.
    LumivaneStateBlock raw;
    std::memset(&raw, 0, sizeof raw);
    std::memcpy(&raw, data, std::min(size, sizeof raw));
    check(within(record.compressorThreshold, Limits::kThreshold), "threshold in range");
    check(within(record.compressorRolloff, Limits::kRolloff), "roll-off in range");
    check(within(record.preCompressionVolume, Limits::kPreVolume), "pre-compression volume in range");
    check(within(record.outputVolume, Limits::kOutputVolume), "output volume in range");
    for (int i = 0; i < LumivaneStateBlock::kKnobCount; ++i)
    {
        check(within(record.knobValues[i], Limits::kKnob), "knob value in range");
        const bool none = record.midiChannels[i] == -1 && record.midiControllers[i] == -1;
        const bool whole = record.midiChannels[i] >= 0 && record.midiChannels[i] <= 15
                           && record.midiControllers[i] >= 0 && record.midiControllers[i] <= 127;
        check(none || whole, "a controller map is whole or none");
        if (size < offsetof(LumivaneStateBlock, midiChannels) + 4 * static_cast<std::size_t>(i) + 4)
            check(record.midiChannels[i] == lumivaneDefaultMapOf(i).channel
                      && record.midiControllers[i] == lumivaneDefaultMapOf(i).controller,
                  "the default controller map beyond the bytes");
    }
    check(record.patchIndex >= -1 && record.patchIndex < Limits::kSlotCount, "slot in the bank or none");
    check(record.presetIndex >= -1, "preset index -1 or more");
    check(std::memcmp(record.bankId, raw.bankId, sizeof raw.bankId) == 0, "bank id as it came");
    check(std::memcmp(record.reserved, raw.reserved, sizeof raw.reserved) == 0, "reserved bytes as they came");
    check(record.visualiserMode == raw.visualiserMode, "visualiser mode as it came");

    LumivaneStateBlock again{};
    check(lumivaneReadRecord(&record, sizeof record, previous, inForce, again), "a record read reads again");
    check(std::memcmp(&again, &record, sizeof record) == 0, "a record read reads back unchanged");
}

}   // namespace quorlane::fuzz
