#pragma once
// The plug-in's application controller without a window: the render engine and its bring-up,
// the host state record, the host-parameter and MIDI maps, the preset list and patch loading.
// The processor talks to it on whatever thread the host uses; the window (LumivaneMainComponent)
// is a view that listens to it and posts the user's actions to it.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include "core/QLByteMailbox.h"
#include "core/QLList.h"
#include "core/QLLocker.h"
#include "core/QLMap.h"
#include "core/QLReaderGate.h"
#include "core/QLSmartPtr.h"
#include "core/QLUniqueId.h"
#include "core/QLVector.h"
#include "engine/QLRenderEngine.h"
#include "plugin/LumivaneStateBlock.h"
#include "plugin/LumivaneStateRecord.h"

namespace quorlane {

class QLAppPersistentProps;
class QLBankFileManager;
class QLMetaData;
class QLPatchAccessorProxy;

/** Host callback: a gesture on host parameter index starts or ends. */
using LumivaneGestureFunc = void (*)(void* user, int index);
/** Host callback: host parameter index took value (0..1) through a knob. */
using LumivaneParamChangeFunc = void (*)(void* user, int index, float value);
/** Host callback: the patch changed, so parameter names and texts did too. */
using LumivanePatchChangedFunc = void (*)(void* user);

/** The controller (see the file comment).

    Threads. Host calls (init, terminate, getStateInfo, setStateInfo, the parameter calls) come
    on any thread; none of them waits for the message thread or takes the framework's
    message-manager lock. Everything but the audio paths is guarded by one recursive mutex that
    no holder keeps while it waits for anything else (never across a modal dialog, never while
    waiting for the message thread). The audio bridges and the engine's control callback never
    take it: they reach the engine through a published pointer that a tear-down withdraws and
    waits out before the engine is retired. What the window must show (alerts, new knob names,
    the picture, restored values) is recorded under the mutex and handed to the view on the
    message thread through a pre-allocated asynchronous update; a caller on the message thread
    gets it delivered before its call returns. Without a view or a message loop nothing waits
    for it: the engine comes up, a restored record is applied and its patch loads and plays.
    The MIDI of the learn mode is kept by the audio thread in a one-block mailbox, which the
    view's drain timer empties into the learner (handOverMidiLearn): the audio thread calls no
    view, and posts nothing (a post takes the message queue's lock). Questions go to the
    prompter, never to a box the controller opens. */
class LumivaneController
{
public:
    static constexpr int kKnobCount = LumivaneStateBlock::kKnobCount;
    /** The settings folder and file name (major version 1). */
    static constexpr const char* kSettingsName = "Quorlane_Lumivane_1";
    /** The bank list file in the settings folder, and the name an older version used. */
    static constexpr const char* kBankListFileName = "Lumivane_Banks.ql_bankmgr";
    static constexpr const char* kOldBankListFileName = "Lumivane_Banks_1.0.ql_bankmgr";
    /** Capacity of the queue of changed controls; ids beyond it make the drain read every knob. */
    static constexpr int kChangedQueueCapacity = 1024;
    /** Slots in a bank; a record naming a slot outside 0..kSlotCount-1 names none. */
    static constexpr int kSlotCount = LumivaneRecordLimits::kSlotCount;
    /** The extension of preset files. */
    static constexpr const char* kPresetExtension = ".lumi_preset";
    /** Longest preset name the Save As dialog takes. */
    static constexpr int kPresetNameMaxLength = 24;
    /** The bank files a first run imports from beside the plug-in. */
    static constexpr const char* kBankFilePattern = "*.ql_bnbank";
    /** The folder in the user's data folder (QLAppPersistentProps::getUserDataFolder) that
        holds the user's copies of the banks a first run imports. */
    static constexpr const char* kUserDataFolderName = "Lumivane";
    /** Settings key: the first run's bank import has not happened yet. */
    static constexpr const char* kImportPendingKey = "first_run_import_pending";

    /** Most MIDI bytes of one host block kept for MIDI learn (the processor hands on at most
        this many at a time). */
    static constexpr int kMaxLearnBytes = 256;

