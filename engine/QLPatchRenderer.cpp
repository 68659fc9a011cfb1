#include "engine/QLPatchRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "dsp/QLDcFilter.h"
#include "dsp/QLPcmAnalyzer.h"
#include "engine/QLPolyPatch.h"
#include "engine/QLPolyPatch_proxy.h"
#include "network/QLControlManager.h"
#include "network/QLControlValue.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane {

namespace {

constexpr QLEventPriority kPartsChangedPriority = 3;

// Labels of the 23 controls, in the order in which init allocates them.
constexpr const char* kActivationLabel = "Patch Activator";
constexpr const char* kVolumeLabel = "Volume";
constexpr const char* kPitchLabel = "Pitch";

}   // namespace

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
    variableIds.resize(kVariableCount);
    variableValues.resize(kVariableCount);
    layerFadeIds.resize(kLayerFadeCount);
    layerFadeValues.resize(kLayerFadeCount);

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
    if (getInitState() != 0)
        init(0);
    for (QLPolyPatch* voice : voices.getItems())
        delete voice;
    voices.resize(0);
    {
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

    releaseAllControls();

    if (on != 0)
    {
        allocateControl(kActivationLabel, activationId, activationValue);
        allocateControl(kVolumeLabel, volumeId, volumeValue);
        allocateControl(kPitchLabel, pitchId, pitchValue);
        char label[32];
        for (int i = 0; i < kVariableCount; ++i)
        {
            std::snprintf(label, sizeof label, "Parameter %d", i);
            allocateControl(label, variableIds.getItems()[static_cast<std::size_t>(i)],
                            variableValues.getItems()[static_cast<std::size_t>(i)]);
        }
        for (int i = 0; i < kLayerFadeCount; ++i)
        {
            std::snprintf(label, sizeof label, "Layer Fade %d", i);
            allocateControl(label, layerFadeIds.getItems()[static_cast<std::size_t>(i)],
                            layerFadeValues.getItems()[static_cast<std::size_t>(i)]);
        }
    }
    else
    {
        for (auto& used : variableUsed)
            used.store(0, std::memory_order_relaxed);
    }
    giveVoicesControls();
    QLObject::init(on);
}

//==== handler operations ====

QLRESULT QLPatchRenderer::handleEvent(QLEvent*)
{
    return QLRESULT_NOT_HANDLED;
}

void QLPatchRenderer::handleQLMailMessage(int message)
{
    if (message != kMailPartsChanged)
        return;
    if (!tryTakeEditLock())
    {
        // An edit is open: tell the observers once it is over.
        postQLMailMessage(kMailPartsChanged, QLTHREAD_EVENT, kPartsChangedPriority);
        return;
    }
    if (callbacksEnabled.load(std::memory_order_acquire) != 0)
    {
        std::vector<QLCallbackInfo<QLPatchAlteredFunc>> observers;
        {
            std::lock_guard<QLLocker> guard(observerLock);
            for (auto link = partStateObservers.getHead(); link != nullptr; link = link->next)
                observers.push_back(link->value);
        }
        for (const auto& o : observers)
            o.func(reinterpret_cast<std::int64_t>(o.user), getHandle(), 0, 0);
    }
    releaseEditLock();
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
    for (QLPolyPatch* voice : voices.getItems())
        voice->setOnline(on);
    if (on)
    {
        const double feedback = dcFeedbackForRate(engine->sampleRate);
        for (QLDcFilter* filter : dcFilters.getItems())
            filter->setFeedbackAlpha(feedback);
    }
}

bool QLOutputSend::addsNothingFromSilence(int c, int frames) const noexcept
{
    // Every ramp value is then finite, so each product with +0.0 is +0.0 or -0.0, and either
    // added to +0.0 gives +0.0.
    constexpr double kLargeGain = 1e300;
    if (!(std::fabs(gainStart) < kLargeGain && std::fabs(gainEnd) < kLargeGain))
        return false;
    return c < 0 || c >= channels || targets[c] == nullptr || QLDcFilter::isPositiveZeroBlock(targets[c], frames);
}

