/*
 * Builds and runs the audio engine. The constructor makes the event manager with an event and an
 * audio consumer, an optional event thread, and the control, MIDI, parameter and renderer
 * managers, each registered as an event handler; it also routes host notes from the MIDI manager
 * to the renderers. init takes the system online or offline with the event thread stopped and the
 * engine lock held, rebuilding the control table and the main gain. The public calls check their
 * pointers, then either forward to a manager or post an event: patch loads go to the event thread,
 * renderer starts and resets to the audio thread. Accessor proxies stay in a list under
 * proxyListLock until they are released or the engine is destroyed.
 */
#include "engine/QLRenderEngine.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/QLNumeric.h"
#include "engine/QLEventThread.h"
#include "engine/QLOperatorFactories.h"
#include "engine/QLRendererManager.h"
#include "network/QLControlManager.h"
#include "network/QLMidiManager.h"
#include "network/QLParameterManager.h"

namespace quorlane {

namespace {

// Controls reserved for each layer and each variable when init sizes the control table.
constexpr int kControlsPerLayerOrVariable = 16;
constexpr int kEngineControls = 33;   // the main gain and the engine's own controls
// Priority of every event this engine posts.
constexpr QLEventPriority kEventPriority = 3;

/** Plays the MIDI manager's host notes: each change of the renderers' parts is made under the
    engine lock, the lock under which renderers are added, removed and rendered, so it lands
    between two blocks and never on a renderer that is going away. */
class HostNoteReceiver final : public QLMidiNoteReceiver
{
public:
    HostNoteReceiver(QLRenderEngineAttributes& settings, QLRendererManager& renderers)
        : settings(settings), renderers(renderers)
    {
    }
    void receiveMidiKey(std::int64_t renderer, std::int32_t key, double velocity) noexcept override
    {
        std::lock_guard<QLLocker> guard(settings.engineLock);
        renderers.playMidiKeyLocked(renderer, key, velocity);
    }
    // The first argument is not used; soundOff is passed on to endAllNotesLocked as given.
    void receiveMidiAllNotesOff(std::int32_t, bool soundOff) noexcept override
    {
        std::lock_guard<QLLocker> guard(settings.engineLock);
        renderers.endAllNotesLocked(soundOff);
    }

private:
    QLRenderEngineAttributes& settings;
    QLRendererManager& renderers;
};

}   // namespace

//==== life cycle ====

QLRenderEngine::QLRenderEngine(std::uint8_t withEventThread)
{
    registerOperatorFactories(attributes);
    eventManager = std::make_unique<QLEventManager>();
    eventManager->addConsumerThread(QLTHREAD_EVENT);
    eventManager->addConsumerThread(QLTHREAD_AUDIO);
    if (withEventThread != 0)
        eventThread = std::make_unique<QLEventThread>(eventManager.get());
    // The control manager is made before the MIDI, parameter and renderer managers, which each
    // take it.
    controlManager = std::make_unique<QLControlManager>(eventManager.get(), &attributes);
    eventManager->addEventHandler(controlManager.get());
    midiManager = std::make_unique<QLMidiManager>(eventManager.get(), controlManager.get());
    eventManager->addEventHandler(midiManager.get());
    parameterManager = std::make_unique<QLParameterManager>(eventManager.get(), controlManager.get());
    eventManager->addEventHandler(parameterManager.get());
    rendererManager = std::make_unique<QLRendererManager>(eventManager.get(), &attributes, controlManager.get());
    eventManager->addEventHandler(rendererManager.get());
    // The receiver holds references to the attributes and the renderer manager, so the destructor
    // detaches it before that manager goes.
    hostNotes = std::make_unique<HostNoteReceiver>(attributes, *rendererManager);
    midiManager->setNoteReceiver(hostNotes.get());
    setIoFormat(QLRenderEngineMediaFormat{});
    for (auto& peak : inputPeaks)
        peak.store(0, std::memory_order_relaxed);
}

QLRenderEngine::~QLRenderEngine()
{
    // The thread stops first, so no handler runs while the managers below are torn down.
    stopEventThread();
    {
        std::lock_guard<std::mutex> guard(proxyListLock);
        // Accessors still held are deleted before the renderer manager that owns their snapshots,
        // the same order releasePatchAccessorProxy keeps.
        for (QLPatchAccessorProxy* accessor : accessorProxies.getItems())
            delete accessor;
        accessorProxies.getItems().clear();
    }
    // Detached before the renderer manager goes, because the receiver forwards host notes to it.
    midiManager->setNoteReceiver(nullptr);
    // Each manager leaves the dispatch list before it goes, so no event can reach it.
    eventManager->removeEventHandler(rendererManager->getHandle());
    rendererManager.reset();
    eventManager->removeEventHandler(parameterManager->getHandle());
    parameterManager.reset();
    eventManager->removeEventHandler(midiManager->getHandle());
    midiManager.reset();
    eventManager->removeEventHandler(controlManager->getHandle());
    controlManager.reset();
    eventManager->init(0);
    eventThread.reset();   // stopped above; holds only a borrowed pointer to the manager
    eventManager.reset();
    for (Ring& ring : inputRings)
        ring.reset();
    for (Ring& ring : outputRings)
        ring.reset();
}

// The engine offers no copy and answers null.
QLObject* QLRenderEngine::ptrCopy() const
{
    return nullptr;
}

const char* QLRenderEngine::getClassName() const
{
    return "QLRenderEngine";
}

// Drops pending events, then resets the renderers under the engine lock, the lock under which they
// render, so the reset never lands inside a block. The controls and the rings follow.
void QLRenderEngine::reset()
{
    eventManager->reset();
    {
        std::lock_guard<QLLocker> guard(attributes.engineLock);
        rendererManager->reset();
    }
    controlManager->reset();
    restartRings();
}

// Empties every resampler and ring, skipping rings that do not exist. While online, each input
// ring is primed with kInputPadFrames frames of zeros, given to zeroFill as a byte count: frames
// times the size of a double.
void QLRenderEngine::restartRings() noexcept
{
    for (QLPcmResampler& resampler : resamplers)
        resampler.reset();
    for (Ring& ring : inputRings)
    {
        if (!ring)
            continue;
        ring->reset();
        if (online)
            ring->zeroFill(kInputPadFrames * static_cast<int>(sizeof(double)));   // keep the one-block lag
    }
    for (Ring& ring : outputRings)
        if (ring)
            ring->reset();
}

// Only the renderers' part needs the engine lock; the rings are restarted outside it.
void QLRenderEngine::restartStream() noexcept
{
    {
        std::lock_guard<QLLocker> guard(attributes.engineLock);
        rendererManager->restartStreamLocked();
    }
    restartRings();
}

// Takes the engine online (on non-zero) or offline. Both paths first end every held note and set
// the system offline under the engine lock. Going online then rebuilds, in order, the event
// manager, the control table, the renderer manager and the main gain, and only then goes online
// again.
void QLRenderEngine::init(std::uint8_t on)
{
    // The event thread's handlers take the engine lock around a patch swap: stopping the
    // thread while holding that lock would wait for a pass that cannot finish.
    stopEventThread();
    {
        std::lock_guard<QLLocker> guard(attributes.engineLock);
        // Keys held now would have their note-offs heard by renderers made anew: they end here.
        rendererManager->endAllNotesLocked(true);
        setSystemOnline(0);
        if (on != 0)
        {
            eventManager->init(1);
            // init(0) took the manager out of the handlers; loads need it back.
            eventManager->addEventHandler(rendererManager.get());
            // The table holds 16 controls per layer and per variable plus the engine's own. With 4
            // layers and 16 variables, for example, that is 20 × 16 + 33 = 353 controls.
            controlManager->init(1, (attributes.layerCount + attributes.variableCount) * kControlsPerLayerOrVariable
                                        + kEngineControls);
            rendererManager->init(1);
            // The table was just rebuilt: a main gain held before points into the old one.
            mainGainId = controlManager->getNextFreeControl();
            mainGain = controlManager->getControl(mainGainId);
            // With no free control, the main gain stays null and its id 0, which
            // getMainGainControlHandle then answers.
            if (mainGain == nullptr)
                mainGainId = 0;
            setSystemOnline(1);
        }
        else
        {
            // Offline, the renderer manager leaves the handlers, the main gain is given back
            // before the control table is emptied, and the event manager is cleared last.
            eventManager->removeEventHandler(rendererManager->getHandle());
            rendererManager->init(0);
            if (mainGain != nullptr)
                controlManager->releaseControl(mainGainId);
            mainGain = nullptr;
            mainGainId = 0;
            controlManager->init(0, 0);
            eventManager->init(0);
        }
        // The stored init state decides whether startEventThread below starts the thread, so
        // offline the thread stays stopped.
        QLObject::init(on != 0 ? 1 : 0);
    }
    // Going offline dropped a load waiting for its fade: its edit is finished here, before
    // the event thread runs again, so exactly the new patch plays and the next load goes ahead.
    if (on != 0)
        rendererManager->finishAbandonedEdits();
    startEventThread();
}

// Switches every part on or off together: pending events are dropped, the input work and output
// blocks zeroed and the resamplers reset. Going online, each input ring is zero-filled and then
// padded with kInputPadFrames frames. online is set last, and restartRings reads it to decide on
// the pad.
void QLRenderEngine::setSystemOnline(std::uint8_t on)
{
    eventManager->reset();
    rendererManager->setOnline(on != 0);
    controlManager->setOnline(on);
    eventManager->setOnline(on);
    std::memset(inputWork, 0, sizeof(inputWork));
    std::memset(outputBlocks, 0, sizeof(outputBlocks));
    for (QLPcmResampler& resampler : resamplers)
        resampler.reset();
    for (Ring& ring : inputRings)
    {
        if (!ring)
            continue;
        ring->init(on);
        if (on != 0)
        {
            ring->zeroFill();
            ring->zeroFill(kInputPadFrames * static_cast<int>(sizeof(double)));
        }
    }
    for (Ring& ring : outputRings)
        if (ring)
            ring->init(on);
    online = on != 0;
}

void QLRenderEngine::stopEventThread()
{
    // Waits at most kStopWaitMs for the thread to stop.
    if (eventThread && eventThread->isRunning())
        eventThread->stop(QLEventThread::kStopWaitMs);
}

void QLRenderEngine::startEventThread()
{
    // Starts only when the engine was built with a thread and is initialised.
    if (eventThread && getInitState() != 0)
        eventThread->start();
}

std::int32_t QLRenderEngine::getExternalNodeType(std::int32_t classId) noexcept
{
    return ql_externalNodeType(classId);
}

//==== controls ====

QLRESULT QLRenderEngine::setControllerValue(std::uint16_t id, double value)
{
    // Lock-free on every thread, and picked up by the render call without mail, so that a
    // knob moved in the window costs the audio thread no handler lock either.
    controlManager->setControlValueLockFree(id, value);
    // No check of the id is made here, and the answer is always QLRESULT_OK.
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::getControllerValue(std::uint16_t id, double* out)
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    // An id that names no used control answers QLRESULT_INVALID_HANDLE and leaves *out unwritten.
    if (!controlManager->getIsControlUsed(id))
        return QLRESULT_INVALID_HANDLE;
    *out = controlManager->getControlValue(id);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::registerControlCallback(std::uint16_t id, QLControlChangedFunc fn, void* user)
{
    return controlManager->registerControlCallback(id, fn, user) ? QLRESULT_OK : QLRESULT_INVALID_HANDLE;
}

QLRESULT QLRenderEngine::unregisterControlCallback(std::uint16_t id, QLControlChangedFunc fn, void* user)
{
    return controlManager->unregisterControlCallback(id, fn, user) ? QLRESULT_OK : QLRESULT_INVALID_HANDLE;
}

// Answers 0 while offline or when no control was free at init.
QLRESULT QLRenderEngine::getMainGainControlHandle(std::uint16_t* out) const
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    *out = mainGainId;
    return QLRESULT_SUCCESS;
}

QLRESULT QLRenderEngine::setExternalParameterValue(std::int32_t index, double value)
{
    // Valid indices run from 0 to kExternalParameterCount - 1.
    if (index < 0 || index >= kExternalParameterCount)
        return QLRESULT_OUT_OF_RANGE;
    parameterManager->setParameterValue(index, value);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::getExternalParameterValue(std::int32_t index, double* out)
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    if (index < 0 || index >= kExternalParameterCount)
        return QLRESULT_OUT_OF_RANGE;
    return parameterManager->getParameterValue(index, *out);
}

//==== renderers ====

QLRESULT QLRenderEngine::newRenderer(std::int32_t unused, std::int32_t maxParts, std::uint8_t persistent,
                                     std::int64_t* handle)
{
    // The count check and the add happen under one engine lock, so two callers cannot both pass
    // the check for the last free place.
    std::lock_guard<QLLocker> guard(attributes.engineLock);
    if (rendererManager->getRendererCount() >= rendererManager->getMaxRendererCount())
        return QLRESULT_NO_RESOURCES;
    const std::int64_t made = rendererManager->addRenderer(unused, maxParts, persistent != 0, 0, true);
    // *handle receives the new handle even when it is 0, a case that answers QLRESULT_FAILED.
    if (handle != nullptr)
        *handle = made;
    return made != 0 ? QLRESULT_OK : QLRESULT_FAILED;
}

// No check of the renderer handle is made here; whatever the manager gives is written and
// QLRESULT_OK answered.
QLRESULT QLRenderEngine::getRendererGainControlHandle(std::int64_t renderer, std::uint16_t* out) const
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    *out = rendererManager->getGainControl(renderer);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::getRendererVariableCount(std::int64_t renderer, std::int32_t* out) const
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    if (!rendererManager->isRendererHandleValid(renderer))
        return QLRESULT_INVALID_HANDLE;
    *out = rendererManager->getVariableCount(renderer);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::getRendererVariableInfo(std::int64_t renderer, std::int32_t index, std::uint16_t* id,
                                                 std::uint8_t* active)
{
    if (id == nullptr || active == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    std::lock_guard<QLLocker> guard(attributes.engineLock);
    // An index outside the renderer's variables gives control 0. *id is written before the check,
    // so a failure still reports 0 there, while *active is left untouched.
    const std::uint16_t control = index >= 0 && index < rendererManager->getVariableCount(renderer)
                                      ? rendererManager->getVariableControl(renderer, index)
                                      : 0;
    *id = control;
    if (control == 0)
        return QLRESULT_FAILED;
    *active = rendererManager->getVariableActive(renderer, index) ? 1 : 0;
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::setRendererCompressorThreshold(std::int64_t renderer, double value)
{
    return rendererManager->setCompressorThreshold(renderer, value);
}

QLRESULT QLRenderEngine::setRendererCompressorRolloff(std::int64_t renderer, double value)
{
    return rendererManager->setCompressorRolloff(renderer, value);
}

QLRESULT QLRenderEngine::setRendererCompressorPreVolume(std::int64_t renderer, double value)
{
    return rendererManager->setCompressorPreVolume(renderer, value);
}

QLRESULT QLRenderEngine::getRendererPatchLatency(std::int64_t renderer, std::int32_t* frames) const
{
    if (frames == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    *frames = rendererManager->getPatchLatency(renderer);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::getRendererCompressorThreshold(std::int64_t renderer, double* out) const
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    return rendererManager->getCompressorThreshold(renderer, out);
}

QLRESULT QLRenderEngine::getRendererCompressorRolloff(std::int64_t renderer, double* out) const
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    return rendererManager->getCompressorRolloff(renderer, out);
}

QLRESULT QLRenderEngine::getRendererCompressorPreVolume(std::int64_t renderer, double* out) const
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    return rendererManager->getCompressorPreVolume(renderer, out);
}

QLRESULT QLRenderEngine::setActivatedRendererLevelTracking(std::int64_t renderer, std::uint8_t on)
{
    return rendererManager->setActivateRendererLevelTracking(renderer, on != 0) ? QLRESULT_OK
                                                                                : QLRESULT_INVALID_HANDLE;
}

std::int32_t QLRenderEngine::registerInternalSignalExtractor(std::int64_t renderer, std::int32_t slot,
                                                             std::int64_t node, QLIODIR dir, std::int32_t port,
                                                             QLSignalExtractorFunc fn, void* user)
{
    return rendererManager->registerInternalSignalExtractor(renderer, slot, node, dir, port, fn, user);
}

std::int32_t QLRenderEngine::unregisterInternalSignalExtractor(std::int64_t renderer, std::int32_t slot,
                                                               std::int64_t node, QLIODIR dir, std::int32_t port,
                                                               QLSignalExtractorFunc fn, void* user)
{
    return rendererManager->removeInternalSignalExtractor(renderer, slot, node, dir, port, fn, user);
}

//==== patches and events ====

QLEvent* QLRenderEngine::takeEvent(QLEventType type, QLThreadCategory category, QLEventPriority priority)
{
    // Takes an event from the manager's free pool, null when none is free, and addresses it to the
    // renderer manager with the given type, thread and priority.
    QLEvent* event = eventManager->getFreeEvent();
    if (event == nullptr)
        return nullptr;
    event->setEventType(type);
    event->setEventThread(category);
    event->setEventPriority(priority);
    event->setEventListener(rendererManager->getHandle());
    return event;
}

QLRESULT QLRenderEngine::loadPatchDesc(const std::uint8_t* bytes, std::int32_t count, std::int64_t renderer,
                                       std::int32_t slot, double fadeSeconds, QLEventCompletionFunc completion,
                                       void* user, std::int64_t, void* d3, void* d4)
{
    // Null or empty data answers QLRESULT_BAD_DATA before the renderer handle is checked.
    if (bytes == nullptr || count <= 0)
        return QLRESULT_BAD_DATA;
    QLSmartPtr<QLObject> data(new QLDataBlock(bytes, count, 1));
    if (!rendererManager->isRendererHandleValid(renderer))
        return QLRESULT_FAILED;
    QLEvent* event = takeEvent(QLEVENT_LOAD_PATCH, QLTHREAD_EVENT, kEventPriority);
    if (event == nullptr)
        return QLRESULT_NO_RESOURCES;
    // The event carries the renderer, the slot and the fade length in blocks. The completion
    // function later receives user, the renderer, d3 and d4 as its four arguments.
    // QLRESULT_ACCEPTED only means the load is queued for the event thread.
    event->setEventHandle(0, renderer);
    event->setEventInt(0, slot);
    event->setEventInt(1, getFadeBlocks(attributes.sampleRate, fadeSeconds));
    event->setObject(data);
    event->completionFunc = completion;
    event->completionArgs[0] = reinterpret_cast<std::intptr_t>(user);
    event->completionArgs[1] = renderer;
    event->completionArgs[2] = reinterpret_cast<std::intptr_t>(d3);
    event->completionArgs[3] = reinterpret_cast<std::intptr_t>(d4);
    eventManager->enqueueEvents(QLTHREAD_EVENT, 1, &event);
    return QLRESULT_ACCEPTED;
}

std::int32_t QLRenderEngine::getFadeBlocks(double sampleRate, double seconds) noexcept
{
    // Rounds the fade up to whole blocks, so a fade of one and a half blocks becomes 2. The result
    // is clamped by ql_clampToInt32 to 0 through the int32 maximum, with 0 as its last argument.
    const double blocks = std::ceil(sampleRate * seconds / kBlockFrames);
    return ql_clampToInt32(blocks, 0, std::numeric_limits<std::int32_t>::max(), 0);
}

QLRESULT QLRenderEngine::startRendererAll(std::int64_t renderer)
{
    if (!rendererManager->isRendererHandleValid(renderer))
        return QLRESULT_INVALID_HANDLE;
    // Queued for the audio thread; QLRESULT_ACCEPTED means queued, not started.
    QLEvent* event = takeEvent(QLEVENT_START_RENDERER, QLTHREAD_AUDIO, kEventPriority);
    if (event == nullptr)
        return QLRESULT_NO_RESOURCES;
    event->setEventHandle(0, renderer);
    eventManager->enqueueEvents(QLTHREAD_AUDIO, 1, &event);
    return QLRESULT_ACCEPTED;
}

QLRESULT QLRenderEngine::resetAll()
{
    // Queued for the audio thread like a start, yet the answer here is QLRESULT_OK.
    QLEvent* event = takeEvent(QLEVENT_RESET_ALL, QLTHREAD_AUDIO, kEventPriority);
    if (event == nullptr)
        return QLRESULT_NO_RESOURCES;
    eventManager->enqueueEvents(QLTHREAD_AUDIO, 1, &event);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::registerPatchAlteredCallback(std::int64_t renderer, std::int32_t patchIndex,
                                                      std::uint8_t wantsProxy, QLPatchAlteredFunc fn, void* user)
{
    std::lock_guard<QLLocker> guard(attributes.engineLock);
    // Any result other than QLRESULT_OK from the manager is reported as QLRESULT_INVALID_HANDLE.
    return rendererManager->registerPatchAlteredCallback(renderer, patchIndex, wantsProxy != 0, fn, user)
                   == QLRESULT_OK
               ? QLRESULT_OK
               : QLRESULT_INVALID_HANDLE;
}

QLRESULT QLRenderEngine::getPatchAccessorProxy(std::int64_t proxyHandle, QLPatchAccessorProxy** out)
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    QLPolyPatch_proxy* snapshot = rendererManager->getPatchProxy(proxyHandle);
    if (snapshot == nullptr)
        return QLRESULT_INVALID_HANDLE;
    // The accessor is made outside the list lock. From here the list owns it until
    // releasePatchAccessorProxy or the destructor deletes it.
    auto* accessor = new QLPatchAccessorProxy(snapshot);
    {
        std::lock_guard<std::mutex> guard(proxyListLock);
        accessorProxies.getItems().push_back(accessor);
    }
    *out = accessor;
    return QLRESULT_OK;
}

void QLRenderEngine::releasePatchAccessorProxy(std::int64_t proxyHandle)
{
    // The engine lock is held over the whole release, the list lock only while searching. Only the
    // first accessor with the handle is removed, and an unknown handle changes nothing.
    std::lock_guard<QLLocker> guard(attributes.engineLock);
    QLPatchAccessorProxy* found = nullptr;
    {
        std::lock_guard<std::mutex> listGuard(proxyListLock);
        auto& items = accessorProxies.getItems();
        for (auto it = items.begin(); it != items.end(); ++it)
        {
            if ((*it)->getHandle() == proxyHandle)
            {
                found = *it;
                items.erase(it);
                break;
            }
        }
    }
    if (found == nullptr)
        return;
    // The accessor goes first: it must never outlive the snapshot's in-use flag.
    delete found;
    rendererManager->releasePatchProxy(proxyHandle);
}

//==== event work without the event thread ====

QLRESULT QLRenderEngine::processEventThreadEvents()
{
    // Runs the event-thread queue on the caller's thread, but only while no event thread runs;
    // otherwise the answer is QLRESULT_NOT_READY. Messages are handled after the events, and the
    // answer is the one processEvents gave.
    if (isEventThreadRunning())
        return QLRESULT_NOT_READY;
    const QLRESULT answer = eventManager->processEvents(QLTHREAD_EVENT, 0);
    eventManager->handleAllMessages(QLTHREAD_EVENT);
    return answer;
}

bool QLRenderEngine::isEventThreadRunning() const
{
    return eventThread && eventThread->isRunning();
}

}   // namespace quorlane