    /** The ranges of the mix controls (the window's sliders use the same). */
    using Range = LumivaneRecordRange;
    static constexpr Range kKnobRange = LumivaneRecordLimits::kKnob;
    static constexpr Range kOutputVolumeRange = LumivaneRecordLimits::kOutputVolume;
    static constexpr Range kPreVolumeRange = LumivaneRecordLimits::kPreVolume;
    static constexpr Range kRolloffRange = LumivaneRecordLimits::kRolloff;
    static constexpr Range kThresholdRange = LumivaneRecordLimits::kThreshold;
    /** The compressor values before any record or patch sets them. */
    static constexpr double kDefaultThreshold = LumivaneRecordLimits::kDefaultThreshold;
    static constexpr double kDefaultRolloff = LumivaneRecordLimits::kDefaultRolloff;
    static constexpr double kDefaultPreVolume = LumivaneRecordLimits::kDefaultPreVolume;

    /** What the window is told, on the message thread. */
    class View
    {
    public:
        virtual ~View() = default;
        /** An engine came or went: take the engine back from (or lend the new one to) the
            widgets that borrow it (lendEngine), bind the meters, register the knobs. */
        virtual void controllerEngineChanged() = 0;
        /** The controller's patch-change handling ran: rebind knobs, keyboard, visualiser. */
        virtual void controllerPatchChanged() = 0;
        /** A record (host state or preset) was applied, or the patch's own compressor values
            were taken: show the mix values and the preset selection. */
        virtual void controllerValuesChanged() = 0;
        /** The preset list or its selection changed. */
        virtual void controllerPresetsChanged() = 0;
        /** The patch name or the metadata picture changed. */
        virtual void controllerPictureChanged() = 0;
        /** An alert to show; onlyWhenShowing: skip it when the window is not on screen. */
        virtual void controllerAlert(const juce::String& title, const juce::String& message, bool onlyWhenShowing) = 0;
        /** The record applied last names a patch whose bank is not in the list: the window,
            when it is on screen, takes the alert (takeMissingPatchAlert); one that is not takes
            it when it comes on screen. */
        virtual void controllerPatchMissing() = 0;
    };

    /** What the controller asks the user, and whether the user asked for a reset as the
        plug-in started. The plug-in's asks through the desktop's boxes
        (LumivaneDesktopPrompter); tests give scripted answers. */
    class Prompter
    {
    public:
        virtual ~Prompter() = default;
        /** Whether the user asks, as the plug-in starts, for its settings to be cleared (Shift
            held). */
        virtual bool isResetRequested() = 0;
        /** Asks a yes-or-no question and waits for the answer: true for "Yes". False when
            nobody can answer here (off the message thread, without a display). */
        virtual bool askYesNo(const juce::String& title, const juce::String& message) = 0;
    };

    /** Where the MIDI of the learn mode goes: the window's MIDI-learn overlay. */
    class MidiLearner
    {
    public:
        virtual ~MidiLearner() = default;
        /** One host block's MIDI bytes (at most kMaxLearnBytes) that came while learning was
            on. Message thread. */
        virtual void learnFromMidi(const std::uint8_t* bytes, int count) = 0;
    };

    /** Opens the settings store and the bank list, first offering the application reset
        through prompter (none: nobody is asked); no engine yet. Any thread. Allocates. */
    explicit LumivaneController(std::shared_ptr<Prompter> prompter = nullptr);
    /** Tears the engine down. Any thread. */
    ~LumivaneController();

    //==== the view (message thread) ====
    /** Attaches the one view (null detaches it). A view detaches before it goes. */
    void setView(View* view);
    /** Lends the current engine (null for none) to the view's widgets inside the controller's
        lock, so that no engine a widget still holds is deleted; engines retired while lent are
        deleted once the view has taken the new one. Message thread. */
    void lendEngine(const std::function<void(QLRenderEngine*)>& take);
    /** The view's widgets let go of every engine (the view goes): take gets null. */
    void takeEngineBack(const std::function<void()>& release);
    /** The learner the MIDI of the learn mode is handed to (null none). Message thread. */
    void setMidiLearner(MidiLearner* learner);
    /** Learn mode on or off: while it is on the host's MIDI goes to the learner, not to the
        engine. A block kept for the mode before is dropped. Message thread. */
    void setMidiLearning(bool on);
    /** Hands the block kept for learning, if any, to the learner. The audio thread never
        calls the learner: it keeps one block at a time (later ones are dropped until this
        has run), and the view's drain timer calls this. Message thread. */
    void handOverMidiLearn();

