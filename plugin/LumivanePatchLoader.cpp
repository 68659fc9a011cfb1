#include "plugin/LumivanePatchLoader.h"

#include <algorithm>
#include <chrono>

#include "core/QLException.h"
#include "core/QLLogger.h"
#include "core/QLMetaData.h"
#include "core/QLRiffPacker.h"
#include "engine/QLPatchImage.h"
#include "engine/QLRenderEngine.h"
#include "plugin/LumivaneEngineSlot.h"
#include "plugin/LumivaneMixControls.h"
#include "plugin/LumivaneViewUpdates.h"
#include "storage/QLBankFile.h"
#include "storage/QLBankFileManager.h"
#include "storage/QLFilePacker.h"
#include "storage/QLImageChunk.h"
#include "storage/QLOutsideText.h"

namespace quorlane {

namespace {

/** A slot of this many bytes or fewer holds no patch; an image of this many or fewer is empty. */
constexpr std::size_t kEmptySlotBytes = 8;
constexpr std::size_t kEmptyImageBytes = 1;

}   // namespace

LumivanePatchLoader::LumivanePatchLoader(LumivaneViewUpdates& updatesIn, const LumivaneEngineSlot& enginesIn,
                                         const LumivaneMixControls& mixIn)
    : updates(updatesIn), engines(enginesIn), mix(mixIn)
{
}

LumivanePatchLoader::Handed LumivanePatchLoader::load(const juce::MemoryBlock& block, std::uint8_t verify, bool inPlace,
                                                      bool hostNeedsInPlace)
{
    QLRenderEngine* const engine = engines.get();
    const std::int64_t renderer = engines.renderer();
    const QLPatchImage image = QLPatchImage::read(block.getData(), block.getSize(), verify);
    const char* failure = image.getFailure();
    if (failure == nullptr)
    {
        // Before the first prepare there is no engine; a restored record is applied when the
        // engine is brought up.
        if (engine == nullptr)
            return Handed::refused;
        const bool behindFade = fadedOutstanding.load() > 0;
        inPlace = (inPlace && !behindFade) || hostNeedsInPlace;
        const std::uint64_t number = inPlace ? ++inPlaceAsked : 0;
        if (!inPlace)
            fadedOutstanding.fetch_add(1);
        const QLRESULT result = engine->loadPatchDesc(
            image.getDescription(), image.getDescriptionSize(), renderer, 0, inPlace ? 0.0 : kFadeSeconds,
            inPlace ? &LumivanePatchLoader::inPlaceLoadCompleted : &LumivanePatchLoader::fadedLoadCompleted, this,
            renderer, reinterpret_cast<void*>(static_cast<std::uintptr_t>(number)), nullptr);
        if (!inPlace && result != QLRESULT_OK && result != QLRESULT_ACCEPTED)
            fadedOutstanding.fetch_sub(1);
        if (result == QLRESULT_OK || result == QLRESULT_ACCEPTED)
        {
            if (!inPlace)
                return Handed::faded;
            // Behind a faded load the answer needs blocks the waiting host does not render: it
            // lands at a later block. Otherwise it needs only the engine's thread, however
            // slowly a busy machine runs it.
            waitForAnswer(number, behindFade ? kInPlaceBehindFadeWaitMs : kInPlaceSwapWaitMs);
            // The swap took the patch's own compressor values, which the working ones replace
            // now (unless the patch's are to be taken) rather than at the message thread's later
            // handling of the change.
            if (!adoptCompressor)
                mix.writeCompressor(*engine, renderer);
            return Handed::inPlace;
        }
        failure = result == QLRESULT_NO_RESOURCES ? "Error:  Not enough resources to load patch."
                                                  : "Error:  Unknown error loading patch.";
    }
    updates.postAlert("Patch Load Failed", failure);
    return Handed::refused;
}

LumivanePatchLoader::Handed LumivanePatchLoader::loadSlot(const Slot& slot, bool inPlace, bool hostNeedsInPlace)
{
    const QLSmartPtr<QLMetaData>& meta = slot.meta;
    Handed handed = Handed::refused;
    if (slot.raw.getSize() > kEmptySlotBytes)
    {
        const juce::MemoryBlock image = QLBankFileManager::getFileBlockFromBankPatch(meta, slot.raw);
        if (image.getSize() > kEmptyImageBytes)
        {
            adoptCompressor = true;
            handed = load(image, 0, inPlace, hostNeedsInPlace);
        }
    }
    if (handed != Handed::refused)
    {
        juce::String name = "unnamed";
        if (meta)
            if (QLSmartPtr<QLString> metaName = meta->getName())
                name = ql_textFromBytes(metaName);
        patchName = name;
        updates.post(LumivaneViewUpdates::kPictureChanged);
    }
    takePicture(meta);
    return handed;
}

LumivanePatchLoader::Slot LumivanePatchLoader::Slot::listed(QLBankFileManager& list, int bank, int index)
{
    return {list.getBankPatchDataAt(bank, index), list.getPatchMetadataAtBank(bank, index),
            list.getUniqueIdForBankAt(bank), index};
}

LumivanePatchLoader::Slot LumivanePatchLoader::Slot::inFile(const juce::File& file, const QLUniqueId& id, int index)
{
    Slot slot{{}, {}, id, index};
    // Read as the file is, without the bank list: a damaged file is asked about (and repaired)
    // nowhere here, its slot just holds nothing.
    try
    {
        QLFilePacker packer;
        QLSmartPtr<QLRiffPacker> record;
        if (packer.loadFile(file, 1) == QLRESULT_OK && packer.getMagicNumber() == QLBankFile::kMagic)
        {
            packer.getCompartmentAsBlock(QLBankFile::kKeyPatchData, index, slot.raw);
            slot.meta = QLSmartPtr<QLMetaData>(new QLMetaData());
            if (packer.getCompartmentAsRiffPacker(QLBankFile::kKeyPatchMetadata, index, record) == QLRESULT_OK
                && record && record->getId() == ql_fourcc("meta"))
                slot.meta->setRiff(record);
        }
    }
    catch (const QLException&)
    {
        slot.raw.reset();   // the file went while it was read
    }
    return slot;
}

void LumivanePatchLoader::patchSwapped()
{
    {
        std::lock_guard<std::mutex> guard(swapMutex);
        ++patchSwaps;
    }
    swapDone.notify_all();
}

void LumivanePatchLoader::inPlaceLoadCompleted(std::int64_t word0, std::int64_t, std::int64_t word2, std::int64_t,
                                               QLRESULT)
{
    auto* self = reinterpret_cast<LumivanePatchLoader*>(static_cast<std::intptr_t>(word0));
    if (self == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(self->swapMutex);
        self->inPlaceAnswered = std::max(self->inPlaceAnswered, static_cast<std::uint64_t>(word2));
    }
    self->swapDone.notify_all();
}

void LumivanePatchLoader::fadedLoadCompleted(std::int64_t word0, std::int64_t, std::int64_t, std::int64_t, QLRESULT)
{
    if (auto* self = reinterpret_cast<LumivanePatchLoader*>(static_cast<std::intptr_t>(word0)))
        self->fadedOutstanding.fetch_sub(1);
}

void LumivanePatchLoader::waitForAnswer(std::uint64_t number, int waitMs)
{
    // The engine's thread swaps the patch in (cutting the old one, so no block is needed); the
    // host may render the next block as soon as the load returns, so this load's answer is
    // waited for (never the message thread).
    std::unique_lock<std::mutex> guard(swapMutex);
    if (!swapDone.wait_for(guard, std::chrono::milliseconds(waitMs), [&] { return inPlaceAnswered >= number; }))
        QL_LOG("WARN", "LumivanePatchLoader::waitForAnswer", "the patch swap did not come in time");
}

void LumivanePatchLoader::takePicture(const QLSmartPtr<QLMetaData>& meta)
{
    if (!meta)
        return;
    const QLSmartPtr<QLRiffPacker> chunk = meta->getImageRiff();
    if (!chunk)
        return;
    // A picture that does not decode leaves the previous one in place; the window fits it to
    // its picture area.
    const juce::Image decoded = ql_imageFromRiff(chunk);
    if (!decoded.isValid())
        return;
    picture = decoded;
    updates.post(LumivaneViewUpdates::kPictureChanged);
}

}   // namespace quorlane
