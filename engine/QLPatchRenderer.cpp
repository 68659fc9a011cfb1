/*
 * Drives a fixed set of QLPolyPatch voices, one per part, created at construction and deleted at
 * destruction. Settings fan out to every voice, while most answers come from voice 0 alone.
 * renderLock keeps edit steps out while a call walks the voices' layers, and engineLock guards
 * node attributes, signal extractors and the free-voice list. observerLock guards the
 * patch-altered observers and proxyLock the list of snapshots. Snapshots are built from voice 0,
 * marked in use by getPatchProxy and unmarked by releasePatchProxy. Each new snapshot deletes the
 * older ones not in use.
 */
#include "engine/QLPatchRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "dsp/QLDcFilter.h"
#include "engine/QLPolyPatch.h"
#include "engine/QLPolyPatch_proxy.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane {

// Not a finite positive rate, or exactly the reference rate, gives the reference feedback.
// Otherwise the exponent keeps the per-second decay fixed: at twice the reference rate the
// exponent is 0.5, so the feedback becomes the square root of the reference feedback and moves
// closer to 1.
double QLPatchRenderer::dcFeedbackForRate(double rate) noexcept
{
    // y = (y1 + x - x1) x a has its pole at a, which stands for the decay exp(rate x ln a) per
    // second: keeping rate x ln a at its value at the reference rate keeps the corner in hertz.
    if (rate == kDcReferenceRate || !std::isfinite(rate) || !(rate > 0.0))
        return kDcReferenceFeedback;
    return std::pow(kDcReferenceFeedback, kDcReferenceRate / rate);
}

//==== construction and identity ====

QLPatchRenderer::QLPatchRenderer(QLEventHandler* parent, QLRenderEngineAttributes* engineAttributes,
                                 QLControlManager* controlManager, int maxParts)
    : QLEventHandler(parent),
      engine(engineAttributes),
      controls(controlManager),
      maxPartCount(std::max(maxParts, 0)),
      stagingLayer(engineAttributes != nullptr ? engineAttributes->layerCount - 1 : kPatchSlots)
{
    // maxPartCount is clamped at 0, so a negative maxParts builds no voices. stagingLayer is the
    // engine's last layer (layerCount - 1), or kPatchSlots when there are no engine attributes.
    variableIds.resize(kVariableCount);
    variableValues.resize(kVariableCount);
    layerFadeIds.resize(kLayerFadeCount);
    layerFadeValues.resize(kLayerFadeCount);

    // Each index v is at once a voice, a free-voice entry and the voice index of part record v.
    // All three lists start with the same maxPartCount entries.
    voices.resize(maxPartCount);
    freeVoices.reserve(static_cast<std::size_t>(maxPartCount));
    parts.reserve(static_cast<std::size_t>(maxPartCount));
    partRecords.reserve(static_cast<std::size_t>(maxPartCount));
    voiceBusy = std::make_unique<std::atomic<std::uint8_t>[]>(static_cast<std::size_t>(maxPartCount) + 1);
    for (int v = 0; v < maxPartCount; ++v)
    {
        voices.setItemAt(v, new QLPolyPatch(engine));
        freeVoices.push_back(v);
        partRecords.emplace_back(new QLRendererPartDesc(0, 0.0, v));
        voiceBusy[static_cast<std::size_t>(v)].store(0, std::memory_order_relaxed);
    }
    registerParentMessageInterest();
}

QLPatchRenderer::~QLPatchRenderer()
{
    // A renderer still initialized is first turned off with init(0). This releases the controls
    // and switches off the filters and voices before the voices are deleted.
    if (getInitState() != 0)
        init(0);
    for (QLPolyPatch* voice : voices.getItems())
        delete voice;
    voices.resize(0);
    {
        // Snapshots are deleted under proxyLock whether or not they are marked in use.
        std::lock_guard<QLLocker> guard(proxyLock);
        for (QLPolyPatch_proxy* proxy : proxies.getItems())
            delete proxy;
        proxies.resize(0);
    }
    for (QLDcFilter* filter : dcFilters.getItems())
        delete filter;
    dcFilters.resize(0);
    // An edit left open by this thread is closed by the edit lock's own destructor.
}