    //==== called by the processor (any thread) ====
    /** Engine bring-up (every prepare-to-play): tears down the old engine, builds and starts a
        new one for format, then re-applies the live record (patch, knob values, maps). */
    void init(const QLRenderEngineMediaFormat& format);
    /** Engine tear-down; nothing without an engine. */
    void terminate();
    /** The host renders offline (true) or in real time. A host may switch in mid-stream, without
        a new preparation (an LV2 host's freewheeling, a VST3 host's process mode): the next
        block then starts the engine's stream afresh (QLRenderEngine::restartStream), so what is
        rendered after the switch does not depend on what was rendered before it. Offline, every
        patch load is in place before the call that asks for it returns. Any thread. Lock-free. */
    void setNonRealtime(bool offline) noexcept { nonRealtime.store(offline); }
    /** Longest wait for an in-place load's answer (the engine's thread swaps it in, cutting
        the old patch, so no block is waited for; never the message thread or the audio
        thread). The answer depends only on that thread being run: the bound guards against an
        engine that never answers, and a host's export never depends on how long a busy
        machine took. */
    static constexpr int kInPlaceSwapWaitMs = 30000;
    /** Longest wait for an in-place load queued behind a faded one, whose fade needs blocks
        that the waiting host does not render meanwhile. */
    static constexpr int kInPlaceBehindFadeWaitMs = 2000;
    /** Whether an engine exists. Lock-free. */
    bool hasEngine() const noexcept;

    int getNumParameters() const noexcept { return kKnobCount; }
    /** The value of the knob host parameter index stands for, as the controller knows it: the
        host's own write, the window's, a restored record's or preset's at once, and a value that
        moved in the engine (a MIDI controller, a patch change) from the message thread's next
        look (syncHostValues). Every parameter stands for a knob: the patch's enabled knobs
        first, then the others in order (all in order without a patch), so a host's value of
        any parameter is kept in the record and comes back with it. 0 outside 0..15. Any
        thread. Lock-free. */
    float getParameter(int index) noexcept;
    void setParameter(int index, float value) noexcept;
    /** Message thread: takes the knobs' values that moved in the engine since the last look
        (not a host's write still to be rendered), then tells the host of every parameter whose
        value differs from what the host last gave or was told (through the registered
        parameter-change function, outside the lock). Runs on a timer and with every delivery
        of new values or a new patch; never waits for the audio thread. */
    void syncHostValues();
    /** How often the message thread looks for knobs moved in the engine. */
    static constexpr int kHostSyncHz = 20;
    /** onlyTold: the host knows values only from what it is told (an LV2 host), so
        syncHostValues tells it every parameter's value at the start, after a record (a host's
        state, a preset), a patch change and an engine bring-up, whether or not it differs from
        what it was told last (a tell the host missed, or a host whose own idea of a value is
        not the plug-in's, is put right). Any thread. */
    void setHostLearnsOnlyToldValues(bool onlyTold) noexcept { hostLearnsOnlyToldValues.store(onlyTold); }
    juce::String getParameterName(int index);
    juce::String getParameterText(int index);
    bool getBypassMode() const noexcept { return bypass.load(std::memory_order_relaxed); }
    /** Frames the loaded patch adds to the plug-in's delay (a spectral step on the way from the
        input), as of the last patch change handed to the host. Any thread. Never allocates. */
    int getPatchLatency() const noexcept { return patchLatency.load(std::memory_order_relaxed); }

    /** The audio bridges. Audio thread. Never allocate, never wait. */
    void mediaProcessMidi(const void* bytes, int unused, int count) noexcept;
    void mediaProcessInput(float* const* channels, int channelCount, int frames) noexcept;
    void mediaProcessOutput(float* const* channels, int channelCount, int frames) noexcept;

