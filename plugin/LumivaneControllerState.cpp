// The controller's host state: the 320-byte record refreshed from the engine, and an untrusted
// record (a host's block, a preset file) checked and applied, on whatever thread it comes.

#include "plugin/LumivaneController.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/QLLogger.h"
#include "core/QLUniqueId.h"
#include "network/QLMidiManager.h"
#include "storage/QLBankFileManager.h"

namespace quorlane {

namespace {

bool isAllZero(const std::uint8_t* bytes, std::size_t count)
{
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0; });
}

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

void LumivaneController::sanitiseRecord(LumivaneStateBlock& record, const LumivaneStateBlock& previous) const
{
    lumivaneSanitiseRecord(record, previous,
                           {compressorThreshold.load(), compressorRolloff.load(), preCompressionVolume.load()});
}

void LumivaneController::refreshLiveRecord()
{
    // The values that do not live in the engine are current with or without one.
    stateBlock.compressorThreshold = compressorThreshold.load();
    stateBlock.compressorRolloff = compressorRolloff.load();
    stateBlock.preCompressionVolume = preCompressionVolume.load();
    if (presetListRestored)
        stateBlock.presetIndex = selectedPreset;
    // The knobs as hosts read them: a record or a host's write not rendered yet included (a
    // host that sets values, or restores, and saves at once gets what it gave), also without an
    // engine or a patch.
    takeMovedControlsLocked();
    for (int i = 0; i < kKnobCount; ++i)
        stateBlock.knobValues[i] = knobValues[static_cast<std::size_t>(i)].load();
    if (renderEngine == nullptr)
        return;
    QLRenderEngine& e = *renderEngine;
    // Controls read back as of the last render: a record applied since then is newer than
    // what the engine answers.
    if (recordAhead && renderCount.load(std::memory_order_acquire) != recordAppliedAtRender)
        recordAhead = false;
    const bool readValues = !recordAhead;
    for (int i = 0; i < kKnobCount; ++i)
    {
        const std::uint16_t id = controlIdOfKnob(i);
        std::int32_t channel = -1;
        std::int32_t controller = -1;
        if (e.getMidiCCMappedTo(id, &channel, &controller) != QLRESULT_OK)
            channel = controller = -1;
        stateBlock.midiChannels[i] = channel;
        stateBlock.midiControllers[i] = controller;
    }
    double volume = 0.0;
    if (readValues && e.getControllerValue(gainControlId, &volume) == QLRESULT_OK && std::isfinite(volume))
        stateBlock.outputVolume = volume;
    recordHoldsMaps = true;
}

void LumivaneController::reapplyLiveRecord(bool patchInPlace)
{
    if (renderEngine == nullptr)
        return;
    // The patch the record names plays again; the record's compressor values stay (they are
    // written into the renderer at the patch change instead of being taken from the patch).
    // A bank the list does not hold may be one installed with the plug-in, which a session
    // finds whether or not an import has listed it (a host that never showed the window).
    const QLUniqueId id = bankIdOfRecord();
    const int bank = bankFileManager->getIndexForBankWithId(id);
    if (stateBlock.patchIndex >= 0)
    {
        const bool adopt = adoptPatchCompressor;
        if (bank >= 0)
            loadPatchLocked(bank, stateBlock.patchIndex, patchInPlace);
        else if (const InstalledBank* installed = installedBankWithIdLocked(id))
            loadInstalledPatchLocked(*installed, stateBlock.patchIndex, patchInPlace);
        adoptPatchCompressor = adopt;
    }
    applyRecordToEngine(*renderEngine);
}

void LumivaneController::applyRecordToEngine(QLRenderEngine& e)
{
    recordAhead = true;
    recordAppliedAtRender = renderCount.load(std::memory_order_acquire);
    e.setControllerValue(gainControlId, stateBlock.outputVolume);
    e.setRendererCompressorPreVolume(rendererHandle, preCompressionVolume.load());
    e.setRendererCompressorRolloff(rendererHandle, compressorRolloff.load());
    e.setRendererCompressorThreshold(rendererHandle, compressorThreshold.load());
    for (int i = 0; i < kKnobCount; ++i)
    {
        // Hosts read the record's value at once (and are told of it from the message thread).
        knobValues[static_cast<std::size_t>(i)].store(stateBlock.knobValues[i]);
        const std::uint16_t id = controlIdOfKnob(i);
        if (id == 0)
            continue;
        e.setControllerValue(id, stateBlock.knobValues[i]);
        e.setExternalParameterValue(i, stateBlock.knobValues[i]);
        // Before any engine or restored block the record's -1 means nothing; the new engine's
        // own controller maps stay.
        if (!recordHoldsMaps)
            continue;
        // The record names one map per knob, the one the knob's maps answer with, and the
        // knob's maps become what it names, whatever they were: the map a new engine's knob
        // answers with gives the knob those maps back (its controller on every channel), any
        // other the one map, none none. So the same record gives the same maps whatever was
        // restored before. Another knob's maps stay as its own part of the record makes them.
        const std::int32_t channel = stateBlock.midiChannels[i];
        const std::int32_t controller = stateBlock.midiControllers[i];
        const LumivaneControllerMap defaultMap = lumivaneDefaultMapOf(i);
        std::array<QLMidiManager::ControllerMap, QLMidiManager::kChannelCount> maps{};
        int count = 0;
        if (channel == defaultMap.channel && controller == defaultMap.controller)
            for (std::int32_t c = 0; c < QLMidiManager::kChannelCount; ++c)
                maps[static_cast<std::size_t>(count++)] = {c, controller};
        else if (channel >= 0 && controller >= 0)
            maps[static_cast<std::size_t>(count++)] = {channel, controller};
        e.getMidiManager()->replaceControlMaps(id, maps.data(), count);
    }
}

