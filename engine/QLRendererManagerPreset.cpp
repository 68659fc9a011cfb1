// The renderer manager's full preset: every persistent renderer written into one 'rndm' tree,
// and such a tree read back into renderers, their controls and their patches.

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/QLLogger.h"
#include "core/QLVersionInfo.h"
#include "engine/QLRendererManager.h"
#include "network/QLChunkFields.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane {

namespace {

/** Copies the first size bytes of a leaf's data; false when it holds fewer. */
bool readLeaf(const QLRiffPacker& leaf, void* out, std::size_t size)
{
    // A null data pointer or a leaf shorter than size refuses, and out is left untouched. A longer
    // leaf is read only up to size, so the caller's buffer is never overrun. For example, asking
    // for an 8-byte handle from a 4-byte leaf returns false.
    if (leaf.getData() == nullptr || static_cast<std::size_t>(leaf.getDataByteCount()) < size)
        return false;
    std::memcpy(out, leaf.getData(), size);
    return true;
}

}   // namespace

// Builds a new tree on each call: a version leaf first, then one list per renderer. Null entries
// and renderers not marked persistent are left out, so loadFullPresetRiff never recreates them.
QLSmartPtr<QLRiffPacker> QLRendererManager::getAllRiff()
{
    QLSmartPtr<QLRiffPacker> root(new QLRiffPacker(ql_fourcc("rndm")));
    const QLVersion version = QLVER_getVersion();
    // The version is stored as raw bytes. On load, the first three 32-bit values of this leaf are
    // read back as major, minor and patch numbers.
    root->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("ver "), &version, sizeof(version))));
    for (QLPatchRenderer* renderer : renderers.getItems())
    {
        if (renderer == nullptr || !renderer->getPersistent())
            continue;
        QLSmartPtr<QLRiffPacker> list(new QLRiffPacker(ql_fourcc("rndr")));
        const std::int64_t handle = renderer->getHandle();
        const std::int32_t slots = renderer->getNetLayerCount();
        const std::int32_t maxParts = renderer->getMaxPartCount();
        list->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("id  "), &handle, sizeof(handle))));
        list->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("subc"), &slots, sizeof(slots))));
        list->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("maxp"), &maxParts, sizeof(maxParts))));
        // Holds one fade id per slot, in slot order, filled in the same loop that writes the ptch
        // children. The n-th id therefore belongs to the n-th ptch.
        std::vector<std::uint16_t> fadeIds;
        for (int slot = 0; slot < slots; ++slot)
        {
            QLSmartPtr<QLRiffPacker> patch = renderer->getPatchRiff(slot);
            // A slot with no patch still gets an empty ptch. On load, the counter j advances for
            // every ptch, so later patches keep their slot numbers.
            list->addChild(patch ? patch : QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("ptch"))));
            fadeIds.push_back(renderer->getPatchCrossfadeControl(slot));
        }
        std::vector<std::uint16_t> variableIds;
        for (int v = 0; v < QLPatchRenderer::kVariableCount; ++v)
            variableIds.push_back(renderer->getVariableControl(v));
        // The gain control id is asked of the manager by handle, not of the renderer.
        const std::uint16_t volumeId = getGainControl(handle);
        const std::int32_t mode = renderer->getMode();
        // Each id takes 2 bytes: four slots make an 8-byte xfid leaf, and bindStoredControls
        // divides by 2 to get the count back.
        list->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(
            ql_fourcc("xfid"), fadeIds.data(), static_cast<std::uint32_t>(fadeIds.size() * sizeof(std::uint16_t)))));
        list->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(
            ql_fourcc("vrid"), variableIds.data(),
            static_cast<std::uint32_t>(variableIds.size() * sizeof(std::uint16_t)))));
        list->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("vmid"), &volumeId, sizeof(volumeId))));
        list->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("mode"), &mode, sizeof(mode))));
        root->addChild(list);
    }
    return root;
}

// Gathers the stored variable, volume and fade ids from one list and hands them to the renderer in
// a single call. A missing leaf gives a count of zero or a null volume, and the renderer keeps its
// own ids for those.
void QLRendererManager::bindStoredControls(QLPatchRenderer& renderer, const QLRiffPacker& list, std::int32_t patches)
{
    std::array<std::uint16_t, QLPatchRenderer::kVariableCount> variables{};
    int variableCount = 0;
    if (const QLSmartPtr<QLRiffPacker> vrid = list.getTaggedChild(ql_fourcc("vrid"), 0))
    {
        // Integer division drops an odd trailing byte, and extra ids beyond kVariableCount are
        // ignored. For example, a 7-byte leaf yields 3 ids.
        variableCount = std::min(vrid->getDataByteCount() / 2, QLPatchRenderer::kVariableCount);
        if (variableCount > 0)
            std::memcpy(variables.data(), vrid->getData(), 2 * static_cast<std::size_t>(variableCount));
    }
    std::uint16_t volumeId = 0;
    const QLSmartPtr<QLRiffPacker> vmid = list.getTaggedChild(ql_fourcc("vmid"), 0);
    const bool hasVolume = vmid && readLeaf(*vmid, &volumeId, sizeof(volumeId));
    // A slot's fade id counts only for a slot the list holds, as when each is bound after its
    // slot was read.
    std::array<std::uint16_t, QLPatchRenderer::kLayerFadeCount> fades{};
    int fadeCount = 0;
    if (const QLSmartPtr<QLRiffPacker> xfid = list.getTaggedChild(ql_fourcc("xfid"), 0))
    {
        // Clamped three ways: by leaf size, by array size and by the number of ptch children. For
        // example, 10 stored ids with 3 patches bind only 3 fades.
        fadeCount = std::min({xfid->getDataByteCount() / 2, QLPatchRenderer::kLayerFadeCount, patches});
        if (fadeCount > 0)
            std::memcpy(fades.data(), xfid->getData(), 2 * static_cast<std::size_t>(fadeCount));
    }
    const int refused = renderer.bindStoredControls(variables.data(), variableCount, hasVolume ? &volumeId : nullptr,
                                                    fades.data(), fadeCount);
    // Refused ids are only logged; the preset load goes on.
    if (refused > 0)
        QL_LOG("LOAD", "loadFullPresetRiff",
               "%d stored control ids refused (outside the control table or held elsewhere); the renderer keeps its own",
               refused);
}