    /** The host state block (320 bytes), refreshed from the engine. Any thread. */
    juce::MemoryBlock getStateInfo();
    /** Applies a host state block: one that ends before the end of the patch index is
        ignored, a shorter record than 320 bytes read as lumivaneReadRecord says. The same record
        gives the same knob values, controller maps and host values whatever was applied
        before it. Any thread. */
    void setStateInfo(const juce::MemoryBlock& block);
    /** The "Missing patch" alert, once for each record applied (host state or preset) that
        names a bank the list does not hold, with the bank's id and the slot: true and the
        alert the first time it is asked for while the bank is still not listed, false after
        that and for every other record. Message thread; never waits for the audio thread. */
    bool takeMissingPatchAlert(juce::String& title, juce::String& message);

    void registerStartChangeFunc(LumivaneGestureFunc fn, void* user);
    void registerEndChangeFunc(LumivaneGestureFunc fn, void* user);
    void registerParamChangeNotifyFunc(LumivaneParamChangeFunc fn, void* user);
    void registerPatchChangedFunc(LumivanePatchChangedFunc fn, void* user);

    //==== the window's actions (message thread unless said) ====
    /** A knob moved by the user: the engine's control, then the host's value callback. */
    void setKnobFromUser(int knob, double value);
    /** A gesture on knob k starts or ends (the host's callbacks). */
    void knobGesture(int knob, bool starts);
    void setOutputVolume(double value);
    void setPreCompressionVolume(double value);
    void setCompressorRolloff(double value);
    void setCompressorThreshold(double value);
    void setMuteInput(bool on);
    void setMuteOutput(bool on);
    void setBypass(bool on) noexcept { bypass.store(on); }
    void resetEngine();
    void noteOn(int note, double velocity);
    void noteOff(int note);
    /** The visualiser mode of the record. */
    void setVisualiserMode(int mode);
    /** The engine's tracked signal level; 0 without engine. */
    double trackedSignalLevel(long long levelId, int channel) noexcept;
    /** The renderer's handle; 0 without engine. */
    std::int64_t getRendererHandle() const;
    /** The engine, or null: stable only on the message thread between host calls (tests). */
    QLRenderEngine* getRenderEngine() const { return renderEngine.get(); }
    /** Takes the bytes counted since the last call (the MIDI meter). */
    std::int32_t takeMidiByteCount() noexcept { return midiByteCounter.exchange(0); }
    /** Empties the queue of changed controls: fn(knob, engine value) for each changed knob
        (every bound knob after an overflow). Message thread. */
    void drainChangedControls(const std::function<void(int, double)>& fn);
    /** Whether changed controls wait for the drain. Lock-free. */
    bool hasChangedControls() const noexcept;

    //==== patches ====
    bool loadRendererPatchFrom(int bank, int slot);
    /** Checks a patch image and hands its description to the engine; failure: an alert. */
    bool loadFromMemoryBlock(const juce::MemoryBlock& block, std::uint8_t verify);
    /** Loads the patch the user chose in the librarian (a double click or a drop): slot of the
        listed bank with id bank. No such bank, or a slot outside 0 to 63 (several rows were
        dragged): the alert "Wrong number of patches.  Select only one.", nothing loaded.
        Message thread. */
    void loadPatchChosenInLibrarian(const QLUniqueId& bank, int slot);
    /** The controller's half of a patch change: compressor values, knob and host-parameter
        maps, keyboard wish, then the host's patch-changed callback and the view. Message
        thread (the engine's patch change is handed over to it). */
    void handlePatchChanged();
    static juce::File findBundleFolder(const juce::File& library);
    /** The folder searched, with its subfolders, for the banks installed with the plug-in
        (*.ql_bnbank): the bundle's. Until set, the running plug-in's own (findBundleFolder of
        the running library or program). Any thread. */
    void setInstalledBankFolder(const juce::File& folder);
    /** The user's copy of an installed bank file whose id is id, in kUserDataFolderName in the
        user's data folder: the file of the same name when it is not there or names itself by
        id (an earlier copy, edits and all); otherwise, beside it, the name followed by the
        id's first 8 hexadecimal digits (the file of the same name holds another bank: an older
        version of it, say), or all 32. exists says whether the copy is there already. The
        non-existent file when every name is taken by another bank. Any thread. Allocates. */
    static juce::File userCopyOfBank(const juce::File& installed, const QLUniqueId& id, bool& exists);
    /** The bank import of a start with the window up: lists the user's copies of the banks
        installed beside the plug-in, so that edits never change an installed file. Once per
        instance. On a first run (this run made the settings folder, or an earlier first run
        could not finish its import): every installed bank whose id the list does not hold is
        copied into the user's data folder (a copy there already is the user's and is listed as
        it is, and so is an older copy of the same name beside the new one) and listed; when
        the copy cannot be made, the installed file itself is listed, protected from edits, and
        the import is owed to the next start, which lists the copy in its place (same id). On
        any other start, an installed bank whose id the list does not hold reaches a user who
        holds a copy of an older version of it: its own copy is made beside the old one (which
        stays, for the sessions that name it) and listed, unless that copy exists already (the
        user has had it, and may have unloaded it). True when the list changed or a first run's
        import ran. Message thread (a bank that is no bank is reported as the librarian
        reports it). */
    bool runFirstRunImportOnce(const juce::File& folder);

