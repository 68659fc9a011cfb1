// The renderer's patch edit: a slot loaded or emptied through the staging layer, the swap and
// the old patch's fade, the layers switched on and off, and the edit token.

#include <algorithm>
#include <mutex>

#include "engine/QLPatchRenderer.h"
#include "engine/QLPolyPatch.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane {

// How an edit ends after rejected patch data.
//
// The new patch is read into the staging layer of every voice while the playing patch stays
// untouched in its slot; the staging layer is off (editStart refuses to start while it still
// sounds). When a voice rejects the data, nothing has been swapped and nothing fades, so the
// edit is closed right here, on the same call, without any follow-up event or retry:
//   1. under the render lock every voice empties its staging layer and its analysis is cleared;
//   2. the edit phase returns to idle, the edit slot to -1, and the edit lock is released;
//   3. the voice's answer (14) is returned, and the renderer manager completes the load event
//      with it, so the caller learns of the failure.
// The slot is not swapped with the empty staging layer: the patch that was playing keeps
// playing, and no patch-altered observer is called because no slot changed. The next load
// finds no edit open and a silent staging layer, and goes ahead at once.
QLRESULT QLPatchRenderer::loadPatch(int slot, QLSmartPtr<QLObject> data, bool fade)
{
    if (slot < 0 || slot >= stagingLayer)
        return QLRESULT_BAD_SLOT;
    const QLRESULT started = editStart(slot);
    if (started != QLRESULT_OK)
        return started;

    // The data is parsed once, before the render lock is taken; every voice builds its own
    // operators from the one tree.
    const QLSmartPtr<QLRiffPacker> tree = QLPolyPatch::patchTreeOf(data);
    QLRESULT rejected = QLRESULT_OK;
    {
        std::lock_guard<QLLocker> guard(renderLock);
        for (QLPolyPatch* voice : voices.getItems())
        {
            const std::int32_t answer = tree ? voice->setSubnetPatchRiff(tree, stagingLayer) : QLRESULT_BAD_DATA;
            if (answer != QLRESULT_OK)
            {
                rejected = static_cast<QLRESULT>(answer);
                break;
            }
        }
        if (rejected != QLRESULT_OK)
            emptyLayer(stagingLayer);
    }
    if (rejected != QLRESULT_OK)
    {
        closeEdit();
        return rejected;
    }

    if (getSubnetsLoaded() == 1)
        resetDcFilters();
    return editComplete(fade && getRealtimeMode() ? 1 : 0, true);
}

QLRESULT QLPatchRenderer::unloadPatch(int slot, bool notify)
{
    if (slot >= stagingLayer)
        return QLRESULT_BAD_SLOT;
    finishAbandonedEdit();
    // An edit left open across retries belongs to the thread that runs it; an unload may not
    // empty a slot under it, even on that thread.
    if (!tryTakeEditLock())
        return QLRESULT_RETRY;
    if (editSlot.load(std::memory_order_acquire) != -1)
    {
        releaseEditLock();
        return QLRESULT_RETRY;
    }

    if (getActivePartCount() == 0)
        setLayerOnline(slot < 0 ? -1 : slot, 0, false);

    const int first = slot < 0 ? 0 : slot;
    const int last = slot < 0 ? kPatchSlots - 1 : slot;
    for (int s = first; s <= last; ++s)
    {
        if (getLayerOnline(s))
        {
            updateVariablesUsed();
            releaseEditLock();
            return QLRESULT_FADE_FIRST;
        }
        {
            std::lock_guard<QLLocker> guard(renderLock);
            emptyLayer(s);
        }
        if (notify)
            invokePatchAlteredCallbacks(s);
    }
    updateVariablesUsed();
    if (getSubnetsLoaded() == 0)
        resetDcFilters();
    releaseEditLock();
    return QLRESULT_OK;
}

void QLPatchRenderer::setLayerOnline_ext(int layer, int fadeBlocks, bool on)
{
    setLayerOnline(layer, fadeBlocks, on);
}

void QLPatchRenderer::setLayerOnline(int layer, int fadeBlocks, bool on)
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    setLayerOnlineLocked(layer, fadeBlocks, on);
}

//==== patch edit ====