QLObject* QLPatchRenderer::ptrCopy() const
{
    return nullptr;
}

const char* QLPatchRenderer::getClassName() const
{
    return "QLPatchRenderer";
}

void QLPatchRenderer::reset()
{
    for (QLPolyPatch* voice : voices.getItems())
        voice->reset();
}

void QLPatchRenderer::init(std::uint8_t on)
{
    // Filters are added until one exists per output channel, and none are removed. Every filter,
    // new or old, gets feedback recomputed from the current sample rate.
    const int channels = outputChannelCount();
    while (dcFilters.getCount() < channels)
        dcFilters.setItemAt(dcFilters.getCount(), new QLDcFilter());
    const double feedback = dcFeedbackForRate(engine->sampleRate);
    for (QLDcFilter* filter : dcFilters.getItems())
    {
        filter->setFeedbackAlpha(feedback);
        filter->init(on);
    }
    for (QLPolyPatch* voice : voices.getItems())
        voice->init(on);

    // Every init first releases the controls. Turning on then allocates one control per role from
    // 0 to kControlCount - 1. Turning off instead clears every variable's used flag. In both cases
    // giveVoicesControls runs after this step.
    releaseAllControls();

    if (on != 0)
    {
        for (int role = 0; role < kControlCount; ++role)
            allocateControl(role);
    }
    else
    {
        for (auto& used : variableUsed)
            used.store(0, std::memory_order_relaxed);
    }
    giveVoicesControls();
    // The base object's init runs last, after the filters, voices and controls have changed state.
    QLObject::init(on);
}

//==== handler operations ====

QLRESULT QLPatchRenderer::handleEvent(QLEvent*)
{
    // The renderer handles no events itself and reports every one as not handled.
    return QLRESULT_NOT_HANDLED;
}

//==== renderer operations ====

void QLPatchRenderer::setOnline(bool on)
{
    // Going offline in the middle of an edit, the old patch fading in the staging layer goes
    // off before the voices keep their layer states: it must not come back at full level beside
    // the new patch when they go online again. The edit itself is finished after the
    // re-preparation (finishAbandonedEdit), outside the engine lock.
    if (!on && editSlot.load(std::memory_order_acquire) != -1)
        for (QLPolyPatch* voice : voices.getItems())
            voice->setSubnetRunState(stagingLayer, PATCH_STATE_OFF);
    // Every voice gets the same online state. On coming online the filters' feedback is
    // recomputed, so it follows engine->sampleRate as it stands then.
    for (QLPolyPatch* voice : voices.getItems())
        voice->setOnline(on);
    if (on)
    {
        const double feedback = dcFeedbackForRate(engine->sampleRate);
        for (QLDcFilter* filter : dcFilters.getItems())
            filter->setFeedbackAlpha(feedback);
    }
}

void QLPatchRenderer::setInputMuted(bool muted)
{
    // Only the flag is stored here; no voice is touched.
    inputMuted.store(muted ? 1 : 0, std::memory_order_release);
}

void QLPatchRenderer::setOutputMuted(bool muted)
{
    outputMuted.store(muted ? 1 : 0, std::memory_order_release);
}

bool QLPatchRenderer::getInputMuted() const
{
    return inputMuted.load(std::memory_order_acquire) != 0;
}

bool QLPatchRenderer::getOutputMuted() const
{
    return outputMuted.load(std::memory_order_acquire) != 0;
}

int QLPatchRenderer::getNetLayerCount() const
{
    // The staging layer is the last layer, so it is not counted: with layerCount 5, stagingLayer
    // is 4 and so is this answer.
    return stagingLayer;
}

int QLPatchRenderer::getMaxPartCount() const
{
    return maxPartCount;
}

