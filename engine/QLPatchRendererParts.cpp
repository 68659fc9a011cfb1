// The renderer's parts and notes: the free voices, parts started and ended in each mode, and
// the part-state observers told of every change.

#include <mutex>
#include <vector>

#include "engine/QLPatchRenderer.h"
#include "engine/QLPolyPatch.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane {

namespace {

constexpr QLEventPriority kPartsChangedPriority = 3;

}   // namespace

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

void QLPatchRenderer::setOn()
{
    if (getMode() != QLRENDERMODE_SINGLE_PART || !parts.empty())
        return;
    const int voice = takeFreeVoice();
    if (voice < 0)
        return;
    // The part starts with no key held, so a key input plays nothing until the first note (a
    // key of 0 at velocity 1 would play key 1 at full level); the Output operator goes to full
    // gain whatever the velocity. A note that arrived before the part existed is played now, as
    // any key after silence is (startPartLocked): a first block's note sounds the same whether
    // the part was started just before it or long ago.
    const int key = pendingKey;
    const double velocity = pendingVelocity;
    pendingVelocity = 0.0;
    addPart(velocity > 0.0 ? key : 0, velocity, voice);
    QLPolyPatch* v = getVoice(voice);
    if (velocity > 0.0 && v->getPlaysKeys())
    {
        v->startKeyFromSilence(key, velocity);
        resetDcFiltersLocked();
    }
    else
    {
        v->setActivePartIdentifier(velocity > 0.0 ? key : 0, velocity);
    }
    if (velocity <= 0.0 && v->getPlaysKeys())
    {
        // No key yet: the Output operators wait in silence, as after all sound off, rather
        // than start at full gain and release. A first key rises from silence, however long
        // after the patch started it comes (a release still running would set its start).
        v->silenceOutputs();
        keepKeyPatchSilent(*v);
    }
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
        const bool keyPatch = velocity > 0.0 && voice != nullptr && voice->getPlaysKeys();
        // A key patch's note after silence starts as a fresh part does in the other modes:
        // operators from their start (oscillator phases, releases re-armed), the Output
        // operators rising from the silence their release left, and clean DC filters (their
        // estimate of the level the patch rested at would overshoot the onset). Only once the
        // last note's release has died away (its Output operators at rest, or nothing above
        // -80 dB full scale in the last block): a key while it still sounds takes the sound over
        // where it stands, as a key played over a held one does, since starting afresh would cut
        // the release in one sample and start the note from nothing.
        const bool wasReleased = part.getIntensity() <= 0.0;
        const bool fromSilence = keyPatch && wasReleased
                                 && (voice->getSustainCompleted() || releasePeak < kInaudiblePeak);
        part.setDynamicIntensity(velocity);
        part.setDynamicPartCode(key);
        if (fromSilence)
        {
            voice->startKeyFromSilence(key, velocity);
            resetDcFiltersLocked();
        }
        else if (keyPatch)
        {
            voice->takeOverKey(key, velocity, wasReleased);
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
        if (soundOff)
        {
            // All sound off cuts: nothing that sounded (a release, the limiter's look-ahead) is
            // heard from the next block on; a key patch waits for its next key in silence, and
            // a patch that is not played from the keys rises again as after a load.
            for (QLPolyPatch* voice : voices.getItems())
            {
                voice->silenceOutputs();
                keepKeyPatchSilent(*voice);
            }
            resetDcFiltersLocked();
        }
        return;
    }
    for (const QLSmartPtr<QLRendererPartDesc>& part : parts)
    {
        const QLRendererPartDesc::PlayState state = part->getPlayState();
        if (soundOff && state != QLRendererPartDesc::kPlayStateEnded)
            part->endTail();   // cut: the voice goes back at the next block
        else if (state == QLRendererPartDesc::kPlayStateSounding || state == QLRendererPartDesc::kPlayStateSustaining)
            part->startTail();
    }
}

void QLPatchRenderer::restartStreamLocked() noexcept
{
    silentFrames = 0;   // the voice runs a block from its fresh start before it rests
    for (QLPolyPatch* voice : voices.getItems())
        voice->restartStream();
    endNotesLocked(true);
    resetDcFiltersLocked();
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

void QLPatchRenderer::setMode(QLRenderMode newMode)
{
    mode.store(newMode, std::memory_order_release);
    allOff();
}

QLRenderMode QLPatchRenderer::getMode() const
{
    return static_cast<QLRenderMode>(mode.load(std::memory_order_acquire));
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

}   // namespace quorlane