QLRESULT QLPatchRenderer::editStart(int slot)
{
    // An open edit is not an error for the next load: it answers retry and loads after it.
    finishAbandonedEdit();
    if (editSlot.load(std::memory_order_acquire) != -1)
        return QLRESULT_RETRY;
    settleIdleVoices(stagingLayer);
    if (getLayerOnline(stagingLayer))
        return QLRESULT_RETRY;
    if (!tryTakeEditLock())
        return QLRESULT_RETRY;
    if (editSlot.load(std::memory_order_acquire) != -1)
    {
        // Another thread opened an edit before this one took the token.
        releaseEditLock();
        return QLRESULT_RETRY;
    }
    editSlot.store(slot, std::memory_order_release);
    editPhase.store(kEditIdle, std::memory_order_release);

    std::lock_guard<QLLocker> guard(renderLock);
    QLPolyPatch* first = getVoice(0);
    QLSmartPtr<QLRiffPacker> copy = first != nullptr ? first->getSubnetPatchRiff(slot) : QLSmartPtr<QLRiffPacker>();
    for (QLPolyPatch* voice : voices.getItems())
    {
        if (copy)
            voice->setSubnetPatchRiff(copy, stagingLayer);
        else
            voice->setSubnetPatchNull(stagingLayer);
    }
    return QLRESULT_OK;
}

QLRESULT QLPatchRenderer::editComplete(int fadeBlocks, bool notify)
{
    const int slot = editSlot.load(std::memory_order_acquire);
    if (slot == -1)
        return QLRESULT_NOT_READY;

    const std::int32_t phase = editPhase.load(std::memory_order_acquire);
    if (phase == kEditFading)
    {
        settleIdleVoices(stagingLayer);
        if (getLayerOnline(stagingLayer))
            return QLRESULT_PENDING;
        editPhase.store(kEditFadeDone, std::memory_order_release);
    }
    else if (phase == kEditIdle)
    {
        // With no part sounding there is nothing to fade: the old patch goes off at once.
        const int blocks = getActivePartCount() == 0 ? 0 : std::max(fadeBlocks, 0);
        {
            std::lock_guard<QLLocker> guard(renderLock);
            updatePatchAnalysis(stagingLayer);
            for (QLPolyPatch* voice : voices.getItems())
                voice->applyLoadCompleted(stagingLayer);
            swapSubnetLayers(stagingLayer, slot, blocks);
            if (QLPolyPatch* first = getVoice(0))
                slotLatency[static_cast<std::size_t>(slot)].store(first->getLayerInputLatency(slot),
                                                                  std::memory_order_release);
        }
        updateVariablesUsed();
        if (blocks > 0)
        {
            editPhase.store(kEditFading, std::memory_order_release);
            return QLRESULT_PENDING;
        }
    }
    else
    {
        return QLRESULT_UNEXPECTED;
    }

    {
        std::lock_guard<QLLocker> guard(renderLock);
        emptyLayer(stagingLayer);
    }
    if (notify)
        invokePatchAlteredCallbacks(slot);
    closeEdit();
    return QLRESULT_OK;
}

void QLPatchRenderer::updatePatchAnalysis(int layer)
{
    QLPolyPatch* first = getVoice(0);
    if (first == nullptr)
        return;
    const int output = first->getOutputOperatorIndex(layer, false);
    if (output < 0)
    {
        for (QLPolyPatch* voice : voices.getItems())
            voice->setPathAnalysisInfoNull(layer);
        return;
    }
    QLSmartPtr<QLNetworkInfo> analysis = first->getPatchAnalysisInfoFromNode(layer, output);
    for (int v = 1; v < voices.getCount(); ++v)
        voices.getItems()[static_cast<std::size_t>(v)]->setPatchAnalysisInfo(layer, analysis);
}

void QLPatchRenderer::updateVariablesUsed()
{
    QLPolyPatch* first = getVoice(0);
    for (int i = 0; i < kVariableCount; ++i)
        variableUsed[static_cast<std::size_t>(i)].store(first != nullptr && first->getVarUsed(i) ? 1 : 0,
                                                        std::memory_order_release);
}

