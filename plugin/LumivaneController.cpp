#include "plugin/LumivaneController.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <cstring>

#include "core/QLLogger.h"
#include "engine/QLPatchAccessorProxy.h"
#include "engine/QLPatchRenderer.h"
#include "engine/QLRendererManager.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFileManager.h"
#include "storage/QLOutsideText.h"

namespace quorlane {

namespace {

/** The renderer's "Pitch" control at rest: a bend of 2^(2 x 0.5 - 1) = 1. */
constexpr double kPitchAtRest = 0.5;
/** The MIDI key input operator's node type. */
constexpr std::int32_t kMidiKeyInputNodeType = 5;
constexpr int kNone = -1;
constexpr const char* kEmptyVariableName = "-----";

juce::String textOf(const char* text, int length)
{
    return length > 0 ? ql_textFromBytes(text, static_cast<std::size_t>(length)) : juce::String();
}

bool onMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

}   // namespace

//==== hand-over helpers ====

/** Brings recorded updates to the view on the message thread. Pre-allocated: posting from a
    host or engine thread allocates nothing and waits for nothing. */
class LumivaneController::Poster : public juce::AsyncUpdater, private juce::Timer
{
public:
    explicit Poster(LumivaneController& owner) : owner(owner) { startTimerHz(kHostSyncHz); }
    ~Poster() override
    {
        stopTimer();
        cancelPendingUpdate();
    }

    void handleAsyncUpdate() override { run(&LumivaneController::deliverNow); }
    /** Knobs moved by anything but the host (a MIDI controller above all) reach the host
        without a window open. */
    void timerCallback() override { run(&LumivaneController::syncHostValues); }

    /** No delivery starts after this returns, and none is still running. A controller that
        goes on a host thread (no window holds it) must not be read by a delivery the message
        thread began just before; that delivery only takes the controller's lock briefly, so the
        wait is short. On the message thread there is nothing to wait for. */
    void close()
    {
        closing.store(true);
        stopTimer();
        cancelPendingUpdate();
        if (onMessageThread())
            return;
        deliveries.waitForReaders();
    }

private:
    void run(void (LumivaneController::*work)())
    {
        // Inside the gate before closing is looked at, and close() sets closing before it waits
        // at the gate: either this delivery sees the controller closing or close() waits for it.
        const QLReaderGate::Pass pass(deliveries);
        if (!closing.load())
            (owner.*work)();
    }

    LumivaneController& owner;
    std::atomic<bool> closing{false};
    QLReaderGate deliveries;   // a delivery between looking at closing and leaving deliverNow
};

/** A use of the published engine by a thread that does not hold the controller's lock (audio,
    parameters, the engine's own thread): a pass of the engine gate. The tear-down withdraws the
    pointer, then waits at the gate for the uses that may still hold it before the engine goes. */
class LumivaneController::EngineUse
{
public:
    explicit EngineUse(const LumivaneController& owner) noexcept
        : pass(owner.engineGate), engine(owner.publishedEngine.load())
    {
    }