void QLOutputSend::mixChannel(int c, const double* source, int frames) const noexcept
{
    if (c >= 0 && c < channels && targets[c] != nullptr)
        QLOperator::rampMultiplyAdd(targets[c], source, frames, gainStart, gainEnd);
}

void QLPatchRenderer::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* user) noexcept
{
    processIOAndSend(nIn, in, nOut, out, frames, user, QLOutputSend{});
}

void QLPatchRenderer::processIOAndSend(int nIn, const double** in, int nOut, double** out, int frames, void* user,
                                       const QLOutputSend& send) noexcept
{
    const int channels = std::min(outputChannelCount(), nOut);
    for (int c = 0; c < channels; ++c)
        std::fill(out[c], out[c] + frames, 0.0);

    bool partsChanged = false;
    const QLRenderMode currentMode = getMode();
    for (int p = static_cast<int>(parts.size()) - 1; p >= 0; --p)
    {
        QLRendererPartDesc& part = *parts[static_cast<std::size_t>(p)];
        QLPolyPatch* voice = getVoice(part.getSourceIndex());
        const std::int32_t state = part.getPlayState();
        if (voice == nullptr)
            continue;
        if (state == 1 || state == 2 || state == QLRendererPartDesc::kPlayStateTail)
        {
            voice->processIO(nIn, in, nOut, out, frames, user);
            if (state == QLRendererPartDesc::kPlayStateTail)
            {
                voice->setPartOff();
                if (voice->getSustainCompleted())
                    part.endTail();
            }
            else if (currentMode == QLRENDERMODE_ONE_SHOT)
            {
                voice->setPartOff();
                part.startTail();
            }
        }
        else if (state == QLRendererPartDesc::kPlayStateEnded || state == 3)
        {
            // The voice goes back to the free stack running every layer that holds a patch.
            // The staging layer is the exception: it holds only a patch that is being built or
            // an old one fading out, which an idle voice must not play and would never finish.
            voice->forceOffline();
            voice->setSubnetRunState(stagingLayer, PATCH_STATE_OFF);
            giveBackVoice(part.getSourceIndex());
            removePartAt(p);
            partsChanged = true;
        }
    }
    if (partsChanged)
        postPartsChanged();

    const bool tracking = outputTracking.load(std::memory_order_relaxed) != 0;
    const bool callbacks = callbacksEnabled.load(std::memory_order_relaxed) != 0;
    const int filtered = std::min(channels, dcFilters.getCount());
    auto& filters = dcFilters.getItems();
    // A pair's mix into the send is done inside its filters' loop where it can be.
    std::uint64_t sent = 0;   // bit c: channel c is mixed
    // Bit c: channel c is +0.0 throughout and its filter at rest, so the filter leaves it so.
    // Such a block has no peak to find, and adds nothing to a send that holds +0.0 too.
    std::uint64_t silent = 0;
    const auto restsOnSilence = [&](int c) {
        return c < 64 && filters[static_cast<std::size_t>(c)]->isAtRest()
               && QLDcFilter::isPositiveZeroBlock(out[c], frames);
    };
    int paired = 0;
    for (; paired + 1 < filtered; paired += 2)
    {
        QLDcFilter& first = *filters[static_cast<std::size_t>(paired)];
        QLDcFilter& second = *filters[static_cast<std::size_t>(paired) + 1];
        if (restsOnSilence(paired) && restsOnSilence(paired + 1))
        {
            first.passPositiveZeroBlock();
            second.passPositiveZeroBlock();
            silent |= std::uint64_t{3} << paired;
            continue;
        }
        const bool sendable = paired + 1 < send.channels && paired + 1 < 64;
        if (QLDcFilter::filterPairAndSend(first, out[paired], second, out[paired + 1], frames,
                                          sendable ? send.targets[paired] : nullptr,
                                          sendable ? send.targets[paired + 1] : nullptr, send.gainStart, send.gainEnd))
            sent |= std::uint64_t{3} << paired;
    }
    if (paired < filtered)
    {
        if (restsOnSilence(paired))
        {
            filters[static_cast<std::size_t>(paired)]->passPositiveZeroBlock();
            silent |= std::uint64_t{1} << paired;
        }
        else
            filters[static_cast<std::size_t>(paired)]->filterInPlace(out[paired], frames);
    }
    for (int c = 0; c < filtered; ++c)
    {
        if (tracking && c < kMaxOutputChannels)
        {
            LevelMeter& meter = levels[static_cast<std::size_t>(c)];
            const double peak = (silent >> c & 1) != 0 ? 0.0 : QLPcmAnalyzer::getPeakValue(out[c], frames);
            if (peak > meter.maximum.load(std::memory_order_relaxed))
                meter.maximum.store(peak, std::memory_order_relaxed);
            meter.updated.store(1, std::memory_order_release);
        }
        if (callbacks && c < kMaxOutputChannels)
            for (auto link = mixObservers[static_cast<std::size_t>(c)].getHead(); link != nullptr; link = link->next)
                link->value.func(link->value.user, getHandle(), nullptr, nullptr, out[c],
                                 frames * static_cast<std::int32_t>(sizeof(double)));
    }
    for (int c = 0; c < send.channels; ++c)
    {
        if (c < 64 && (sent >> c & 1) != 0)
            continue;
        if (c < 64 && (silent >> c & 1) != 0 && send.addsNothingFromSilence(c, frames))
            continue;
        send.mixChannel(c, out[c], frames);
    }
}