void QLPatchRenderer::setCallbacksEnabled(bool enabled)
{
    callbacksEnabled.store(enabled ? 1 : 0, std::memory_order_release);
    // The renderer's own flag also gates invokePatchAlteredCallbacks, and each voice gets the same
    // setting.
    for (QLPolyPatch* voice : voices.getItems())
        voice->setCallbacksEnabled(enabled);
}

int QLPatchRenderer::getSubnetsLoaded() const
{
    int loaded = 0;
    // A slot counts as loaded when voice 0 has at least one node in it.
    for (int slot = 0; slot < kPatchSlots; ++slot)
        if (getPatchOperatorCount(slot) > 0)
            ++loaded;
    return loaded;
}

bool QLPatchRenderer::getIsPatchReady(int slot) const
{
    // A slot is ready only when every voice has loaded it. With no voices the answer is true.
    for (QLPolyPatch* voice : voices.getItems())
        if (!voice->getIsSubnetLoaded(slot))
            return false;
    return true;
}

QLSmartPtr<QLRiffPacker> QLPatchRenderer::getPatchRiff(int slot)
{
    QLPolyPatch* voice = getVoice(0);
    if (voice == nullptr)
        return QLSmartPtr<QLRiffPacker>();
    std::lock_guard<QLLocker> guard(renderLock);
    return voice->getSubnetPatchRiff(slot);
}

bool QLPatchRenderer::getLayerOnline(int layer) const
{
    // A layer is online as soon as any single voice has it online.
    for (QLPolyPatch* voice : voices.getItems())
        if (voice->getSubnetOnline(layer))
            return true;
    return false;
}

int QLPatchRenderer::setRealtimeMode(bool on)
{
    // The flag is stored and OK is returned; no other state changes here.
    realtime.store(on ? 1 : 0, std::memory_order_release);
    return QLRESULT_OK;
}

bool QLPatchRenderer::getRealtimeMode() const
{
    return realtime.load(std::memory_order_acquire) != 0;
}

void QLPatchRenderer::setPersistent(bool on)
{
    persistent.store(on ? 1 : 0, std::memory_order_release);
}

bool QLPatchRenderer::getPersistent() const
{
    return persistent.load(std::memory_order_acquire) != 0;
}

QLSmartPtr<QLString> QLPatchRenderer::getPatchName(int slot) const
{
    if (voices.getCount() == 0)
        return QLSmartPtr<QLString>();
    // snprintf truncates at 64 bytes, so a long text is cut off and still terminated.
    char text[64];
    // The handle is shown as a 32-bit int, as it always was (its low 32 bits).
    const auto shownHandle = static_cast<std::int32_t>(static_cast<std::uint32_t>(getHandle()));
    std::snprintf(text, sizeof text, "Sub patch %d - Layer %d", static_cast<int>(shownHandle), slot);
    return QLSmartPtr<QLString>(new QLString(text));
}

int QLPatchRenderer::getPatchOperatorCount(int slot) const
{
    const QLPolyPatch* voice = getVoice(0);
    // Read from voice 0 only; with no voices the count is 0.
    return voice != nullptr ? voice->getNodeCount(slot) : 0;
}

//==== output compressor ====

// The settings walk the voices' layers to their Output operators, which an edit swaps and
// deletes on the event thread: the render lock keeps every edit step out meanwhile. Nothing
// holds it while waiting for the audio thread longer than one render call (the swap's wait for
// the engine lock).

int QLPatchRenderer::setOutputCompressorThreshold(double value)
{
    std::lock_guard<QLLocker> guard(renderLock);
    for (QLPolyPatch* voice : voices.getItems())
        voice->setCompressorThreshold(value);
    return QLRESULT_OK;
}

int QLPatchRenderer::setOutputCompressorRolloff(double value)
{
    std::lock_guard<QLLocker> guard(renderLock);
    for (QLPolyPatch* voice : voices.getItems())
        voice->setCompressorRolloff(value);
    return QLRESULT_OK;
}

int QLPatchRenderer::setOutputCompressorPreVolume(double value)
{
    std::lock_guard<QLLocker> guard(renderLock);
    for (QLPolyPatch* voice : voices.getItems())
        voice->setCompressorPreVolume(value);
    return QLRESULT_OK;
}

