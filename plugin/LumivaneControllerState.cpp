// The controller's host state: the live record handed out and an untrusted record (a host's
// block, a preset file) applied, on whatever thread it comes; the preset operations, which read
// and write records through the preset store; and the patch loads, which the record names.

#include "plugin/LumivaneController.h"

#include "core/QLLogger.h"
#include "plugin/LumivanePresetList.h"
#include "storage/QLBankFileManager.h"

namespace quorlane {

//==== the record ====

void LumivaneController::refreshLiveRecord()
{
    if (presets.isRestored())
        record.setPresetIndex(presets.getSelected());
    record.refresh(engines.get(), engines.gainControl(), hostParams, mix.compressor());
}

void LumivaneController::reapplyLiveRecord(bool patchInPlace)
{
    QLRenderEngine* const e = engines.get();
    if (e == nullptr)
        return;
    // The patch the record names plays again; the record's compressor values stay (they are
    // written into the renderer at the patch change instead of being taken from the patch).
    // A bank the list does not hold may be one installed with the plug-in, which a session
    // finds whether or not an import has listed it (a host that never showed the window).
    const QLUniqueId id = record.bankId();
    const int bank = bankFileManager->getIndexForBankWithId(id);
    if (const int slot = record.get().patchIndex; slot >= 0)
    {
        const bool adopt = patches.adoptsPatchCompressor();
        if (bank >= 0)
            loadSlotLocked(LumivanePatchLoader::Slot::listed(*bankFileManager, bank, slot), patchInPlace);
        else if (const LumivaneInstalledBanks::Bank* installed = installedBanks->withId(id))
            loadSlotLocked(LumivanePatchLoader::Slot::inFile(installed->file, installed->id, slot), patchInPlace);
        patches.setAdoptsPatchCompressor(adopt);
    }
    mix.writeCompressor(*e, engines.renderer());
    record.applyTo(*e, engines.gainControl(), hostParams);
}

juce::MemoryBlock LumivaneController::getStateInfo()
{
    Lock lock(mutex);
    // Before the first prepare the record is answered as it stands (a host may save a session
    // at once); a block restored then is applied at the bring-up.
    refreshLiveRecord();
    return juce::MemoryBlock(&record.get(), sizeof(LumivaneStateBlock));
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
    link.deliver();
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
    record.take(incoming, hostParams);
    // Before the list is read the record keeps its index; restorePresetList selects it.
    presets.selectFromRecord(incoming.presetIndex);
    mix.setCompressor({incoming.compressorThreshold, incoming.compressorRolloff, incoming.preCompressionVolume});
    // The session's compressor values win over the restored patch's own.
    patches.setAdoptsPatchCompressor(false);
    updates.post(Updates::kValuesChanged | Updates::kPresetsChanged);

    // A record without a patch (a bank id of zeros) names nothing to miss. One naming a bank
    // that is neither listed nor installed with the plug-in is kept as it is (saved again, it
    // names the same bank and slot); the window says which patch is missing, now when it is
    // on screen, else when it comes on screen, once for this record.
    const bool missing = record.namesPatch() && !installedBanks->isKnown(record.bankId());
    record.owePatchMissingAlert(missing);
    if (missing)
    {
        QL_LOG("WARN", "LumivaneController::setStateInfo", "the record names slot %d of a bank that is not known",
               static_cast<int>(incoming.patchIndex));
        updates.post(Updates::kPatchMissing);
    }
    reapplyLiveRecord(patchInPlace);
}

bool LumivaneController::takeMissingPatchAlert(juce::String& title, juce::String& message)
{
    Lock lock(mutex);
    // The bank may have been listed since (an import, the librarian): nothing is missing then.
    if (!record.takePatchMissingOwed() || installedBanks->isKnown(record.bankId()))
        return false;
    record.missingPatchAlert(title, message);
    return true;
}

LumivaneStateBlock LumivaneController::getStateBlockCopy() const
{
    Lock lock(mutex);
    return record.get();
}

//==== presets ====

int LumivaneController::restorePresetList()
{
    int result = LumivanePresetListResult::kOk;
    {
        Lock lock(mutex);
        result = presets.restore(record.get().presetIndex);
    }
    link.deliver();
    return result;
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
            record.setPresetIndex(k);
            presets.select(k);
            break;
        }
    }
    link.deliver();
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
    link.deliver();
}

bool LumivaneController::presetSaveAsNamed(const juce::String& typed)
{
    bool saved = false;
    {
        Lock lock(mutex);
        saved = presets.saveAsNamed(typed, [this] { return getStateInfo(); });
        if (saved)
            record.setPresetIndex(presets.getSelected());
    }
    link.deliver();
    return saved;
}

void LumivaneController::clearActivePreset()
{
    {
        Lock lock(mutex);
        presets.clearSelected();
    }
    link.deliver();
}

//==== patches ====

bool LumivaneController::loadRendererPatchFrom(int bank, int slot)
{
    bool loaded = false;
    {
        Lock lock(mutex);
        loaded = loadSlotLocked(LumivanePatchLoader::Slot::listed(*bankFileManager, bank, slot));
    }
    link.deliver();
    return loaded;
}

bool LumivaneController::loadSlotLocked(const LumivanePatchLoader::Slot& slot, bool inPlace)
{
    if (patches.loadSlot(slot, inPlace, signal.loadsInPlace()) == LumivanePatchLoader::Handed::refused)
        return false;
    record.namePatch(slot.bank, slot.index);
    return true;
}

bool LumivaneController::loadFromMemoryBlock(const juce::MemoryBlock& block, std::uint8_t verify)
{
    bool accepted = false;
    {
        Lock lock(mutex);
        accepted = patches.load(block, verify, false, signal.loadsInPlace()) != LumivanePatchLoader::Handed::refused;
    }
    link.deliver();
    return accepted;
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
        if (index >= 0 && slot >= 0 && slot < LumivaneRecordLimits::kSlotCount)
        {
            if (loadSlotLocked(LumivanePatchLoader::Slot::listed(*bankFileManager, index, slot))
                && (presets.getSelected() >= 0 || record.get().presetIndex >= 0))
            {
                record.setPresetIndex(-1);
                presets.select(-1);
            }
        }
        else
            updates.postAlert("Patch load failed", "Wrong number of patches.  Select only one.");
    }
    link.deliver();
}

//==== the patch the view shows and the installed banks ====

juce::String LumivaneController::getPatchName() const
{
    Lock lock(mutex);
    return patches.getPatchName();
}

juce::Image LumivaneController::getMetadataImage() const
{
    Lock lock(mutex);
    return patches.getPicture();
}

QLSmartPtr<QLBankFileManager> LumivaneController::getSharedBankList() const
{
    return bankFileManager;
}

void LumivaneController::setInstalledBankFolder(const juce::File& folder)
{
    Lock lock(mutex);
    installedBanks->setFolder(folder);
}

bool LumivaneController::runFirstRunImportOnce(const juce::File& folder)
{
    Lock lock(mutex);
    return installedBanks->importOnce(folder, persistentFolderCreated);
}

}   // namespace quorlane
