#include "plugin/LumivaneController.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <cstring>

#include "core/QLLogger.h"
#include "engine/QLPatchAccessorProxy.h"
#include "engine/QLPatchRenderer.h"
#include "engine/QLRendererManager.h"
#include "plugin/LumivaneDesktopPrompter.h"
#include "plugin/LumivaneMainComponent.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFileManager.h"
#include "storage/QLOutsideText.h"
#include "storage/QLPrompter.h"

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

LumivaneController::LumivaneController(std::shared_ptr<QLPrompter> prompterIn, bool instrumentEditionIn)
    : prompter(std::move(prompterIn)),
      settingsStore(std::make_unique<QLAppPersistentProps>(kSettingsName, kSettingsName)),
      patchLock(std::make_unique<QLLocker>()),
      poster(std::make_unique<Poster>(*this)),
      presets(*settingsStore, updates),
      instrumentEdition(instrumentEditionIn)
{
    stateBlock = lumivaneDefaultRecord();

    std::uint8_t existed = 1;
    const juce::String settingsFolder = settingsStore->getPersistentFilesPath(&existed);
    persistentFolderCreated = existed == 0;
    offerApplicationReset(settingsFolder);
    settingsStore->setKeyBoolean(QLAppPersistentProps::kShowHelpButtons, false);
    // The first run's import is owed until it has happened: a run that ends before it could
    // (no window, no audio) leaves it to the next.
    if (persistentFolderCreated)
        settingsStore->setKeyBoolean(LumivaneInstalledBanks::kImportPendingKey, true);

    const juce::File folder = settingsStore->getSettingsFile().getParentDirectory();
    bankFileManager = QLSmartPtr<QLBankFileManager>(new QLBankFileManager());
    bankFileManager->setAutosavePath(folder.getChildFile(kBankListFileName).getFullPathName());
    // An older bank list is carried over before the list is read, so the first run of this
    // version keeps the user's banks.
    bankFileManager->migrateFrom(folder.getChildFile(kOldBankListFileName));
    bankFileManager->loadAll();
    installedBanks = std::make_unique<LumivaneInstalledBanks>(*bankFileManager, *settingsStore, updates);
    settingsStore->save();
}

LumivaneController::~LumivaneController()
{
    // The window lets go of this controller (its view, its learner, the engine it borrows)
    // before anything of the controller goes.
    window.deleteWindow();
    poster->close();
    {
        Lock lock(mutex);
        view = nullptr;
        terminateLocked();
        lentEngine = nullptr;
        retiredEngines.clear();
    }
}

std::unique_ptr<LumivaneHostBridge> LumivaneController::make(LumivaneAudioProcessor::Edition edition)
{
    return std::make_unique<LumivaneController>(std::make_shared<LumivaneDesktopPrompter>(),
                                                edition == LumivaneAudioProcessor::Edition::instrument);
}

juce::Component& LumivaneController::getComponent()
{
    return window.getOrMake([this] { return std::make_unique<LumivaneMainComponent>(*this, instrumentEdition); });
}

//==== application reset ====

void LumivaneController::offerApplicationReset(const juce::String& settingsFolder)
{
    if (prompter == nullptr || settingsFolder.isEmpty() || !prompter->isResetRequested())
        return;
    const juce::File folder(settingsFolder);
    // Only our own settings folder is ever removed, whatever the environment made of its path.
    if (!folder.isDirectory() || folder.getFileName() != kSettingsName || folder.isSymbolicLink())
        return;
    // Asked only where a box can be answered: a host thread never waits for the message thread.
    if (!prompter->canAsk()
        || !prompter->askYesNo("Application Reset",
                               "Shift was held while Lumivane started.  Do you want to clear all of Lumivane's settings "
                               "(bank list, presets and options)?  Bank files are not deleted."))
        return;
    if (!folder.deleteRecursively(false))
        QL_LOG("ERROR", "LumivaneController::offerApplicationReset", "could not delete %s",
               folder.getFullPathName().toRawUTF8());
}

void LumivaneController::setInstalledBankFolder(const juce::File& folder)
{
    Lock lock(mutex);
    installedBanks->setFolder(folder);
}

bool LumivaneController::runFirstRunImportOnce(const juce::File& folder)
{
    Lock lock(mutex);
    return installedBanks->importOnce(folder, persistentFolderCreated);
}