    QLRenderEngine* get() const noexcept { return engine; }

private:
    const QLReaderGate::Pass pass;   // inside before the load below
    QLRenderEngine* const engine;
};

//==== construction ====

LumivaneController::LumivaneController(std::shared_ptr<Prompter> prompterIn)
    : prompter(std::move(prompterIn)),
      controllerLock(std::make_unique<QLLocker>()),
      patchLock(std::make_unique<QLLocker>()),
      poster(std::make_unique<Poster>(*this))
{
    mapHostParamsInOrder();
    // A host starts from each parameter's default value.
    for (auto& told : hostToldValues)
        told.store(0.0f);
    for (auto& seen : controlSeen)
        seen.store(std::numeric_limits<double>::quiet_NaN());

    stateBlock = lumivaneDefaultRecord();

    settingsStore = std::make_unique<QLAppPersistentProps>(kSettingsName, kSettingsName);
    std::uint8_t existed = 1;
    const juce::String settingsFolder = settingsStore->getPersistentFilesPath(&existed);
    persistentFolderCreated = existed == 0;
    offerApplicationReset(settingsFolder);
    settingsStore->setKeyBoolean(QLAppPersistentProps::kShowHelpButtons, false);
    // The first run's import is owed until it has happened: a run that ends before it could
    // (no window, no audio) leaves it to the next.
    if (persistentFolderCreated)
        settingsStore->setKeyBoolean(kImportPendingKey, true);

    const juce::File folder = settingsStore->getSettingsFile().getParentDirectory();
    bankFileManager = QLSmartPtr<QLBankFileManager>(new QLBankFileManager());
    bankFileManager->setAutosavePath(folder.getChildFile(kBankListFileName).getFullPathName());
    // An older bank list is carried over before the list is read, so the first run of this
    // version keeps the user's banks.
    bankFileManager->migrateFrom(folder.getChildFile(kOldBankListFileName));
    bankFileManager->loadAll();
    settingsStore->save();
}

LumivaneController::~LumivaneController()
{
    poster->close();
    {
        Lock lock(mutex);
        view = nullptr;
        terminateLocked();
        lentEngine = nullptr;
        retiredEngines.clear();
    }
}

//==== the view ====

void LumivaneController::setView(View* next)
{
    Lock lock(mutex);
    view = next;
}

void LumivaneController::lendEngine(const std::function<void(QLRenderEngine*)>& take)
{
    Lock lock(mutex);
    take(renderEngine.get());
    lentEngine = renderEngine.get();
    retiredEngines.clear();
}

void LumivaneController::takeEngineBack(const std::function<void()>& release)
{
    Lock lock(mutex);
    release();
    lentEngine = nullptr;
    retiredEngines.clear();
}

void LumivaneController::setMidiLearner(MidiLearner* learner)
{
    midiLearner = learner;
    if (learner == nullptr)
        setMidiLearning(false);
}

void LumivaneController::setMidiLearning(bool on)
{
    midiLearning.store(on);
    // A block kept for the mode before is not learnt from in this one.
    midiLearnBlock.discard();
}

void LumivaneController::handOverMidiLearn()
{
    QLByteMailbox<kMaxLearnBytes>::Block bytes;
    const int count = midiLearnBlock.take(bytes);
    if (count >= 0 && midiLearner != nullptr && midiLearning.load())
        midiLearner->learnFromMidi(bytes.data(), count);
}

void LumivaneController::post(unsigned updates)
{
    pendingUpdates.fetch_or(updates);
    poster->triggerAsyncUpdate();
}

void LumivaneController::postAlert(const juce::String& title, const juce::String& message, bool onlyWhenShowing)
{
    QL_LOG("ERROR", "LumivaneController", "%s: %s", title.toRawUTF8(), message.toRawUTF8());
    {
        std::lock_guard<std::mutex> guard(alertMutex);
        pendingAlerts.push_back({title, message, onlyWhenShowing});
    }
    post(kAlerts);
}

void LumivaneController::deliver()
{
    if (onMessageThread())
        deliverNow();
}

void LumivaneController::deliverNow()
{
    unsigned updates = pendingUpdates.exchange(0);
    if (updates == 0)
        return;
    if ((updates & kPatchChanged) != 0)
    {
        handlePatchChanged();
        // Values the patch change took from the patch go to the view in the same round.
        updates |= pendingUpdates.fetch_and(~static_cast<unsigned>(kValuesChanged)) & kValuesChanged;
    }
    // Hosts follow new values and a new patch's knobs before the view is called.
    if ((updates & (kValuesChanged | kPatchChanged | kEngineChanged)) != 0)
        syncHostValues();
    std::vector<Alert> alerts;
    if ((updates & kAlerts) != 0)
    {
        std::lock_guard<std::mutex> guard(alertMutex);
        alerts.swap(pendingAlerts);
    }
    // The view is called without the lock: it calls back in, and may show dialogs.
    View* v = nullptr;
    {
        Lock lock(mutex);
        v = view;
    }
    if (v == nullptr)
        return;
    if ((updates & kEngineChanged) != 0)
        v->controllerEngineChanged();
    if ((updates & kPatchChanged) != 0)
        v->controllerPatchChanged();
    if ((updates & kValuesChanged) != 0)
        v->controllerValuesChanged();
    if ((updates & kPresetsChanged) != 0)
        v->controllerPresetsChanged();
    if ((updates & kPictureChanged) != 0)
        v->controllerPictureChanged();
    for (const Alert& alert : alerts)
        v->controllerAlert(alert.title, alert.message, alert.onlyWhenShowing);
    if ((updates & kPatchMissing) != 0)
        v->controllerPatchMissing();
}

//==== engine bring-up and tear-down ====

void LumivaneController::init(const QLRenderEngineMediaFormat& format)
{
    {
        Lock lock(mutex);
        // The live record is refreshed from the engine that goes, so the new one takes it over.
        refreshLiveRecord();
        terminateLocked();
        handleToKnob.getItems().clear();

        auto engine = std::make_unique<QLRenderEngine>(1);
        if (engine->setIoFormat(format) != QLRESULT_OK)
        {
            QL_LOG("ERROR", "LumivaneController::init", "the host's format was refused; no engine.");
            return;
        }
        engine->init(1);

        std::int64_t renderer = 0;
        engine->newRenderer(2, 1, 1, &renderer);
        std::uint16_t gain = 0;
        engine->getRendererGainControlHandle(renderer, &gain);
        engine->setControllerValue(gain, 1.0);
        // A fresh control holds 0, which the renderer's pitch reads as an octave down: a note
        // plays at its key's pitch only with the control at rest.
        if (QLPatchRenderer* patchRenderer = engine->getRendererManager()->getRenderer(renderer))
            engine->setControllerValue(patchRenderer->getPitchControlId(), kPitchAtRest);

        renderEngine = std::move(engine);
        rendererHandle = renderer;
        gainControlId = gain;
        QLRenderEngine& e = *renderEngine;

        std::int32_t variables = 0;
        e.getRendererVariableCount(renderer, &variables);
        boundControlIds.fill(0);
        fadedLoadsOutstanding.store(0);   // the engine that went answers none of its loads
        for (auto& seen : controlSeen)
            seen.store(std::numeric_limits<double>::quiet_NaN());
        for (int i = 0; i < variables && i < kKnobCount; ++i)
        {
            std::uint16_t id = 0;
            std::uint8_t active = 0;
            if (e.getRendererVariableInfo(renderer, i, &id, &active) != QLRESULT_OK || id == 0)
                continue;
            e.registerControlCallback(id, &LumivaneController::gControlChangedCallback, this);
            handleToKnob.getItems()[id] = i;
            boundControlIds[static_cast<std::size_t>(i)] = id;
        }

        std::uint16_t mainGain = 0;
        e.getMainGainControlHandle(&mainGain);
        e.setControllerValue(mainGain, 1.0);
        e.startRendererAll(renderer);
        e.midiPromiscuousMapToRenderer(renderer);
        e.setActivatedMainMixLevelTracking(1);
        e.setActivatedRendererLevelTracking(renderer, 1);
        e.setMutedAudioInput(muteInput.load() ? 1 : 0);
        e.setMutedAudioOutput(muteOutput.load() ? 1 : 0);

        // From here until the first block, loads are in place (loadsInPlace), and the new
        // engine's stream is fresh in the mode the host renders in now.
        engineUpAtRender.store(renderCount.load(std::memory_order_acquire));
        streamOffline.store(nonRealtime.load());
        publishedEngine.store(&e);
        e.registerPatchAlteredCallback(renderer, 0, 1, &LumivaneController::gPatchChangedFunction, this);

        reapplyLiveRecord(true);
        restorePresetListLocked();
        tellHostEveryValue.store(true);
        post(kEngineChanged | kValuesChanged | kPresetsChanged);
    }
    deliver();
}

void LumivaneController::terminate()
{
    {
        Lock lock(mutex);
        terminateLocked();
    }
    deliver();
}

void LumivaneController::terminateLocked()
{
    if (renderEngine == nullptr)
        return;
    QLRenderEngine& e = *renderEngine;

    handleToKnob.getItems().clear();
    e.registerPatchAlteredCallback(rendererHandle, 0, 1, nullptr, nullptr);
    e.setActivatedMainMixLevelTracking(0);
    e.setActivatedRendererLevelTracking(rendererHandle, 0);
    for (std::uint16_t id : boundControlIds)
        if (id != 0)
            e.unregisterControlCallback(id, &LumivaneController::gControlChangedCallback, this);

    // Other threads see no engine from here on; the ones inside it finish first.
    publishedEngine.store(nullptr);
    engineGate.waitForReaders();

    // The snapshot belongs to the engine: it is given back before the engine goes, so no
    // parameter name is ever read from a deleted snapshot.
    {
        std::lock_guard<QLLocker> guard(*patchLock);
        if (patchSnapshot != nullptr)
            e.releasePatchAccessorProxy(patchSnapshot->getHandle());
        patchSnapshot = nullptr;
    }

    // An engine the window's widgets still hold waits until the window has let it go.
    std::unique_ptr<QLRenderEngine> gone = std::move(renderEngine);
    if (gone.get() == lentEngine)
    {
        retiredEngines.push_back(std::move(gone));
        post(kEngineChanged);
    }
    rendererHandle = 0;
    gainControlId = 0;
    boundControlIds.fill(0);
}

bool LumivaneController::hasEngine() const noexcept
{
    return publishedEngine.load() != nullptr;
}

std::int64_t LumivaneController::getRendererHandle() const
{
    Lock lock(mutex);
    return rendererHandle;
}

QLUniqueId LumivaneController::bankIdOfRecord() const
{
    QLUniqueId id;
    std::memcpy(static_cast<void*>(&id), stateBlock.bankId, sizeof stateBlock.bankId);
    return id;
}

std::uint16_t LumivaneController::controlIdOfKnob(int knob) const
{
    for (const auto& [id, index] : handleToKnob.getItems())
        if (index == knob)
            return id;
    return 0;
}

//==== host parameters ====

float LumivaneController::getParameter(int index) noexcept
{
    if (index < 0 || index >= kKnobCount)
        return 0.0f;
    const int variable = hostParamToVariable[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
    if (variable < 0 || variable >= kKnobCount)
        return 0.0f;
    // Not the engine's control: it reads back as of the last render, so a host that restores
    // its state (or sets a preset) and reads at once would read the knob's old value.
    double value = knobValues[static_cast<std::size_t>(variable)].load();
    // A knob a MIDI controller moved reads its new value before the message thread looks.
    EngineUse use(*this);
    double moved = 0.0;
    if (use.get() != nullptr && controlAheadOfKnob(*use.get(), variable, index, moved))
        value = moved;
    return std::isfinite(value) ? static_cast<float>(std::clamp(value, 0.0, 1.0)) : 0.0f;
}

void LumivaneController::setParameter(int index, float value) noexcept
{
    if (index < 0 || index >= kKnobCount)
        return;
    const int variable = hostParamToVariable[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
    if (variable < 0 || variable >= kKnobCount || !std::isfinite(value))
        return;
    EngineUse use(*this);
    if (use.get() != nullptr)
        use.get()->setExternalParameterValue(variable, static_cast<double>(value));
    knobValues[static_cast<std::size_t>(variable)].store(static_cast<double>(value));
    hostToldValues[static_cast<std::size_t>(index)].store(value);
    hostSetAtRender[static_cast<std::size_t>(index)].store(renderCount.load(std::memory_order_acquire) + 1,
                                                           std::memory_order_release);
}

void LumivaneController::takeMovedControlsLocked()
{
    if (renderEngine == nullptr)
        return;
    for (int k = 0; k < kKnobCount; ++k)
    {
        double value = 0.0;
        if (controlAheadOfKnob(*renderEngine, k, variableToHostParam[static_cast<std::size_t>(k)], value))
            knobValues[static_cast<std::size_t>(k)].store(value);
        // Seen after the knob took it: a reader in between reads the control itself.
        const std::uint16_t id = boundControlIds[static_cast<std::size_t>(k)];
        if (id != 0 && renderEngine->getControllerValue(id, &value) == QLRESULT_OK && std::isfinite(value))
            controlSeen[static_cast<std::size_t>(k)].store(value);
    }
}

bool LumivaneController::controlAheadOfKnob(QLRenderEngine& e, int knob, int hostIndex, double& value) const noexcept
{
    const std::uint16_t id = boundControlIds[static_cast<std::size_t>(knob)];
    if (id == 0 || e.getControllerValue(id, &value) != QLRESULT_OK || !std::isfinite(value)
        || value == controlSeen[static_cast<std::size_t>(knob)].load())
        return false;
    // Controls read back as of the last render: a record applied since then, or a host's
    // write not rendered yet, is newer than what the control answers.
    const std::uint64_t rendered = renderCount.load(std::memory_order_acquire);
    if (recordAhead.load() && rendered == recordAppliedAtRender.load())
        return false;
    return !(hostIndex >= 0 && hostIndex < kKnobCount
             && hostSetAtRender[static_cast<std::size_t>(hostIndex)].load(std::memory_order_acquire) == rendered + 1);
}

void LumivaneController::syncHostValues()
{
    LumivaneParamChangeFunc fn = nullptr;
    void* user = nullptr;
    std::array<float, kKnobCount> tell{};
    std::array<bool, kKnobCount> told{};
    {
        Lock lock(mutex);
        takeMovedControlsLocked();
        const bool every = hostLearnsOnlyToldValues.load() && tellHostEveryValue.exchange(false);
        for (int p = 0; p < kKnobCount; ++p)
        {
            const float value = getParameter(p);
            const float last = hostToldValues[static_cast<std::size_t>(p)].load();
            if (value == last && !every)
                continue;
            hostToldValues[static_cast<std::size_t>(p)].store(value);
            tell[static_cast<std::size_t>(p)] = value;
            told[static_cast<std::size_t>(p)] = true;
        }
        fn = paramChangeFunc;
        user = paramChangeUser;
    }
    // The host is told outside the lock: it may call back in (its setter) on this thread.
    if (fn == nullptr)
        return;
    for (int p = 0; p < kKnobCount; ++p)
        if (told[static_cast<std::size_t>(p)])
            fn(user, p, tell[static_cast<std::size_t>(p)]);
}

juce::String LumivaneController::getParameterName(int index)
{
    if (index < 0 || index >= kKnobCount)
        return {};
    std::lock_guard<QLLocker> guard(*patchLock);
    const int variable = hostParamToVariable[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
    // A parameter beyond the patch's knobs has no name (its knob is not the patch's).
    if (variable < 0 || index >= enabledKnobCount || patchSnapshot == nullptr)
        return {};
    const char* text = nullptr;
    int length = 0;
    patchSnapshot->getVariableNameShort(variable, &text, &length);
    const juce::String result = textOf(text, length);
    return result.isEmpty() ? juce::String(kEmptyVariableName) : result;
}

juce::String LumivaneController::getParameterText(int index)
{
    if (index < 0 || index >= kKnobCount)
        return {};
    std::lock_guard<QLLocker> guard(*patchLock);
    const int variable = hostParamToVariable[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
    // A parameter beyond the patch's knobs has no name (its knob is not the patch's).
    if (variable < 0 || index >= enabledKnobCount || patchSnapshot == nullptr)
        return {};
    const char* text = nullptr;
    int length = 0;
    patchSnapshot->getVariableDescription(variable, &text, &length);
    const juce::String result = textOf(text, length);
    return result.isEmpty() ? juce::String(kEmptyVariableName) : result;
}

juce::String LumivaneController::knobText(int knob, bool description)
{
    if (knob < 0 || knob >= kKnobCount)
        return {};
    std::lock_guard<QLLocker> guard(*patchLock);
    if (patchSnapshot == nullptr)
        return {};
    const char* text = nullptr;
    int length = 0;
    if (description)
        patchSnapshot->getVariableDescription(knob, &text, &length);
    else
        patchSnapshot->getVariableNameShort(knob, &text, &length);
    return textOf(text, length);
}

//==== bridges ====

void LumivaneController::mediaProcessMidi(const void* bytes, int, int count) noexcept
{
    midiByteCounter.fetch_add(count);
    if (count <= 0 || bytes == nullptr)
        return;
    // In learn mode the block is kept for the learner, whom the message thread hands it to;
    // while one waits, the next is dropped.
    if (midiLearning.load())
    {
        midiLearnBlock.put(bytes, count);
        return;
    }
    EngineUse use(*this);
    if (use.get() == nullptr)
        return;
    followHostMode(*use.get());
    use.get()->processMidi(bytes, count);
}

void LumivaneController::mediaProcessInput(float* const* channels, int channelCount, int frames) noexcept
{
    if (frames <= 0 || channels == nullptr)
        return;
    EngineUse use(*this);
    std::int32_t done = 0;
    if (use.get() == nullptr)
        return;
    followHostMode(*use.get());
    use.get()->pushInput(channels, channelCount, frames, &done);
}

void LumivaneController::mediaProcessOutput(float* const* channels, int channelCount, int frames) noexcept
{
    if (frames <= 0 || channels == nullptr)
        return;
    EngineUse use(*this);
    std::int32_t done = 0;
    if (use.get() != nullptr)
    {
        followHostMode(*use.get());
        use.get()->pullOutput(const_cast<float**>(channels), channelCount, frames, &done);
    }
    renderCount.fetch_add(1, std::memory_order_acq_rel);
}

void LumivaneController::followHostMode(QLRenderEngine& engine) noexcept
{
    const bool offline = nonRealtime.load();
    if (offline == streamOffline.load())
        return;
    streamOffline.store(offline);
    // A stream that has rendered nothing since the bring-up is fresh already.
    if (renderCount.load(std::memory_order_acquire) != engineUpAtRender.load())
        engine.restartStream();
}

//==== host callbacks ====

void LumivaneController::registerStartChangeFunc(LumivaneGestureFunc fn, void* user)
{
    Lock lock(mutex);
    startChangeFunc = fn;
    startChangeUser = user;
}

void LumivaneController::registerEndChangeFunc(LumivaneGestureFunc fn, void* user)
{
    Lock lock(mutex);
    endChangeFunc = fn;
    endChangeUser = user;
}

void LumivaneController::registerParamChangeNotifyFunc(LumivaneParamChangeFunc fn, void* user)
{
    Lock lock(mutex);
    paramChangeFunc = fn;
    paramChangeUser = user;
}

void LumivaneController::registerPatchChangedFunc(LumivanePatchChangedFunc fn, void* user)
{
    Lock lock(mutex);
    patchChangedFunc = fn;
    patchChangedUser = user;
}

//==== the window's actions ====

void LumivaneController::setKnobFromUser(int knob, double value)
{
    if (knob < 0 || knob >= kKnobCount)
        return;
    LumivaneParamChangeFunc fn = nullptr;
    void* user = nullptr;
    int hostIndex = kNone;
    {
        Lock lock(mutex);
        if (renderEngine != nullptr)
            renderEngine->setControllerValue(controlIdOfKnob(knob), value);
        knobValues[static_cast<std::size_t>(knob)].store(value);
        fn = paramChangeFunc;
        user = paramChangeUser;
        hostIndex = variableToHostParam[static_cast<std::size_t>(knob)];
        if (hostIndex >= 0 && hostIndex < kKnobCount)
            hostToldValues[static_cast<std::size_t>(hostIndex)].store(static_cast<float>(value));
    }
    // The host is told outside the lock: it may call back in on another thread.
    if (fn != nullptr)
        fn(user, hostIndex, static_cast<float>(value));
}

void LumivaneController::knobGesture(int knob, bool starts)
{
    if (knob < 0 || knob >= kKnobCount)
        return;
    LumivaneGestureFunc fn = nullptr;
    void* user = nullptr;
    int hostIndex = kNone;
    {
        Lock lock(mutex);
        fn = starts ? startChangeFunc : endChangeFunc;
        user = starts ? startChangeUser : endChangeUser;
        hostIndex = variableToHostParam[static_cast<std::size_t>(knob)];
    }
    if (fn != nullptr)
        fn(user, hostIndex);
}

void LumivaneController::setOutputVolume(double value)
{
    Lock lock(mutex);
    if (renderEngine != nullptr)
        renderEngine->setControllerValue(gainControlId, value);
}

void LumivaneController::setPreCompressionVolume(double value)
{
    Lock lock(mutex);
    preCompressionVolume.store(value);
    if (renderEngine != nullptr)
        renderEngine->setRendererCompressorPreVolume(rendererHandle, value);
}

void LumivaneController::setCompressorRolloff(double value)
{
    Lock lock(mutex);
    compressorRolloff.store(value);
    if (renderEngine != nullptr)
        renderEngine->setRendererCompressorRolloff(rendererHandle, value);
}

void LumivaneController::setCompressorThreshold(double value)
{
    Lock lock(mutex);
    compressorThreshold.store(value);
    if (renderEngine != nullptr)
        renderEngine->setRendererCompressorThreshold(rendererHandle, value);
}

void LumivaneController::setMuteInput(bool on)
{
    Lock lock(mutex);
    muteInput.store(on);
    if (renderEngine != nullptr)
        renderEngine->setMutedAudioInput(on ? 1 : 0);
}

void LumivaneController::setMuteOutput(bool on)
{
    Lock lock(mutex);
    muteOutput.store(on);
    if (renderEngine != nullptr)
        renderEngine->setMutedAudioOutput(on ? 1 : 0);
}

void LumivaneController::resetEngine()
{
    Lock lock(mutex);
    if (renderEngine != nullptr)
        renderEngine->resetAll();
}

void LumivaneController::noteOn(int note, double velocity)
{
    EngineUse use(*this);
    if (use.get() != nullptr)
        use.get()->sendAllChanMidiNoteOn(note, velocity);
}

void LumivaneController::noteOff(int note)
{
    EngineUse use(*this);
    if (use.get() != nullptr)
        use.get()->sendAllChanMidiNoteOff(note);
}

void LumivaneController::setVisualiserMode(int mode)
{
    Lock lock(mutex);
    stateBlock.visualiserMode = mode;
}

double LumivaneController::trackedSignalLevel(long long levelId, int channel) noexcept
{
    EngineUse use(*this);
    double level = 0.0;
    if (use.get() == nullptr || use.get()->getTrackedSignalLevel(levelId, channel, &level) != QLRESULT_OK)
        return 0.0;
    return level;
}

//==== engine callbacks ====

void LumivaneController::gControlChangedCallback(void* user, std::uint16_t controlId, std::uint64_t, std::uint64_t)
{
    if (user != nullptr)
        static_cast<LumivaneController*>(user)->queueChangedControl(controlId);
}

void LumivaneController::gPatchChangedFunction(std::int64_t user, std::int64_t, std::int64_t snapshot, std::int64_t)
{
    if (user == 0)
        return;
    auto* self = reinterpret_cast<LumivaneController*>(static_cast<std::intptr_t>(user));
    {
        EngineUse use(*self);
        if (use.get() == nullptr)
            return;
        std::lock_guard<QLLocker> guard(*self->patchLock);
        if (self->patchSnapshot != nullptr)
            use.get()->releasePatchAccessorProxy(self->patchSnapshot->getHandle());
        self->patchSnapshot = nullptr;
        QLPatchAccessorProxy* fresh = nullptr;
        if (use.get()->getPatchAccessorProxy(snapshot, &fresh) == QLRESULT_OK)
            self->patchSnapshot = fresh;
    }
    {
        std::lock_guard<std::mutex> guard(self->swapMutex);
        ++self->patchSwaps;
    }
    self->swapDone.notify_all();
    self->post(kPatchChanged);
}

void LumivaneController::queueChangedControl(std::uint16_t id) noexcept
{
    // The audio thread takes no lock and never waits: when the ring is full the drain reads
    // every knob instead.
    const std::uint32_t written = changedWritten.load(std::memory_order_relaxed);
    if (written - changedRead.load(std::memory_order_acquire) >= static_cast<std::uint32_t>(kChangedQueueCapacity))
    {
        changedOverflow.store(true);
        return;
    }
    changedRing[written % static_cast<std::uint32_t>(kChangedQueueCapacity)] = id;
    changedWritten.store(written + 1, std::memory_order_release);
}

bool LumivaneController::hasChangedControls() const noexcept
{
    return changedWritten.load(std::memory_order_acquire) != changedRead.load(std::memory_order_acquire)
           || changedOverflow.load();
}

void LumivaneController::drainChangedControls(const std::function<void(int, double)>& fn)
{
    std::array<std::uint16_t, kChangedQueueCapacity> ids{};
    int count = 0;
    {
        std::lock_guard<QLLocker> guard(*controllerLock);
        std::uint32_t read = changedRead.load(std::memory_order_relaxed);
        const std::uint32_t written = changedWritten.load(std::memory_order_acquire);
        while (count < kChangedQueueCapacity && read != written)
            ids[static_cast<std::size_t>(count++)] = changedRing[read++ % static_cast<std::uint32_t>(kChangedQueueCapacity)];
        changedRead.store(read, std::memory_order_release);
    }
    Lock lock(mutex);
    if (renderEngine == nullptr)
    {
        changedOverflow.store(false);
        return;
    }
    auto refresh = [&](std::uint16_t id) {
        int knob = -1;
        if (!handleToKnob.valueForKey(id, knob) || knob < 0 || knob >= kKnobCount)
            return;
        double value = 0.0;
        if (renderEngine->getControllerValue(id, &value) != QLRESULT_OK)
            value = 0.0;
        fn(knob, value);
    };
    if (changedOverflow.exchange(false))
    {
        for (const auto& entry : handleToKnob.getItems())
            refresh(entry.first);
        return;
    }
    for (int i = 0; i < count; ++i)
        refresh(ids[static_cast<std::size_t>(i)]);
}

//==== patch change ====

void LumivaneController::handlePatchChanged()
{
    LumivanePatchChangedFunc fn = nullptr;
    void* user = nullptr;
    bool adopted = false;
    {
        Lock lock(mutex);
        if (renderEngine != nullptr)
        {
            QLRenderEngine& e = *renderEngine;
            if (adoptPatchCompressor)
            {
                double value = 0.0;
                if (e.getRendererCompressorPreVolume(rendererHandle, &value) == QLRESULT_OK && std::isfinite(value))
                    preCompressionVolume.store(std::clamp(value, kPreVolumeRange.low, kPreVolumeRange.high));
                if (e.getRendererCompressorRolloff(rendererHandle, &value) == QLRESULT_OK && std::isfinite(value))
                    compressorRolloff.store(std::clamp(value, kRolloffRange.low, kRolloffRange.high));
                if (e.getRendererCompressorThreshold(rendererHandle, &value) == QLRESULT_OK && std::isfinite(value))
                    compressorThreshold.store(std::clamp(value, kThresholdRange.low, kThresholdRange.high));
                adopted = true;
            }
            e.setRendererCompressorPreVolume(rendererHandle, preCompressionVolume.load());
            e.setRendererCompressorRolloff(rendererHandle, compressorRolloff.load());
            e.setRendererCompressorThreshold(rendererHandle, compressorThreshold.load());
            std::int32_t frames = 0;
            if (e.getRendererPatchLatency(rendererHandle, &frames) == QLRESULT_OK)
                patchLatency.store(std::max(frames, 0));
        }
        adoptPatchCompressor = false;

        bool wantsKeyboard = false;
        {
            std::lock_guard<QLLocker> guard(*patchLock);
            enabledKnobCount = 0;
            // The host's map is made aside and published index by index: a host that reads a
            // parameter meanwhile (an LV2 host's block sends what it reads) reads the old knob or
            // the new one, never the 0 of a parameter without a knob, which it would keep.
            std::array<int, kKnobCount> hostMap{};
            knobEnabled.fill(false);
            if (patchSnapshot != nullptr && renderEngine != nullptr)
            {
                const int nodes = patchSnapshot->getPatchNodeCount();
                for (int i = 0; i < nodes && !wantsKeyboard; ++i)
                {
                    std::int64_t node = 0;
                    std::int32_t type = 0;
                    if (patchSnapshot->getPatchNodeHandle(i, &node) == QLRESULT_OK
                        && patchSnapshot->getNodeTypeId(node, &type) == QLRESULT_OK)
                        wantsKeyboard = type == kMidiKeyInputNodeType;
                }
                for (int j = 0; j < kKnobCount; ++j)
                {
                    std::uint16_t id = 0;
                    std::uint8_t active = 0;
                    if (renderEngine->getRendererVariableInfo(rendererHandle, j, &id, &active) == QLRESULT_OK)
                        knobEnabled[static_cast<std::size_t>(j)] = active != 0;
                }
            }
            // The enabled knobs first, in order (a host lists the patch's knobs from its first
            // parameter on), then the others, so that every host parameter stands for a knob of
            // its own and keeps the value a host gives it, also beyond the patch's knobs and
            // without a patch: the record keeps it and a restore gives it back.
            int k = 0;
            for (const bool enabled : {true, false})
                for (int j = 0; j < kKnobCount; ++j)
                    if (knobEnabled[static_cast<std::size_t>(j)] == enabled)
                    {
                        hostMap[static_cast<std::size_t>(k)] = j;
                        variableToHostParam[static_cast<std::size_t>(j)] = k;
                        if (enabled)
                            enabledKnobCount = k + 1;
                        ++k;
                    }
            for (std::size_t p = 0; p < hostMap.size(); ++p)
                hostParamToVariable[p].store(hostMap[p], std::memory_order_relaxed);
        }
        keyboardWanted = wantsKeyboard;
        fn = patchChangedFunc;
        user = patchChangedUser;
        // Every parameter may stand for another knob now.
        tellHostEveryValue.store(true);
    }
    if (adopted)
        post(kValuesChanged);
    if (fn != nullptr)
        fn(user);
}

void LumivaneController::mapHostParamsInOrder()
{
    for (int i = 0; i < kKnobCount; ++i)
    {
        hostParamToVariable[static_cast<std::size_t>(i)].store(i, std::memory_order_relaxed);
        variableToHostParam[static_cast<std::size_t>(i)] = i;
    }
}

//==== read-outs ====

LumivaneStateBlock LumivaneController::getStateBlockCopy() const
{
    Lock lock(mutex);
    return stateBlock;
}

std::uint16_t LumivaneController::getKnobControlId(int i) const
{
    Lock lock(mutex);
    return i >= 0 && i < kKnobCount ? boundControlIds[static_cast<std::size_t>(i)] : 0;
}

std::vector<std::pair<std::uint16_t, int>> LumivaneController::getBoundKnobs() const
{
    Lock lock(mutex);
    std::vector<std::pair<std::uint16_t, int>> bound;
    for (int i = 0; i < kKnobCount; ++i)
        if (boundControlIds[static_cast<std::size_t>(i)] != 0)
            bound.emplace_back(boundControlIds[static_cast<std::size_t>(i)], i);
    return bound;
}

int LumivaneController::getHostParamForVariable(int v) const
{
    Lock lock(mutex);
    return v >= 0 && v < kKnobCount ? variableToHostParam[static_cast<std::size_t>(v)] : kNone;
}

int LumivaneController::getVariableForHostParam(int p) const
{
    return p >= 0 && p < kKnobCount ? hostParamToVariable[static_cast<std::size_t>(p)].load(std::memory_order_relaxed)
                                    : kNone;
}

int LumivaneController::getEnabledKnobCount() const
{
    Lock lock(mutex);
    return enabledKnobCount;
}

bool LumivaneController::isKnobEnabled(int i) const
{
    Lock lock(mutex);
    return i >= 0 && i < kKnobCount && knobEnabled[static_cast<std::size_t>(i)];
}

bool LumivaneController::isKeyboardWanted() const
{
    Lock lock(mutex);
    return keyboardWanted;
}

juce::String LumivaneController::getPatchName() const
{
    Lock lock(mutex);
    return patchName;
}

juce::Image LumivaneController::getMetadataImage() const
{
    Lock lock(mutex);
    return metadataImage;
}

QLSmartPtr<QLBankFileManager> LumivaneController::getSharedBankList() const
{
    return bankFileManager;
}

double LumivaneController::getOutputVolume() const
{
    Lock lock(mutex);
    return stateBlock.outputVolume;
}

}   // namespace quorlane