    //==== state and presets ====
    void sanitiseRecord(LumivaneStateBlock& record, const LumivaneStateBlock& previous) const;
    int restorePresetList();
    bool savePresetList();
    /** Drops missing files from the list; nothing selected afterwards. */
    void rebuildPresetList();
    /** A preset chosen (k: index in the list): loads it; a missing file is dropped with an
        alert. */
    void selectPreset(int k);
    void presetSave();
    bool presetSaveAsNamed(const juce::String& name);
    /** Deletes the selected preset's file and drops it from the list. */
    void clearActivePreset();
    /** The selected preset, -1 none. */
    int getSelectedPreset() const;
    std::vector<juce::File> getPresetFileList() const;
    const QLVector<juce::File>& getPresetFiles() const { return presetFiles; }

    //==== read-outs ====
    LumivaneStateBlock getStateBlockCopy() const;
    const LumivaneStateBlock& getStateBlock() const { return stateBlock; }
    std::uint16_t getKnobControlId(int i) const;
    /** The knobs bound by the last bring-up: (control id, knob). */
    std::vector<std::pair<std::uint16_t, int>> getBoundKnobs() const;
    int getHostParamForVariable(int v) const;
    int getVariableForHostParam(int p) const;
    int getEnabledKnobCount() const;
    bool isKnobEnabled(int i) const;
    bool isKeyboardWanted() const;
    /** The loaded patch's variable texts for knob i (short name or description); "" none. */
    juce::String knobText(int knob, bool description);
    juce::String getPatchName() const;
    juce::Image getMetadataImage() const;
    double getCompressorThreshold() const { return compressorThreshold.load(); }
    double getCompressorRolloff() const { return compressorRolloff.load(); }
    double getPreCompressionVolume() const { return preCompressionVolume.load(); }
    double getOutputVolume() const;
    QLAppPersistentProps* getSettingsStore() const { return settingsStore.get(); }
    QLBankFileManager* getBankFileManager() const { return bankFileManager.get(); }
    /** The bank list, shared (the librarian holds it too). */
    QLSmartPtr<QLBankFileManager> getSharedBankList() const;
    bool isPersistentFolderCreated() const { return persistentFolderCreated; }
    /** The settings folder ("" when there is none). */
    juce::File presetFolder() const;

    //==== engine callbacks (static; user is the controller) ====
    static void gControlChangedCallback(void* user, std::uint16_t controlId, std::uint64_t unused1,
                                        std::uint64_t unused2);
    /** Completion of an in-place load (word0: the controller, word2: the load's number): ends
        finishInPlaceLoad's wait for that load, also for a load the engine refused, which swaps
        nothing. */
    static void gInPlaceLoadCompleted(std::int64_t word0, std::int64_t, std::int64_t, std::int64_t, QLRESULT);
    /** Completion of a faded load (word0: the controller): one fewer outstanding. */
    static void gFadedLoadCompleted(std::int64_t word0, std::int64_t, std::int64_t, std::int64_t, QLRESULT);
    static void gPatchChangedFunction(std::int64_t user, std::int64_t renderer, std::int64_t snapshot,
                                      std::int64_t unused);

private:
    class Poster;
    class EngineUse;
    using Lock = std::unique_lock<std::recursive_mutex>;

