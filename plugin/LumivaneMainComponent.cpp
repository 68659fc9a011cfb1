#include "plugin/LumivaneMainComponent.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "core/QLLogger.h"
#include "core/QLRiffPacker.h"
#include "core/QLUniqueId.h"
#include "core/QLXml.h"
#include "engine/QLPatchAccessorProxy.h"
#include "engine/QLPatchRenderer.h"
#include "engine/QLRendererManager.h"
#include "interface/QLAboutComponent.h"
#include "interface/QLBankMgrComponent.h"
#include "interface/QLCommandIds.h"
#include "interface/QLDataAnimator.h"
#include "interface/QLDocumentWindow.h"
#include "interface/QLImageButton.h"
#include "interface/QLInterfaceLibGlobals.h"
#include "interface/QLMidiKeyboard.h"
#include "interface/QLSignalMeterComponent.h"
#include "interface/QLSlider.h"
#include "interface/QLTimer.h"
#include "plugin/LumivaneMessageThreadSection.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFileManager.h"

namespace quorlane {

namespace {

/** The renderer's "Pitch" control at rest: a bend of 2^(2 x 0.5 - 1) = 1. */
constexpr double kPitchAtRest = 0.5;
/** MIDI bytes that fill the MIDI meter, and its ceiling (1.2 in single precision). */
constexpr double kMidiMeterBytes = 50.0;
constexpr double kMidiMeterMax = static_cast<double>(1.2f);
/** The MIDI key input operator's node type. */
constexpr std::int32_t kMidiKeyInputNodeType = 5;
/** Host parameters of the dense mapping that have no variable. */
constexpr int kNone = -1;
/** The name a mapped variable without a short name shows. */
constexpr const char* kEmptyVariableName = "-----";

QLSlider* makeRotary(const juce::String& tooltip, double low, double high, double skewCentre, bool textBoxBelow)
{
    auto* slider = new QLSlider();
    slider->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider->setTextBoxStyle(textBoxBelow ? juce::Slider::TextBoxBelow : juce::Slider::NoTextBox, false, 0, 0);
    slider->setRange(low, high);
    if (skewCentre > 0.0)
        slider->setSkewFactor(skewCentre);
    slider->setPopupDisplayEnabled(true, false, nullptr);
    slider->setTooltip(tooltip);
    return slider;
}

juce::String textOf(const char* text, int length)
{
    if (text == nullptr || length <= 0)
        return {};
    return juce::String::fromUTF8(text, length);
}

/** The instances alive in this process (message thread only): the interface globals lend one
    settings store to every component, and an instance that goes must hand that loan to one
    that stays, never leave the globals with its deleted store. */
std::vector<LumivaneMainComponent*>& liveInstances()
{
    static std::vector<LumivaneMainComponent*> instances;
    return instances;
}

} // namespace

//==== hand-over helpers ====

/** The engine event thread's patch change reaches the message thread through a pre-allocated
    asynchronous update (posting a command message from that thread would build a weak
    reference to the component there). */
class LumivaneMainComponent::PatchChangedNotifier : public juce::AsyncUpdater
{
public:
    explicit PatchChangedNotifier(LumivaneMainComponent& owner) : owner(owner) {}
    ~PatchChangedNotifier() override { cancelPendingUpdate(); }
    void handleAsyncUpdate() override { owner.handleCommandMessage(QL_CMD_PATCH_CHANGED); }

private:
    LumivaneMainComponent& owner;
};

/** A use of the published engine by a thread other than the message thread: the tear-down
    withdraws the pointer and waits until no use is left before the engine is deleted. Both
    sides use sequentially consistent order, so either the user sees the pointer withdrawn or
    the tear-down sees the user. */
class LumivaneMainComponent::EngineUse
{
public:
    explicit EngineUse(const LumivaneMainComponent& owner) noexcept : users(owner.engineUsers)
    {
        users.fetch_add(1);
        engine = owner.publishedEngine.load();
    }
    ~EngineUse() { users.fetch_sub(1); }
    EngineUse(const EngineUse&) = delete;
    EngineUse& operator=(const EngineUse&) = delete;

