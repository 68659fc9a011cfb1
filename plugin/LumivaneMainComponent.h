#pragma once
// The plug-in's one window and its application controller: it brings the render engine up at
// every prepare-to-play, carries host audio, MIDI and parameters into it, and hands what the
// engine's threads report over to the message thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/QLList.h"
#include "core/QLLocker.h"
#include "core/QLMap.h"
#include "core/QLSmartPtr.h"
#include "core/QLUniqueId.h"
#include "core/QLVector.h"
#include "engine/QLRenderEngine.h"
#include "interface/QLDataAnimatorFeed.h"
#include "interface/QLLookAndFeel.h"
#include "interface/QLMidiMappingComponent.h"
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
class QLMetaData;
class QLMidiKeyboard;
class QLPatchAccessorProxy;
class QLSignalMeterComponent;
class QLSlider;
class QLTimer;

/** Host callback: a gesture on host parameter index starts or ends. */
using LumivaneGestureFunc = void (*)(void* user, int index);
/** Host callback: host parameter index took value (0..1) through a knob. */
using LumivaneParamChangeFunc = void (*)(void* user, int index, float value);
/** Host callback: the patch changed, so parameter names and texts did too. */
using LumivanePatchChangedFunc = void (*)(void* user);

/** The main component (see the file comment). The processor makes one, forwards the host's
    calls to it and deletes it; editors show it and never delete it.

    Life cycle: constructed (no engine) -> init(format) at every prepare-to-play (a further
    init tears the engine down and builds a new one, then re-applies the live record so the
    patch, knob values and controller maps survive) -> terminate() -> destroyed.

    Host parameters are dense: host parameter 0 is the first variable the loaded patch enables,
    1 the second, and so on; those beyond the enabled count read 0 and have empty names.

    Threads. The constructor, init, terminate, getStateInfo, setStateInfo and the destructor
    touch components and timers: they run on the message thread, or on a host thread that holds
    the framework's message-manager lock (init, terminate and the state calls take that lock
    themselves when called elsewhere; the constructor and destructor expect the caller to).
    The audio bridges, getBypassMode and the engine's control callback run on the host's audio
    thread: they never allocate, never wait on a lock, and reach the engine through a published
    pointer that a tear-down withdraws and waits out before the engine is deleted. The
    parameter calls may come on any thread. Work handed over by the audio thread (changed
    controls) is drained by a message-thread timer; the engine event thread's patch change
    arrives through a pre-allocated asynchronous update. Both end in handleCommandMessage.
    Three locks, never two at once: controllerLock (the queue of changed controls; the audio
    thread only tries it), patchLock (the patch snapshot), commandLock (patch-change handling,
    the first-run import and the destructor's shutdown flag). */
