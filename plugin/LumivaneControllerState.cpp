// The controller's host state: the 320-byte record refreshed from the engine, and an untrusted
// record (a host's block, a preset file) checked and applied, on whatever thread it comes; the
// preset operations, which read and write records through the preset store.

#include "plugin/LumivaneController.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/QLLogger.h"
#include "core/QLMetaData.h"
#include "core/QLUniqueId.h"
#include "network/QLMidiManager.h"
#include "plugin/LumivanePresetList.h"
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
    if (presets.isRestored())
        stateBlock.presetIndex = presets.getSelected();
    // The knobs as hosts read them: a record or a host's write not rendered yet included (a
    // host that sets values, or restores, and saves at once gets what it gave), also without an
    // engine or a patch.
    if (renderEngine != nullptr)
        hostParams.takeMovedControls(*renderEngine);
    for (int i = 0; i < kKnobCount; ++i)
        stateBlock.knobValues[i] = hostParams.knobValue(i);
    if (renderEngine == nullptr)
        return;
    QLRenderEngine& e = *renderEngine;
    // Controls read back as of the last render: a record applied since then is newer than
    // what the engine answers.
    const bool readValues = !hostParams.recordStillAhead();
    for (int i = 0; i < kKnobCount; ++i)
    {
        const std::uint16_t id = hostParams.controlOf(i);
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
        const bool adopt = patches.adoptsPatchCompressor();
        if (bank >= 0)
            loadPatchLocked(bank, stateBlock.patchIndex, patchInPlace);
        else if (const LumivaneInstalledBanks::Bank* installed = installedBanks->withId(id))
            loadInstalledPatchLocked(*installed, stateBlock.patchIndex, patchInPlace);
        patches.setAdoptsPatchCompressor(adopt);
    }
    applyRecordToEngine(*renderEngine);
}