void QLPatchRenderer::setOn()
{
    if (getMode() != QLRENDERMODE_SINGLE_PART || !parts.empty())
        return;
    const int voice = takeFreeVoice();
    if (voice < 0)
        return;
    // The part starts with no key held, so a key input plays nothing until the first note (a
    // key of 0 at velocity 1 would play key 1 at full level); the Output operator goes to full
    // gain whatever the velocity. A note that arrived before the part existed is played now.
    const int key = pendingKey;
    const double velocity = pendingVelocity;
    pendingVelocity = 0.0;
    addPart(velocity > 0.0 ? key : 0, velocity, voice);
    QLPolyPatch* v = getVoice(voice);
    v->setActivePartIdentifier(velocity > 0.0 ? key : 0, velocity);
    if (velocity <= 0.0)
        keepKeyPatchSilent(*v);
    postPartsChanged();
}

void QLPatchRenderer::allOff()
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    allOffLocked();
}

void QLPatchRenderer::allOffLocked() noexcept
{
    pendingVelocity = 0.0;
    for (int p = static_cast<int>(parts.size()) - 1; p >= 0; --p)
    {
        giveBackVoice(parts[static_cast<std::size_t>(p)]->getSourceIndex());
        removePartAt(p);
    }
    postPartsChanged();
}

void QLPatchRenderer::setInputMuted(bool muted)
{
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
    return stagingLayer;
}

int QLPatchRenderer::getMaxPartCount() const
{
    return maxPartCount;
}

void QLPatchRenderer::setCallbacksEnabled(bool enabled)
{
    callbacksEnabled.store(enabled ? 1 : 0, std::memory_order_release);
    for (QLPolyPatch* voice : voices.getItems())
        voice->setCallbacksEnabled(enabled);
}