    /** Delivery bits of the poster. */
    enum Update : unsigned
    {
        kEngineChanged = 1u << 0,
        kPatchChanged = 1u << 1,
        kValuesChanged = 1u << 2,
        kPresetsChanged = 1u << 3,
        kPictureChanged = 1u << 4,
        kAlerts = 1u << 5,
        kPatchMissing = 1u << 6,
    };
    struct Alert
    {
        juce::String title;
        juce::String message;
        bool onlyWhenShowing;
    };
    /** Records an update for the view; posts it (or, on the message thread, lets deliver run it). */
    void post(unsigned updates);
    void postAlert(const juce::String& title, const juce::String& message, bool onlyWhenShowing = false);
    /** On the message thread: hands every recorded update to the view now. Elsewhere nothing
        (the posted update does it). Called only by public operations after they let go of the
        lock (the ...Locked helpers never deliver), so no update runs inside another's work. */
    void deliver();
    void deliverNow();

    /** inPlace: the patch is swapped in (the old one cut) before this returns, whatever the
        host's mode, unless a faded load is still outstanding (it then fades in behind it);
        else only when loadsInPlace says so, and otherwise it fades in later. */
    bool loadPatchLocked(int bank, int slot, bool inPlace = false);
    bool loadImageLocked(const juce::MemoryBlock& block, std::uint8_t verify, bool inPlace = false);
    /** Whether every load now must be in place before the next block: offline, no block yet
        since the bring-up, or a switch of mode whose fresh stream the next block starts. */
    bool loadsInPlace() const noexcept;
    /** On the rendering thread at each bridge call: a switch between real time and offline
        since the last block starts the engine's stream afresh. Never allocates. */
    void followHostMode(QLRenderEngine& engine) noexcept;
    /** An in-place load: waits for the engine's swap, then puts the record's compressor back. */
    /** Waits for the answer to in-place load number load, at most waitMs. */
    void finishInPlaceLoad(std::uint64_t load, int waitMs);
    void rebuildPresetListLocked();
    /** No preset is selected any more (another patch was loaded). Under the lock. */
    void forgetPresetLocked();
    int restorePresetListLocked();
    /** setStateInfo's work; the caller holds the lock and delivers afterwards. */
    void applyRecordLocked(const juce::MemoryBlock& block, bool patchInPlace);
    void refreshLiveRecord();
    /** Knobs whose engine control moved since the last look (a MIDI controller, a patch's own
        values) take the control's value, unless a record or a host's write is newer than the
        last render. Under the lock. */
    void takeMovedControlsLocked();
    /** Whether knob's engine control (host parameter hostIndex, or none) holds a value that no
        look has taken yet and that is newer than a record or a host's write: then answered in
        value. Any thread, with the engine in use. Lock-free. */
    bool controlAheadOfKnob(QLRenderEngine& e, int knob, int hostIndex, double& value) const noexcept;
    /** patchInPlace: the record's patch is in place before this returns (a host's state, an
        engine bring-up); else it loads as loadsInPlace says (a preset chosen in the window). */
    void reapplyLiveRecord(bool patchInPlace);
    void applyRecordToEngine(QLRenderEngine& e);
    void terminateLocked();
    void updatePictureFrom(const QLSmartPtr<QLMetaData>& meta);
    /** A bank installed with the plug-in and the id its file names itself by. */
    struct InstalledBank
    {
        juce::File file;
        QLUniqueId id;
    };
    /** The installed banks (setInstalledBankFolder), found at the first call and kept. */
    const std::vector<InstalledBank>& installedBanksLocked();
    /** The installed bank whose id is id; null for none (and for the null id). */
    const InstalledBank* installedBankWithIdLocked(const QLUniqueId& id);
    /** Whether a record naming bank id finds the bank: listed, or installed. */
    bool bankIsKnownLocked(const QLUniqueId& id);
    /** Loads slot of an installed bank, read from its file as it is (nothing asked, nothing
        repaired): a session naming a bank that ships with the plug-in plays whether or not an
        import has listed it. */
    bool loadInstalledPatchLocked(const InstalledBank& bank, int slot, bool inPlace);
    /** The slot's data and record handed to the engine (loadPatchLocked's work); on success
        the record names bank id and slot. */
    bool loadSlotLocked(const juce::MemoryBlock& raw, const QLSmartPtr<QLMetaData>& meta, const QLUniqueId& id,
                        int slot, bool inPlace);
    /** The import's work for one installed bank (runFirstRunImportOnce); inserted counts the
        banks a first run has listed so far (they go first, in the order found), changed is set
        when the list changed. False when its import is owed to the next start. */
    bool importInstalledLocked(const InstalledBank& bank, bool firstRun, int& inserted, bool& changed);
    void offerApplicationReset(const juce::String& settingsFolder);
    bool isUsablePresetFile(const juce::File& file) const;
    QLUniqueId bankIdOfRecord() const;
    std::uint16_t controlIdOfKnob(int knob) const;
    /** Host parameter i stands for knob i (no patch, or none yet). */
    void mapHostParamsInOrder();
    void queueChangedControl(std::uint16_t id) noexcept;

