#include "plugin/LumivaneMainComponent.h"

#include <algorithm>
#include <vector>

#include "core/QLLogger.h"
#include "interface/QLAboutComponent.h"
#include "interface/QLBankMgrComponent.h"
#include "interface/QLCommandIds.h"
#include "interface/QLDataAnimator.h"
#include "interface/QLDisplayEvents.h"
#include "interface/QLDocumentWindow.h"
#include "interface/QLImageButton.h"
#include "interface/QLInterfaceLibGlobals.h"
#include "interface/QLMidiKeyboard.h"
#include "interface/QLSignalMeterComponent.h"
#include "interface/QLSlider.h"
#include "interface/QLTimer.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFileManager.h"
#include "storage/QLPrompter.h"

namespace quorlane {

namespace {

#ifndef QL_FORUM_PAGE
#define QL_FORUM_PAGE ""
#endif
#ifndef QL_DOWNLOADS_PAGE
#define QL_DOWNLOADS_PAGE ""
#endif
/** The librarian's web pages, as the build configures them (empty: this build has none). */
constexpr const char* kForumPage = QL_FORUM_PAGE;
constexpr const char* kDownloadsPage = QL_DOWNLOADS_PAGE;

/** MIDI bytes that fill the MIDI meter, and its ceiling (1.2 in single precision). */
constexpr double kMidiMeterBytes = 50.0;
constexpr double kMidiMeterMax = static_cast<double>(1.2f);

QLSlider* makeRotary(const juce::String& tooltip, LumivaneController::Range range, double skewCentre, bool textBoxBelow)
{
    auto* slider = new QLSlider();
    slider->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider->setTextBoxStyle(textBoxBelow ? juce::Slider::TextBoxBelow : juce::Slider::NoTextBox, false, 0, 0);
    slider->setRange(range.low, range.high);
    if (skewCentre > 0.0)
        slider->setSkewFactor(skewCentre);
    slider->setPopupDisplayEnabled(true, false, nullptr);
    slider->setTooltip(tooltip);
    return slider;
}

/** The windows alive in this process (message thread only): the interface globals lend one
    settings store to every component, and a window that goes must hand that loan to one that
    stays, never leave the globals with a store that is gone. */
std::vector<LumivaneMainComponent*>& liveInstances()
{
    static std::vector<LumivaneMainComponent*> instances;
    return instances;
}

}   // namespace

/** Storage's questions and notices reach the user through the window's alerts. A question is
    asked only on the message thread with a display (a modal box there). Anywhere else it is
    not asked: storage keeps what it concerns as it is, and a question that came on a host
    thread is posted to the message thread, where the banks it concerns are opened again and
    asked about; the host thread never waits for it. */
class LumivaneMainComponent::Prompter : public QLPrompter, private juce::AsyncUpdater
{
public:
    explicit Prompter(LumivaneMainComponent& owner) : owner(owner) {}
    ~Prompter() override { cancelPendingUpdate(); }

    bool canAsk() const override { return isMessageThreadWithDisplay(); }

    bool askYesNo(const juce::String& title, const juce::String& message) override
    {
        if (!isMessageThreadWithDisplay())
            return false;
        ++asking;
        const bool yes = juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, title, message,
                                                            "Yes", "No", &owner, nullptr);
        if (--asking == 0 && retryOwed)
        {
            retryOwed = false;
            triggerAsyncUpdate();
        }
        return yes;
    }

    void notify(const juce::String& title, const juce::String& message) override
    {
        if (isMessageThreadWithDisplay())
            owner.showAlert(title, message);
        else
            QL_LOG("WARN", "LumivaneMainComponent::Prompter", "%s: %s", title.toRawUTF8(), message.toRawUTF8());
    }

    void questionPending() override
    {
        // On the message thread without a display nobody will ever answer: nothing to post.
        if (!onMessageThread())
            askAgainLater();
    }

    /** The questions not asked so far are put on the message thread, once its loop runs
        (at once would be inside the caller's work). Any thread. */
    void askAgainLater() { triggerAsyncUpdate(); }

private:
    void handleAsyncUpdate() override
    {
        if (!isMessageThreadWithDisplay())
            return;
        // Not inside a box this prompter shows: the storage work that asked it is half done.
        if (asking > 0)
        {
            retryOwed = true;
            return;
        }
        owner.askPendingQuestions();
    }

    static bool onMessageThread()
    {
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        return manager != nullptr && manager->isThisTheMessageThread();
    }

    static bool isMessageThreadWithDisplay()
    {
        return onMessageThread() && !juce::Desktop::getInstance().getDisplays().displays.isEmpty();
    }

