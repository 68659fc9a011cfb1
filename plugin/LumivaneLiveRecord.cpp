#include "plugin/LumivaneLiveRecord.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/QLRenderEngine.h"
#include "network/QLMidiManager.h"
#include "plugin/LumivaneHostParameters.h"

namespace quorlane {

namespace {

constexpr int kKnobCount = LumivaneStateBlock::kKnobCount;

/** A bank id as the user can compare it: 32 hex digits in the usual 8-4-4-4-12 groups. */
juce::String missingBankIdText(const std::uint8_t (&id)[16])
{
    juce::String text;
    for (std::size_t i = 0; i < sizeof id; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text << "-";
        text << juce::String::toHexString(static_cast<int>(id[i])).paddedLeft('0', 2);
    }
    return text;
}

}   // namespace

void LumivaneLiveRecord::take(const LumivaneStateBlock& incoming, LumivaneHostParameters& params)
{
    record = incoming;
    holdsMaps = true;
    // Hosts read the record's values at once, with or without an engine or a patch, and one
    // that learns values only from what it is told is told all of them.
    for (int i = 0; i < kKnobCount; ++i)
        params.setKnobValue(i, record.knobValues[i]);
    params.tellEveryValueNext();
}

void LumivaneLiveRecord::refresh(QLRenderEngine* engine, std::uint16_t gainControl, LumivaneHostParameters& params,
                                 const LumivaneCompressorValues& compressor)
{
    // The values that do not live in the engine are current with or without one.
    record.compressorThreshold = compressor.threshold;
    record.compressorRolloff = compressor.rolloff;
    record.preCompressionVolume = compressor.preVolume;
    // The knobs as hosts read them: a record or a host's write not rendered yet included (a
    // host that sets values, or restores, and saves at once gets what it gave), also without an
    // engine or a patch.
    if (engine != nullptr)
        params.takeMovedControls(*engine);
    for (int i = 0; i < kKnobCount; ++i)
        record.knobValues[i] = params.knobValue(i);
    if (engine == nullptr)
        return;
    // Controls read back as of the last render: a record applied since then is newer than
    // what the engine answers.
    const bool readValues = !params.recordStillAhead();
    for (int i = 0; i < kKnobCount; ++i)
    {
        const std::uint16_t id = params.controlOf(i);
        std::int32_t channel = -1;
        std::int32_t controller = -1;
        if (engine->getMidiCCMappedTo(id, &channel, &controller) != QLRESULT_OK)
            channel = controller = -1;
        record.midiChannels[i] = channel;
        record.midiControllers[i] = controller;
    }
    double volume = 0.0;
    if (readValues && engine->getControllerValue(gainControl, &volume) == QLRESULT_OK && std::isfinite(volume))
        record.outputVolume = volume;
    holdsMaps = true;
}

void LumivaneLiveRecord::applyTo(QLRenderEngine& engine, std::uint16_t gainControl,
                                 LumivaneHostParameters& params) const
{
    params.recordApplied();
    engine.setControllerValue(gainControl, record.outputVolume);
    for (int i = 0; i < kKnobCount; ++i)
    {
        // Hosts read the record's value at once (and are told of it from the message thread).
        params.setKnobValue(i, record.knobValues[i]);
        const std::uint16_t id = params.controlOf(i);
        if (id == 0)
            continue;
        engine.setControllerValue(id, record.knobValues[i]);
        engine.setExternalParameterValue(i, record.knobValues[i]);
        // Before any engine or restored block the record's -1 means nothing; the new engine's
        // own controller maps stay.
        if (!holdsMaps)
            continue;
        // The record names one map per knob, the one the knob's maps answer with, and the
        // knob's maps become what it names, whatever they were: the map a new engine's knob
        // answers with gives the knob those maps back (its controller on every channel), any
        // other the one map, none none. So the same record gives the same maps whatever was
        // restored before. Another knob's maps stay as its own part of the record makes them.
        const std::int32_t channel = record.midiChannels[i];
        const std::int32_t controller = record.midiControllers[i];
        const LumivaneControllerMap defaultMap = lumivaneDefaultMapOf(i);
        std::array<QLMidiManager::ControllerMap, QLMidiManager::kChannelCount> maps{};
        int count = 0;
        if (channel == defaultMap.channel && controller == defaultMap.controller)
            for (std::int32_t c = 0; c < QLMidiManager::kChannelCount; ++c)
                maps[static_cast<std::size_t>(count++)] = {c, controller};
        else if (channel >= 0 && controller >= 0)
            maps[static_cast<std::size_t>(count++)] = {channel, controller};
        engine.getMidiManager()->replaceControlMaps(id, maps.data(), count);
    }
}

QLUniqueId LumivaneLiveRecord::bankId() const noexcept
{
    QLUniqueId id;
    std::memcpy(static_cast<void*>(&id), record.bankId, sizeof record.bankId);
    return id;
}

bool LumivaneLiveRecord::namesPatch() const noexcept
{
    return std::any_of(std::begin(record.bankId), std::end(record.bankId), [](std::uint8_t b) { return b != 0; });
}

void LumivaneLiveRecord::namePatch(const QLUniqueId& bank, int slot) noexcept
{
    std::memcpy(record.bankId, bank.getBytes(), sizeof record.bankId);
    record.patchIndex = slot;
}

void LumivaneLiveRecord::missingPatchAlert(juce::String& title, juce::String& message) const
{
    title = "Missing patch";
    message = "Cannot find the patch for this preset.  Check if bank was unloaded.\n\nThe missing patch: ";
    if (record.patchIndex >= 0)
        message << "slot " << record.patchIndex << " of ";
    message << "the bank with id " << missingBankIdText(record.bankId) << ".";
}

}   // namespace quorlane