    mutable std::recursive_mutex mutex;
    std::atomic<bool> nonRealtime{false};
    std::atomic<int> patchLatency{0};   // the renderer's patch latency at the last patch change
    /** Patch swaps the engine reported (under swapMutex). */
    std::mutex swapMutex;
    std::condition_variable swapDone;
    std::uint64_t patchSwaps = 0;
    /** In-place loads are numbered as they are asked for (under the controller's lock); the
        highest number the engine has answered (loaded or refused), under swapMutex. Each wait
        is for its own load's answer: an earlier load answered late does not end it. */
    std::uint64_t inPlaceLoadsAsked = 0;
    std::uint64_t inPlaceLoadsAnswered = 0;
    /** Faded loads posted and not yet answered: a load in place behind one would wait for the
        blocks its fade needs. */
    std::atomic<int> fadedLoadsOutstanding{0};

    //==== state block ====
    LumivaneStateBlock stateBlock{};
    bool recordHoldsMaps = false;
    /** The record applied last names a bank the list did not hold, and no window has said so. */
    bool missingPatchUntold = false;
    int selectedPreset = -1;
    /** The preset list has been read (the record's preset index means an entry of it). */
    bool presetListRestored = false;
    /** A stored preset list refused for its length has been reported (once per controller). */
    bool presetListRefusalTold = false;

    //==== engine ====
    std::unique_ptr<QLRenderEngine> renderEngine;
    std::atomic<QLRenderEngine*> publishedEngine{nullptr};
    mutable QLReaderGate engineGate;   // EngineUse: the uses of publishedEngine
    std::int64_t rendererHandle = 0;
    std::uint16_t gainControlId = 0;
    std::array<std::uint16_t, kKnobCount> boundControlIds{};
    QLMap<std::uint16_t, int> handleToKnob;
    /** The engine the view's widgets hold, and engines retired while they held it. */
    QLRenderEngine* lentEngine = nullptr;
    std::vector<std::unique_ptr<QLRenderEngine>> retiredEngines;

    /** Asks the user the controller's questions; null: nobody is asked. */
    const std::shared_ptr<Prompter> prompter;

    //==== settings and banks ====
    std::unique_ptr<QLAppPersistentProps> settingsStore;
    QLSmartPtr<QLBankFileManager> bankFileManager;
    bool persistentFolderCreated = false;
    bool firstRunImportDone = false;
    /** Where the installed banks are looked for; the running plug-in's bundle until set. */
    juce::File installedFolder;
    bool installedFolderSet = false;
    bool installedScanned = false;
    std::vector<InstalledBank> installedBanks;

