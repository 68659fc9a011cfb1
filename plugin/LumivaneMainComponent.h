#pragma once
// The plug-in's window: a view over the controller (LumivaneController). It shows the knobs,
// mix sliders, meters, keyboard, visualiser, presets and librarian, posts the user's actions to
// the controller and shows what the controller reports, on the message thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/QLMap.h"
#include "core/QLSmartPtr.h"
#include "core/QLVector.h"
#include "engine/QLRenderEngine.h"
#include "interface/QLDataAnimatorFeed.h"
#include "interface/QLLookAndFeel.h"
#include "interface/QLMidiMappingComponent.h"
#include "plugin/LumivaneController.h"
#include "plugin/LumivaneStateBlock.h"
#include "plugin/LumivaneWindowLayout.h"

namespace quorlane {

class QLAppPersistentProps;
class QLAboutComponent;
class QLBankFileManager;
class QLBankMgrComponent;
class QLDataAnimator;
class QLDocumentWindow;
class QLImageButton;
class QLMidiKeyboard;
class QLPrompter;
class QLSignalMeterComponent;
class QLSlider;
class QLTimer;

/** The main window (see the file comment). The operations of the application controller keep
    their names here and forward to the controller, so a caller may drive either.

    Life cycle: made on the message thread over a controller (its own when none is given), it
    listens to the controller until it goes; the controller outlives it (shared ownership), so
    a processor that goes first on a host thread leaves the window nothing dangling.

    Threads: message thread, but for the forwarded host calls (init, terminate, the state and
    parameter calls, the audio bridges), which run wherever the controller's run. */
class LumivaneMainComponent : public juce::DragAndDropTarget,
                              public juce::Button::Listener,
                              public juce::ComboBox::Listener,
                              public juce::Slider::Listener,
                              public juce::MidiKeyboardStateListener,
                              public QLMidiMappingComponent,
                              private LumivaneController::View
{
public:
    static constexpr int kKnobCount = LumivaneController::kKnobCount;
    /** The window's size as the editor shows it. */
    static constexpr int kWidth = 750;
    static constexpr int kHeight = 200;
    static constexpr const char* kSettingsName = LumivaneController::kSettingsName;
    static constexpr const char* kBankListFileName = LumivaneController::kBankListFileName;
    static constexpr const char* kOldBankListFileName = LumivaneController::kOldBankListFileName;
    static constexpr int kChangedQueueCapacity = LumivaneController::kChangedQueueCapacity;
    /** How often the message thread drains the queue of changed controls, in ms. */
    static constexpr int kControlDrainMs = 15;
    static constexpr int kSlotCount = LumivaneController::kSlotCount;
    static constexpr const char* kPresetExtension = LumivaneController::kPresetExtension;
    static constexpr int kPresetNameMaxLength = LumivaneController::kPresetNameMaxLength;
    static constexpr const char* kBankFilePattern = LumivaneController::kBankFilePattern;
    static constexpr int kPictureWidth = LumivaneController::kPictureWidth;
    static constexpr int kPictureHeight = LumivaneController::kPictureHeight;
    using StartupPrompt = LumivaneController::StartupPrompt;

    /** A window over a controller of its own (tests, tools). Message thread. Allocates. */
    LumivaneMainComponent();
    /** A window over controller, which it shares. The instrument edition, which takes no audio
        input, has BYPASS and MUTE Input disabled. Message thread. Allocates. */
    explicit LumivaneMainComponent(std::shared_ptr<LumivaneController> controller, bool instrumentEdition = false);
    /** Lets go of the controller (engine lent back, overlay and view detached), deletes the
        children and gives the interface globals another live window's settings store. When
        the window made its own controller it tears the engine down too. Message thread. */
    ~LumivaneMainComponent() override;

    LumivaneController& getController() const { return *controller; }

    //==== the controller's operations, forwarded ====
    void init(const QLRenderEngineMediaFormat& format) { controller->init(format); }
    void terminate() { controller->terminate(); }
    bool hasEngine() const noexcept { return controller->hasEngine(); }
    int getNumParameters() const noexcept { return kKnobCount; }
    float getParameter(int index) noexcept { return controller->getParameter(index); }
    void setParameter(int index, float value) noexcept { controller->setParameter(index, value); }
    juce::String getParameterName(int index) { return controller->getParameterName(index); }
    juce::String getParameterText(int index) { return controller->getParameterText(index); }
    bool getBypassMode() const noexcept { return controller->getBypassMode(); }
    void mediaProcessMidi(const void* bytes, int unused, int count) noexcept
    {
        controller->mediaProcessMidi(bytes, unused, count);
    }
    void mediaProcessInput(float* const* channels, int channelCount, int frames) noexcept
    {
        controller->mediaProcessInput(channels, channelCount, frames);
    }
    void mediaProcessOutput(float* const* channels, int channelCount, int frames) noexcept
    {
        controller->mediaProcessOutput(channels, channelCount, frames);
    }
    juce::MemoryBlock getStateInfo() { return controller->getStateInfo(); }
    void setStateInfo(const juce::MemoryBlock& block) { controller->setStateInfo(block); }
    void registerStartChangeFunc(LumivaneGestureFunc fn, void* user) { controller->registerStartChangeFunc(fn, user); }
    void registerEndChangeFunc(LumivaneGestureFunc fn, void* user) { controller->registerEndChangeFunc(fn, user); }
    void registerParamChangeNotifyFunc(LumivaneParamChangeFunc fn, void* user)
    {
        controller->registerParamChangeNotifyFunc(fn, user);
    }
    void registerPatchChangedFunc(LumivanePatchChangedFunc fn, void* user)
    {
        controller->registerPatchChangedFunc(fn, user);
    }
    bool loadRendererPatchFrom(int bank, int slot) { return controller->loadRendererPatchFrom(bank, slot); }
    bool loadFromMemoryBlock(const juce::MemoryBlock& block, std::uint8_t verify)
    {
        return controller->loadFromMemoryBlock(block, verify);
    }
    static StartupPrompt* setStartupPrompt(StartupPrompt* prompt) { return LumivaneController::setStartupPrompt(prompt); }
    void sanitiseRecord(LumivaneStateBlock& record, const LumivaneStateBlock& previous) const
    {
        controller->sanitiseRecord(record, previous);
    }
    int restorePresetList() { return controller->restorePresetList(); }
    bool savePresetList() { return controller->savePresetList(); }
    /** Drops missing files from the list and refills the combo box (nothing selected). */
    void rebuildPresetCombo() { controller->rebuildPresetList(); }
    void presetSave() { controller->presetSave(); }
    /** SAVE PRESET AS: asks for a name (askPresetName), then presetSaveAsNamed. */
    void presetSaveAs();
    bool presetSaveAsNamed(const juce::String& name) { return controller->presetSaveAsNamed(name); }
    /** Deletes the selected preset's file at once (CLEAR MAP asks first: askToClearPreset). */
    void clearActivePreset() { controller->clearActivePreset(); }
    /** CLEAR MAP: asks whether to delete the selected preset's file, naming it, and deletes it
        on yes (when it is still the selected one); nothing without a selected preset. */
    void askToClearPreset();
    /** SAVE PRESET and CLEAR MAP are enabled exactly when a preset is selected. */
    void updateButtons();
    const QLVector<juce::File>& getPresetFiles() const { return controller->getPresetFiles(); }
    static juce::Image fitPicture(const juce::Image& picture) { return LumivaneController::fitPicture(picture); }
    static juce::File findBundleFolder(const juce::File& library) { return LumivaneController::findBundleFolder(library); }
    /** The user guide installed in or beside the bundle folder (findBundleFolder); juce::File()
        when there is none. */
    static juce::File findUserGuide(const juce::File& bundleFolder);
    int importBanksFrom(const juce::File& folder);
    void handlePatchChanged()
    {
        controller->handlePatchChanged();
        controllerPatchChanged();
    }

    //==== widgets and read-outs (message thread) ====
    QLBankMgrComponent* getLibrarian() const { return librarian.get(); }
    juce::ComboBox* getPresetCombo() const { return presetCombo.get(); }
    QLImageButton* getSavePresetButton() const { return savePresetButton.get(); }
    QLImageButton* getClearMapButton() const { return clearMapButton.get(); }
    juce::Image getMetadataImage() const { return controller->getMetadataImage(); }
    const LumivaneStateBlock& getStateBlock() const { return controller->getStateBlock(); }
    std::int64_t getRendererHandle() const { return controller->getRendererHandle(); }
    QLRenderEngine* getRenderEngine() const { return controller->getRenderEngine(); }
    QLSlider* getKnob(int i) const;
    QLSlider* getOutputVolumeSlider() const { return outputVolumeSlider.get(); }
    QLSlider* getPreVolumeSlider() const { return preVolumeSlider.get(); }
    QLSlider* getRolloffSlider() const { return rolloffSlider.get(); }
    QLSlider* getThresholdSlider() const { return thresholdSlider.get(); }
    QLMidiKeyboard* getKeyboard() const { return keyboard.get(); }
    juce::MidiKeyboardState& getKeyboardState() { return keyboardState; }
    bool isKeyboardWanted() const { return controller->isKeyboardWanted(); }
    int getHostParamForVariable(int v) const { return controller->getHostParamForVariable(v); }
    int getVariableForHostParam(int p) const { return controller->getVariableForHostParam(p); }
    int getEnabledKnobCount() const { return controller->getEnabledKnobCount(); }
    std::uint16_t getKnobControlId(int i) const { return controller->getKnobControlId(i); }
    juce::String getPatchName() const { return controller->getPatchName(); }
    QLAppPersistentProps* getSettingsStore() const { return controller->getSettingsStore(); }
    QLBankFileManager* getBankFileManager() const { return controller->getBankFileManager(); }
    bool isPersistentFolderCreated() const { return controller->isPersistentFolderCreated(); }
    /** Whether command messages are handled (construction finished, destruction not begun). */
    bool isInitialised() const { return initialised; }
    double getCompressorThreshold() const { return controller->getCompressorThreshold(); }
    double getCompressorRolloff() const { return controller->getCompressorRolloff(); }
    double getPreCompressionVolume() const { return controller->getPreCompressionVolume(); }
    /** The feed the renderer's output reaches the shown visualiser through. */
    QLDataAnimatorFeed& getVisualiserFeed() { return visualiserFeed; }
    QLLookAndFeel& getQLLookAndFeel() { return lookAndFeel; }

    //==== engine and widget callbacks (static; user is the window) ====
    /** A level meter's poll: the engine's tracked level; 0 without engine. Message thread. */
    static double gSignalLevelPollingCallback(void* user, long long levelId, int channel, int unused);
    /** The MIDI meter's poll: the bytes received since the last poll / 50, at most 1.2. */
    static double midiSignalCallback(void* user, long long unused1, int unused2, int unused3);
    /** The renderer's mixed output for the visualiser, through the feed. Audio thread. */
    static void rendererMixExtract(void* user, std::int64_t handle, const void* unused1, const void* unused2,
                                   const void* samples, std::int32_t bytes);

    //==== message-thread work ====
    /** QL_CMD_PATCH_CHANGED, QL_CMD_CONTROLS_CHANGED, QL_CMD_RELAYOUT, QL_CMD_REPAINT,
        QL_CMD_LOOK_AND_FEEL_CHANGED and QL_CMD_ENGINE_READY; nothing before construction has
        finished or once destruction has begun. */
    void handleCommandMessage(int commandId) override;
    /** Sets every knob whose control changed to the engine's value, without notification. */
    void handleControllerChanged();
    /** Stores the visualiser mode and rebuilds the visualiser. */
    void setThumbDisplayMode(int mode);

    //==== listeners (message thread) ====
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void handleNoteOn(juce::MidiKeyboardState* state, int channel, int note, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState* state, int channel, int note, float velocity) override;
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    //==== component (message thread) ====
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void mouseDown(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;

    //==== the window (LumivaneMainComponentWindow.cpp; message thread) ====
    static constexpr const char* kLoggingKeyword = "zebvik";
    static constexpr const char* kLogFileName = "lumivane_log.txt";
    void setContentRectSizes(int width, int height);
    const LumivaneWindowLayout& getLayout() const { return layout; }
    void drawBackgroundImage();
    const juce::Image& getBackgroundImage() const { return backgroundImage; }
    void showViewMenu();
    void applyViewMenuChoice(int menuId);
    void showInfoMenu();
    void openHelp();
    /** Opens the maker's home page in the browser ("Open" / "Could not open." when that
        fails); a build without one says so instead. */
    void openQuorlane();
    /** The maker's home page as this build has it (QL_MAKER_HOME_PAGE); empty for none. */
    static juce::String getMakerHomePage();
    void openAboutDialog();
    void setupAudioVisualizer(int type);
    static int visualiserTypeForMode(int mode) noexcept;
    QLDataAnimator* getVisualiser() const { return visualiser.get(); }
    QLImageButton* getButton(const juce::String& name) const;
    QLSignalMeterComponent* getInputMeter(int i) const;
    QLSignalMeterComponent* getOutputMeter(int i) const;
    QLSignalMeterComponent* getMidiMeter() const { return midiMeter.get(); }
    bool isAboutDialogShown() const { return aboutDialogShown; }

    //==== the librarian's window (LumivaneMainComponentPresets.cpp; message thread) ====
    /** Settings keys: the librarian window's bounds ("x y w h", screen pixels) and its
        appearance (QLBankMgrComponent::getAppearanceXmlText), kept across runs. */
    static constexpr const char* kLibrarianBoundsKey = "librarian_window_bounds";
    static constexpr const char* kLibrarianAppearanceKey = "librarian_appearance";
    /** Where the librarian window opens: where it was last (when still on a screen), else
        beside this window (LumivaneWindowLayout::librarianBounds). */
    juce::Rectangle<int> librarianPlacement() const;
    /** Stores the librarian window's bounds (when it has been shown) and appearance in the
        settings, each only when changed. */
    void saveLibrarianPlacement();
    /** Tells the librarian which patch the controller has loaded, to mark it. */
    void showLoadedPatchInLibrarian();

protected:
    /** The destructor's first step: stop handling command messages. */
    void beginShutdown();
    /** Shows an asynchronous warning box (one "OK" button) over this window; without a display
        it is only logged. Tests override it to record the alerts. */
    virtual void showAlert(const juce::String& title, const juce::String& message);
    /** Asks for a preset name; false when cancelled or without a display. Tests override it. */
    virtual bool askPresetName(juce::String& name);
    /** Asks a yes-or-no question over this window without waiting for it (yes: the button
        text yes, no: "Cancel"); answered is called later on the message thread, with false
        without a display. Tests override it. */
    virtual void askYesNo(const juce::String& title, const juce::String& message, const juce::String& yes,
                          std::function<void(bool)> answered);
    /** The folder a first run imports bank files from. Tests override it. */
    virtual juce::File getBundleFolder() const;

private:
    class Prompter;
    class PresetBox;
    /** Posted by the constructor: the first run's import, once the message loop runs. */
    static constexpr int kFirstRunCommand = 0x4c560001;

    //==== LumivaneController::View ====
    void controllerEngineChanged() override;
    void controllerPatchChanged() override;
    void controllerValuesChanged() override;
    void controllerPresetsChanged() override;
    void controllerPictureChanged() override;
    void controllerAlert(const juce::String& title, const juce::String& message, bool onlyWhenShowing) override;

    void createWidgets();
    /** The preset box, which reports a preset chosen again as well as a new choice. */
    void createPresetBox();
    void createKnobs();
    void createMeters();
    void createMixSliders();
    void createLibrarian();
    void refreshLibrarian();
    void runFirstRunImport();
    /** Opens again the listed banks that could not be opened, asking the questions that could
        not be asked before (a damaged bank's repair). Message thread. */
    void askPendingQuestions();
    void setUpInterfaceGlobals();
    void applyLookAndFeelCustomisation();
    int knobIndexOf(const juce::Slider* slider) const;
    static void controlDrainCallback(void* user);
    bool handleWindowButton(juce::Button* button);
    void applyButtonImages();
    bool startLoggingToSettingsFolder();

    std::shared_ptr<LumivaneController> controller;
    const bool ownsController;
    bool initialised = false;
    /** The engine lent to the overlay, the keyboard and the visualiser's extractor. */
    QLRenderEngine* shownEngine = nullptr;
    std::int64_t shownRenderer = 0;

    //==== librarian and look ====
    std::unique_ptr<QLDocumentWindow> librarianWindow;   // made when first shown
    QLLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow;
    std::unique_ptr<QLBankMgrComponent> librarian;
    std::unique_ptr<Prompter> prompter;

    //==== widgets ====
    std::unique_ptr<juce::ComboBox> presetCombo;
    std::unique_ptr<QLImageButton> clearMapButton, showLibrarianButton, mapMidiButton, savePresetButton,
        savePresetAsButton, menuButton, resetButton, viewButton, muteOutputButton, bypassButton,
        muteInputButton, helpButton;
    std::array<std::unique_ptr<QLSlider>, kKnobCount> knobs;
    std::unique_ptr<QLSlider> outputVolumeSlider, preVolumeSlider, rolloffSlider, thresholdSlider;
    std::array<std::unique_ptr<QLSignalMeterComponent>, 2> inputMeters;
    std::array<std::unique_ptr<QLSignalMeterComponent>, 2> outputMeters;
    std::unique_ptr<QLSignalMeterComponent> midiMeter;
    juce::MidiKeyboardState keyboardState;
    std::unique_ptr<QLMidiKeyboard> keyboard;
    bool keyboardWanted = false;
    std::array<bool, kKnobCount> knobEnabled{};
    /** (control id, knob) pairs already registered with the MIDI-learn overlay. */
    QLMap<std::uint32_t, bool> overlayRegistered;
    std::unique_ptr<QLTimer> controlDrainTimer;

    //==== visualiser ====
    QLDataAnimatorFeed visualiserFeed;
    /** Declared after the feed: destroyed before it. */
    std::unique_ptr<QLDataAnimator> visualiser;
    LumivaneWindowLayout layout = LumivaneWindowLayout::forSize(kWidth, kHeight);
    std::unique_ptr<juce::DrawableComposite> logoDrawable;
    std::unique_ptr<QLAboutComponent> aboutPanel;
    juce::Image logoImage;

    //==== images ====
    juce::Image backgroundImage;
    juce::Image metadataImage;
    juce::String patchName;

    bool aboutDialogShown = false;
    juce::String keywordBuffer;

    JUCE_DECLARE_NON_COPYABLE(LumivaneMainComponent)
};

}   // namespace quorlane