class LumivaneMainComponent : public juce::DragAndDropTarget,
                              public juce::Button::Listener,
                              public juce::ComboBox::Listener,
                              public juce::Slider::Listener,
                              public juce::MidiKeyboardStateListener,
                              public QLMidiMappingComponent
{
public:
    /** Host parameters, knobs and renderer variables. */
    static constexpr int kKnobCount = LumivaneStateBlock::kKnobCount;
    /** The window's size as the editor shows it. */
    static constexpr int kWidth = 750;
    static constexpr int kHeight = 200;
    /** The settings folder and file name (major version 1). */
    static constexpr const char* kSettingsName = "Quorlane_Lumivane_1";
    /** The bank list file in the settings folder, and the name an older version used. */
    static constexpr const char* kBankListFileName = "Lumivane_Banks.ql_bankmgr";
    static constexpr const char* kOldBankListFileName = "Lumivane_Banks_1.0.ql_bankmgr";
    /** Capacity of the queue of changed controls; ids beyond it make the drain read every
        knob instead. */
    static constexpr int kChangedQueueCapacity = 1024;
    /** How often the message thread drains the queue of changed controls, in ms. */
    static constexpr int kControlDrainMs = 15;

    /** Builds the window, the settings store, the bank list and the look-and-feel; no engine
        yet. The instrument edition, which takes no audio input, has BYPASS and MUTE Input
        disabled. Message thread (or a host thread holding the message-manager lock). Allocates. */
    explicit LumivaneMainComponent(bool instrumentEdition = false);
    /** Tears the engine down when terminate() was not called, stops handling commands, deletes
        the children, the settings store and the bank list, and gives the interface globals
        another live instance's settings store (or none). Message thread (or a host thread
        holding the message-manager lock). */
    ~LumivaneMainComponent() override;

    //==== called by the processor ====
    /** Engine bring-up (every prepare-to-play): tears down the old engine, builds and starts a
        new one for format, binds the knobs, meters and keyboard, centres the pitch control,
        then re-applies the live record (patch, knob values, controller maps). Message thread
        (takes the message-manager lock elsewhere). Allocates. */
    void init(const QLRenderEngineMediaFormat& format);
    /** Engine tear-down: unbinds every callback, stops the meters and deletes the engine
        (which stops its event thread). Nothing without an engine. Message thread (takes the
        message-manager lock elsewhere). */
    void terminate();
    /** Whether an engine exists. Any thread, lock-free. */
    bool hasEngine() const noexcept;

    /** 16. Any thread. */
    int getNumParameters() const noexcept { return kKnobCount; }
    /** The value of the variable behind host parameter index; 0 without engine, variable or
        for an index outside 0..15. Any thread, lock-free. Never allocates. */
    float getParameter(int index) noexcept;
    /** Writes the engine's external parameter of the variable behind index (the engine
        refuses -1); nothing without engine or for an index outside 0..15. Any thread,
        lock-free. Never allocates. */
    void setParameter(int index, float value) noexcept;
    /** The short name of the variable behind index, "-----" when it is empty; the empty text
        without variable or snapshot. Any thread. Takes patchLock. Allocates. */
    juce::String getParameterName(int index);
    /** The same with the variable's description. Any thread. Takes patchLock. Allocates. */
    juce::String getParameterText(int index);
    /** The BYPASS toggle. Audio thread (any thread), lock-free. */
    bool getBypassMode() const noexcept;

    /** The MIDI bridge: counts the bytes for the MIDI meter, then gives them to the MIDI-learn
        overlay while its mode is on, else to the engine. The second argument is not used.
        Audio thread. Never allocates, never waits. */
    void mediaProcessMidi(const void* bytes, int unused, int count) noexcept;
    /** The input bridge: the engine's pushInput of `frames` frames of `channelCount` channels
        (a table of channel pointers). Nothing for frames <= 0 or without engine. Audio thread.
        Never allocates, never waits. */
    void mediaProcessInput(float* const* channels, int channelCount, int frames) noexcept;
    /** The output bridge: the engine's pullOutput into the channel pointer table. Nothing for
        frames <= 0 or without engine. Audio thread. Never allocates, never waits (but for the
        engine lock the render call itself takes). */
    void mediaProcessOutput(float* const* channels, int channelCount, int frames) noexcept;

    /** The host state block (320 bytes), refreshed from the engine; empty without engine.
        Message thread (takes the message-manager lock elsewhere). Allocates. */
    juce::MemoryBlock getStateInfo();
    /** Applies a host state block: its first 320 bytes (a shorter block is zero-filled).
        Message thread (takes the message-manager lock elsewhere). Allocates. */
    void setStateInfo(const juce::MemoryBlock& block);

    /** Store the host callbacks (a later call replaces the pair; a null fn clears it).
        Message thread. Never allocates. */
    void registerStartChangeFunc(LumivaneGestureFunc fn, void* user);
    void registerEndChangeFunc(LumivaneGestureFunc fn, void* user);
    void registerParamChangeNotifyFunc(LumivaneParamChangeFunc fn, void* user);
    void registerPatchChangedFunc(LumivanePatchChangedFunc fn, void* user);

    //==== patches (message thread) ====
    /** Loads slot `slot` of bank `bank` of the bank list into the renderer; on success the
        live record names the bank and slot. False when nothing was handed to the engine.
        Message thread. Allocates. */
    bool loadRendererPatchFrom(int bank, int slot);
    /** Checks a patch image (a chunk tree with optional 'ver ' and 'data') and hands its
        description to the engine. True when the engine accepted it or there was nothing to
        load. Message thread. Allocates. */
    bool loadFromMemoryBlock(const juce::MemoryBlock& block, std::uint8_t verify);
    /** Loads the slot the librarian's selection names, then clears the selection; an alert
        when there is no single selection. Message thread. Allocates. */
    void loadRendererPatchFromBankMgrSelection();
    /** The drag description of a patch row dragged from the librarian. */
    static constexpr const char* kPatchDragDescription = "QLBankItemSelectComponent_patchData";

    //==== state block, presets, first run (message thread) ====
    /** What construction asks the user: whether Shift is held (the application reset) and
        whether to clear the settings. Tests install their own (setStartupPrompt). */
    class StartupPrompt
    {
    public:
        virtual ~StartupPrompt() = default;
        /** Default: QLStartupKeyChecker. */
        virtual bool isResetRequested();
        /** Default: the blocking "Application Reset" question; "No" without a display. */
        virtual bool confirmReset();
    };
    /** Installs prompt for later constructions (null: the default); answers the one before.
        Message thread. */
    static StartupPrompt* setStartupPrompt(StartupPrompt* prompt);
    /** The librarian (bank and slot tables), made at construction. */
    QLBankMgrComponent* getLibrarian() const { return librarian.get(); }
    /** Slots in a bank; a record naming a slot outside 0..kSlotCount-1 names none. */
    static constexpr int kSlotCount = 64;
    /** The extension of preset files. */
    static constexpr const char* kPresetExtension = ".lumi_preset";
    /** Longest preset name the Save As dialog takes. */
    static constexpr int kPresetNameMaxLength = 24;
    /** The bank files a first run imports from beside the plug-in. */
    static constexpr const char* kBankFilePattern = "*.ql_bnbank";
    /** The picture area the metadata picture is fitted to. */
    static constexpr int kPictureWidth = 194;
    static constexpr int kPictureHeight = 122;

    /** Makes an untrusted record safe to apply: values NaN or infinite take previous's value,
        the rest are clamped to their controls' ranges (knobs 0..1, the mix sliders' ranges);
        a controller map outside channel 0..15 / controller 0..127 becomes none (-1, -1); a
        slot outside 0..63 becomes -1. Reserved bytes, bank id and visualiser mode are kept.
        Any thread. Never allocates. */
    void sanitiseRecord(LumivaneStateBlock& record, const LumivaneStateBlock& previous) const;
    /** Rebuilds the preset list from the settings store (only *.lumi_preset files directly
        in the settings folder count), refills the combo box and selects the record's preset.
        Answers 1, or the result of the last skipped entry (14 no list, 15 empty path, 34
        missing or unusable file). Message thread. Allocates. */
    int restorePresetList();
    /** Writes the preset list to the settings store; false when the write failed. Message
        thread. Allocates. */
    bool savePresetList();
    /** Drops missing files from the list and refills the combo box (nothing selected).
        Message thread. Allocates. */
    void rebuildPresetCombo();
    /** SAVE PRESET: writes the live record over the selected preset's file. Message thread. */
    void presetSave();
    /** SAVE PRESET AS: asks for a name (askPresetName), then presetSaveAsNamed. Message thread. */
    void presetSaveAs();
    /** Saves the live record as a new preset of that name (made a legal file name) in the
        settings folder and selects it; an alert for an empty or used name. True when saved.
        Message thread. Allocates. */
    bool presetSaveAsNamed(const juce::String& name);
    /** CLEAR MAP: deletes the selected preset's file and drops it from the list. Message thread. */
    void clearActivePreset();
    /** SAVE PRESET and CLEAR MAP are enabled exactly when a preset is selected. Message thread. */
    void updateButtons();
    /** The preset list (combo item k is file k). Message thread. */
    const QLVector<juce::File>& getPresetFiles() const { return presetFiles; }
    juce::ComboBox* getPresetCombo() const { return presetCombo.get(); }
    QLImageButton* getSavePresetButton() const { return savePresetButton.get(); }
    QLImageButton* getClearMapButton() const { return clearMapButton.get(); }
    /** The metadata picture of the last loaded slot that had one. */
    const juce::Image& getMetadataImage() const { return metadataImage; }
    /** A picture fitted to the picture area (see the patch loading source); an invalid or
        empty picture gives an invalid image. Message thread. Allocates. */
    static juce::Image fitPicture(const juce::Image& picture);
    /** The folder whose bank files a first run imports: the root of the .vst3 or .lv2 bundle
        that holds library, else library's folder (a Standalone program). Symbolic links of
        the path are resolved once each, never followed in a cycle. Any thread. Allocates. */
    static juce::File findBundleFolder(const juce::File& library);
    /** Inserts every bank file found in folder and its subfolders (in sorted path order) at
        positions 0, 1, ... of the bank list; directory links are not followed. Answers the
        count inserted. Message thread (bank notices wait for the user). Allocates. */
    int importBanksFrom(const juce::File& folder);

    //==== engine callbacks (static; user is the main component; null user does nothing) ====
    /** A control's value became effective: queue its id for the message thread. Audio thread.
        Never allocates, never waits. */
    static void gControlChangedCallback(void* user, std::uint16_t controlId, std::uint64_t unused1,
                                        std::uint64_t unused2);
    /** The renderer swapped its patch: take the new snapshot and notify the message thread.
        Engine event thread. Takes patchLock. Allocates. */
    static void gPatchChangedFunction(std::int64_t user, std::int64_t renderer, std::int64_t snapshot,
                                      std::int64_t unused);
    /** A level meter's poll: the engine's tracked level of (level id, channel); 0 without
        engine. Message thread. Never allocates. */
    static double gSignalLevelPollingCallback(void* user, long long levelId, int channel, int unused);
    /** The MIDI meter's poll: the bytes received since the last poll / 50, at most 1.2. Message
        thread. Never allocates. */
    static double midiSignalCallback(void* user, long long unused1, int unused2, int unused3);
    /** The renderer's mixed output (frames of 64-bit samples) for the visualiser, through the
        visualiser feed; dropped while no visualiser is shown. Audio thread, lock-free. Never
        allocates. */
    static void rendererMixExtract(void* user, std::int64_t handle, const void* unused1, const void* unused2,
                                   const void* samples, std::int32_t bytes);
    /** The librarian asks for its selection to be loaded. Message thread. */
    static void bankManagerLoadNotify(void* user);

    //==== message-thread work ====
    /** QL_CMD_PATCH_CHANGED, QL_CMD_CONTROLS_CHANGED, QL_CMD_RELAYOUT, QL_CMD_REPAINT,
        QL_CMD_LOOK_AND_FEEL_CHANGED and QL_CMD_ENGINE_READY; nothing before construction has
        finished or once destruction has begun. Message thread. */
    void handleCommandMessage(int commandId) override;
    /** Sets every knob whose control changed to the engine's value, without notification.
        Message thread. Takes controllerLock briefly. */
    void handleControllerChanged();
    /** Rebinds the knobs and host parameters to the loaded patch's enabled variables, enables
        the keyboard when the patch has a MIDI key input, and tells the host. Message thread.
        Takes patchLock. */
    void handlePatchChanged();
    /** Stores the visualiser mode and rebuilds the visualiser. Message thread. */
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

    //==== read-outs for the window, the processor and tests (message thread) ====
    /** The live state block as it stands (not refreshed). */
    const LumivaneStateBlock& getStateBlock() const { return stateBlock; }
    /** The renderer's handle; 0 without engine. */
    std::int64_t getRendererHandle() const { return rendererHandle; }
    /** The engine, or null. Message thread. */
    QLRenderEngine* getRenderEngine() const { return renderEngine.get(); }
    /** Knob i (0..15); null outside. */
    QLSlider* getKnob(int i) const;
    /** The mix sliders. */
    QLSlider* getOutputVolumeSlider() const { return outputVolumeSlider.get(); }
    QLSlider* getPreVolumeSlider() const { return preVolumeSlider.get(); }
    QLSlider* getRolloffSlider() const { return rolloffSlider.get(); }
    QLSlider* getThresholdSlider() const { return thresholdSlider.get(); }
    /** The on-screen keyboard and its state. */
    QLMidiKeyboard* getKeyboard() const { return keyboard.get(); }
    juce::MidiKeyboardState& getKeyboardState() { return keyboardState; }
    /** Whether the loaded patch wants the keyboard (it has a MIDI key input). */
    bool isKeyboardWanted() const { return keyboardWanted; }
    /** The host parameter of variable v and the variable of host parameter p; -1 none. */
    int getHostParamForVariable(int v) const;
    int getVariableForHostParam(int p) const;
    /** Variables the loaded patch enables. */
    int getEnabledKnobCount() const { return enabledKnobCount; }
    /** The control id that knob i drives; 0 none. */
    std::uint16_t getKnobControlId(int i) const;
    /** The loaded patch's name ("" before a load). */
    juce::String getPatchName() const { return patchName; }
    /** The settings store and the bank list (owned). */
    QLAppPersistentProps* getSettingsStore() const { return settingsStore.get(); }
    QLBankFileManager* getBankFileManager() const { return bankFileManager.get(); }
    /** True when this instance made the settings folder (first run). */
    bool isPersistentFolderCreated() const { return persistentFolderCreated; }
    /** Whether command messages are handled (construction finished, destruction not begun). */
    bool isInitialised() const;
    /** The compressor working values. */
    double getCompressorThreshold() const { return compressorThreshold; }
    double getCompressorRolloff() const { return compressorRolloff; }
    double getPreCompressionVolume() const { return preCompressionVolume; }
    /** The feed the renderer's output reaches the shown visualiser through (the main window
        sets and clears its visualiser there). Message thread. */
    QLDataAnimatorFeed& getVisualiserFeed() { return visualiserFeed; }
    /** The look-and-feel (a member object). */
    QLLookAndFeel& getQLLookAndFeel() { return lookAndFeel; }

    //==== the window (LumivaneMainComponentWindow.cpp; message thread) ====
    /** The hidden keyword that switches logging on, and the log file's name in the settings
        folder. */
    static constexpr const char* kLoggingKeyword = "zebvik";
    static constexpr const char* kLogFileName = "lumivane_log.txt";
    /** Computes the layout areas for a W x H window. Never allocates. */
    void setContentRectSizes(int width, int height);
    /** The layout areas of the last setContentRectSizes. */
    const LumivaneWindowLayout& getLayout() const { return layout; }
    /** Redraws the cached background (nothing for an empty window). Allocates. */
    void drawBackgroundImage();
    /** The cached background (null before the first drawing). */
    const juce::Image& getBackgroundImage() const { return backgroundImage; }
    /** The View menu (modes 0..5 and 7), shown at the mouse; the choice goes to
        applyViewMenuChoice. */
    void showViewMenu();
    /** A View menu result: ids 42..48 store their mode and rebuild the visualiser; anything
        else (0 = dismissed) changes nothing. */
    void applyViewMenuChoice(int menuId);
    /** The info menu: user guide, the maker's page, About. */
    void showInfoMenu();
    void openHelp();
    void openQuorlane();
    void openAboutDialog();
    /** Removes the shown visualiser (its feed first, so no block is still writing into it) and
        makes the one of type (QLDataVizType), fed by the renderer's mixed output. Allocates. */
    void setupAudioVisualizer(int type);
    /** The visualiser type a mode stands for (1, no visualiser, for unknown modes). */
    static int visualiserTypeForMode(int mode) noexcept;
    /** The shown visualiser, null for none. */
    QLDataAnimator* getVisualiser() const { return visualiser.get(); }
    /** The buttons by their names ("VIEW", "HELP", ...), null for an unknown name. */
    QLImageButton* getButton(const juce::String& name) const;
    /** The meters. */
    QLSignalMeterComponent* getInputMeter(int i) const;
    QLSignalMeterComponent* getOutputMeter(int i) const;
    QLSignalMeterComponent* getMidiMeter() const { return midiMeter.get(); }
    /** Whether the About panel is up. */
    bool isAboutDialogShown() const { return aboutDialogShown; }

protected:
    /** The destructor's first step: stop handling command messages. Message thread. Takes
        commandLock. */
    void beginShutdown();
    /** Shows an asynchronous warning box (one "OK" button) over this window; without a display
        it is only logged. Tests override it to record the alerts. Message thread. */
    virtual void showAlert(const juce::String& title, const juce::String& message);
    /** Asks for a preset name (the "Enter Preset Name" dialog); false when cancelled or
        without a display. Tests override it. Message thread. */
    virtual bool askPresetName(juce::String& name);
    /** The folder a first run imports bank files from. Tests override it. Message thread. */
    virtual juce::File getBundleFolder() const;

private:
    class PatchChangedNotifier;
    class EngineUse;

    void createWidgets();
    void createKnobs();
    void createMeters();
    void createMixSliders();
    /** Refreshes the live record from the engine: knob values and their controller maps, the
        compressor working values, the preset index and the output volume. */
    void refreshLiveRecord();
    /** Re-applies the live record on a new engine: patch, knob values, controller maps. */
    void reapplyLiveRecord();
    /** The picture of a slot's metadata, fitted; kept when the slot has none. */
    void updatePictureFrom(const QLSmartPtr<QLMetaData>& meta);
    /** Builds the librarian on the bank list and registers its load callback. */
    void createLibrarian();
    /** Tells the librarian the bank list changed. */
    void refreshLibrarian();
    /** Shift at start-up: asks, and on "Yes" deletes the settings folder. */
    void offerApplicationReset(const juce::String& settingsFolder);
    /** The first run's import from beside the bundle, with the librarian refreshed. */
    void runFirstRunImport();
    /** Whether file may be read, written or deleted as a preset. */
    bool isUsablePresetFile(const juce::File& file) const;
    /** The settings folder ("" when there is none). */
    juce::File presetFolder() const;
    /** The bank id the live record names. */
    QLUniqueId bankIdOfRecord() const;
    /** The control id knob i drives (the handle-to-knob map's entry), 0 none. */
    std::uint16_t controlIdOfKnob(int knob) const;
    /** Every host parameter maps to no variable. */
    void setHostParamsToNone();
    /** The short name or description of the variable behind host parameter index. */
    juce::String variableText(int index, bool description);
    /** The knob index of a slider, -1 when it is not a knob. */
    int knobIndexOf(const juce::Slider* slider) const;
    /** Queues a control id from the audio thread (never waits, never allocates). */
    void queueChangedControl(std::uint16_t id) noexcept;
    /** The timer's drain of the queue. */
    static void controlDrainCallback(void* user);
    /** The bank list, the librarian hooks and the interface globals' share of construction. */
    void setUpBankList();
    void applyLookAndFeelCustomisation();
    /** The window's own buttons (librarian, VIEW, HELP, MENU); false for any other. */
    bool handleWindowButton(juce::Button* button);
    /** Button pictures tinted from the look-and-feel, and the logo image. */
    void applyButtonImages();
    /** Opens the log file in the settings folder (never through a symbolic link) and switches
        logging on; false when the file could not be opened safely. */
    bool startLoggingToSettingsFolder();

    //==== state block (first data member) ====
    LumivaneStateBlock stateBlock{};

    /** The record's controller maps came from an engine or a restored block (before that its
        -1 entries mean nothing). */
    bool recordHoldsMaps = false;

    //==== engine ====
    std::unique_ptr<QLRenderEngine> renderEngine;
    /** The engine as the audio and parameter threads see it; null while there is none or a
        tear-down has begun. */
    std::atomic<QLRenderEngine*> publishedEngine{nullptr};
    /** Calls inside the published engine now (the tear-down waits for 0). */
    mutable std::atomic<int> engineUsers{0};
    std::int64_t rendererHandle = 0;
    std::uint16_t gainControlId = 0;
    /** Control ids bound by the last bring-up (renderer variables), for the tear-down. */
    std::array<std::uint16_t, kKnobCount> boundControlIds{};

    std::unique_ptr<QLLocker> commandLock;
    bool initialised = false;   // under commandLock

    //==== librarian and settings ====
    std::unique_ptr<QLDocumentWindow> librarianWindow;   // made when first shown
    QLSmartPtr<QLBankFileManager> bankFileManager;
    bool persistentFolderCreated = false;
    bool firstRunImportDone = false;
    QLLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow;
    std::unique_ptr<QLAppPersistentProps> settingsStore;
    /** Borrows the settings store and shares the bank list: goes before the store. */
    std::unique_ptr<QLBankMgrComponent> librarian;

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

    //==== knob maps ====
    std::array<bool, kKnobCount> knobEnabled{};
    int enabledKnobCount = 0;
    /** Read by the host's parameter and audio threads without a lock. */
    std::array<std::atomic<int>, kKnobCount> hostParamToVariable;
    std::array<int, kKnobCount> variableToHostParam;
    QLMap<std::uint16_t, int> handleToKnob;   // control id -> knob index
    /** (control id, knob) pairs already registered with the MIDI-learn overlay. */
    QLMap<std::uint32_t, bool> overlayRegistered;

    //==== patch ====
    juce::String patchName;
    std::unique_ptr<QLLocker> controllerLock;
    std::unique_ptr<QLLocker> patchLock;
    QLPatchAccessorProxy* patchSnapshot = nullptr;   // engine-owned; under patchLock
    QLList<std::uint16_t> changedControls;           // under controllerLock
    std::atomic<bool> changedOverflow{false};
    std::unique_ptr<QLTimer> controlDrainTimer;
    std::unique_ptr<PatchChangedNotifier> patchChangedNotifier;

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

    //==== host callbacks ====
    LumivaneGestureFunc startChangeFunc = nullptr;
    void* startChangeUser = nullptr;
    LumivaneGestureFunc endChangeFunc = nullptr;
    void* endChangeUser = nullptr;
    LumivaneParamChangeFunc paramChangeFunc = nullptr;
    void* paramChangeUser = nullptr;
    LumivanePatchChangedFunc patchChangedFunc = nullptr;
    void* patchChangedUser = nullptr;

    //==== toggles read by the audio path ====
    std::atomic<bool> muteInput{false};
    std::atomic<bool> muteOutput{false};
    std::atomic<bool> bypass{false};

    std::atomic<std::int32_t> midiByteCounter{0};
    /** Output blocks rendered (controls read back as of the last one); the render count + 1 at
        each host parameter's last write; the render count when the record was last applied. */
    std::atomic<std::uint64_t> renderCount{0};
    std::array<std::atomic<std::uint64_t>, kKnobCount> hostSetAtRender{};
    std::uint64_t recordAppliedAtRender = 0;
    bool recordAhead = false;

    //==== compressor working values ====
    double compressorThreshold = static_cast<double>(0.9f);
    double compressorRolloff = 1.0;
    double preCompressionVolume = 1.0;

    //==== presets ====
    QLVector<juce::File> presetFiles;
    juce::File lastPresetFile;
    bool adoptPatchCompressor = false;

    bool aboutDialogShown = false;
    juce::String keywordBuffer;

    static_assert(std::atomic<QLRenderEngine*>::is_always_lock_free);
    static_assert(std::atomic<std::int32_t>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE(LumivaneMainComponent)
};

} // namespace quorlane