void QLPatchRenderer::setLayerOnlineLocked(int layer, int fadeBlocks, bool on)
{
    const int first = layer < 0 ? 0 : layer;
    const int last = layer < 0 ? kPatchSlots - 1 : layer;
    for (int v = 0; v < voices.getCount(); ++v)
    {
        QLPolyPatch* voice = voices.getItems()[static_cast<std::size_t>(v)];
        const bool plays = voiceBusy[static_cast<std::size_t>(v)].load(std::memory_order_acquire) != 0;
        for (int l = first; l <= last; ++l)
            if (voice->getSubnetOnline(l) != on)
                voice->setSubnetOnline(l, on || plays ? fadeBlocks : 0, on);
    }
}

void QLPatchRenderer::settleIdleVoices(int layer)
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    for (int v = 0; v < voices.getCount(); ++v)
    {
        QLPolyPatch* voice = voices.getItems()[static_cast<std::size_t>(v)];
        if (voiceBusy[static_cast<std::size_t>(v)].load(std::memory_order_acquire) == 0 && voice->getSubnetOnline(layer))
            voice->setSubnetOnline(layer, 0, false);
    }
}

void QLPatchRenderer::emptyLayer(int layer)
{
    for (QLPolyPatch* voice : voices.getItems())
    {
        voice->setSubnetPatchNull(layer);
        voice->setPathAnalysisInfoNull(layer);
    }
    if (layer >= 0 && layer < kPatchSlots)
        slotLatency[static_cast<std::size_t>(layer)].store(0, std::memory_order_release);
}

void QLPatchRenderer::swapSubnetLayers(int a, int b, int blocks)
{
    // The swap and the switch of both layers happen inside one engine lock, so that no block
    // sees a half-swapped voice, nor the new patch swapped in but not yet switched on.
    std::lock_guard<QLLocker> guard(engine->engineLock);
    for (QLPolyPatch* voice : voices.getItems())
        voice->swapSubnetLayers(a, b);
    setLayerOnlineLocked(b, blocks, true);
    setLayerOnlineLocked(a, blocks, false);
    // The notes of the old patch end with it: a key held across the swap has no note-off left
    // that the new patch would hear, so the new patch starts as after a fresh load. A key patch
    // waits for its first key in silence; any other patch sounds. Only the new patch's layer is
    // told: the old one, fading out in layer a, must not decide how the new one plays (a key
    // patch released there would silence the patch that replaced it).
    if (getMode() == QLRENDERMODE_SINGLE_PART)
    {
        pendingVelocity = 0.0;
        // The new patch runs a block before it may rest, as from a fresh start: a key patch
        // swapped in while the old one rested would otherwise never run before its first key,
        // and inputs that read their source a block late would hear nothing then, where a
        // patch loaded into a fresh engine hears its sources' first block.
        silentFrames = 0;
        if (!parts.empty())
        {
            QLRendererPartDesc& part = *parts.front();
            part.setDynamicIntensity(0.0);
            part.setDynamicPartCode(0);
            if (QLPolyPatch* voice = getVoice(part.getSourceIndex()))
                if (voice->getLayerPlaysKeys(b))
                    voice->setLayerPartOff(b);
        }
    }
    else
    {
        endNotesLocked(false);
    }
}

void QLPatchRenderer::closeEdit()
{
    editPhase.store(kEditIdle, std::memory_order_release);
    editSlot.store(-1, std::memory_order_release);
    updateVariablesUsed();
    releaseEditLock();
}

void QLPatchRenderer::abandonEdit() noexcept
{
    if (editSlot.load(std::memory_order_acquire) != -1)
        editAbandoned.store(true, std::memory_order_release);
}

void QLPatchRenderer::finishAbandonedEdit()
{
    if (!editAbandoned.exchange(false, std::memory_order_acq_rel))
        return;
    if (editSlot.load(std::memory_order_acquire) == -1)
        return;
    if (editPhase.load(std::memory_order_acquire) == kEditFading)
    {
        // Nothing may render again before the next load (a host that stopped calling): the
        // old patch is cut rather than faded.
        setLayerOnline(stagingLayer, 0, false);
        editComplete(0, true);
        return;
    }
    {
        std::lock_guard<QLLocker> guard(renderLock);
        emptyLayer(stagingLayer);
    }
    closeEdit();
}

bool QLPatchRenderer::tryTakeEditLock()
{
    bool expected = false;
    return editLocked.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

void QLPatchRenderer::releaseEditLock()
{
    editLocked.store(false, std::memory_order_release);
}

}   // namespace quorlane