    QLRenderEngine* get() const noexcept { return engine; }

private:
    std::atomic<int>& users;
    QLRenderEngine* engine = nullptr;
};

//==== construction ====

LumivaneMainComponent::LumivaneMainComponent(bool instrumentEdition)
    : lookAndFeel(lumivaneColours.data(), static_cast<int>(lumivaneColours.size())),
      tooltipWindow(nullptr, 700),
      controlDrainTimer(std::make_unique<QLTimer>()),
      patchChangedNotifier(std::make_unique<PatchChangedNotifier>(*this))
{
    setHostParamsToNone();
    variableToHostParam.fill(kNone);
    changedControls.addCapacity(kChangedQueueCapacity);

    setName("Renderer");

    stateBlock.patchIndex = -1;
    stateBlock.outputVolume = 1.0;
    std::fill(std::begin(stateBlock.midiControllers), std::end(stateBlock.midiControllers), -1);
    std::fill(std::begin(stateBlock.midiChannels), std::end(stateBlock.midiChannels), -1);
    stateBlock.visualiserMode = 0;
    // No preset selected: SAVE PRESET and CLEAR MAP must not reach a preset never loaded.
    stateBlock.presetIndex = -1;

    settingsStore = std::make_unique<QLAppPersistentProps>(kSettingsName, kSettingsName);
    createWidgets();
    if (instrumentEdition)
    {
        // No audio comes in: nothing to pass through or to mute.
        bypassButton->setEnabled(false);
        muteInputButton->setEnabled(false);
    }

    std::uint8_t existed = 1;
    const juce::String settingsFolder = settingsStore->getPersistentFilesPath(&existed);
    persistentFolderCreated = existed == 0;
    offerApplicationReset(settingsFolder);

    settingsStore->setKeyBoolean(QLAppPersistentProps::kShowHelpButtons, false);

    setUpBankList();
    createLibrarian();

    setOpaque(true);
    commandLock = std::make_unique<QLLocker>();
    {
        std::lock_guard<QLLocker> guard(*commandLock);
        initialised = true;
    }

    applyLookAndFeelCustomisation();

    settingsStore->save();

    controllerLock = std::make_unique<QLLocker>();
    patchLock = std::make_unique<QLLocker>();

    controlDrainTimer->registerCallback(&LumivaneMainComponent::controlDrainCallback, this);
    controlDrainTimer->startTimer(kControlDrainMs);
}

void LumivaneMainComponent::createWidgets()
{
    presetCombo = std::make_unique<juce::ComboBox>();
    presetCombo->addListener(this);
    addAndMakeVisible(*presetCombo);

    struct ButtonEntry
    {
        std::unique_ptr<QLImageButton>* button;
        const char* name;
        const char* tooltip;
        bool toggles;
        bool visible;
    };
    const ButtonEntry buttons[] = {
        // A click deletes without asking: the tooltip says what goes.
        {&clearMapButton, "CLEAR MAP", "Delete the selected preset's file at once (no undo)", false, true},
        {&showLibrarianButton, "SHOW BANK LIBRARIAN", "Show Patch Librarian", false, true},
        {&mapMidiButton, "MAP MIDI CC", "Map Parameter Input", true, true},
        {&savePresetButton, "SAVE PRESET", "Save Preset", false, true},
        {&savePresetAsButton, "SAVE PRESET AS", "Save Preset As", false, true},
        {&menuButton, "MENU", "Show Options Menu", false, false},
        {&resetButton, "RESET", "Reset Synth", false, true},
        {&viewButton, "VIEW", "View Menu", false, true},
        {&muteOutputButton, "MUTE OUTPUT", "Mute all plugin output", true, true},
        {&bypassButton, "BYPASS", "Bypass plugin, input to output", true, true},
        {&muteInputButton, "MUTE Input", "Mute all pluging input", true, true},
        {&helpButton, "HELP", "Show Help Page", false, true},
    };
    for (const ButtonEntry& entry : buttons)
    {
        *entry.button = std::make_unique<QLImageButton>(entry.name);
        QLImageButton& button = **entry.button;
        button.setTooltip(entry.tooltip);
        button.setClickingTogglesState(entry.toggles);
        button.addListener(this);
        if (entry.visible)
            addAndMakeVisible(button);
        else
            addChildComponent(button);
    }

    createKnobs();
    createMeters();
    createMixSliders();

    keyboard = std::make_unique<QLMidiKeyboard>(keyboardState);
    keyboard->setKeyWidth(49);
    keyboard->setEnabled(false);
    addAndMakeVisible(*keyboard);
    keyboardState.addListener(this);
}

void LumivaneMainComponent::createKnobs()
{
    for (auto& knob : knobs)
    {
        knob.reset(makeRotary({}, 0.0, 1.0, 0.0, false));
        knob->addListener(this);
        addChildComponent(*knob);
    }
}

void LumivaneMainComponent::createMeters()
{
    const double yellow = static_cast<double>(0.9f);
    const QLFRange span{0.0f, 1.4f};
    for (auto& meter : inputMeters)
    {
        meter = std::make_unique<QLSignalMeterComponent>(10, yellow, 1.0, 0.0, span, kSignalMeterBar);
        addAndMakeVisible(*meter);
    }
    for (auto& meter : outputMeters)
    {
        meter = std::make_unique<QLSignalMeterComponent>(100, yellow, 1.0, 0.0, span, kSignalMeterBar);
        addAndMakeVisible(*meter);
    }
    midiMeter = std::make_unique<QLSignalMeterComponent>(250, yellow, static_cast<double>(0.95f), 0.5,
                                                         QLFRange{0.0f, 1.0f}, kSignalMeterLed);
    midiMeter->registerValuePollingCallback(&LumivaneMainComponent::midiSignalCallback, this, 0, 0, 0);
    addAndMakeVisible(*midiMeter);
}

void LumivaneMainComponent::createMixSliders()
{
    outputVolumeSlider.reset(makeRotary("Output Volume", 0.0, 1.0, 0.5, false));
    preVolumeSlider.reset(makeRotary("Pre-compression Volume", static_cast<double>(0.0001f), 1.0, 0.5, true));
    rolloffSlider.reset(makeRotary("Compressor Roll-off Time (sec)", 0.0, 4.0, 0.5, true));
    thresholdSlider.reset(makeRotary("Compressor Activation Threshold", static_cast<double>(0.1f),
                                     static_cast<double>(0.99f), 0.5, true));
    outputVolumeSlider->setValue(stateBlock.outputVolume, juce::dontSendNotification);
    preVolumeSlider->setValue(preCompressionVolume, juce::dontSendNotification);
    rolloffSlider->setValue(compressorRolloff, juce::dontSendNotification);
    thresholdSlider->setValue(compressorThreshold, juce::dontSendNotification);
    for (QLSlider* slider : {outputVolumeSlider.get(), preVolumeSlider.get(), rolloffSlider.get(), thresholdSlider.get()})
    {
        slider->addListener(this);
        addAndMakeVisible(*slider);
    }
}

void LumivaneMainComponent::setUpBankList()
{
    const juce::File folder = settingsStore->getSettingsFile().getParentDirectory();
    const juce::File listFile = folder.getChildFile(kBankListFileName);

    QLInterfaceLibGlobals* globals = QLInterfaceLibGlobals::getInstance();
    const QLAppPersistentProps* store = settingsStore.get();
    globals->applyStartupSettings([store](const juce::String& key) { return store->getStringForKey(key); });

    bankFileManager = QLSmartPtr<QLBankFileManager>(new QLBankFileManager());
    bankFileManager->setAutosavePath(listFile.getFullPathName());
    // An older bank list is carried over before the list is read, so the first run of this
    // version keeps the user's banks.
    bankFileManager->migrateFrom(folder.getChildFile(kOldBankListFileName));
    bankFileManager->loadAll();

    globals->setAppPersistentProps(settingsStore.get());
    liveInstances().push_back(this);
}

void LumivaneMainComponent::applyLookAndFeelCustomisation()
{
    // The defaults are in place since construction; the user's map goes over them, so every
    // colour the user customised stays.
    const QLAppPersistentProps* store = settingsStore.get();
    lookAndFeel.applyColourMapFromSettings([store](const juce::String& key) { return store->getStringForKey(key); });
    setLookAndFeel(&lookAndFeel);
    // The librarian, dialogs, menus and tooltips have no look-and-feel of their own. The
    // librarian, built already but not yet on the desktop, takes its colours again.
    lookAndFeel.makeDefault();
    if (librarian != nullptr)
        librarian->sendLookAndFeelChange();
}

//==== destruction ====

LumivaneMainComponent::~LumivaneMainComponent()
{
    beginShutdown();
    terminate();
    controlDrainTimer->stopTimer();
    patchChangedNotifier->cancelPendingUpdate();
    keyboardState.removeListener(this);

    setLookAndFeel(nullptr);
    removeAllChildren();
    librarianWindow.reset();
    librarian.reset();

    std::vector<LumivaneMainComponent*>& instances = liveInstances();
    instances.erase(std::remove(instances.begin(), instances.end(), this), instances.end());
    QLInterfaceLibGlobals* globals = QLInterfaceLibGlobals::getInstance();
    if (globals->getAppPersistentProps() == settingsStore.get())
        globals->setAppPersistentProps(instances.empty() ? nullptr : instances.back()->getSettingsStore());
    // The decoded pictures are shared by every instance: dropped with the last one.
    if (instances.empty())
        globals->clear();
    settingsStore.reset();
}

void LumivaneMainComponent::beginShutdown()
{
    if (commandLock == nullptr)
        return;
    std::lock_guard<QLLocker> guard(*commandLock);
    initialised = false;
}

bool LumivaneMainComponent::isInitialised() const
{
    if (commandLock == nullptr)
        return false;
    std::lock_guard<QLLocker> guard(*commandLock);
    return initialised;
}

//==== engine bring-up and tear-down ====

void LumivaneMainComponent::init(const QLRenderEngineMediaFormat& format)
{
    LumivaneMessageThreadSection section;

    // The live record is refreshed from the engine that goes, so the new one can take it over.
    refreshLiveRecord();
    terminate();
    handleToKnob.getItems().clear();

    auto engine = std::make_unique<QLRenderEngine>(1);
    if (engine->setIoFormat(format) != QLRESULT_OK)
    {
        QL_LOG("ERROR", "LumivaneMainComponent::init", "the host's format was refused; no engine.");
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
    for (int i = 0; i < variables && i < kKnobCount; ++i)
    {
        std::uint16_t id = 0;
        std::uint8_t active = 0;
        if (e.getRendererVariableInfo(renderer, i, &id, &active) != QLRESULT_OK || id == 0)
            continue;
        e.registerControlCallback(id, &LumivaneMainComponent::gControlChangedCallback, this);
        handleToKnob.getItems()[id] = i;
        boundControlIds[static_cast<std::size_t>(i)] = id;
        // The overlay keeps its receivers for good: a knob is registered once per control id.
        const std::uint32_t receiverKey = (static_cast<std::uint32_t>(id) << 8) | static_cast<std::uint32_t>(i);
        bool known = false;
        if (!overlayRegistered.valueForKey(receiverKey, known))
        {
            registerChildCCReceiver(id, knobs[static_cast<std::size_t>(i)].get(), {});
            overlayRegistered.addItem(receiverKey, true);
        }
    }

    std::uint16_t mainGain = 0;
    e.getMainGainControlHandle(&mainGain);
    e.setControllerValue(mainGain, 1.0);
    e.startRendererAll(renderer);
    keyboard->init(1, &e);
    e.midiPromiscuousMapToRenderer(renderer);
    e.setActivatedMainMixLevelTracking(1);
    e.setActivatedRendererLevelTracking(renderer, 1);
    e.setMutedAudioInput(muteInput.load() ? 1 : 0);
    e.setMutedAudioOutput(muteOutput.load() ? 1 : 0);
    for (int c = 0; c < 2; ++c)
    {
        inputMeters[static_cast<std::size_t>(c)]->registerValuePollingCallback(
            &LumivaneMainComponent::gSignalLevelPollingCallback, this, 0, c, 0);
        outputMeters[static_cast<std::size_t>(c)]->registerValuePollingCallback(
            &LumivaneMainComponent::gSignalLevelPollingCallback, this, renderer, c, 0);
    }

    publishedEngine.store(&e);
    setRenderEngine(&e);
    e.registerPatchAlteredCallback(renderer, 0, 1, &LumivaneMainComponent::gPatchChangedFunction, this);

    reapplyLiveRecord();
    restorePresetList();
    postCommandMessage(QL_CMD_ENGINE_READY);
}

void LumivaneMainComponent::terminate()
{
    LumivaneMessageThreadSection section;
    if (renderEngine == nullptr)
        return;
    QLRenderEngine& e = *renderEngine;

    handleToKnob.getItems().clear();
    e.registerPatchAlteredCallback(rendererHandle, 0, 1, nullptr, nullptr);
    e.setActivatedMainMixLevelTracking(0);
    e.setActivatedRendererLevelTracking(rendererHandle, 0);
    for (int c = 0; c < 2; ++c)
    {
        inputMeters[static_cast<std::size_t>(c)]->registerValuePollingCallback(nullptr, nullptr, 0, 0, 0);
        outputMeters[static_cast<std::size_t>(c)]->registerValuePollingCallback(nullptr, nullptr, 0, 0, 0);
    }
    for (std::uint16_t id : boundControlIds)
        if (id != 0)
            e.unregisterControlCallback(id, &LumivaneMainComponent::gControlChangedCallback, this);

    // Other threads see no engine from here on; the ones inside it finish first.
    publishedEngine.store(nullptr);
    while (engineUsers.load() != 0)
        std::this_thread::yield();

    // The snapshot belongs to the engine: it is given back before the engine goes, so no
    // parameter name is ever read from a deleted snapshot.
    {
        std::lock_guard<QLLocker> guard(*patchLock);
        if (patchSnapshot != nullptr)
            e.releasePatchAccessorProxy(patchSnapshot->getHandle());
        patchSnapshot = nullptr;
    }
    setRenderEngine(nullptr);
    keyboard->init(1, nullptr);
    patchChangedNotifier->cancelPendingUpdate();

    renderEngine.reset();
    rendererHandle = 0;
    gainControlId = 0;
    boundControlIds.fill(0);
}

bool LumivaneMainComponent::hasEngine() const noexcept
{
    return publishedEngine.load() != nullptr;
}

QLUniqueId LumivaneMainComponent::bankIdOfRecord() const
{
    QLUniqueId id;
    std::memcpy(static_cast<void*>(&id), stateBlock.bankId, sizeof stateBlock.bankId);
    return id;
}

std::uint16_t LumivaneMainComponent::controlIdOfKnob(int knob) const
{
    for (const auto& [id, index] : handleToKnob.getItems())
        if (index == knob)
            return id;
    return 0;
}

//==== host parameters ====

float LumivaneMainComponent::getParameter(int index) noexcept
{
    if (index < 0 || index >= kKnobCount)
        return 0.0f;
    const int variable = hostParamToVariable[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
    EngineUse use(*this);
    if (use.get() == nullptr || variable < 0)
        return 0.0f;
    // The knob's live control value, so a host sees knobs MIDI moved. Controls read back as
    // of the last render, so until a render follows the host's own write the host reads the
    // value it wrote.
    double value = 0.0;
    const std::uint16_t id = boundControlIds[static_cast<std::size_t>(variable)];
    const bool hostWriteRendered = hostSetAtRender[static_cast<std::size_t>(index)].load(std::memory_order_acquire)
                                   != renderCount.load(std::memory_order_acquire) + 1;
    if (id != 0 && hostWriteRendered && use.get()->getControllerValue(id, &value) == QLRESULT_OK)
        return static_cast<float>(value);
    if (use.get()->getExternalParameterValue(variable, &value) != QLRESULT_OK)
        return 0.0f;
    return static_cast<float>(value);
}

void LumivaneMainComponent::setParameter(int index, float value) noexcept
{
    if (index < 0 || index >= kKnobCount)
        return;
    const int variable = hostParamToVariable[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
    EngineUse use(*this);
    if (use.get() != nullptr)
        use.get()->setExternalParameterValue(variable, static_cast<double>(value));
    hostSetAtRender[static_cast<std::size_t>(index)].store(renderCount.load(std::memory_order_acquire) + 1,
                                                           std::memory_order_release);
}

juce::String LumivaneMainComponent::variableText(int index, bool description)
{
    if (index < 0 || index >= kKnobCount || patchLock == nullptr)
        return {};
    std::lock_guard<QLLocker> guard(*patchLock);
    const int variable = hostParamToVariable[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
    if (variable < 0 || patchSnapshot == nullptr)
        return {};
    const char* text = nullptr;
    int length = 0;
    if (description)
        patchSnapshot->getVariableDescription(variable, &text, &length);
    else
        patchSnapshot->getVariableNameShort(variable, &text, &length);
    const juce::String result = textOf(text, length);
    return result.isEmpty() ? juce::String(kEmptyVariableName) : result;
}

juce::String LumivaneMainComponent::getParameterName(int index)
{
    return variableText(index, false);
}

juce::String LumivaneMainComponent::getParameterText(int index)
{
    return variableText(index, true);
}

bool LumivaneMainComponent::getBypassMode() const noexcept
{
    return bypass.load(std::memory_order_relaxed);
}

//==== bridges ====

void LumivaneMainComponent::mediaProcessMidi(const void* bytes, int, int count) noexcept
{
    midiByteCounter.fetch_add(count);
    if (count <= 0 || bytes == nullptr)
        return;
    if (getMidiMappingMode() != QLMIDIMAPPINGMODE_OFF)
    {
        performMappingFromMidiData(bytes, count);
        return;
    }
    EngineUse use(*this);
    if (use.get() != nullptr)
        use.get()->processMidi(bytes, count);
}

void LumivaneMainComponent::mediaProcessInput(float* const* channels, int channelCount, int frames) noexcept
{
    if (frames <= 0 || channels == nullptr)
        return;
    EngineUse use(*this);
    std::int32_t done = 0;
    if (use.get() != nullptr)
        use.get()->pushInput(channels, channelCount, frames, &done);
}

void LumivaneMainComponent::mediaProcessOutput(float* const* channels, int channelCount, int frames) noexcept
{
    if (frames <= 0 || channels == nullptr)
        return;
    EngineUse use(*this);
    std::int32_t done = 0;
    if (use.get() != nullptr)
        use.get()->pullOutput(const_cast<float**>(channels), channelCount, frames, &done);
    renderCount.fetch_add(1, std::memory_order_acq_rel);
}

//==== host callbacks ====

void LumivaneMainComponent::registerStartChangeFunc(LumivaneGestureFunc fn, void* user)
{
    startChangeFunc = fn;
    startChangeUser = user;
}

void LumivaneMainComponent::registerEndChangeFunc(LumivaneGestureFunc fn, void* user)
{
    endChangeFunc = fn;
    endChangeUser = user;
}

void LumivaneMainComponent::registerParamChangeNotifyFunc(LumivaneParamChangeFunc fn, void* user)
{
    paramChangeFunc = fn;
    paramChangeUser = user;
}

void LumivaneMainComponent::registerPatchChangedFunc(LumivanePatchChangedFunc fn, void* user)
{
    patchChangedFunc = fn;
    patchChangedUser = user;
}

void LumivaneMainComponent::showAlert(const juce::String& title, const juce::String& message)
{
    QL_LOG("ERROR", "LumivaneMainComponent::showAlert", "%s: %s", title.toRawUTF8(), message.toRawUTF8());
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return;
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, "OK", this);
}

//==== engine callbacks ====

void LumivaneMainComponent::gControlChangedCallback(void* user, std::uint16_t controlId, std::uint64_t, std::uint64_t)
{
    if (user != nullptr)
        static_cast<LumivaneMainComponent*>(user)->queueChangedControl(controlId);
}

void LumivaneMainComponent::gPatchChangedFunction(std::int64_t user, std::int64_t, std::int64_t snapshot,
                                                  std::int64_t)
{
    if (user == 0)
        return;
    auto* self = reinterpret_cast<LumivaneMainComponent*>(static_cast<std::intptr_t>(user));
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
    self->patchChangedNotifier->triggerAsyncUpdate();
}

double LumivaneMainComponent::gSignalLevelPollingCallback(void* user, long long levelId, int channel, int)
{
    if (user == nullptr)
        return 0.0;
    auto* self = static_cast<LumivaneMainComponent*>(user);
    double level = 0.0;
    if (self->renderEngine == nullptr
        || self->renderEngine->getTrackedSignalLevel(levelId, channel, &level) != QLRESULT_OK)
        return 0.0;
    return level;
}

double LumivaneMainComponent::midiSignalCallback(void* user, long long, int, int)
{
    if (user == nullptr)
        return 0.0;
    auto* self = static_cast<LumivaneMainComponent*>(user);
    const std::int32_t count = self->midiByteCounter.exchange(0);
    return std::min(static_cast<double>(count) / kMidiMeterBytes, kMidiMeterMax);
}

void LumivaneMainComponent::rendererMixExtract(void* user, std::int64_t, const void*, const void*, const void* samples,
                                               std::int32_t bytes)
{
    // The renderer hands over a byte count (frames x 8), which is what pushData takes; the
    // feed's own extractor entry counts frames.
    if (user != nullptr && samples != nullptr && bytes > 0)
        static_cast<LumivaneMainComponent*>(user)->visualiserFeed.pushData(samples, bytes);
}

void LumivaneMainComponent::bankManagerLoadNotify(void* user)
{
    if (user != nullptr)
        static_cast<LumivaneMainComponent*>(user)->loadRendererPatchFromBankMgrSelection();
}

void LumivaneMainComponent::queueChangedControl(std::uint16_t id) noexcept
{
    // The audio thread never waits: when the message thread holds the lock, or the queue is
    // full, the drain reads every knob instead.
    if (!controllerLock->trylock())
    {
        changedOverflow.store(true);
        return;
    }
    if (changedControls.getCount() >= kChangedQueueCapacity)
        changedOverflow.store(true);
    else
        changedControls.appendItem(id);
    controllerLock->unlock();
}

void LumivaneMainComponent::controlDrainCallback(void* user)
{
    auto* self = static_cast<LumivaneMainComponent*>(user);
    if (self->changedControls.getCount() > 0 || self->changedOverflow.load())
        self->handleCommandMessage(QL_CMD_CONTROLS_CHANGED);
}

//==== commands ====

void LumivaneMainComponent::handleCommandMessage(int commandId)
{
    if (!isInitialised())
        return;
    switch (commandId)
    {
        case QL_CMD_PATCH_CHANGED:
        {
            std::lock_guard<QLLocker> guard(*commandLock);
            handlePatchChanged();
            break;
        }
        case QL_CMD_CONTROLS_CHANGED:
            handleControllerChanged();
            break;
        case QL_CMD_RELAYOUT:
            resized();
            break;
        case QL_CMD_REPAINT:
            repaint();
            break;
        case QL_CMD_LOOK_AND_FEEL_CHANGED:
            lookAndFeelChanged();
            break;
        case QL_CMD_ENGINE_READY:
        {
            lookAndFeelChanged();
            {
                std::lock_guard<QLLocker> guard(*commandLock);
                if (persistentFolderCreated && !firstRunImportDone)
                {
                    firstRunImportDone = true;
                    runFirstRunImport();
                }
                settingsStore->save();
            }
            setBounds(0, 0, getWidth(), getHeight());
            break;
        }
        default:
            QLMidiMappingComponent::handleCommandMessage(commandId);
            break;
    }
}

void LumivaneMainComponent::handleControllerChanged()
{
    std::array<std::uint16_t, kChangedQueueCapacity> ids{};
    int count = 0;
    {
        std::lock_guard<QLLocker> guard(*controllerLock);
        std::uint16_t id = 0;
        while (count < kChangedQueueCapacity && changedControls.pop_front(id) != 0)
            ids[static_cast<std::size_t>(count++)] = id;
    }
    if (renderEngine == nullptr)
    {
        changedOverflow.store(false);
        return;
    }
    auto refresh = [this](std::uint16_t id) {
        int knob = -1;
        if (!handleToKnob.valueForKey(id, knob) || knob < 0 || knob >= kKnobCount)
            return;
        double value = 0.0;
        if (renderEngine->getControllerValue(id, &value) != QLRESULT_OK)
            value = 0.0;
        knobs[static_cast<std::size_t>(knob)]->setValue(value, juce::dontSendNotification);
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

void LumivaneMainComponent::handlePatchChanged()
{
    setThumbDisplayMode(stateBlock.visualiserMode);

    if (renderEngine != nullptr)
    {
        QLRenderEngine& e = *renderEngine;
        if (adoptPatchCompressor)
        {
            double value = 0.0;
            if (e.getRendererCompressorPreVolume(rendererHandle, &value) == QLRESULT_OK)
                preVolumeSlider->setValue(value, juce::sendNotificationAsync);
            if (e.getRendererCompressorRolloff(rendererHandle, &value) == QLRESULT_OK)
                rolloffSlider->setValue(value, juce::sendNotificationAsync);
            if (e.getRendererCompressorThreshold(rendererHandle, &value) == QLRESULT_OK)
                thresholdSlider->setValue(value, juce::sendNotificationAsync);
        }
        else
        {
            e.setRendererCompressorPreVolume(rendererHandle, preCompressionVolume);
            e.setRendererCompressorRolloff(rendererHandle, compressorRolloff);
            e.setRendererCompressorThreshold(rendererHandle, compressorThreshold);
        }
    }
    adoptPatchCompressor = false;

    bool wantsKeyboard = false;
    {
        std::lock_guard<QLLocker> guard(*patchLock);
        enabledKnobCount = 0;
        setHostParamsToNone();
        variableToHostParam.fill(kNone);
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
            int k = 0;
            for (int j = 0; j < kKnobCount; ++j)
            {
                std::uint16_t id = 0;
                std::uint8_t active = 0;
                if (renderEngine->getRendererVariableInfo(rendererHandle, j, &id, &active) != QLRESULT_OK)
                    continue;
                knobEnabled[static_cast<std::size_t>(j)] = active != 0;
                if (active == 0)
                    continue;
                hostParamToVariable[static_cast<std::size_t>(k)].store(j, std::memory_order_relaxed);
                variableToHostParam[static_cast<std::size_t>(j)] = k;
                const char* text = nullptr;
                int length = 0;
                patchSnapshot->getVariableDescription(j, &text, &length);
                knobs[static_cast<std::size_t>(j)]->setTooltip(textOf(text, length));
                ++k;
            }
            enabledKnobCount = k;
        }
        else
        {
            for (auto& knob : knobs)
                knob->setTooltip({});
        }
    }

    keyboardWanted = wantsKeyboard;
    keyboard->setEnabled(wantsKeyboard);
    for (int i = 0; i < kKnobCount; ++i)
    {
        const bool on = knobEnabled[static_cast<std::size_t>(i)];
        knobs[static_cast<std::size_t>(i)]->setEnabled(on);
        knobs[static_cast<std::size_t>(i)]->setVisible(on);
    }
    if (patchChangedFunc != nullptr)
        patchChangedFunc(patchChangedUser);
    resized();
}

void LumivaneMainComponent::setThumbDisplayMode(int mode)
{
    stateBlock.visualiserMode = mode;
    setupAudioVisualizer(visualiserTypeForMode(mode));
    postCommandMessage(QL_CMD_REPAINT);
}

//==== listeners ====

void LumivaneMainComponent::buttonClicked(juce::Button* button)
{
    if (handleWindowButton(button))
        return;
    const bool on = button->getToggleState();
    if (button == muteOutputButton.get())
    {
        muteOutput.store(on);
        if (renderEngine != nullptr)
            renderEngine->setMutedAudioOutput(on ? 1 : 0);
    }
    else if (button == muteInputButton.get())
    {
        muteInput.store(on);
        if (renderEngine != nullptr)
            renderEngine->setMutedAudioInput(on ? 1 : 0);
    }
    else if (button == bypassButton.get())
    {
        bypass.store(on);
    }
    else if (button == mapMidiButton.get())
    {
        setMidiMappingMode(on ? QLMIDIMAPPINGMODE_CC : QLMIDIMAPPINGMODE_OFF);
    }
    else if (button == resetButton.get())
    {
        if (renderEngine != nullptr)
            renderEngine->resetAll();
    }
    else if (button == savePresetButton.get())
        presetSave();
    else if (button == savePresetAsButton.get())
        presetSaveAs();
    else if (button == clearMapButton.get())
        clearActivePreset();
}

int LumivaneMainComponent::knobIndexOf(const juce::Slider* slider) const
{
    for (int k = kKnobCount - 1; k >= 0; --k)
        if (knobs[static_cast<std::size_t>(k)].get() == slider)
            return k;
    return -1;
}

void LumivaneMainComponent::sliderValueChanged(juce::Slider* slider)
{
    const double value = slider->getValue();
    QLRenderEngine* e = renderEngine.get();
    if (slider == outputVolumeSlider.get())
    {
        if (e != nullptr)
            e->setControllerValue(gainControlId, value);
    }
    else if (slider == preVolumeSlider.get())
    {
        preCompressionVolume = value;
        if (e != nullptr)
            e->setRendererCompressorPreVolume(rendererHandle, value);
    }
    else if (slider == rolloffSlider.get())
    {
        compressorRolloff = value;
        if (e != nullptr)
            e->setRendererCompressorRolloff(rendererHandle, value);
    }
    else if (slider == thresholdSlider.get())
    {
        compressorThreshold = value;
        if (e != nullptr)
            e->setRendererCompressorThreshold(rendererHandle, value);
    }
    else if (const int k = knobIndexOf(slider); k >= 0)
    {
        if (e != nullptr)
            e->setControllerValue(controlIdOfKnob(k), value);
        if (paramChangeFunc != nullptr)
            paramChangeFunc(paramChangeUser, variableToHostParam[static_cast<std::size_t>(k)], static_cast<float>(value));
    }
    postCommandMessage(QL_CMD_REPAINT);
}

void LumivaneMainComponent::sliderDragStarted(juce::Slider* slider)
{
    const int k = knobIndexOf(slider);
    if (k >= 0 && startChangeFunc != nullptr)
        startChangeFunc(startChangeUser, variableToHostParam[static_cast<std::size_t>(k)]);
}

void LumivaneMainComponent::sliderDragEnded(juce::Slider* slider)
{
    const int k = knobIndexOf(slider);
    if (k >= 0 && endChangeFunc != nullptr)
        endChangeFunc(endChangeUser, variableToHostParam[static_cast<std::size_t>(k)]);
}

void LumivaneMainComponent::handleNoteOn(juce::MidiKeyboardState*, int, int note, float velocity)
{
    EngineUse use(*this);
    if (use.get() != nullptr)
        use.get()->sendAllChanMidiNoteOn(note, static_cast<double>(velocity));
}

void LumivaneMainComponent::handleNoteOff(juce::MidiKeyboardState*, int, int note, float)
{
    EngineUse use(*this);
    if (use.get() != nullptr)
        use.get()->sendAllChanMidiNoteOff(note);
}

//==== read-outs ====

QLSlider* LumivaneMainComponent::getKnob(int i) const
{
    return i >= 0 && i < kKnobCount ? knobs[static_cast<std::size_t>(i)].get() : nullptr;
}

int LumivaneMainComponent::getHostParamForVariable(int v) const
{
    return v >= 0 && v < kKnobCount ? variableToHostParam[static_cast<std::size_t>(v)] : kNone;
}

int LumivaneMainComponent::getVariableForHostParam(int p) const
{
    return p >= 0 && p < kKnobCount ? hostParamToVariable[static_cast<std::size_t>(p)].load(std::memory_order_relaxed)
                                    : kNone;
}

void LumivaneMainComponent::setHostParamsToNone()
{
    for (auto& variable : hostParamToVariable)
        variable.store(kNone, std::memory_order_relaxed);
}

std::uint16_t LumivaneMainComponent::getKnobControlId(int i) const
{
    return i >= 0 && i < kKnobCount ? boundControlIds[static_cast<std::size_t>(i)] : 0;
}

} // namespace quorlane
