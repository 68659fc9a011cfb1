// The controller's construction and end, the engine's bring-up and tear-down, the host's
// parameter values and callbacks, the window's actions and the patch change.

#include "plugin/LumivaneController.h"

#include <algorithm>
#include <array>

#include "core/QLLogger.h"
#include "plugin/LumivaneDesktopPrompter.h"
#include "plugin/LumivaneMainComponent.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFileManager.h"
#include "storage/QLPrompter.h"

namespace quorlane {

namespace {

/** Clears the settings folder when the user held Shift at the start and says so (prompter null:
    nobody is asked). */
void offerApplicationReset(QLPrompter* prompter, const juce::String& settingsFolder)
{
    if (prompter == nullptr || settingsFolder.isEmpty() || !prompter->isResetRequested())
        return;
    const juce::File folder(settingsFolder);
    // Only our own settings folder is ever removed, whatever the environment made of its path.
    if (!folder.isDirectory() || folder.getFileName() != LumivaneController::kSettingsName || folder.isSymbolicLink())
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

}   // namespace

//==== construction ====

LumivaneController::LumivaneController(std::shared_ptr<QLPrompter> prompterIn, bool instrumentEditionIn)
    : prompter(std::move(prompterIn)),
      instrumentEdition(instrumentEditionIn),
      settingsStore(std::make_unique<QLAppPersistentProps>(kSettingsName, kSettingsName)),
      presets(*settingsStore, updates)
{
    std::uint8_t existed = 1;
    const juce::String settingsFolder = settingsStore->getPersistentFilesPath(&existed);
    persistentFolderCreated = existed == 0;
    offerApplicationReset(prompter.get(), settingsFolder);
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
    link.close();
    Lock lock(mutex);
    terminateLocked();
    engines.dropRetired();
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

//==== engine bring-up and tear-down ====

void LumivaneController::init(const QLRenderEngineMediaFormat& format)
{
    {
        Lock lock(mutex);
        // The live record is refreshed from the engine that goes, so the new one takes it over.
        refreshLiveRecord();
        terminateLocked();
        QLRenderEngine* const e = engines.bringUp(format);
        if (e == nullptr)
            return;
        const std::int64_t renderer = engines.renderer();

        std::int32_t variables = 0;
        e->getRendererVariableCount(renderer, &variables);
        hostParams.unbindControls();
        patches.engineChanged();
        for (int i = 0; i < variables && i < kKnobCount; ++i)
        {
            std::uint16_t id = 0;
            std::uint8_t active = 0;
            if (e->getRendererVariableInfo(renderer, i, &id, &active) != QLRESULT_OK || id == 0)
                continue;
            e->registerControlCallback(id, &LumivaneController::gControlChangedCallback, this);
            hostParams.bindControl(i, id);
        }
        mix.writeMutes(*e);

        // From here until the first block, loads are in place (loadsInPlace), and the new
        // engine's stream is fresh in the mode the host renders in now.
        signal.streamStarts();
        engines.publish();
        e->registerPatchAlteredCallback(renderer, 0, 1, &LumivaneController::gPatchChangedFunction, this);

        reapplyLiveRecord(true);
        presets.restore(record.get().presetIndex);
        hostParams.tellEveryValueNext();
        updates.post(Updates::kEngineChanged | Updates::kValuesChanged | Updates::kPresetsChanged);
    }
    link.deliver();
}

void LumivaneController::terminate()
{
    {
        Lock lock(mutex);
        terminateLocked();
    }
    link.deliver();
}

void LumivaneController::terminateLocked()
{
    QLRenderEngine* const e = engines.get();
    if (e == nullptr)
        return;
    e->registerPatchAlteredCallback(engines.renderer(), 0, 1, nullptr, nullptr);
    e->setActivatedMainMixLevelTracking(0);
    e->setActivatedRendererLevelTracking(engines.renderer(), 0);
    for (int knob = 0; knob < kKnobCount; ++knob)
        if (const std::uint16_t id = hostParams.controlOf(knob); id != 0)
            e->unregisterControlCallback(id, &LumivaneController::gControlChangedCallback, this);

    // Other threads see no engine from here on; the ones inside it finish first. The snapshot
    // is the engine's: it is given back before the engine goes.
    engines.withdraw();
    snapshot.release(*e);
    // An engine the window's widgets still hold waits until the window has let it go.
    if (engines.retire())
        updates.post(Updates::kEngineChanged);
    hostParams.unbindControls();
}

//==== host parameters and callbacks ====

float LumivaneController::getParameter(int index) noexcept
{
    const LumivaneEngineSlot::Use use(engines);
    return hostParams.read(index, use.get());
}

void LumivaneController::setParameter(int index, float value) noexcept
{
    const LumivaneEngineSlot::Use use(engines);
    hostParams.write(index, value, use.get());
}

void LumivaneController::syncHostValues()
{
    Callback<ValueFunc> tellHost;
    std::array<float, kKnobCount> tell{};
    std::array<bool, kKnobCount> told{};
    {
        Lock lock(mutex);
        if (engines.get() != nullptr)
            hostParams.takeMovedControls(*engines.get());
        hostParams.collectTells(engines.get(), tell, told);
        tellHost = valueChange;
    }
    // The host is told outside the lock: it may call back in (its setter) on this thread.
    if (tellHost.fn == nullptr)
        return;
    for (int p = 0; p < kKnobCount; ++p)
        if (told[static_cast<std::size_t>(p)])
            tellHost(p, tell[static_cast<std::size_t>(p)]);
}

void LumivaneController::registerStartChangeFunc(GestureFunc fn, void* user)
{
    Lock lock(mutex);
    startChange = {fn, user};
}

void LumivaneController::registerEndChangeFunc(GestureFunc fn, void* user)
{
    Lock lock(mutex);
    endChange = {fn, user};
}

void LumivaneController::registerParamChangeNotifyFunc(ValueFunc fn, void* user)
{
    Lock lock(mutex);
    valueChange = {fn, user};
}

void LumivaneController::registerPatchChangedFunc(PatchChangedFunc fn, void* user)
{
    Lock lock(mutex);
    patchChanged = {fn, user};
}

//==== the window's actions ====

void LumivaneController::setKnobFromUser(int knob, double value)
{
    if (knob < 0 || knob >= kKnobCount)
        return;
    Callback<ValueFunc> tellHost;
    int hostIndex = LumivaneHostParameters::kNone;
    {
        Lock lock(mutex);
        if (engines.get() != nullptr)
            engines.get()->setControllerValue(hostParams.controlOf(knob), value);
        hostIndex = hostParams.setFromUser(knob, value);
        tellHost = valueChange;
    }
    // The host is told outside the lock: it may call back in on another thread.
    tellHost(hostIndex, static_cast<float>(value));
}

void LumivaneController::knobGesture(int knob, bool starts)
{
    if (knob < 0 || knob >= kKnobCount)
        return;
    Callback<GestureFunc> tellHost;
    int hostIndex = LumivaneHostParameters::kNone;
    {
        Lock lock(mutex);
        tellHost = starts ? startChange : endChange;
        hostIndex = hostParams.parameterOf(knob);
    }
    tellHost(hostIndex);
}

void LumivaneController::setMix(LumivaneMixControls::Value which, double value)
{
    Lock lock(mutex);
    mix.set(which, value);
}

void LumivaneController::setMix(LumivaneMixControls::Switch which, bool on)
{
    // The bypass is only read by the audio thread: it is not held up by a host call's work.
    Lock lock(mutex, std::defer_lock);
    if (which != LumivaneMixControls::Switch::bypass)
        lock.lock();
    mix.set(which, on);
}

void LumivaneController::resetEngine()
{
    Lock lock(mutex);
    if (engines.get() != nullptr)
        engines.get()->resetAll();
}

void LumivaneController::setVisualiserMode(int mode)
{
    Lock lock(mutex);
    record.setVisualiserMode(mode);
}

//==== engine callbacks and the patch change ====

void LumivaneController::gControlChangedCallback(void* user, std::uint16_t controlId, std::uint64_t, std::uint64_t)
{
    if (user != nullptr)
        static_cast<LumivaneController*>(user)->changedControls.push(controlId);
}

void LumivaneController::gPatchChangedFunction(std::int64_t user, std::int64_t, std::int64_t snapshotHandle,
                                               std::int64_t)
{
    if (user == 0)
        return;
    auto* self = reinterpret_cast<LumivaneController*>(static_cast<std::intptr_t>(user));
    {
        const LumivaneEngineSlot::Use use(self->engines);
        if (use.get() == nullptr)
            return;
        self->snapshot.replace(*use.get(), snapshotHandle);
    }
    self->patches.patchSwapped();
    self->updates.post(Updates::kPatchChanged);
}

void LumivaneController::drainChangedControls(const std::function<void(int, double)>& fn)
{
    LumivaneChangedControls::Ids ids{};
    const int count = changedControls.take(ids);
    Lock lock(mutex);
    QLRenderEngine* const e = engines.get();
    if (e == nullptr)
    {
        changedControls.takeOverflow();
        return;
    }
    auto refresh = [&](std::uint16_t id, int knob) {
        double value = 0.0;
        if (e->getControllerValue(id, &value) != QLRESULT_OK)
            value = 0.0;
        fn(knob, value);
    };
    if (changedControls.takeOverflow())
    {
        for (const auto& [id, knob] : hostParams.boundControls())
            refresh(id, knob);
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        const std::uint16_t id = ids[static_cast<std::size_t>(i)];
        if (const int knob = hostParams.knobOfControl(id); knob >= 0)
            refresh(id, knob);
    }
}

void LumivaneController::handlePatchChanged()
{
    Callback<PatchChangedFunc> tellHost;
    bool adopted = false;
    {
        Lock lock(mutex);
        if (QLRenderEngine* const e = engines.get())
        {
            const std::int64_t renderer = engines.renderer();
            adopted = patches.adoptsPatchCompressor();
            if (adopted)
                mix.adoptCompressor(*e, renderer);
            mix.writeCompressor(*e, renderer);
            std::int32_t frames = 0;
            if (e->getRendererPatchLatency(renderer, &frames) == QLRESULT_OK)
                patchLatency.store(std::max(frames, 0));
        }
        patches.setAdoptsPatchCompressor(false);
        snapshot.mapKnobs(engines.get(), engines.renderer(), hostParams);
        tellHost = patchChanged;
        // Every parameter may stand for another knob now.
        hostParams.tellEveryValueNext();
    }
    if (adopted)
        updates.post(Updates::kValuesChanged);
    tellHost();
}

}   // namespace quorlane