int QLPatchRenderer::getSubnetsLoaded() const
{
    int loaded = 0;
    for (int slot = 0; slot < kPatchSlots; ++slot)
        if (getPatchOperatorCount(slot) > 0)
            ++loaded;
    return loaded;
}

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
QLRESULT QLPatchRenderer::loadPatch(int slot, QLSmartPtr<QLObject> data)
{
    if (slot < 0 || slot >= stagingLayer)
        return QLRESULT_BAD_SLOT;
    const QLRESULT started = editStart(slot);
    if (started != QLRESULT_OK)
        return started;

    QLRESULT rejected = QLRESULT_OK;
    {
        std::lock_guard<QLLocker> guard(renderLock);
        for (QLPolyPatch* voice : voices.getItems())
        {
            const std::int32_t answer = voice->setSubnetPatchData(data, stagingLayer);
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
    return editComplete(getRealtimeMode() ? 1 : 0, true);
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

bool QLPatchRenderer::getIsPatchReady(int slot) const
{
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
    for (QLPolyPatch* voice : voices.getItems())
        if (voice->getSubnetOnline(layer))
            return true;
    return false;
}

int QLPatchRenderer::setRealtimeMode(bool on)
{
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

void QLPatchRenderer::startPart(int key, double velocity, double)
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    startPartLocked(key, velocity);
}

void QLPatchRenderer::startPartLocked(int key, double velocity) noexcept
{
    bool changed = false;
    if (getMode() == QLRENDERMODE_SINGLE_PART)
    {
        if (parts.empty())
        {
            // The part starts at the next render call (setOn): the note waits for it.
            pendingKey = key;
            pendingVelocity = velocity;
            return;
        }
        QLRendererPartDesc& part = *parts.front();
        QLPolyPatch* voice = getVoice(part.getSourceIndex());
        // A key patch's note after silence starts as a fresh part does in the other modes:
        // operators from their start (oscillator phases, releases re-armed), the Output
        // operators rising from the silence their release left, and clean DC filters (their
        // estimate of the level the patch rested at would overshoot the onset).
        const bool fromSilence = part.getIntensity() <= 0.0 && velocity > 0.0 && voice != nullptr
                                 && voice->getPlaysKeys();
        part.setDynamicIntensity(velocity);
        part.setDynamicPartCode(key);
        if (fromSilence)
        {
            voice->startKeyFromSilence(key, velocity);
            resetDcFiltersLocked();
        }
        else if (voice != nullptr)
        {
            voice->setActivePartIdentifier(key, velocity);
        }
        changed = getRealtimeMode();
    }
    else
    {
        const int voice = takeFreeVoice();
        if (parts.empty())
            resetDcFiltersLocked();
        if (voice < 0)
            return;
        addPart(key, velocity, voice);
        // A voice that played a part before starts this one as a new voice would: its
        // Output operators would otherwise still count the last part's release and end
        // the new part within their release time.
        getVoice(voice)->startPartAfresh(key, velocity);
        changed = true;
    }
    if (changed)
        postPartsChanged();
}

void QLPatchRenderer::stopPart(int key, double value)
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    stopPartLocked(key, value);
}

void QLPatchRenderer::stopPartLocked(int key, double value) noexcept
{
    if (getMode() == QLRENDERMODE_SINGLE_PART)
    {
        if (parts.empty() && pendingKey == key)
            pendingVelocity = 0.0;   // a note started and ended before the part existed
        if (parts.empty() || parts.front()->getPartCode() != key)
            return;
        QLRendererPartDesc& part = *parts.front();
        part.setDynamicIntensity(0.0);
        part.setDynamicPartCode(0);
        if (QLPolyPatch* voice = getVoice(part.getSourceIndex()))
        {
            voice->setActivePartIdentifier(0, value);
            keepKeyPatchSilent(*voice);
        }
        return;
    }
    for (int p = static_cast<int>(parts.size()) - 1; p >= 0; --p)
        if (parts[static_cast<std::size_t>(p)]->getPartCode() == key)
        {
            parts[static_cast<std::size_t>(p)]->startTail();
            return;
        }
}

void QLPatchRenderer::endNotesLocked(bool soundOff) noexcept
{
    if (getMode() == QLRENDERMODE_SINGLE_PART)
    {
        // The one part stays (a patch that is not played from the keys sounds on); only the
        // key it holds is let go, as its note-off would.
        pendingVelocity = 0.0;
        if (!parts.empty() && parts.front()->getIntensity() > 0.0)
            stopPartLocked(parts.front()->getPartCode(), 0.0);
        return;
    }
    for (const QLSmartPtr<QLRendererPartDesc>& part : parts)
    {
        const std::int32_t state = part->getPlayState();
        if (soundOff && state != QLRendererPartDesc::kPlayStateEnded)
            part->endTail();   // cut: the voice goes back at the next block
        else if (state == 1 || state == 2)
            part->startTail();
    }
}

int QLPatchRenderer::getActivePartCount() const
{
    return activePartCount.load(std::memory_order_acquire);
}

int QLPatchRenderer::getVoiceInfo(int index, int* partCode, double* intensity)
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    if (index == 0 && getMode() == QLRENDERMODE_SINGLE_PART && !parts.empty())
    {
        if (partCode != nullptr)
            *partCode = parts.front()->getPartCode();
        if (intensity != nullptr)
            *intensity = parts.front()->getIntensity();
    }
    return QLRESULT_OK;
}

void QLPatchRenderer::setCrossfadeControlValue(int layer, std::uint16_t id)
{
    if (layer < 0 || layer >= layerFadeIds.getCount())
        return;
    std::lock_guard<QLLocker> guard(engine->engineLock);
    std::uint16_t& heldId = layerFadeIds.getItems()[static_cast<std::size_t>(layer)];
    QLControlValue*& heldValue = layerFadeValues.getItems()[static_cast<std::size_t>(layer)];
    if (heldValue != nullptr)
        releaseControl(heldId, heldValue);
    bindControl(id, heldId, heldValue);
    for (QLPolyPatch* voice : voices.getItems())
        voice->setFadeControllerValues(&layerFadeValues);
}

bool QLPatchRenderer::getVariableActive(int variable) const
{
    if (variable < 0 || variable >= kVariableCount)
        return false;
    return variableUsed[static_cast<std::size_t>(variable)].load(std::memory_order_acquire) != 0;
}

void QLPatchRenderer::stackMappedVars()
{
    if (QLPolyPatch* voice = getVoice(0))
    {
        std::lock_guard<QLLocker> guard(renderLock);
        voice->stackMappedVars(stagingLayer);
    }
    updateVariablesUsed();
}

void QLPatchRenderer::unmapParameter(int variable)
{
    if (QLPolyPatch* voice = getVoice(0))
    {
        std::lock_guard<QLLocker> guard(renderLock);
        voice->unmapParameter(stagingLayer, variable);
    }
    updateVariablesUsed();
}

void QLPatchRenderer::setVariableNodeControlValue(int variable, std::uint16_t id)
{
    if (variable < 0 || variable >= kVariableCount)
        return;
    std::lock_guard<QLLocker> guard(engine->engineLock);
    std::uint16_t& heldId = variableIds.getItems()[static_cast<std::size_t>(variable)];
    QLControlValue*& heldValue = variableValues.getItems()[static_cast<std::size_t>(variable)];
    if (id == heldId)
        return;
    releaseControl(heldId, heldValue);
    bindControl(id, heldId, heldValue);
    for (QLPolyPatch* voice : voices.getItems())
        voice->setVariableControllerValues(&variableValues);
}

std::uint16_t QLPatchRenderer::getActivationControl() const
{
    return activationId;
}

std::uint16_t QLPatchRenderer::getPatchCrossfadeControl(int layer) const
{
    if (layer < 0 || layer >= layerFadeIds.getCount())
        return 0;
    return layerFadeIds.getItems()[static_cast<std::size_t>(layer)];
}

int QLPatchRenderer::getVariableControlCount() const
{
    return kVariableCount;
}

std::uint16_t QLPatchRenderer::getVolumeControlId() const
{
    return volumeId;
}

std::uint16_t QLPatchRenderer::getPitchControlId() const
{
    return pitchId;
}

void QLPatchRenderer::setVolumeControlId(std::uint16_t id)
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    releaseControl(volumeId, volumeValue);
    bindControl(id, volumeId, volumeValue);
}

