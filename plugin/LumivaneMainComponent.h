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
#include "engine/QLRenderEngine.h"
#include "interface/QLDataAnimatorFeed.h"
#include "interface/QLLookAndFeel.h"
#include "interface/QLMidiMappingComponent.h"
#include "plugin/LumivaneController.h"
#include "plugin/LumivaneWindowLayout.h"

namespace quorlane {

class QLAboutComponent;
class QLBankMgrComponent;
class QLDataAnimator;
class QLDocumentWindow;
class QLImageButton;
class QLMidiKeyboard;
class QLSignalMeterComponent;
class QLSlider;
class QLTimer;

/** The main window (see the file comment). It holds no state of the plug-in's: callers (the
    editor, tests) reach the state, the presets, the patches and the engine through
    getController().

    Life cycle: made on the message thread over a controller (its own when none is given), it
    listens to the controller until it goes; the controller outlives it (shared ownership), so
    a processor that goes first on a host thread leaves the window nothing dangling.

    Threads: message thread, but for the engine's callbacks (rendererMixExtract on the audio
    thread). */
class LumivaneMainComponent : public juce::DragAndDropTarget,
                              public juce::Button::Listener,
                              public juce::ComboBox::Listener,
                              public juce::Slider::Listener,
                              public juce::MidiKeyboardStateListener,
                              public QLMidiMappingComponent,
                              private LumivaneController::View,
                              private LumivaneController::MidiLearner
{
public:
    /** The window's size as the editor shows it. */
    static constexpr int kWidth = LumivaneWindowLayout::kWidth;
    static constexpr int kHeight = LumivaneWindowLayout::kHeight;
    /** How often the message thread drains the queue of changed controls (and hands the MIDI
        of the learn mode to the overlay), in ms. */
    static constexpr int kControlDrainMs = 15;

    /** A window over a controller of its own (tests, tools). Message thread. Allocates. */
    LumivaneMainComponent();
    /** A window over controller, which it shares. The instrument edition, which takes no audio
        input, has BYPASS and MUTE Input disabled. Message thread. Allocates. */
    explicit LumivaneMainComponent(std::shared_ptr<LumivaneController> controller, bool instrumentEdition = false);
    /** Lets go of the controller (engine lent back, learner and view detached), deletes the
        children and gives the interface globals another live window's settings store. When
        the window made its own controller it tears the engine down too. Message thread. */
    ~LumivaneMainComponent() override;

    /** The controller this window shows: the one owner of state, presets, patches and engine. */
    LumivaneController& getController() const { return *controller; }

    //==== presets (message thread) ====
    /** SAVE PRESET AS: asks for a name (askPresetName), then the controller's presetSaveAsNamed. */
    void presetSaveAs();
    /** CLEAR MAP: asks whether to delete the selected preset's file, naming it, and deletes it
        on yes (when it is still the selected one); nothing without a selected preset. */
    void askToClearPreset();
    /** SAVE PRESET and CLEAR MAP are enabled exactly when a preset is selected. */
    void updateButtons();
    /** The user guide installed in or beside the bundle folder
        (LumivaneController::findBundleFolder); juce::File() when there is none. */
    static juce::File findUserGuide(const juce::File& bundleFolder);

    //==== widgets and read-outs (message thread) ====
    QLBankMgrComponent* getLibrarian() const { return librarian.get(); }
    juce::ComboBox* getPresetCombo() const { return presetCombo.get(); }
    QLImageButton* getSavePresetButton() const { return savePresetButton.get(); }
    QLImageButton* getClearMapButton() const { return clearMapButton.get(); }
    QLSlider* getKnob(int i) const;
    QLSlider* getOutputVolumeSlider() const { return outputVolumeSlider.get(); }
    QLSlider* getPreVolumeSlider() const { return preVolumeSlider.get(); }
    QLSlider* getRolloffSlider() const { return rolloffSlider.get(); }
    QLSlider* getThresholdSlider() const { return thresholdSlider.get(); }
    QLMidiKeyboard* getKeyboard() const { return keyboard.get(); }
    juce::MidiKeyboardState& getKeyboardState() { return keyboardState; }
    /** Whether command messages are handled (construction finished, destruction not begun). */
    bool isInitialised() const { return initialised; }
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
    /** The window came on screen (a host opened it, or showed it again): a patch the record
        names and the list does not hold is said now, if no window has said it yet. */
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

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
    /** The folder of the bank files installed with the plug-in, which the import lists copies
        of (and the controller finds sessions' banks in). Tests override it. */
    virtual juce::File getBundleFolder() const;

private:
    class Prompter;
    class PresetBox;
    /** Posted by the constructor: the first run's import, once the message loop runs. */
    static constexpr int kFirstRunCommand = 0x4c560001;
    /** Posted when the window comes on screen: the missing patch is said after the first run's
        import (which may list its bank) and outside the change that showed the window. */
    static constexpr int kTellMissingPatchCommand = 0x4c560002;

    //==== LumivaneController::MidiLearner and the overlay's mode ====
    void learnFromMidi(const std::uint8_t* bytes, int count) override;
    void midiMappingModeChanged(QLMidiMappingMode mode) override;

    //==== LumivaneController::View ====
    void controllerEngineChanged() override;
    void controllerPatchChanged() override;
    void controllerValuesChanged() override;
    void controllerPresetsChanged() override;
    void controllerPictureChanged() override;
    void controllerAlert(const juce::String& title, const juce::String& message, bool onlyWhenShowing) override;
    void controllerPatchMissing() override;
    /** On screen: shows the controller's missing-patch alert, when it has one not yet said. */
    void tellMissingPatch();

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
    /** The drain timer: changed controls to the knobs, the learn mode's MIDI to the overlay. */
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
    /** Keeps the display's events handled while this window is quiet (ql_watchDisplayEvents),
        from the start: clicks on it and focus changes come before any librarian is made. */
    std::shared_ptr<void> displayEventsWatch;
    QLLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow;
    std::unique_ptr<QLBankMgrComponent> librarian;
    std::unique_ptr<Prompter> prompter;

    //==== widgets ====
    std::unique_ptr<juce::ComboBox> presetCombo;
    std::unique_ptr<QLImageButton> clearMapButton, showLibrarianButton, mapMidiButton, savePresetButton,
        savePresetAsButton, menuButton, resetButton, viewButton, muteOutputButton, bypassButton,
        muteInputButton, helpButton;
    std::array<std::unique_ptr<QLSlider>, LumivaneController::kKnobCount> knobs;
    std::unique_ptr<QLSlider> outputVolumeSlider, preVolumeSlider, rolloffSlider, thresholdSlider;
    std::array<std::unique_ptr<QLSignalMeterComponent>, 2> inputMeters;
    std::array<std::unique_ptr<QLSignalMeterComponent>, 2> outputMeters;
    std::unique_ptr<QLSignalMeterComponent> midiMeter;
    juce::MidiKeyboardState keyboardState;
    std::unique_ptr<QLMidiKeyboard> keyboard;
    bool keyboardWanted = false;
    std::array<bool, LumivaneController::kKnobCount> knobEnabled{};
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
    /** The patch's picture as the visualiser area shows it (fitted to the layout's area). */
    juce::Image metadataImage;
    juce::String patchName;

    bool aboutDialogShown = false;
    juce::String keywordBuffer;

    JUCE_DECLARE_NON_COPYABLE(LumivaneMainComponent)
};

}   // namespace quorlane
