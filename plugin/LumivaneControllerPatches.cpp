// The controller's patch loading: a bank slot or a patch image to the engine, the slot's
// picture and the patch chosen in the librarian.

#include "plugin/LumivaneController.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <chrono>

#include "core/QLException.h"
#include "core/QLLogger.h"
#include "core/QLMetaData.h"
#include "core/QLRiffPacker.h"
#include "core/QLUniqueId.h"

#include "storage/QLBankFile.h"
#include "storage/QLBankFileManager.h"
#include "storage/QLImageChunk.h"
#include "storage/QLOutsideText.h"

namespace quorlane {

namespace {

/** The fade of a patch swap, in seconds. */
constexpr double kPatchFadeSeconds = 0.25;
/** Patch images need at least this many bytes; a 'ver ' value at or below the limit is too old. */
constexpr int kMinPatchImageBytes = 32;
constexpr std::uint32_t kOldestPatchVersion = 9299;
/** A slot of this many bytes or fewer holds no patch; an image of this many or fewer is empty. */
constexpr std::size_t kEmptySlotBytes = 8;
constexpr std::size_t kEmptyImageBytes = 1;

/** The 'ver ' chunk's value: major x 100000 + minor x 1000 + patch x 100 (missing words 0). */
std::uint64_t versionValue(const QLRiffPacker& version)
{
    std::uint32_t parts[3] = {0, 0, 0};
    const std::int32_t count = version.getDataByteCount();
    if (version.getData() != nullptr && count > 0)
        std::memcpy(parts, version.getData(), std::min(sizeof parts, static_cast<std::size_t>(count)));
    return std::uint64_t{parts[0]} * 100000u + std::uint64_t{parts[1]} * 1000u + std::uint64_t{parts[2]} * 100u;
}

}   // namespace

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

bool LumivaneController::loadInstalledPatchLocked(const InstalledBank& bank, int slot, bool inPlace)
{
    // Read as the file is, without the bank list: a damaged file is asked about (and repaired)
    // nowhere here, its slot just holds nothing.
    juce::MemoryBlock raw;
    QLSmartPtr<QLMetaData> meta;
    try
    {
        QLFilePacker file;
        QLSmartPtr<QLRiffPacker> record;
        if (file.loadFile(bank.file, 1) == QLRESULT_OK && file.getMagicNumber() == QLBankFile::kMagic)
        {
            file.getCompartmentAsBlock(QLBankFile::kKeyPatchData, slot, raw);
            meta = QLSmartPtr<QLMetaData>(new QLMetaData());
            if (file.getCompartmentAsRiffPacker(QLBankFile::kKeyPatchMetadata, slot, record) == QLRESULT_OK && record
                && record->getId() == ql_fourcc("meta"))
                meta->setRiff(record);
        }
    }
    catch (const QLException&)
    {
        raw.reset();   // the file went while it was read
    }
    return loadSlotLocked(raw, meta, bank.id, slot, inPlace);
}

bool LumivaneController::loadSlotLocked(const juce::MemoryBlock& raw, const QLSmartPtr<QLMetaData>& meta,
                                        const QLUniqueId& id, int slot, bool inPlace)
{
    bool loaded = false;
    if (raw.getSize() > kEmptySlotBytes)
    {
        const juce::MemoryBlock image = QLBankFileManager::getFileBlockFromBankPatch(meta, raw);
        if (image.getSize() > kEmptyImageBytes)
        {
            adoptPatchCompressor = true;
            loaded = loadImageLocked(image, 0, inPlace);
        }
    }
    if (loaded)
    {
        juce::String name = "unnamed";
        if (meta)
            if (QLSmartPtr<QLString> metaName = meta->getName())
                name = ql_textFromBytes(metaName);
        patchName = name;
        std::memcpy(stateBlock.bankId, id.getBytes(), sizeof stateBlock.bankId);
        stateBlock.patchIndex = slot;
        post(kPictureChanged);
    }
    updatePictureFrom(meta);
    return loaded;
}

bool LumivaneController::loadFromMemoryBlock(const juce::MemoryBlock& block, std::uint8_t verify)
{
    bool accepted = false;
    {
        Lock lock(mutex);
        accepted = loadImageLocked(block, verify);
    }
    deliver();
    return accepted;
}

bool LumivaneController::loadImageLocked(const juce::MemoryBlock& block, std::uint8_t verify, bool inPlace)
{
    const char* failure = nullptr;
    if (block.getSize() < static_cast<std::size_t>(kMinPatchImageBytes)
        || block.getSize() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        failure = "Error:  Invalid or corrupt patch.";
    QLSmartPtr<QLRiffPacker> tree;
    if (failure == nullptr)
    {
        tree = QLSmartPtr<QLRiffPacker>(new QLRiffPacker(static_cast<const std::uint8_t*>(block.getData()),
                                                         static_cast<std::int32_t>(block.getSize()), verify));
        if (!tree->getValid())
            failure = "Error:  Invalid patch data.";
    }
    if (failure == nullptr)
        if (QLSmartPtr<QLRiffPacker> version = tree->getChildDepthFirst(ql_fourcc("ver ")))
            if (versionValue(*version) <= kOldestPatchVersion)
                failure = "Error:  Invalid or corrupt patch.";
    QLSmartPtr<QLRiffPacker> data;
    if (failure == nullptr)
    {
        // An image without a patch description loads nothing: it is not recorded as loaded.
        data = tree->getChildDepthFirst(ql_fourcc("data"));
        if (!data || data->getData() == nullptr || data->getDataByteCount() <= 0)
            failure = "Error:  Invalid patch data.";
    }
    if (failure == nullptr)
    {
        // Before the first prepare there is no engine; a restored record is applied when the
        // engine is brought up.
        if (renderEngine == nullptr)
            return false;
        const bool behindFade = fadedLoadsOutstanding.load() > 0;
        inPlace = (inPlace && !behindFade) || loadsInPlace();
        const std::uint64_t load = inPlace ? ++inPlaceLoadsAsked : 0;
        if (!inPlace)
            fadedLoadsOutstanding.fetch_add(1);
        const QLRESULT result = renderEngine->loadPatchDesc(
            data->getData(), data->getDataByteCount(), rendererHandle, 0, inPlace ? 0.0 : kPatchFadeSeconds,
            inPlace ? &LumivaneController::gInPlaceLoadCompleted : &LumivaneController::gFadedLoadCompleted, this,
            rendererHandle, reinterpret_cast<void*>(static_cast<std::uintptr_t>(load)), nullptr);
        if (!inPlace && result != QLRESULT_OK && result != QLRESULT_ACCEPTED)
            fadedLoadsOutstanding.fetch_sub(1);
        if (result == QLRESULT_OK || result == QLRESULT_ACCEPTED)
        {
            // Behind a faded load the answer needs blocks the waiting host does not render: it
            // lands at a later block. Otherwise it needs only the engine's thread, however
            // slowly a busy machine runs it.
            if (inPlace)
                finishInPlaceLoad(load, behindFade ? kInPlaceBehindFadeWaitMs : kInPlaceSwapWaitMs);
            return true;
        }
        failure = result == QLRESULT_NO_RESOURCES ? "Error:  Not enough resources to load patch."
                                                  : "Error:  Unknown error loading patch.";
    }
    postAlert("Patch Load Failed", failure);
    return false;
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

void LumivaneController::gInPlaceLoadCompleted(std::int64_t word0, std::int64_t, std::int64_t word2, std::int64_t,
                                               QLRESULT)
{
    auto* self = reinterpret_cast<LumivaneController*>(static_cast<std::intptr_t>(word0));
    if (self == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(self->swapMutex);
        self->inPlaceLoadsAnswered = std::max(self->inPlaceLoadsAnswered, static_cast<std::uint64_t>(word2));
    }
    self->swapDone.notify_all();
}

void LumivaneController::gFadedLoadCompleted(std::int64_t word0, std::int64_t, std::int64_t, std::int64_t, QLRESULT)
{
    if (auto* self = reinterpret_cast<LumivaneController*>(static_cast<std::intptr_t>(word0)))
        self->fadedLoadsOutstanding.fetch_sub(1);
}

void LumivaneController::finishInPlaceLoad(std::uint64_t load, int waitMs)
{
    // The engine's thread swaps the patch in (cutting the old one, so no block is needed); the
    // host may render the next block as soon as this returns, so this load's answer is waited
    // for (never the message thread) ...
    {
        std::unique_lock<std::mutex> guard(swapMutex);
        if (!swapDone.wait_for(guard, std::chrono::milliseconds(waitMs), [&] { return inPlaceLoadsAnswered >= load; }))
            QL_LOG("WARN", "LumivaneController::finishInPlaceLoad", "the patch swap did not come in time");
    }
    // ... and the swap took the patch's own compressor values, which the record's replace
    // now rather than at the message thread's later handling of the change.
    if (!adoptPatchCompressor && renderEngine != nullptr)
    {
        renderEngine->setRendererCompressorPreVolume(rendererHandle, preCompressionVolume.load());
        renderEngine->setRendererCompressorRolloff(rendererHandle, compressorRolloff.load());
        renderEngine->setRendererCompressorThreshold(rendererHandle, compressorThreshold.load());
    }
}

void LumivaneController::updatePictureFrom(const QLSmartPtr<QLMetaData>& meta)
{
    if (!meta)
        return;
    const QLSmartPtr<QLRiffPacker> chunk = meta->getImageRiff();
    if (!chunk)
        return;
    // A picture that does not decode leaves the previous one in place; the window fits it to
    // its picture area.
    const juce::Image picture = ql_imageFromRiff(chunk);
    if (!picture.isValid())
        return;
    metadataImage = picture;
    post(kPictureChanged);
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
            postAlert("Patch load failed", "Wrong number of patches.  Select only one.");
    }
    deliver();
}

}   // namespace quorlane