std::uint16_t QLPatchRenderer::getVariableControl(int variable) const
{
    if (variable < 0 || variable >= variableIds.getCount())
        return 0;
    return variableIds.getItems()[static_cast<std::size_t>(variable)];
}

int QLPatchRenderer::bindStoredControls(const std::uint16_t* variables, int variableCount,
                                        const std::uint16_t* volume, const std::uint16_t* fades, int fadeCount)
{
    // The controls a preset stores, in one table: variables, then the volume, then the fades.
    constexpr int kVolumeRole = kVariableCount;
    constexpr int kFirstFadeRole = kVariableCount + 1;
    constexpr int kRoles = kFirstFadeRole + kLayerFadeCount;
    std::array<std::uint16_t*, kRoles> ids{};
    std::array<QLControlValue**, kRoles> values{};
    std::array<int, kRoles> stored{};
    stored.fill(-1);   // nothing stored
    for (int v = 0; v < kVariableCount; ++v)
    {
        ids[v] = &variableIds.getItems()[static_cast<std::size_t>(v)];
        values[v] = &variableValues.getItems()[static_cast<std::size_t>(v)];
        if (variables != nullptr && v < variableCount)
            stored[v] = variables[v];
    }
    ids[kVolumeRole] = &volumeId;
    values[kVolumeRole] = &volumeValue;
    if (volume != nullptr)
        stored[kVolumeRole] = *volume;
    for (int f = 0; f < kLayerFadeCount; ++f)
    {
        ids[kFirstFadeRole + f] = &layerFadeIds.getItems()[static_cast<std::size_t>(f)];
        values[kFirstFadeRole + f] = &layerFadeValues.getItems()[static_cast<std::size_t>(f)];
        if (fades != nullptr && f < fadeCount)
            stored[kFirstFadeRole + f] = fades[f];
    }
    if (controls == nullptr)
        return static_cast<int>(std::count_if(stored.begin(), stored.end(), [](int id) { return id >= 0; }));

    std::lock_guard<QLLocker> guard(engine->engineLock);
    const int tableSize = controls->getControlCount();
    auto ownId = [&](int id) {
        return std::any_of(ids.begin(), ids.end(), [id](const std::uint16_t* held) { return *held == id; });
    };
    std::array<std::uint16_t, kRoles> target{};
    std::array<bool, kRoles> taken{};
    int refused = 0;
    for (int r = 0; r < kRoles; ++r)
    {
        target[r] = *ids[r];
        const int id = stored[r];
        if (id < 0)
            continue;
        bool claimed = false;
        for (int earlier = 0; earlier < r; ++earlier)
            claimed = claimed || (taken[earlier] && target[earlier] == id);
        if (id >= 1 && id <= tableSize && !claimed && (ownId(id) || !controls->getIsControlUsed(static_cast<std::uint16_t>(id))))
        {
            target[r] = static_cast<std::uint16_t>(id);
            taken[r] = true;
        }
        else
            ++refused;
    }
    // A control that keeps its own id loses it when another control took that id.
    std::array<bool, kRoles> changed{};
    std::array<bool, kRoles> fresh{};
    for (int r = 0; r < kRoles; ++r)
    {
        changed[r] = taken[r] && target[r] != *ids[r];
        if (!taken[r] && *ids[r] != 0)
            for (int other = 0; other < kRoles; ++other)
                fresh[r] = fresh[r] || (taken[other] && target[other] == *ids[r]);
    }

    // The new ids are taken before the old ones are released, so an id that moves between two
    // of these controls is never released to nobody (which would reset it) on the way.
    std::array<QLControlValue*, kRoles> taking{};
    for (int r = 0; r < kRoles; ++r)
        if (changed[r])
            taking[r] = controls->getControl(target[r]);
    for (int r = 0; r < kRoles; ++r)
        if (changed[r] || fresh[r])
            releaseControl(*ids[r], *values[r]);
    for (int r = 0; r < kRoles; ++r)
        if (changed[r])
        {
            *ids[r] = target[r];
            *values[r] = taking[r];
        }
    char label[32];
    for (int r = 0; r < kRoles; ++r)
    {
        if (!fresh[r])
            continue;
        if (r < kVariableCount)
            std::snprintf(label, sizeof label, "Parameter %d", r);
        else if (r == kVolumeRole)
            std::snprintf(label, sizeof label, "%s", kVolumeLabel);
        else
            std::snprintf(label, sizeof label, "Layer Fade %d", r - kFirstFadeRole);
        allocateControl(label, *ids[r], *values[r]);
    }
    for (QLPolyPatch* voice : voices.getItems())
    {
        voice->setVariableControllerValues(&variableValues);
        voice->setFadeControllerValues(&layerFadeValues);
    }
    return refused;
}

