// The voice's block and the layer states and fades it runs by: fade requests left for the audio
// thread and taken at the start of a block, and the block that runs every running layer.

#include <algorithm>

#include "dsp/QLLinearRamp.h"
#include "engine/QLPolyPatch.h"
#include "network/QLOpExecDesc.h"
#include "operators/QLOpBiquad.h"
#include "operators/QLOpInput.h"
#include "operators/QLOpOutput.h"

namespace quorlane {

//==== layer states and fades ====

void QLPolyPatch::setSubnetOnline(int layer, int fadeBlocks, bool on)
{
    // Nothing is done for a layer that layerData does not resolve.
    LayerData* l = layerData(layer);
    if (l == nullptr)
        return;
    // A layer with no analysis info cannot run, so it is set off even when it was asked to go on.
    if (!getPatchAnalysisInfo(layer))
    {
        l->state.store(PATCH_STATE_OFF, std::memory_order_release);
        return;
    }
    if (on)
    {
        // The fade ends before the layer runs again, so a later fade-out starts from gain 1.
        l->fade.request.store(kFadeRequestEnd, std::memory_order_release);
        l->state.store(PATCH_STATE_RUN, std::memory_order_release);
        return;
    }
    if (fadeBlocks <= 0)
    {
        // Only a layer in PATCH_STATE_RUN is switched off; a layer in PATCH_STATE_RUN_ONCE keeps
        // its state and still gets its one block.
        std::int32_t running = PATCH_STATE_RUN;
        l->state.compare_exchange_strong(running, PATCH_STATE_OFF, std::memory_order_acq_rel);
        l->fade.request.store(kFadeRequestEnd, std::memory_order_release);
        return;
    }
    // A fade with a positive block count is left for the audio thread, which sets the layer off
    // after the fade's last block.
    setFadeOutOffline(layer, fadeBlocks);
}

bool QLPolyPatch::getSubnetOnline(int layer) const
{
    return getSubnetRunState(layer) != PATCH_STATE_OFF;
}

void QLPolyPatch::setFadeOutOffline(int layer, int blocks)
{
    LayerData* l = layerData(layer);
    if (l == nullptr)
        return;
    const std::int32_t n = std::max(blocks, 1);   // a fade over no block would divide by zero
    std::int32_t current = l->fade.request.load(std::memory_order_acquire);
    std::int32_t wanted = 0;
    // Merges the new count into any request the audio thread has not yet taken, keeping the
    // shorter fade. For example, a pending 8 with a new 3 becomes 3. A pending end becomes a
    // negated count, which means "end the current fade, then fade anew". The loop retries when the
    // audio thread took or changed the request in between.
    do
    {
        if (current == 0)
            wanted = n;
        else if (current == kFadeRequestEnd)
            wanted = -n;
        else if (current > 0)
            wanted = std::min(current, n);
        else
            wanted = -std::min(-current, n);
    } while (!l->fade.request.compare_exchange_weak(current, wanted, std::memory_order_acq_rel));
}

void QLPolyPatch::forceOffline()
{
    for (LayerData& l : layersData)
        l.state.store(PATCH_STATE_RUN, std::memory_order_release);
}

void QLPolyPatch::setSubnetPatchNull(int layer)
{
    unloadNetLayer(layer);
}

void QLPolyPatch::setSubnetRunState(int layer, PATCH_STATE_t state)
{
    if (LayerData* l = layerData(layer))
        l->state.store(state, std::memory_order_release);
}

PATCH_STATE_t QLPolyPatch::getSubnetRunState(int layer) const
{
    const LayerData* l = layerData(layer);
    // An unknown layer reads as off.
    return l != nullptr ? static_cast<PATCH_STATE_t>(l->state.load(std::memory_order_acquire)) : PATCH_STATE_OFF;
}

bool QLPolyPatch::getFadeActive(int layer) const
{
    const LayerData* l = layerData(layer);
    return l != nullptr && l->fade.fading.load(std::memory_order_relaxed) != 0;
}

std::int32_t QLPolyPatch::getFadeRemaining(int layer) const
{
    const LayerData* l = layerData(layer);
    // -1 is the same value endFade stores when no fade runs.
    return l != nullptr ? l->fade.remaining.load(std::memory_order_relaxed) : -1;
}

double QLPolyPatch::getFadeStep(int layer) const
{
    const LayerData* l = layerData(layer);
    return l != nullptr ? l->fade.step.load(std::memory_order_relaxed) : 0.0;
}

int QLPolyPatch::getExecBufferLength(int layer) const
{
    const LayerData* l = layerData(layer);
    return l != nullptr ? l->execLength : 0;
}

void QLPolyPatch::endFade(LayerData& l) noexcept
{
    // Also drops any pending request, so a fade asked for earlier is not started afterwards.
    l.fade.fading.store(0, std::memory_order_relaxed);
    l.fade.remaining.store(-1, std::memory_order_relaxed);
    l.fade.step.store(1.0, std::memory_order_relaxed);
    l.fade.request.store(0, std::memory_order_relaxed);
}

void QLPolyPatch::startFadeOut(LayerData& l, std::int32_t blocks) noexcept
{
    const std::int32_t remaining = l.fade.remaining.load(std::memory_order_relaxed);
    // With no fade under way, the gain starts at remaining times step, which is 1. For example, 4
    // blocks gives step 0.25, and the four blocks start at gains 1, 0.75, 0.5 and 0.25.
    if (remaining < 1)
    {
        // Single precision on purpose: the fade's gains are those the patches always had.
        l.fade.step.store(static_cast<double>(1.0f / static_cast<float>(blocks)), std::memory_order_relaxed);
        l.fade.remaining.store(blocks, std::memory_order_relaxed);
    }
    else
    {
        // A running fade is only ever shortened, never lengthened.
        const std::int32_t n = std::min(blocks, remaining);
        const double step = l.fade.step.load(std::memory_order_relaxed);
        // The step is scaled so that the current gain stays where it is. For example, remaining 8
        // with step 0.125 is gain 1; a request for 4 gives step 0.25, so the gain is still 1 and
        // reaches 0 four blocks sooner.
        l.fade.step.store(static_cast<double>(remaining) * step / static_cast<double>(n), std::memory_order_relaxed);
        l.fade.remaining.store(n, std::memory_order_relaxed);
    }
    l.fade.fading.store(1, std::memory_order_relaxed);
}

void QLPolyPatch::takeFadeRequest(LayerData& l) noexcept
{
    // Looked at before it is taken: most blocks find no request, and a plain load costs far
    // less than the locked exchange.
    if (l.fade.request.load(std::memory_order_acquire) == 0)
        return;
    // The exchange takes and clears the request in one step, so a request stored by the event
    // thread after the load is either taken here or left whole for the next block.
    const std::int32_t request = l.fade.request.exchange(0, std::memory_order_acq_rel);
    if (request == 0)
        return;
    if (request < 0)
    {
        // A negative request first clears the fade record, so that the fade it starts is computed
        // from gain 1 rather than from the old fade.
        l.fade.fading.store(0, std::memory_order_relaxed);
        l.fade.remaining.store(-1, std::memory_order_relaxed);
        l.fade.step.store(1.0, std::memory_order_relaxed);
        if (request != kFadeRequestEnd)
            startFadeOut(l, -request);
        return;
    }
    startFadeOut(l, request);
}

void QLPolyPatch::freeFadeBuffers() noexcept
{
    for (LayerData& l : layersData)
        for (double*& buffer : l.fade.buffers)
        {
            delete[] buffer;
            buffer = nullptr;
        }
    // With no fade channels, runOutputFaded renders into no buffers until buffers are set up
    // again.
    fadeChannels = 0;
}

//==== the block ====

void QLPolyPatch::runOutputFaded(LayerData& l, QLOperator* op, QLOpExecDesc* desc, int nOut, double** out,
                                 int frames) noexcept
{
    // Only channels that have both a fade buffer and an output buffer are rendered; the count
    // stops at the first channel missing either.
    int channels = out != nullptr ? std::min(nOut, fadeChannels) : 0;
    double* fadeOut[kMaxOutputChannels] = {};
    for (int k = 0; k < channels; ++k)
    {
        fadeOut[k] = l.fade.buffers[static_cast<std::size_t>(k)];
        if (fadeOut[k] == nullptr || out[k] == nullptr)
        {
            channels = k;
            break;
        }
        // The scratch buffer is cleared so that nothing from an earlier block ends up in the mix.
        std::fill(fadeOut[k], fadeOut[k] + frames, 0.0);
    }
    op->processIO(desc->inputCount, desc->getInputBlocks(blockParity), channels, fadeOut, frames, desc);

    const std::int32_t r = l.fade.remaining.load(std::memory_order_relaxed);
    const double s = l.fade.step.load(std::memory_order_relaxed);
    // The gain ramps across the block from r·s to (r−1)·s. For example, r 4 and s 0.25 run from
    // 1.0 to 0.75, and the last block (r 1) runs from 0.25 to 0.
    const double first = static_cast<double>(r) * s;
    const double last = static_cast<double>(r - 1) * s;
    const QLSteppedRamp fade{first, first == last ? 0.0 : ql_rampStep(first, last, frames)};
    for (int k = 0; k < channels; ++k)
    {
        // Each channel starts its own copy of the ramp, so every channel gets the same gains.
        QLSteppedRamp g = fade;
        double* target = out[k];
        const double* faded = fadeOut[k];
        for (int t = 0; t < frames; ++t)
            target[t] += g.next() * faded[t];
    }
}

bool QLPolyPatch::getRunsAnyLayer() const noexcept
{
    for (int i = 0; i < layerCount; ++i)
    {
        const LayerData& l = layersData[static_cast<std::size_t>(i)];
        // A layer counts only when it is in a running state and also has prepared analysis, the
        // same test processIO uses.
        const std::int32_t state = l.state.load(std::memory_order_acquire);
        if ((state == PATCH_STATE_RUN || state == PATCH_STATE_RUN_ONCE)
            && l.preparedRaw.load(std::memory_order_acquire) != nullptr)
            return true;
    }
    return false;
}

void QLPolyPatch::processIO(int nIn, const double** in, int nOut, double** out, int frames, void*) noexcept
{
    frames = std::clamp(frames, 0, kBlockFrames);   // the execution and fade buffers hold one block
    // All descriptors in this block read and write the buffer set of one parity; the parity flips
    // only after every layer has run.
    const int parity = blockParity;
    for (int i = 0; i < layerCount; ++i)
    {
        LayerData& l = layersData[static_cast<std::size_t>(i)];
        takeFadeRequest(l);
        const std::int32_t state = l.state.load(std::memory_order_acquire);
        // A layer that is off may be prepared or emptied on the event thread meanwhile: its
        // analysis is read only once the layer runs (the state store that starts it publishes it).
        const bool runs = state == PATCH_STATE_RUN || state == PATCH_STATE_RUN_ONCE;
        QLPolyPatchInfo* info = runs ? l.preparedRaw.load(std::memory_order_acquire) : nullptr;
        if (runs && info != nullptr && frames > 0)
        {
            // Read once per block, so the Output operator and the countdown below agree on whether
            // this block is faded.
            const bool fading = l.fade.fading.load(std::memory_order_relaxed) != 0
                                && l.fade.remaining.load(std::memory_order_relaxed) > 0;
            const std::vector<QLPolyPatchInfo::RunEntry>& entries = info->getRunEntries();
            for (std::size_t e = 0; e < entries.size(); ++e)
            {
                const QLPolyPatchInfo::RunEntry& entry = entries[e];
                QLOperator* op = entry.op;
                QLOpExecDesc* desc = entry.desc;
                const std::int32_t classId = entry.classId;
                // A pair is run only if its second entry exists. The ++e below keeps that second
                // entry from running again on its own.
                if (entry.pairedWithNext && e + 1 < entries.size())
                {
                    // Two biquads of which the second reads nothing the first writes: side by side.
                    QLOpExecDesc* next = entries[e + 1].desc;
                    QLOpBiquad::processPair(static_cast<QLOpBiquad&>(*op), desc->inputCount, desc->getInputBlocks(parity),
                                            desc->outputCount, desc->getOutputBlocks(parity), desc,
                                            static_cast<QLOpBiquad&>(*entries[e + 1].op), next->inputCount,
                                            next->getInputBlocks(parity), next->outputCount,
                                            next->getOutputBlocks(parity), next, frames);
                    ++e;
                    continue;
                }
                // The Output operator writes into the voice's out buffers, through the fade
                // scratch when fading. The Input operator reads the voice's in buffers. All other
                // operators use only their descriptor's blocks.
                if (classId == QLOpOutput::kClassId)
                {
                    if (fading)
                        runOutputFaded(l, op, desc, nOut, out, frames);
                    else
                        op->processIO(desc->inputCount, desc->getInputBlocks(parity), nOut, out, frames, desc);
                }
                else if (classId == QLOpInput::kClassId)
                    op->processIO(nIn, in, desc->outputCount, desc->getOutputBlocks(parity), frames, desc);
                else
                    op->processIO(desc->inputCount, desc->getInputBlocks(parity), desc->outputCount,
                                  desc->getOutputBlocks(parity), frames, desc);
            }
            if (fading)
            {
                // One faded block done. The fade ends with its last block (also when the count
                // was left anywhere below 1), so a later fade starts from a clean record.
                const std::int32_t r = l.fade.remaining.load(std::memory_order_relaxed);
                // Example: at r 1 with step 0.25, this block has just ramped from 0.25 to 0, so
                // the layer goes off now.
                if (r <= 1)
                {
                    l.fade.step.store(1.0, std::memory_order_relaxed);
                    l.fade.fading.store(0, std::memory_order_relaxed);
                    l.fade.remaining.store(-1, std::memory_order_relaxed);
                    l.state.store(PATCH_STATE_OFF, std::memory_order_release);
                }
                else
                    l.fade.remaining.store(r - 1, std::memory_order_relaxed);
            }
        }
        // A run-once layer falls back to off after this block, even when it did not run, because
        // it had no analysis or the block had no frames. The exchange leaves alone a state that
        // the event thread set in the meantime.
        std::int32_t once = PATCH_STATE_RUN_ONCE;
        if (l.state.load(std::memory_order_acquire) == once)   // the locked exchange only when due
            l.state.compare_exchange_strong(once, PATCH_STATE_OFF, std::memory_order_acq_rel);
    }
    // The next block reads and writes the other parity's buffers.
    blockParity = parity ^ 1;
}

}   // namespace quorlane