    LumivaneMainComponent& owner;
    int asking = 0;   // message thread only
    bool retryOwed = false;
};

//==== construction ====

LumivaneMainComponent::LumivaneMainComponent() : LumivaneMainComponent(std::make_shared<LumivaneController>())
{
}

LumivaneMainComponent::LumivaneMainComponent(std::shared_ptr<LumivaneController> shared, bool instrumentEdition)
    : controller(std::move(shared)),
      ownsController(controller.use_count() == 1),
      lookAndFeel(lumivaneColours.data(), static_cast<int>(lumivaneColours.size())),
      tooltipWindow(nullptr, 700),
      controlDrainTimer(std::make_unique<QLTimer>())
{
    setName("Renderer");
    displayEventsWatch = ql_watchDisplayEvents();
    createWidgets();
    if (instrumentEdition)
    {
        // No audio comes in: nothing to pass through or to mute.
        bypassButton->setEnabled(false);
        muteInputButton->setEnabled(false);
    }
    setUpInterfaceGlobals();
    createLibrarian();
    setOpaque(true);
    initialised = true;
    applyLookAndFeelCustomisation();

    prompter = std::make_unique<Prompter>(*this);
    QLPrompter::install(prompter.get());
    // The bank list was read before this window could ask anything: a damaged bank kept then
    // is asked about now.
    prompter->askAgainLater();

    controlDrainTimer->registerCallback(&LumivaneMainComponent::controlDrainCallback, this);
    controlDrainTimer->startTimer(kControlDrainMs);

    controller->setMidiLearner(this);
    controller->setView(this);
    // The first run's import needs no engine: it runs as soon as the message loop does (a
    // Standalone without an audio device imports too).
    postCommandMessage(kFirstRunCommand);
    // What the controller holds already (an engine, a patch, a record) is shown at once.
    controllerEngineChanged();
    controllerPatchChanged();
    controllerValuesChanged();
    controllerPresetsChanged();
    controllerPictureChanged();
}