void QLPatchRenderer::setMode(QLRenderMode newMode)
{
    mode.store(newMode, std::memory_order_release);
    allOff();
}

QLRenderMode QLPatchRenderer::getMode() const
{
    return static_cast<QLRenderMode>(mode.load(std::memory_order_acquire));
}

QLSmartPtr<QLString> QLPatchRenderer::getPatchName(int slot) const
{
    if (voices.getCount() == 0)
        return QLSmartPtr<QLString>();
    char text[64];
    // The handle is shown as a 32-bit int, as it always was (its low 32 bits).
    const auto shownHandle = static_cast<std::int32_t>(static_cast<std::uint32_t>(getHandle()));
    std::snprintf(text, sizeof text, "Sub patch %d - Layer %d", static_cast<int>(shownHandle), slot);
    return QLSmartPtr<QLString>(new QLString(text));
}

int QLPatchRenderer::getPatchOperatorCount(int slot) const
{
    const QLPolyPatch* voice = getVoice(0);
    return voice != nullptr ? voice->getNodeCount(slot) : 0;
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
    if (voices.getCount() == 0)
        return QLRESULT_OK;
    for (QLPolyPatch* voice : voices.getItems())
    {
        const std::int32_t answer = voice->registerSignalExtractor(layer, nodeHandle, dir, port, fn, user);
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
        if (port < 0 || port >= kMaxOutputChannels)
            return QLRESULT_ACCEPTED;
        ExtractorList& list = mixObservers[static_cast<std::size_t>(port)];
        const int before = list.getCount();
        list.removeItemsByVal(QLCallbackInfo<QLSignalExtractorFunc>{fn, user, 0, false, nullptr});
        return list.getCount() < before ? QLRESULT_OK : QLRESULT_ACCEPTED;
    }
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
    if (fn == nullptr)
    {
        while (patchAlteredObservers.getCount() > 0)
            patchAlteredObservers.removeItemAt(0);
        return QLRESULT_OK;
    }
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
        proxy = new QLPolyPatch_proxy(voice, slot);
    }
    {
        std::lock_guard<QLLocker> guard(proxyLock);
        std::vector<QLPolyPatch_proxy*>& kept = proxies.getItems();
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

QLPolyPatch* QLPatchRenderer::getVoice(int index) const
{
    if (index < 0 || index >= voices.getCount())
        return nullptr;
    return voices.getItems()[static_cast<std::size_t>(index)];
}

std::vector<int> QLPatchRenderer::getFreeVoices()
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    return freeVoices;
}