juce::MemoryBlock LumivaneController::getStateInfo()
{
    Lock lock(mutex);
    // Before the first prepare the record is answered as it stands (a host may save a session
    // at once); a block restored then is applied at the bring-up.
    refreshLiveRecord();
    return juce::MemoryBlock(&stateBlock, sizeof stateBlock);
}

void LumivaneController::setStateInfo(const juce::MemoryBlock& block)
{
    {
        Lock lock(mutex);
        // In place whatever the host's mode: a host renders its next block with the state it
        // restored (an LV2 host tells of a switch to offline only with its next block), so the
        // swap is not left to land at some later block.
        applyRecordLocked(block, true);
    }
    deliver();
}

void LumivaneController::applyRecordLocked(const juce::MemoryBlock& block, bool patchInPlace)
{
    // A short block (a host's empty state, a truncated preset) is no record: zero-filling it
    // would silence the output and map controller 0 to every knob.
    // A value that is no number takes a new plug-in's, never the one before: the same record
    // gives the same state whatever was restored before it.
    LumivaneStateBlock incoming;
    if (!lumivaneReadRecord(block.getData(), block.getSize(), lumivaneDefaultRecord(), LumivaneCompressorValues{},
                            incoming))
    {
        QL_LOG("WARN", "LumivaneController::setStateInfo", "a state block of %d bytes was ignored",
               static_cast<int>(block.getSize()));
        return;
    }
    {
        stateBlock = incoming;
        recordHoldsMaps = true;
        // Hosts read the record's values at once, with or without an engine or a patch, and
        // one that learns values only from what it is told is told all of them.
        for (int i = 0; i < kKnobCount; ++i)
            knobValues[static_cast<std::size_t>(i)].store(stateBlock.knobValues[i]);
        tellHostEveryValue.store(true);

        // Before the list is read the record keeps its index; restorePresetList selects it.
        const int presets = static_cast<int>(presetFiles.getItems().size());
        if (presetListRestored)
            selectedPreset = stateBlock.presetIndex >= 0 && stateBlock.presetIndex < presets ? stateBlock.presetIndex : -1;
        preCompressionVolume.store(stateBlock.preCompressionVolume);
        compressorThreshold.store(stateBlock.compressorThreshold);
        compressorRolloff.store(stateBlock.compressorRolloff);
        // The session's compressor values win over the restored patch's own.
        adoptPatchCompressor = false;
        post(kValuesChanged | kPresetsChanged);

        // A record without a patch (a bank id of zeros) names nothing to miss. One naming a bank
        // that is neither listed nor installed with the plug-in is kept as it is (saved again,
        // it names the same bank and
        // slot); the window says which patch is missing, now when it is on screen, else when
        // it comes on screen, once for this record.
        const bool namesPatch = !isAllZero(stateBlock.bankId, sizeof stateBlock.bankId);
        missingPatchUntold = namesPatch && !bankIsKnownLocked(bankIdOfRecord());
        if (missingPatchUntold)
        {
            QL_LOG("WARN", "LumivaneController::setStateInfo", "the record names slot %d of a bank that is not known",
                   static_cast<int>(stateBlock.patchIndex));
            post(kPatchMissing);
        }
        if (renderEngine != nullptr)
            reapplyLiveRecord(patchInPlace);
    }
}

bool LumivaneController::takeMissingPatchAlert(juce::String& title, juce::String& message)
{
    Lock lock(mutex);
    if (!missingPatchUntold)
        return false;
    missingPatchUntold = false;
    // The bank may have been listed since (an import, the librarian): nothing is missing then.
    if (bankIsKnownLocked(bankIdOfRecord()))
        return false;
    title = "Missing patch";
    message = "Cannot find the patch for this preset.  Check if bank was unloaded.\n\nThe missing patch: ";
    if (stateBlock.patchIndex >= 0)
        message << "slot " << stateBlock.patchIndex << " of ";
    message << "the bank with id " << missingBankIdText(stateBlock.bankId) << ".";
    return true;
}

}   // namespace quorlane