void LumivaneMainComponent::createWidgets()
{
    createPresetBox();

    struct ButtonEntry
    {
        std::unique_ptr<QLImageButton>* button;
        const char* name;
        const char* tooltip;
        bool toggles;
        bool visible;
    };
    const ButtonEntry buttons[] = {
        // The tooltip says what goes: the preset's file.
        {&clearMapButton, "CLEAR MAP", "Delete the selected preset's file (asks first)", false, true},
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
    keyboard->setKeyWidth(LumivaneWindowLayout::kKeyWidth);
    keyboard->setEnabled(false);
    addAndMakeVisible(*keyboard);
    keyboardState.addListener(this);
}

void LumivaneMainComponent::createKnobs()
{
    for (auto& knob : knobs)
    {
        knob.reset(makeRotary({}, LumivaneController::kKnobRange, 0.0, false));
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
    outputVolumeSlider.reset(makeRotary("Output Volume", LumivaneController::kOutputVolumeRange, 0.5, false));
    preVolumeSlider.reset(makeRotary("Pre-compression Volume", LumivaneController::kPreVolumeRange, 0.5, true));
    rolloffSlider.reset(makeRotary("Compressor Roll-off Time (sec)", LumivaneController::kRolloffRange, 0.5, true));
    thresholdSlider.reset(
        makeRotary("Compressor Activation Threshold", LumivaneController::kThresholdRange, 0.5, true));
    for (QLSlider* slider : {outputVolumeSlider.get(), preVolumeSlider.get(), rolloffSlider.get(), thresholdSlider.get()})
    {
        slider->addListener(this);
        addAndMakeVisible(*slider);
    }
}

void LumivaneMainComponent::setUpInterfaceGlobals()
{
    QLInterfaceLibGlobals* globals = QLInterfaceLibGlobals::getInstance();
    const QLAppPersistentProps* store = controller->getSettingsStore();
    QLInterfaceLibGlobals::StartupPlaces places;
    places.userGuide = findUserGuide(LumivaneController::findBundleFolder(juce::File::getSpecialLocation(juce::File::currentApplicationFile)));
    places.forumUrl = kForumPage;
    places.downloadUrl = kDownloadsPage;
    globals->applyStartupSettings([store](const juce::String& key) { return store->getStringForKey(key); }, places);
    globals->setAppPersistentProps(controller->getSettingsStore());
    liveInstances().push_back(this);
}

juce::File LumivaneMainComponent::findUserGuide(const juce::File& bundleFolder)
{
    // Beside a Standalone program and in an LV2 bundle the guide is a folder "help"; a VST3
    // bundle keeps it with its other resources.
    if (bundleFolder == juce::File())
        return {};
    for (const char* place : {"help", "Contents/Resources/help"})
    {
        const juce::File folder = bundleFolder.getChildFile(place);
        if (folder.getChildFile(QLInterfaceLibGlobals::kUserGuidePage).existsAsFile())
            return folder;
    }
    return {};
}

void LumivaneMainComponent::applyLookAndFeelCustomisation()
{
    // The defaults are in place since construction; the user's map goes over them, so every
    // colour the user customised stays.
    const QLAppPersistentProps* store = controller->getSettingsStore();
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
    controller->setView(nullptr);
    controller->setMidiLearner(nullptr);
    if (QLPrompter::getInstalled() == prompter.get())
        QLPrompter::install(nullptr);
    controlDrainTimer->stopTimer();
    keyboardState.removeListener(this);
    // The visualiser's extractor and the borrowed engine are given back while the engine lives.
    visualiserFeed.setAnimator(nullptr);
    controller->takeEngineBack([this] {
        if (shownEngine != nullptr)
            shownEngine->unregisterInternalSignalExtractor(shownRenderer, -1, -1, QLIODIR_OUTPUT, 0,
                                                           &LumivaneMainComponent::rendererMixExtract, this);
        setRenderEngine(nullptr);
        keyboard->init(1, nullptr);
        shownEngine = nullptr;
    });
    for (auto& meter : inputMeters)
        meter->registerValuePollingCallback(nullptr, nullptr, 0, 0, 0);
    for (auto& meter : outputMeters)
        meter->registerValuePollingCallback(nullptr, nullptr, 0, 0, 0);
    if (ownsController)
        controller->terminate();

    saveLibrarianPlacement();
    setLookAndFeel(nullptr);
    removeAllChildren();
    librarianWindow.reset();
    librarian.reset();

    std::vector<LumivaneMainComponent*>& instances = liveInstances();
    instances.erase(std::remove(instances.begin(), instances.end(), this), instances.end());
    QLInterfaceLibGlobals* globals = QLInterfaceLibGlobals::getInstance();
    if (globals->getAppPersistentProps() == controller->getSettingsStore())
        globals->setAppPersistentProps(instances.empty() ? nullptr
                                                         : instances.back()->getController().getSettingsStore());
    // The decoded pictures are shared by every instance: dropped with the last one.
    if (instances.empty())
        globals->clear();
}

void LumivaneMainComponent::beginShutdown()
{
    initialised = false;
}

//==== what the controller reports ====

void LumivaneMainComponent::controllerEngineChanged()
{
    // Widgets that borrow the engine take the new one inside the controller's lock: the old
    // one is kept until they have let it go.
    controller->lendEngine([this](QLRenderEngine* engine) {
        const std::int64_t renderer = controller->getRendererHandle();
        if (shownEngine != nullptr && visualiser != nullptr)
            shownEngine->unregisterInternalSignalExtractor(shownRenderer, -1, -1, QLIODIR_OUTPUT, 0,
                                                           &LumivaneMainComponent::rendererMixExtract, this);
        setRenderEngine(engine);
        keyboard->init(1, engine);
        shownEngine = engine;
        shownRenderer = renderer;
        if (engine != nullptr && visualiser != nullptr)
            engine->registerInternalSignalExtractor(renderer, -1, -1, QLIODIR_OUTPUT, 0,
                                                    &LumivaneMainComponent::rendererMixExtract, this);
        for (int c = 0; c < 2; ++c)
        {
            inputMeters[static_cast<std::size_t>(c)]->registerValuePollingCallback(
                engine != nullptr ? &LumivaneMainComponent::gSignalLevelPollingCallback : nullptr, this, 0, c, 0);
            outputMeters[static_cast<std::size_t>(c)]->registerValuePollingCallback(
                engine != nullptr ? &LumivaneMainComponent::gSignalLevelPollingCallback : nullptr, this, renderer, c, 0);
        }
    });
    if (shownEngine == nullptr)
        return;
    // The overlay keeps its receivers for good: a knob is registered once per control id.
    for (const auto& [id, knob] : controller->getBoundKnobs())
    {
        const std::uint32_t receiverKey = (static_cast<std::uint32_t>(id) << 8) | static_cast<std::uint32_t>(knob);
        bool known = false;
        if (!overlayRegistered.valueForKey(receiverKey, known))
        {
            registerChildCCReceiver(id, knobs[static_cast<std::size_t>(knob)].get(), {});
            overlayRegistered.addItem(receiverKey, true);
        }
    }
    if (librarian != nullptr)
        librarian->postCommandMessage(QL_CMD_HELP_BUTTONS);
    handleCommandMessage(QL_CMD_ENGINE_READY);
}

void LumivaneMainComponent::controllerPatchChanged()
{
    const LumivaneStateBlock record = controller->getStateBlockCopy();
    setThumbDisplayMode(record.visualiserMode);
    for (int j = 0; j < LumivaneController::kKnobCount; ++j)
    {
        const bool on = controller->isKnobEnabled(j);
        knobEnabled[static_cast<std::size_t>(j)] = on;
        QLSlider& knob = *knobs[static_cast<std::size_t>(j)];
        knob.setTooltip(on ? controller->knobText(j, true) : juce::String());
        knob.setEnabled(on);
        knob.setVisible(on);
    }
    keyboardWanted = controller->isKeyboardWanted();
    keyboard->setEnabled(keyboardWanted);
    resized();
    showLoadedPatchInLibrarian();
}

void LumivaneMainComponent::controllerValuesChanged()
{
    const LumivaneStateBlock record = controller->getStateBlockCopy();
    // The controller has written these into the engine already: the sliders only show them.
    outputVolumeSlider->setValue(record.outputVolume, juce::dontSendNotification);
    preVolumeSlider->setValue(controller->getPreCompressionVolume(), juce::dontSendNotification);
    rolloffSlider->setValue(controller->getCompressorRolloff(), juce::dontSendNotification);
    thresholdSlider->setValue(controller->getCompressorThreshold(), juce::dontSendNotification);
    repaint();
}

void LumivaneMainComponent::controllerPresetsChanged()
{
    const std::vector<juce::File> files = controller->getPresetFileList();
    presetCombo->clear(juce::dontSendNotification);
    for (std::size_t i = 0; i < files.size(); ++i)
        presetCombo->addItem(files[i].getFileNameWithoutExtension(), static_cast<int>(i) + 1);
    presetCombo->setSelectedItemIndex(controller->getSelectedPreset(), juce::dontSendNotification);
    updateButtons();
}

void LumivaneMainComponent::controllerPictureChanged()
{
    metadataImage = layout.fitPicture(controller->getMetadataImage());
    patchName = controller->getPatchName();
    drawBackgroundImage();
    repaint();
    showLoadedPatchInLibrarian();
}

void LumivaneMainComponent::controllerAlert(const juce::String& title, const juce::String& message, bool onlyWhenShowing)
{
    if (onlyWhenShowing && !isShowing())
        return;
    showAlert(title, message);
}

void LumivaneMainComponent::controllerPatchMissing()
{
    tellMissingPatch();
}

void LumivaneMainComponent::tellMissingPatch()
{
    // Off screen the alert waits for the window (a host may restore long before it opens one);
    // the controller hands it out once, so a window a host opens and closes again and again
    // says it once.
    if (!isShowing())
        return;
    juce::String title;
    juce::String message;
    if (controller->takeMissingPatchAlert(title, message))
        showAlert(title, message);
}

void LumivaneMainComponent::parentHierarchyChanged()
{
    QLMidiMappingComponent::parentHierarchyChanged();
    if (initialised && isShowing())
        postCommandMessage(kTellMissingPatchCommand);
}

void LumivaneMainComponent::visibilityChanged()
{
    QLMidiMappingComponent::visibilityChanged();
    if (initialised && isShowing())
        postCommandMessage(kTellMissingPatchCommand);
}

void LumivaneMainComponent::showAlert(const juce::String& title, const juce::String& message)
{
    QL_LOG("ERROR", "LumivaneMainComponent::showAlert", "%s: %s", title.toRawUTF8(), message.toRawUTF8());
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return;
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, "OK", this);
}

//==== engine and widget callbacks ====

double LumivaneMainComponent::gSignalLevelPollingCallback(void* user, long long levelId, int channel, int)
{
    if (user == nullptr)
        return 0.0;
    return static_cast<LumivaneMainComponent*>(user)->controller->trackedSignalLevel(levelId, channel);
}

double LumivaneMainComponent::midiSignalCallback(void* user, long long, int, int)
{
    if (user == nullptr)
        return 0.0;
    const std::int32_t count = static_cast<LumivaneMainComponent*>(user)->controller->takeMidiByteCount();
    return std::min(static_cast<double>(count) / kMidiMeterBytes, kMidiMeterMax);
}

void LumivaneMainComponent::rendererMixExtract(void* user, std::int64_t, const void*, const void*, const void* samples,
                                               std::int32_t bytes)
{
    // The renderer hands over a byte count (frames x 8), which is what pushData takes.
    if (user != nullptr && samples != nullptr && bytes > 0)
        static_cast<LumivaneMainComponent*>(user)->visualiserFeed.pushData(samples, bytes);
}

void LumivaneMainComponent::controlDrainCallback(void* user)
{
    auto* self = static_cast<LumivaneMainComponent*>(user);
    if (self->controller->hasChangedControls())
        self->handleCommandMessage(QL_CMD_CONTROLS_CHANGED);
    self->controller->handOverMidiLearn();
}

void LumivaneMainComponent::learnFromMidi(const std::uint8_t* bytes, int count)
{
    performMappingFromMidiData(bytes, count);
}

void LumivaneMainComponent::midiMappingModeChanged(QLMidiMappingMode mode)
{
    controller->setMidiLearning(mode != QLMIDIMAPPINGMODE_OFF);
}

//==== commands ====

void LumivaneMainComponent::handleCommandMessage(int commandId)
{
    if (!isInitialised())
        return;
    switch (commandId)
    {
    case QL_CMD_PATCH_CHANGED:
        controller->handlePatchChanged();
        controllerPatchChanged();
        break;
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
    case kFirstRunCommand:
        runFirstRunImport();
        break;
    case kTellMissingPatchCommand:
        tellMissingPatch();
        break;
    case QL_CMD_WINDOW_ACTIVATION:
        // The librarian's window was activated or left (and hidden): where it is and how it
        // looks are kept for the next run.
        saveLibrarianPlacement();
        break;
    case QL_CMD_ENGINE_READY:
        lookAndFeelChanged();
        runFirstRunImport();
        controller->getSettingsStore()->save();
        setBounds(0, 0, getWidth(), getHeight());
        break;
    default:
        QLMidiMappingComponent::handleCommandMessage(commandId);
        break;
    }
}

void LumivaneMainComponent::handleControllerChanged()
{
    controller->drainChangedControls([this](int knob, double value) {
        knobs[static_cast<std::size_t>(knob)]->setValue(value, juce::dontSendNotification);
    });
}

void LumivaneMainComponent::setThumbDisplayMode(int mode)
{
    controller->setVisualiserMode(mode);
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
        controller->setMuteOutput(on);
    else if (button == muteInputButton.get())
        controller->setMuteInput(on);
    else if (button == bypassButton.get())
        controller->setBypass(on);
    else if (button == mapMidiButton.get())
        setMidiMappingMode(on ? QLMIDIMAPPINGMODE_CC : QLMIDIMAPPINGMODE_OFF);
    else if (button == resetButton.get())
        controller->resetEngine();
    else if (button == savePresetButton.get())
        controller->presetSave();
    else if (button == savePresetAsButton.get())
        presetSaveAs();
    else if (button == clearMapButton.get())
        askToClearPreset();
}

int LumivaneMainComponent::knobIndexOf(const juce::Slider* slider) const
{
    for (int k = LumivaneController::kKnobCount - 1; k >= 0; --k)
        if (knobs[static_cast<std::size_t>(k)].get() == slider)
            return k;
    return -1;
}

void LumivaneMainComponent::sliderValueChanged(juce::Slider* slider)
{
    const double value = slider->getValue();
    if (slider == outputVolumeSlider.get())
        controller->setOutputVolume(value);
    else if (slider == preVolumeSlider.get())
        controller->setPreCompressionVolume(value);
    else if (slider == rolloffSlider.get())
        controller->setCompressorRolloff(value);
    else if (slider == thresholdSlider.get())
        controller->setCompressorThreshold(value);
    else if (const int k = knobIndexOf(slider); k >= 0)
        controller->setKnobFromUser(k, value);
    postCommandMessage(QL_CMD_REPAINT);
}

void LumivaneMainComponent::sliderDragStarted(juce::Slider* slider)
{
    const int k = knobIndexOf(slider);
    if (k >= 0)
        controller->knobGesture(k, true);
}

void LumivaneMainComponent::sliderDragEnded(juce::Slider* slider)
{
    const int k = knobIndexOf(slider);
    if (k >= 0)
        controller->knobGesture(k, false);
}

void LumivaneMainComponent::handleNoteOn(juce::MidiKeyboardState*, int, int note, float velocity)
{
    controller->noteOn(note, static_cast<double>(velocity));
}

void LumivaneMainComponent::handleNoteOff(juce::MidiKeyboardState*, int, int note, float)
{
    controller->noteOff(note);
}

//==== read-outs ====

QLSlider* LumivaneMainComponent::getKnob(int i) const
{
    return i >= 0 && i < LumivaneController::kKnobCount ? knobs[static_cast<std::size_t>(i)].get() : nullptr;
}

}   // namespace quorlane