    //==== maps ====
    std::array<bool, kKnobCount> knobEnabled{};
    int enabledKnobCount = 0;
    std::array<std::atomic<int>, kKnobCount> hostParamToVariable;
    std::array<int, kKnobCount> variableToHostParam{};
    /** Per knob: its value as hosts read it (getParameter). */
    std::array<std::atomic<double>, kKnobCount> knobValues{};
    /** Per host parameter: the value the host last gave or was told (its default 0 at first). */
    std::array<std::atomic<float>, kKnobCount> hostToldValues{};
    /** The host knows values only from what it is told (setHostLearnsOnlyToldValues). */
    std::atomic<bool> hostLearnsOnlyToldValues{false};
    /** The next syncHostValues tells such a host every value: set at the start and by every
        change of values from inside. */
    std::atomic<bool> tellHostEveryValue{true};
    /** Per knob: its engine control's value at the last look (message thread); NaN when none. */
    std::array<std::atomic<double>, kKnobCount> controlSeen{};
    bool keyboardWanted = false;

    //==== patch ====
    juce::String patchName;
    juce::Image metadataImage;
    std::unique_ptr<QLLocker> controllerLock;   // one drain at a time; never the audio thread
    std::unique_ptr<QLLocker> patchLock;
    QLPatchAccessorProxy* patchSnapshot = nullptr;   // engine-owned; under patchLock
    // Changed control ids from the audio thread to the drain: a ring with one writer at a time
    // (the control callbacks run under the engine lock) and one reader (under controllerLock).
    std::array<std::uint16_t, kChangedQueueCapacity> changedRing{};
    std::atomic<std::uint32_t> changedWritten{0};   // ids ever queued
    std::atomic<std::uint32_t> changedRead{0};      // ids ever drained
    std::atomic<bool> changedOverflow{false};
    bool adoptPatchCompressor = false;

    //==== host callbacks ====
    LumivaneGestureFunc startChangeFunc = nullptr;
    void* startChangeUser = nullptr;
    LumivaneGestureFunc endChangeFunc = nullptr;
    void* endChangeUser = nullptr;
    LumivaneParamChangeFunc paramChangeFunc = nullptr;
    void* paramChangeUser = nullptr;
    LumivanePatchChangedFunc patchChangedFunc = nullptr;
    void* patchChangedUser = nullptr;

    //==== audio path ====
    std::atomic<bool> muteInput{false};
    std::atomic<bool> muteOutput{false};
    std::atomic<bool> bypass{false};
    std::atomic<std::int32_t> midiByteCounter{0};
    /** Learn mode: the MIDI goes to midiLearnBlock (audio thread) and from there to the
        learner (message thread). */
    std::atomic<bool> midiLearning{false};
    QLByteMailbox<kMaxLearnBytes> midiLearnBlock;
    MidiLearner* midiLearner = nullptr;   // message thread
    std::atomic<std::uint64_t> renderCount{0};
    std::array<std::atomic<std::uint64_t>, kKnobCount> hostSetAtRender{};
    std::atomic<std::uint64_t> recordAppliedAtRender{0};
    /** renderCount when the engine was brought up. */
    std::atomic<std::uint64_t> engineUpAtRender{0};
    /** The mode the engine's stream renders in (the rendering thread's; set at bring-up). */
    std::atomic<bool> streamOffline{false};
    std::atomic<bool> recordAhead{false};

    //==== compressor working values ====
    std::atomic<double> compressorThreshold{kDefaultThreshold};
    std::atomic<double> compressorRolloff{kDefaultRolloff};
    std::atomic<double> preCompressionVolume{kDefaultPreVolume};

    //==== presets ====
    QLVector<juce::File> presetFiles;
    juce::File lastPresetFile;

    //==== view ====
    View* view = nullptr;   // under mutex; message thread
    std::atomic<unsigned> pendingUpdates{0};
    std::mutex alertMutex;   // held only to append or take alerts
    std::vector<Alert> pendingAlerts;
    std::unique_ptr<Poster> poster;

    static_assert(std::atomic<QLRenderEngine*>::is_always_lock_free);
};

}   // namespace quorlane