//==== private helpers ====

int QLPatchRenderer::outputChannelCount() const noexcept
{
    if (engine == nullptr)
        return 0;
    return std::clamp(engine->outputChannels, 0, kMaxOutputChannels);
}

int QLPatchRenderer::takeFreeVoice() noexcept
{
    if (freeVoices.empty())
        return -1;
    const int voice = freeVoices.back();
    freeVoices.pop_back();
    voiceBusy[static_cast<std::size_t>(voice)].store(1, std::memory_order_release);
    return voice;
}

void QLPatchRenderer::giveBackVoice(int voice) noexcept
{
    if (voice < 0 || voice >= maxPartCount || freeVoices.size() >= static_cast<std::size_t>(maxPartCount))
        return;
    voiceBusy[static_cast<std::size_t>(voice)].store(0, std::memory_order_release);
    freeVoices.push_back(voice);   // within the reserved capacity: never allocates
}

void QLPatchRenderer::addPart(int key, double intensity, int voice) noexcept
{
    const QLSmartPtr<QLRendererPartDesc>& record = partRecords[static_cast<std::size_t>(voice)];
    record->restart(key, intensity, voice);
    parts.push_back(record);   // within the reserved capacity; the record stays alive in partRecords
    activePartCount.store(static_cast<int>(parts.size()), std::memory_order_release);
}