int QLPatchRenderer::getOutputCompressorThreshold(double* value) const
{
    if (value == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    std::lock_guard<QLLocker> guard(renderLock);
    // With no voices the value is left untouched and the result is still OK. This holds for all
    // three getters.
    if (const QLPolyPatch* voice = getVoice(0))
        *value = voice->getCompressorThreshold();
    return QLRESULT_OK;
}

int QLPatchRenderer::getOutputCompressorRolloff(double* value) const
{
    if (value == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    std::lock_guard<QLLocker> guard(renderLock);
    if (const QLPolyPatch* voice = getVoice(0))
        *value = voice->getCompressorRolloff();
    return QLRESULT_OK;
}

int QLPatchRenderer::getOutputCompressorPreVolume(double* value) const
{
    if (value == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    std::lock_guard<QLLocker> guard(renderLock);
    if (const QLPolyPatch* voice = getVoice(0))
        *value = voice->getCompressorPreVolume();
    return QLRESULT_OK;
}

//==== operators and observers ====

std::int32_t QLPatchRenderer::setNodeAttribute(std::int64_t nodeHandle, int layer, int attr, QLParameterType type,
                                               const void* value, QLSmartPtr<QLObject> data)
{
    // With no voices nothing is set and OK is returned. The attribute goes to voice 0 only, under
    // the render lock and then the engine lock, taken in that order.
    QLPolyPatch* voice = getVoice(0);
    if (voice == nullptr)
        return QLRESULT_OK;
    std::lock_guard<QLLocker> render(renderLock);
    std::lock_guard<QLLocker> guard(engine->engineLock);
    return voice->setNodeAttribute(layer, nodeHandle, attr, type, value, data);
}

std::int32_t QLPatchRenderer::registerSignalExtractor(int layer, std::int64_t nodeHandle, QLIODIR dir, int port,
                                                      QLSignalExtractorFunc fn, void* user)
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    if (layer < 0)
    {
        // A negative layer means the mixed output, where port is an output channel. A repeated fn
        // and user pair is accepted without being added twice. New entries go to the front of the
        // list.
        if (port < 0 || port >= outputChannelCount())
            return QLRESULT_OUT_OF_RANGE;
        ExtractorList& list = mixObservers[static_cast<std::size_t>(port)];
        const QLCallbackInfo<QLSignalExtractorFunc> entry{fn, user, 0, false, nullptr};
        for (auto link = list.getHead(); link != nullptr; link = link->next)
            if (link->value.func == fn && link->value.user == user)
                return QLRESULT_OK;
        list.prependItem(entry);
        return QLRESULT_OK;
    }
    // With no voices the answer is OK, not ACCEPTED.
    if (voices.getCount() == 0)
        return QLRESULT_OK;
    for (QLPolyPatch* voice : voices.getItems())
    {
        const std::int32_t answer = voice->registerSignalExtractor(layer, nodeHandle, dir, port, fn, user);
        // The first voice that does not accept stops the loop. Voices before it stay registered.
        if (answer != QLRESULT_ACCEPTED)
            return answer;
    }
    return QLRESULT_ACCEPTED;
}

std::int32_t QLPatchRenderer::removeSignalExtractor(int layer, std::int64_t nodeHandle, QLIODIR dir, int port,
                                                    QLSignalExtractorFunc fn, void* user)
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    if (layer < 0)
    {
        // A port out of range answers ACCEPTED. The result is OK only when the count dropped,
        // meaning an entry matching fn and user was removed; otherwise it is ACCEPTED.
        if (port < 0 || port >= kMaxOutputChannels)
            return QLRESULT_ACCEPTED;
        ExtractorList& list = mixObservers[static_cast<std::size_t>(port)];
        const int before = list.getCount();
        list.removeItemsByVal(QLCallbackInfo<QLSignalExtractorFunc>{fn, user, 0, false, nullptr});
        return list.getCount() < before ? QLRESULT_OK : QLRESULT_ACCEPTED;
    }
    // Every voice is tried. OK and ACCEPTED both count as success, and the last other answer is
    // the one returned.
    std::int32_t result = QLRESULT_OK;
    for (QLPolyPatch* voice : voices.getItems())
    {
        const std::int32_t answer = voice->removeSignalExtractor(layer, nodeHandle, dir, port, fn, user);
        if (answer != QLRESULT_OK && answer != QLRESULT_ACCEPTED)
            result = answer;
    }
    return result;
}

int QLPatchRenderer::registerPatchAlteredCallback(int slot, bool wantsProxy, QLPatchAlteredFunc fn, void* user)
{
    std::lock_guard<QLLocker> guard(observerLock);
    // A null fn clears every observer, whatever its user or slot.
    if (fn == nullptr)
    {
        while (patchAlteredObservers.getCount() > 0)
            patchAlteredObservers.removeItemAt(0);
        return QLRESULT_OK;
    }
    // A repeated fn and user pair keeps its first slot and wantsProxy flag, even when this call
    // asks for others.
    for (auto link = patchAlteredObservers.getHead(); link != nullptr; link = link->next)
        if (link->value.func == fn && link->value.user == user)
            return QLRESULT_OK;
    patchAlteredObservers.prependItem(QLCallbackInfo<QLPatchAlteredFunc>{fn, user, slot, wantsProxy, nullptr});
    return QLRESULT_OK;
}

void QLPatchRenderer::invokePatchAlteredCallbacks(int slot)
{
    if (callbacksEnabled.load(std::memory_order_acquire) == 0)
        return;
    // A negative slot fans out to every slot from 0 to kPatchSlots - 1; any other slot is called
    // alone.
    const int first = slot < 0 ? 0 : slot;
    const int last = slot < 0 ? kPatchSlots - 1 : slot;
    for (int s = first; s <= last; ++s)
    {
        // Observers are called from a copy, outside the observer lock, so that they may
        // register or ask for snapshots themselves.
        std::vector<QLCallbackInfo<QLPatchAlteredFunc>> observers;
        {
            std::lock_guard<QLLocker> guard(observerLock);
            for (auto link = patchAlteredObservers.getHead(); link != nullptr; link = link->next)
                if (link->value.value == s)
                    observers.push_back(link->value);
        }
        // At most one snapshot is made per slot per call, and only when some observer wants one.
        // All such observers get the same handle, and the others get 0.
        std::int64_t proxyHandle = 0;
        for (const auto& o : observers)
        {
            if (o.flag && proxyHandle == 0)
                proxyHandle = createPatchProxy(s);
            o.func(reinterpret_cast<std::int64_t>(o.user), getHandle(), o.flag ? proxyHandle : 0, 0);
        }
    }
}

//==== snapshots ====

std::int64_t QLPatchRenderer::createPatchProxy(int slot)
{
    QLPolyPatch* voice = getVoice(0);
    if (voice == nullptr)
        return 0;
    // Taken when free, so no edit swaps the slot while it is copied; an edit that is open (on
    // this thread or another) already keeps the slot still between its steps.
    const bool tookEditLock = tryTakeEditLock();
    QLPolyPatch_proxy* proxy = nullptr;
    {
        std::lock_guard<QLLocker> guard(renderLock);
        // The snapshot is copied from voice 0 only.
        proxy = new QLPolyPatch_proxy(voice, slot);
    }
    {
        std::lock_guard<QLLocker> guard(proxyLock);
        std::vector<QLPolyPatch_proxy*>& kept = proxies.getItems();
        // The walk runs backwards so that erasing does not skip entries. The new snapshot is
        // pushed after the sweep, so it outlives this call even unmarked. The next
        // createPatchProxy deletes it unless getPatchProxy has marked it in use by then.
        for (int i = static_cast<int>(kept.size()) - 1; i >= 0; --i)
            if (kept[static_cast<std::size_t>(i)]->getInUse() == 0)
            {
                delete kept[static_cast<std::size_t>(i)];
                kept.erase(kept.begin() + i);
            }
        kept.push_back(proxy);
    }
    if (tookEditLock)
        releaseEditLock();
    return proxy->getHandle();
}

QLPolyPatch_proxy* QLPatchRenderer::getPatchProxy(std::int64_t proxyHandle)
{
    std::lock_guard<QLLocker> guard(proxyLock);
    for (QLPolyPatch_proxy* proxy : proxies.getItems())
        if (proxy->getHandle() == proxyHandle)
        {
            // Marking the snapshot in use keeps later sweeps from deleting it until
            // releasePatchProxy clears the mark.
            proxy->setInUse(1);
            return proxy;
        }
    return nullptr;
}

int QLPatchRenderer::releasePatchProxy(std::int64_t proxyHandle)
{
    std::lock_guard<QLLocker> guard(proxyLock);
    for (QLPolyPatch_proxy* proxy : proxies.getItems())
        if (proxy->getHandle() == proxyHandle)
        {
            // Only the mark is cleared. The snapshot itself is deleted later, by the next
            // createPatchProxy or by the destructor. Returns 1 when found, 0 otherwise.
            proxy->setInUse(0);
            return 1;
        }
    return 0;
}

int QLPatchRenderer::getPatchProxyCount()
{
    std::lock_guard<QLLocker> guard(proxyLock);
    return proxies.getCount();
}

//==== levels ====

int QLPatchRenderer::setActiveOutputTracking(bool on)
{
    // Turning tracking on clears every meter and sets updated, so the first read returns 0 and
    // then latches the running maximum.
    if (on)
        for (LevelMeter& meter : levels)
        {
            meter.latched.store(0.0, std::memory_order_relaxed);
            meter.maximum.store(0.0, std::memory_order_relaxed);
            meter.updated.store(1, std::memory_order_release);
        }
    outputTracking.store(on ? 1 : 0, std::memory_order_release);
    return QLRESULT_OK;
}

int QLPatchRenderer::getLastMaxOutputLevel(int channel, double* level)
{
    if (outputTracking.load(std::memory_order_acquire) == 0)
        return QLRESULT_NOT_READY;
    // Checks run in order: tracking off answers not ready before the channel range or the null
    // pointer are looked at.
    if (channel < 0 || channel >= std::min(outputChannelCount(), kMaxOutputChannels))
        return QLRESULT_OUT_OF_RANGE;
    if (level == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    LevelMeter& meter = levels[static_cast<std::size_t>(channel)];
    *level = meter.latched.load(std::memory_order_relaxed);
    if (meter.updated.exchange(0, std::memory_order_acq_rel) != 0)
        meter.latched.store(meter.maximum.exchange(0.0, std::memory_order_relaxed), std::memory_order_relaxed);
    return QLRESULT_OK;
}

QLPolyPatch* QLPatchRenderer::getVoice(int index) const
{
    if (index < 0 || index >= voices.getCount())
        return nullptr;
    return voices.getItems()[static_cast<std::size_t>(index)];
}

std::vector<int> QLPatchRenderer::getFreeVoices()
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    // The free-voice list is returned as a copy made under the engine lock.
    return freeVoices;
}

//==== private helpers ====

int QLPatchRenderer::outputChannelCount() const noexcept
{
    if (engine == nullptr)
        return 0;
    // No engine gives 0 channels. Otherwise the engine's count is kept between 0 and
    // kMaxOutputChannels.
    return std::clamp(engine->outputChannels, 0, kMaxOutputChannels);
}

void QLPatchRenderer::resetDcFilters()
{
    // This variant takes the engine lock itself. The Locked variant is for callers that already
    // hold it.
    std::lock_guard<QLLocker> guard(engine->engineLock);
    resetDcFiltersLocked();
}

void QLPatchRenderer::resetDcFiltersLocked() noexcept
{
    for (QLDcFilter* filter : dcFilters.getItems())
        filter->reset();
}

}   // namespace quorlane