void LumivaneController::applyRecordToEngine(QLRenderEngine& e)
{
    hostParams.recordApplied();
    e.setControllerValue(gainControlId, stateBlock.outputVolume);
    writeCompressorLocked(e);
    for (int i = 0; i < kKnobCount; ++i)
    {
        // Hosts read the record's value at once (and are told of it from the message thread).
        hostParams.setKnobValue(i, stateBlock.knobValues[i]);
        const std::uint16_t id = hostParams.controlOf(i);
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
            hostParams.setKnobValue(i, stateBlock.knobValues[i]);
        hostParams.tellEveryValueNext();

        // Before the list is read the record keeps its index; restorePresetList selects it.
        presets.selectFromRecord(stateBlock.presetIndex);
        preCompressionVolume.store(stateBlock.preCompressionVolume);
        compressorThreshold.store(stateBlock.compressorThreshold);
        compressorRolloff.store(stateBlock.compressorRolloff);
        // The session's compressor values win over the restored patch's own.
        patches.setAdoptsPatchCompressor(false);
        updates.post(Updates::kValuesChanged | Updates::kPresetsChanged);

        // A record without a patch (a bank id of zeros) names nothing to miss. One naming a bank
        // that is neither listed nor installed with the plug-in is kept as it is (saved again,
        // it names the same bank and
        // slot); the window says which patch is missing, now when it is on screen, else when
        // it comes on screen, once for this record.
        const bool namesPatch = !isAllZero(stateBlock.bankId, sizeof stateBlock.bankId);
        missingPatchUntold = namesPatch && !installedBanks->isKnown(bankIdOfRecord());
        if (missingPatchUntold)
        {
            QL_LOG("WARN", "LumivaneController::setStateInfo", "the record names slot %d of a bank that is not known",
                   static_cast<int>(stateBlock.patchIndex));
            updates.post(Updates::kPatchMissing);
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
    if (installedBanks->isKnown(bankIdOfRecord()))
        return false;
    title = "Missing patch";
    message = "Cannot find the patch for this preset.  Check if bank was unloaded.\n\nThe missing patch: ";
    if (stateBlock.patchIndex >= 0)
        message << "slot " << stateBlock.patchIndex << " of ";
    message << "the bank with id " << missingBankIdText(stateBlock.bankId) << ".";
    return true;
}

//==== presets ====

int LumivaneController::restorePresetList()
{
    int result = LumivanePresetListResult::kOk;
    {
        Lock lock(mutex);
        result = presets.restore(stateBlock.presetIndex);
    }
    deliver();
    return result;
}

bool LumivaneController::savePresetList()
{
    Lock lock(mutex);
    return presets.save();
}

void LumivaneController::rebuildPresetList()
{
    {
        Lock lock(mutex);
        presets.rebuild();
    }
    deliver();
}

void LumivaneController::forgetPresetLocked()
{
    if (presets.getSelected() < 0 && stateBlock.presetIndex < 0)
        return;
    stateBlock.presetIndex = -1;
    presets.select(-1);
}

void LumivaneController::selectPreset(int k)
{
    {
        Lock lock(mutex);
        juce::MemoryBlock block;
        switch (presets.open(k, block))
        {
        case LumivanePresetStore::Opened::outOfRange:
            return;
        case LumivanePresetStore::Opened::missing:
            break;
        case LumivanePresetStore::Opened::read:
            applyRecordLocked(block, false);
            stateBlock.presetIndex = k;
            presets.select(k);
            break;
        }
    }
    deliver();
}

int LumivaneController::getSelectedPreset() const
{
    Lock lock(mutex);
    return presets.getSelected();
}

std::vector<juce::File> LumivaneController::getPresetFileList() const
{
    Lock lock(mutex);
    return presets.getFiles().getItems();
}

void LumivaneController::presetSave()
{
    {
        Lock lock(mutex);
        presets.saveSelected([this] { return getStateInfo(); });
    }
    deliver();
}

bool LumivaneController::presetSaveAsNamed(const juce::String& typed)
{
    bool saved = false;
    {
        Lock lock(mutex);
        saved = presets.saveAsNamed(typed, [this] { return getStateInfo(); });
        if (saved)
            stateBlock.presetIndex = presets.getSelected();
    }
    deliver();
    return saved;
}

void LumivaneController::clearActivePreset()
{
    {
        Lock lock(mutex);
        presets.clearSelected();
    }
    deliver();
}

//==== patches ====

bool LumivaneController::loadRendererPatchFrom(int bank, int slot)
{
    bool loaded = false;
    {
        Lock lock(mutex);
        loaded = loadPatchLocked(bank, slot);
    }
    deliver();
    return loaded;
}

bool LumivaneController::loadPatchLocked(int bank, int slot, bool inPlace)
{
    const juce::MemoryBlock raw = bankFileManager->getBankPatchDataAt(bank, slot);
    const QLSmartPtr<QLMetaData> meta = bankFileManager->getPatchMetadataAtBank(bank, slot);
    return loadSlotLocked(raw, meta, bankFileManager->getUniqueIdForBankAt(bank), slot, inPlace);
}

bool LumivaneController::loadInstalledPatchLocked(const LumivaneInstalledBanks::Bank& bank, int slot, bool inPlace)
{
    juce::MemoryBlock raw;
    QLSmartPtr<QLMetaData> meta;
    LumivanePatchLoader::readFileSlot(bank.file, slot, raw, meta);
    return loadSlotLocked(raw, meta, bank.id, slot, inPlace);
}

bool LumivaneController::loadSlotLocked(const juce::MemoryBlock& raw, const QLSmartPtr<QLMetaData>& meta,
                                        const QLUniqueId& id, int slot, bool inPlace)
{
    if (!finishLoadLocked(patches.loadSlot(renderEngine.get(), rendererHandle, raw, meta, inPlace, loadsInPlace())))
        return false;
    std::memcpy(stateBlock.bankId, id.getBytes(), sizeof stateBlock.bankId);
    stateBlock.patchIndex = slot;
    return true;
}

bool LumivaneController::loadFromMemoryBlock(const juce::MemoryBlock& block, std::uint8_t verify)
{
    bool accepted = false;
    {
        Lock lock(mutex);
        accepted = finishLoadLocked(patches.load(renderEngine.get(), rendererHandle, block, verify, false, loadsInPlace()));
    }
    deliver();
    return accepted;
}

bool LumivaneController::finishLoadLocked(LumivanePatchLoader::Handed handed)
{
    if (handed == LumivanePatchLoader::Handed::inPlace && !patches.adoptsPatchCompressor() && renderEngine != nullptr)
    {
        writeCompressorLocked(*renderEngine);
    }
    return handed != LumivanePatchLoader::Handed::refused;
}

void LumivaneController::writeCompressorLocked(QLRenderEngine& e)
{
    e.setRendererCompressorPreVolume(rendererHandle, preCompressionVolume.load());
    e.setRendererCompressorRolloff(rendererHandle, compressorRolloff.load());
    e.setRendererCompressorThreshold(rendererHandle, compressorThreshold.load());
}

bool LumivaneController::loadsInPlace() const noexcept
{
    // Before the first block of a stream (after a bring-up, or at a switch of mode whose fresh
    // stream the next block starts) nothing sounds that a fade would spare, and the host may be
    // about to bounce (an LV2 host says that it renders offline only from its first block on):
    // the patch is then in place for that block whatever the mode.
    return nonRealtime.load() || renderCount.load(std::memory_order_acquire) == engineUpAtRender.load()
           || nonRealtime.load() != streamOffline.load();
}

void LumivaneController::loadPatchChosenInLibrarian(const QLUniqueId& bank, int slot)
{
    {
        Lock lock(mutex);
        // The choice comes with the call: the bank list's selection may have changed since
        // (another program on the same settings folder writes it too).
        const int index = bankFileManager->getIndexForBankWithId(bank);
        // The preset the box showed no longer describes what plays: it must not stay shown,
        // where SAVE PRESET would write this patch into it.
        if (index >= 0 && slot >= 0 && slot < kSlotCount)
        {
            if (loadPatchLocked(index, slot))
                forgetPresetLocked();
        }
        else
            updates.postAlert("Patch load failed", "Wrong number of patches.  Select only one.");
    }
    deliver();
}

}   // namespace quorlane