void QLPatchRenderer::removePartAt(int index) noexcept
{
    parts.erase(parts.begin() + index);   // the record is shared with partRecords: nothing is freed
    activePartCount.store(static_cast<int>(parts.size()), std::memory_order_release);
}

void QLPatchRenderer::keepKeyPatchSilent(QLPolyPatch& voice) noexcept
{
    // A key patch's sound ends with its key, through its Output operators' release, as a
    // part's tail ends in the other modes; it would otherwise rest at the DC level that its
    // key input's 0 Hz leaves in an oscillator, and drone or thump.
    if (voice.getPlaysKeys())
        voice.setPartOff();
}

void QLPatchRenderer::postPartsChanged()
{
    // Notes start and end parts on the audio thread, where posting mail (a handler lock and
    // the event thread's wake-up) is not allowed; with nobody to tell there is nothing to post.
    // The list's count is read without its lock.
    if (partStateObservers.getCount() > 0)
        postQLMailMessage(kMailPartsChanged, QLTHREAD_EVENT, kPartsChangedPriority);
}

void QLPatchRenderer::resetDcFilters()
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    resetDcFiltersLocked();
}

void QLPatchRenderer::resetDcFiltersLocked() noexcept
{
    for (QLDcFilter* filter : dcFilters.getItems())
        filter->reset();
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

void QLPatchRenderer::releaseAllControls()
{
    releaseControl(activationId, activationValue);
    releaseControl(volumeId, volumeValue);
    releaseControl(pitchId, pitchValue);
    for (int i = 0; i < kVariableCount; ++i)
    {
        releaseControl(variableIds.getItems()[static_cast<std::size_t>(i)],
                       variableValues.getItems()[static_cast<std::size_t>(i)]);
        variableUsed[static_cast<std::size_t>(i)].store(0, std::memory_order_relaxed);
    }
    for (int i = 0; i < kLayerFadeCount; ++i)
        releaseControl(layerFadeIds.getItems()[static_cast<std::size_t>(i)],
                       layerFadeValues.getItems()[static_cast<std::size_t>(i)]);
}

void QLPatchRenderer::bindControl(std::uint16_t id, std::uint16_t& heldId, QLControlValue*& heldValue)
{
    heldId = id;
    heldValue = (id != 0 && controls != nullptr) ? controls->getControl(id) : nullptr;
}

void QLPatchRenderer::releaseControl(std::uint16_t& heldId, QLControlValue*& heldValue)
{
    if (heldId != 0 && controls != nullptr)
        controls->releaseControl(heldId);
    heldId = 0;
    heldValue = nullptr;
}

void QLPatchRenderer::allocateControl(const char* label, std::uint16_t& heldId, QLControlValue*& heldValue)
{
    heldId = 0;
    heldValue = nullptr;
    if (controls == nullptr)
        return;
    const std::uint16_t id = controls->getNextFreeControl();
    if (id == 0)
        return;   // a control whose allocation yields no id is skipped
    bindControl(id, heldId, heldValue);
    if (heldValue != nullptr)
        heldValue->setLabel(QLString(label));
}

void QLPatchRenderer::giveVoicesControls()
{
    for (QLPolyPatch* voice : voices.getItems())
    {
        voice->setPitchControlValue(pitchValue);
        voice->setFadeControllerValues(&layerFadeValues);
        voice->setVariableControllerValues(&variableValues);
    }
}

}   // namespace quorlane