// On failure in any list, the walk stops and every renderer the manager holds is removed, not only
// those this call added.
QLRESULT QLRendererManager::loadFullPresetRiff(QLSmartPtr<QLRiffPacker> tree)
{
    if (!tree || !tree->getValid())
        return QLRESULT_BAD_DATA;
    // Stored control ids are bound only when the tree's version is no newer than this build. A
    // missing or short ver leaf also leaves them unbound.
    bool idsValid = false;
    if (const QLSmartPtr<QLRiffPacker> ver = tree->getTaggedChild(ql_fourcc("ver "), 0))
    {
        std::int32_t numbers[3] = {};
        if (readLeaf(*ver, numbers, sizeof(numbers)))
            idsValid = ql_versionNumber(numbers[0], numbers[1], numbers[2])
                       <= ql_versionNumber(kQLVersionMajor, kQLVersionMinor, kQLVersionPatch);
    }

    QLRESULT result = QLRESULT_OK;
    // Lists and patches are each found in one walk over their parent's children.
    ql_forEachTaggedChild(tree, ql_fourcc("rndr"), [&](const QLSmartPtr<QLRiffPacker>& list) {
        const QLSmartPtr<QLRiffPacker> subc = list->getTaggedChild(ql_fourcc("subc"), 0);
        const QLSmartPtr<QLRiffPacker> maxp = list->getTaggedChild(ql_fourcc("maxp"), 0);
        std::int32_t slotCount = 0;
        std::int32_t maxParts = 0;
        // The voice count sizes allocations: a damaged or hostile value is refused, not obeyed.
        if (!subc || !maxp || !readLeaf(*subc, &slotCount, sizeof(slotCount))
            || !readLeaf(*maxp, &maxParts, sizeof(maxParts)) || maxParts < 1 || maxParts > kMaxPresetPartCount)
        {
            result = QLRESULT_BAD_DATA;
            return false;
        }
        std::int64_t handle = 0;
        if (const QLSmartPtr<QLRiffPacker> id = list->getTaggedChild(ql_fourcc("id  "), 0))
            readLeaf(*id, &handle, sizeof(handle));
        // A missing or short id leaf leaves handle at 0. A stored id already in use is also turned
        // into 0 before addRenderer.
        if (isRendererHandleValid(handle))
            handle = 0;   // two lists with one id would make every lookup ambiguous
        {
            std::lock_guard<QLLocker> hold(engine->engineLock);
            // The renderer is added under the engine lock, so no block runs during the change to
            // the renderer list.
            handle = addRenderer(0, maxParts, true, handle, false);
        }
        QLPatchRenderer* renderer = getRenderer(handle);
        if (renderer == nullptr)
        {
            result = QLRESULT_FAILED;
            return false;
        }
        renderer->setPersistent(true);

        // Counted before binding, so fade ids can never name more slots than the list holds.
        const std::int32_t patches = list->getTaggedChildCount(ql_fourcc("ptch"));
        if (idsValid)
            bindStoredControls(*renderer, *list, patches);

        std::int32_t mode = QLRENDERMODE_SINGLE_PART;
        if (const QLSmartPtr<QLRiffPacker> modeLeaf = list->getTaggedChild(ql_fourcc("mode"), 0))
            readLeaf(*modeLeaf, &mode, sizeof(mode));
        // An absent leaf or an out-of-range mode falls back to single-part.
        if (mode < QLRENDERMODE_SINGLE_PART || mode > QLRENDERMODE_ONE_SHOT)
            mode = QLRENDERMODE_SINGLE_PART;
        setRendererMode(handle, static_cast<QLRenderMode>(mode));

        // j counts every ptch, skipped ones included. For example, children counts of 3, 0 and 2
        // load slots 0 and 2, and slot 1 stays empty.
        std::int32_t j = 0;
        ql_forEachTaggedChild(list, ql_fourcc("ptch"), [&](const QLSmartPtr<QLRiffPacker>& patch) {
            if (patch->getChildCount() >= 2)
            {
                const QLRESULT answer = loadPatchData(handle, j, patch);
                if (answer != QLRESULT_OK)
                {
                    QL_LOG("LOAD", "loadFullPresetRiff", "Error:  Bad patch data in preset.");
                    result = answer;
                    return false;
                }
            }
            ++j;
            return true;
        });
        // A patch failure ends this list and, through the false return, the outer walk as well.
        return result == QLRESULT_OK;
    });

    if (result != QLRESULT_OK)
    {
        std::lock_guard<QLLocker> hold(engine->engineLock);
        clearAll(false);
    }
    // Posted on success and failure alike, so observers see either the new renderers or the
    // cleared set. handleQLMailMessage turns this mail into renderers-changed callbacks.
    postQLMailMessage(kMailRenderersChanged, QLTHREAD_EVENT, 3);
    return result;
}

void QLRendererManager::clearAll(bool notify)
{
    // Walks from the last index down, so removing a renderer never shifts an index still to be
    // visited.
    for (int n = getRendererCount() - 1; n >= 0; --n)
        removeRenderer(getRendererHandleAtIndex(n), notify);
}

}   // namespace quorlane