//==== the view ====

void LumivaneController::setView(LumivaneViewUpdates::View* next)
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

void LumivaneController::wakePoster()
{
    if (poster != nullptr)
        poster->triggerAsyncUpdate();
}

void LumivaneController::deliver()
{
    if (onMessageThread())
        deliverNow();
}

void LumivaneController::deliverNow()
{
    unsigned due = updates.take();
    if (due == 0)
        return;
    if ((due & Updates::kPatchChanged) != 0)
    {
        handlePatchChanged();
        // Values the patch change took from the patch go to the view in the same round.
        due |= updates.take(Updates::kValuesChanged);
    }
    // Hosts follow new values and a new patch's knobs before the view is called.
    if ((due & (Updates::kValuesChanged | Updates::kPatchChanged | Updates::kEngineChanged)) != 0)
        syncHostValues();
    std::vector<Updates::Alert> alerts;
    if ((due & Updates::kAlerts) != 0)
        alerts = updates.takeAlerts();
    // The view is called without the lock: it calls back in, and may show dialogs.
    Updates::View* v = nullptr;
    {
        Lock lock(mutex);
        v = view;
    }
    if (v != nullptr)
        Updates::handTo(*v, due, alerts);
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
        hostParams.unbindControls();
        patches.engineChanged();
        for (int i = 0; i < variables && i < kKnobCount; ++i)
        {
            std::uint16_t id = 0;
            std::uint8_t active = 0;
            if (e.getRendererVariableInfo(renderer, i, &id, &active) != QLRESULT_OK || id == 0)
                continue;
            e.registerControlCallback(id, &LumivaneController::gControlChangedCallback, this);
            handleToKnob.getItems()[id] = i;
            hostParams.bindControl(i, id);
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
        presets.restore(stateBlock.presetIndex);
        hostParams.tellEveryValueNext();
        updates.post(Updates::kEngineChanged | Updates::kValuesChanged | Updates::kPresetsChanged);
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
    for (int knob = 0; knob < kKnobCount; ++knob)
        if (const std::uint16_t id = hostParams.controlOf(knob); id != 0)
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
        updates.post(Updates::kEngineChanged);
    }
    rendererHandle = 0;
    gainControlId = 0;
    hostParams.unbindControls();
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

//==== host parameters ====

float LumivaneController::getParameter(int index) noexcept
{
    EngineUse use(*this);
    return hostParams.read(index, use.get());
}

void LumivaneController::setParameter(int index, float value) noexcept
{
    EngineUse use(*this);
    hostParams.write(index, value, use.get());
}

void LumivaneController::syncHostValues()
{
    ValueFunc fn = nullptr;
    void* user = nullptr;
    std::array<float, kKnobCount> tell{};
    std::array<bool, kKnobCount> told{};
    {
        Lock lock(mutex);
        if (renderEngine != nullptr)
            hostParams.takeMovedControls(*renderEngine);
        hostParams.collectTells(renderEngine.get(), tell, told);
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
    return parameterText(index, false);
}

juce::String LumivaneController::getParameterText(int index)
{
    return parameterText(index, true);
}

juce::String LumivaneController::parameterText(int index, bool description)
{
    if (index < 0 || index >= kKnobCount)
        return {};
    std::lock_guard<QLLocker> guard(*patchLock);
    const int variable = hostParams.knobOf(index);
    // A parameter beyond the patch's knobs has no name (its knob is not the patch's).
    if (variable < 0 || index >= hostParams.enabledCount() || patchSnapshot == nullptr)
        return {};
    const juce::String result = snapshotText(variable, description);
    return result.isEmpty() ? juce::String(kEmptyVariableName) : result;
}

juce::String LumivaneController::snapshotText(int variable, bool description) const
{
    const char* text = nullptr;
    int length = 0;
    if (description)
        patchSnapshot->getVariableDescription(variable, &text, &length);
    else
        patchSnapshot->getVariableNameShort(variable, &text, &length);
    return textOf(text, length);
}

juce::String LumivaneController::knobText(int knob, bool description)
{
    if (knob < 0 || knob >= kKnobCount)
        return {};
    std::lock_guard<QLLocker> guard(*patchLock);
    return patchSnapshot == nullptr ? juce::String() : snapshotText(knob, description);
}

//==== bridges ====

void LumivaneController::mediaProcessMidi(const std::uint8_t* bytes, int count) noexcept
{
    midiByteCounter.fetch_add(count);
    if (count <= 0 || bytes == nullptr)
        return;
    // In learn mode the block is kept for the learner, whom the message thread hands it to.
    if (learn.keep(bytes, count))
        return;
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

void LumivaneController::registerStartChangeFunc(GestureFunc fn, void* user)
{
    Lock lock(mutex);
    startChangeFunc = fn;
    startChangeUser = user;
}

void LumivaneController::registerEndChangeFunc(GestureFunc fn, void* user)
{
    Lock lock(mutex);
    endChangeFunc = fn;
    endChangeUser = user;
}

void LumivaneController::registerParamChangeNotifyFunc(ValueFunc fn, void* user)
{
    Lock lock(mutex);
    paramChangeFunc = fn;
    paramChangeUser = user;
}

void LumivaneController::registerPatchChangedFunc(PatchChangedFunc fn, void* user)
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
    ValueFunc fn = nullptr;
    void* user = nullptr;
    int hostIndex = kNone;
    {
        Lock lock(mutex);
        if (renderEngine != nullptr)
            renderEngine->setControllerValue(hostParams.controlOf(knob), value);
        hostIndex = hostParams.setFromUser(knob, value);
        fn = paramChangeFunc;
        user = paramChangeUser;
    }
    // The host is told outside the lock: it may call back in on another thread.
    if (fn != nullptr)
        fn(user, hostIndex, static_cast<float>(value));
}

void LumivaneController::knobGesture(int knob, bool starts)
{
    if (knob < 0 || knob >= kKnobCount)
        return;
    GestureFunc fn = nullptr;
    void* user = nullptr;
    int hostIndex = kNone;
    {
        Lock lock(mutex);
        fn = starts ? startChangeFunc : endChangeFunc;
        user = starts ? startChangeUser : endChangeUser;
        hostIndex = hostParams.parameterOf(knob);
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
        static_cast<LumivaneController*>(user)->changedControls.push(controlId);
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
    self->patches.patchSwapped();
    self->updates.post(Updates::kPatchChanged);
}

bool LumivaneController::hasChangedControls() const noexcept
{
    return changedControls.hasChanges();
}

void LumivaneController::drainChangedControls(const std::function<void(int, double)>& fn)
{
    LumivaneChangedControls::Ids ids{};
    const int count = changedControls.take(ids);
    Lock lock(mutex);
    if (renderEngine == nullptr)
    {
        changedControls.takeOverflow();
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
    if (changedControls.takeOverflow())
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
    PatchChangedFunc fn = nullptr;
    void* user = nullptr;
    bool adopted = false;
    {
        Lock lock(mutex);
        if (renderEngine != nullptr)
        {
            QLRenderEngine& e = *renderEngine;
            if (patches.adoptsPatchCompressor())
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
            writeCompressorLocked(e);
            std::int32_t frames = 0;
            if (e.getRendererPatchLatency(rendererHandle, &frames) == QLRESULT_OK)
                patchLatency.store(std::max(frames, 0));
        }
        patches.setAdoptsPatchCompressor(false);

        bool wantsKeyboard = false;
        {
            std::lock_guard<QLLocker> guard(*patchLock);
            std::array<bool, kKnobCount> enabled{};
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
                        enabled[static_cast<std::size_t>(j)] = active != 0;
                }
            }
            hostParams.mapForPatch(enabled);
        }
        keyboardWanted = wantsKeyboard;
        fn = patchChangedFunc;
        user = patchChangedUser;
        // Every parameter may stand for another knob now.
        hostParams.tellEveryValueNext();
    }
    if (adopted)
        updates.post(Updates::kValuesChanged);
    if (fn != nullptr)
        fn(user);
}

//==== read-outs ====

LumivaneStateBlock LumivaneController::getStateBlockCopy() const
{
    Lock lock(mutex);
    return stateBlock;
}

bool LumivaneController::isKeyboardWanted() const
{
    Lock lock(mutex);
    return keyboardWanted;
}

juce::String LumivaneController::getPatchName() const
{
    Lock lock(mutex);
    return patches.getPatchName();
}

juce::Image LumivaneController::getMetadataImage() const
{
    Lock lock(mutex);
    return patches.getPicture();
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
