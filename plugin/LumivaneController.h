#pragma once
// The plug-in's application controller: the render engine and its bring-up, the host state
// record, the audio and MIDI bridges and the host's calls, over the parts it owns, each with one
// job: the host parameter map (LumivaneHostParameters), the preset store (LumivanePresetStore),
// the patch loader (LumivanePatchLoader), the installed banks and the first run's import
// (LumivaneInstalledBanks), the queue of changed controls (LumivaneChangedControls), MIDI
// learn's hand-over (LumivaneMidiLearnHandOver), the updates for the view (LumivaneViewUpdates)
// and the window's owner (LumivaneWindowOwner). The processor talks to it on whatever thread the
// host uses; the window (LumivaneMainComponent) is a view that listens to it and posts the
// user's actions to it.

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
#include "plugin/LumivaneChangedControls.h"
#include "plugin/LumivaneHostBridge.h"
#include "plugin/LumivaneHostParameters.h"
#include "plugin/LumivaneInstalledBanks.h"
#include "plugin/LumivaneMidiLearnHandOver.h"
#include "plugin/LumivanePatchLoader.h"
#include "plugin/LumivanePresetStore.h"
#include "plugin/LumivaneStateBlock.h"
#include "plugin/LumivaneStateRecord.h"
#include "plugin/LumivaneViewUpdates.h"
#include "plugin/LumivaneWindowOwner.h"
#include "plugin/PluginProcessor.h"

namespace quorlane {

class QLAppPersistentProps;
class QLBankFileManager;
class QLMetaData;
class QLPatchAccessorProxy;
class QLPrompter;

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
    view's drain timer empties into the learner (LumivaneMidiLearnHandOver): the audio thread
    calls no view, and posts nothing (a post takes the message queue's lock). Its parts have no
    lock of their own: the controller calls them under its mutex, but for what each part's
    header says is lock-free. Questions go to the prompter, never to a box the controller
    opens.

    It is the processor's LumivaneHostBridge: the processor owns it and calls it directly. The
    window it shows is made on the message thread the first time the editor asks for it and is
    gone before the controller's end returns (LumivaneWindowOwner). */
class LumivaneController : public LumivaneHostBridge
{
public:
    static constexpr int kKnobCount = LumivaneStateBlock::kKnobCount;
    /** The settings folder and file name (major version 1). */
    static constexpr const char* kSettingsName = "Quorlane_Lumivane_1";
    /** The bank list file in the settings folder, and the name an older version used. */
    static constexpr const char* kBankListFileName = "Lumivane_Banks.ql_bankmgr";
    static constexpr const char* kOldBankListFileName = "Lumivane_Banks_1.0.ql_bankmgr";
    /** Capacity of the queue of changed controls; ids beyond it make the drain read every knob. */
    static constexpr int kChangedQueueCapacity = LumivaneChangedControls::kCapacity;
    /** Slots in a bank; a record naming a slot outside 0..kSlotCount-1 names none. */
    static constexpr int kSlotCount = LumivaneRecordLimits::kSlotCount;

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

    /** Opens the settings store and the bank list, first offering the application reset
        through prompter when it says the user asked for one (none: nobody is asked; the
        plug-in's asks through the desktop's boxes, LumivaneDesktopPrompter); no engine yet. The instrument edition's window
        disables the controls of audio input. Any thread. Allocates. */
    explicit LumivaneController(std::shared_ptr<QLPrompter> prompter = nullptr, bool instrumentEdition = false);
    /** Deletes the window (LumivaneWindowOwner::deleteWindow), then tears the engine down. Any
        thread but the audio thread. */
    ~LumivaneController() override;

    /** A controller for the processor's constructor, asking through the desktop's boxes. Any
        thread. */
    static std::unique_ptr<LumivaneHostBridge> make(LumivaneAudioProcessor::Edition edition);

    /** The window, made on first use (it shows this controller). Message thread. */
    juce::Component& getComponent() override;

    //==== the view (message thread) ====
    /** Attaches the one view (null detaches it). A view detaches before it goes. */
    void setView(LumivaneViewUpdates::View* view);
    /** Lends the current engine (null for none) to the view's widgets inside the controller's
        lock, so that no engine a widget still holds is deleted; engines retired while lent are
        deleted once the view has taken the new one. Message thread. */
    void lendEngine(const std::function<void(QLRenderEngine*)>& take);
    /** The view's widgets let go of every engine (the view goes): take gets null. */
    void takeEngineBack(const std::function<void()>& release);
    /** MIDI learn: while it is on the host's MIDI goes to its learner, not to the engine. */
    LumivaneMidiLearnHandOver& midiLearn() { return learn; }

    //==== called by the processor (any thread) ====
    /** Engine bring-up (every prepare-to-play): tears down the old engine, builds and starts a
        new one for format, then re-applies the live record (patch, knob values, maps). */
    void init(const QLRenderEngineMediaFormat& format) override;
    /** Engine tear-down; nothing without an engine. */
    void terminate() override;
    /** The host renders offline (true) or in real time. A host may switch in mid-stream, without
        a new preparation (an LV2 host's freewheeling, a VST3 host's process mode): the next
        block then starts the engine's stream afresh (QLRenderEngine::restartStream), so what is
        rendered after the switch does not depend on what was rendered before it. Offline, every
        patch load is in place before the call that asks for it returns. Any thread. Lock-free. */
    void setNonRealtime(bool offline) noexcept override { nonRealtime.store(offline); }
    /** Whether an engine exists. Lock-free. */
    bool hasEngine() const noexcept;

    int getNumParameters() override { return kKnobCount; }
    /** The value of the knob host parameter index stands for, as the controller knows it: the
        host's own write, the window's, a restored record's or preset's at once, and a value that
        moved in the engine (a MIDI controller, a patch change) from the message thread's next
        look (syncHostValues). Every parameter stands for a knob: the patch's enabled knobs
        first, then the others in order (all in order without a patch), so a host's value of
        any parameter is kept in the record and comes back with it. 0 outside 0..15. Any
        thread. Lock-free. */
    float getParameter(int index) noexcept override;
    void setParameter(int index, float value) noexcept override;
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
    void setHostLearnsOnlyToldValues(bool onlyTold) noexcept override { hostParams.setLearnsOnlyTold(onlyTold); }
    juce::String getParameterName(int index) override;
    juce::String getParameterText(int index) override;
    bool getBypassMode() noexcept override { return bypass.load(std::memory_order_relaxed); }
    /** Frames the loaded patch adds to the plug-in's delay (a spectral step on the way from the
        input), as of the last patch change handed to the host. Any thread. Never allocates. */
    int getPatchLatency() const noexcept override { return patchLatency.load(std::memory_order_relaxed); }

    /** The audio bridges. Audio thread. Never allocate, never wait. */
    void mediaProcessMidi(const std::uint8_t* bytes, int count) noexcept override;
    void mediaProcessInput(float* const* channels, int channelCount, int frames) noexcept override;
    void mediaProcessOutput(float* const* channels, int channelCount, int frames) noexcept override;

    /** The host state block (320 bytes), refreshed from the engine. Any thread. */
    juce::MemoryBlock getStateInfo() override;
    /** Applies a host state block: one that ends before the end of the patch index is
        ignored, a shorter record than 320 bytes read as lumivaneReadRecord says. The same record
        gives the same knob values, controller maps and host values whatever was applied
        before it. Any thread. */
    void setStateInfo(const juce::MemoryBlock& block) override;
    /** The "Missing patch" alert, once for each record applied (host state or preset) that
        names a bank the list does not hold, with the bank's id and the slot: true and the
        alert the first time it is asked for while the bank is still not listed, false after
        that and for every other record. Message thread; never waits for the audio thread. */
    bool takeMissingPatchAlert(juce::String& title, juce::String& message);

    void registerStartChangeFunc(GestureFunc fn, void* user) override;
    void registerEndChangeFunc(GestureFunc fn, void* user) override;
    void registerParamChangeNotifyFunc(ValueFunc fn, void* user) override;
    void registerPatchChangedFunc(PatchChangedFunc fn, void* user) override;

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
    /** The folder searched for the banks installed with the plug-in
        (LumivaneInstalledBanks::setFolder). Any thread. */
    void setInstalledBankFolder(const juce::File& folder);
    /** The bank import of a start with the window up (LumivaneInstalledBanks::importOnce), once
        per instance; a first run when this run made the settings folder. Message thread. */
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
    const QLVector<juce::File>& getPresetFiles() const { return presets.getFiles(); }

    //==== read-outs ====
    LumivaneStateBlock getStateBlockCopy() const;
    /** The host parameter map: which knob each parameter stands for, the knobs the patch
        enables and their engine controls. Its readers are lock-free. */
    const LumivaneHostParameters& hostParameters() const { return hostParams; }
    const LumivaneStateBlock& getStateBlock() const { return stateBlock; }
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
    juce::File presetFolder() const { return presets.folder(); }

    //==== engine callbacks (static; user is the controller) ====
    static void gControlChangedCallback(void* user, std::uint16_t controlId, std::uint64_t valueAddress,
                                        std::uint64_t reserved);
    static void gPatchChangedFunction(std::int64_t user, std::int64_t renderer, std::int64_t snapshot,
                                      std::int64_t reserved);

private:
    class Poster;
    class EngineUse;
    using Lock = std::unique_lock<std::recursive_mutex>;
    using Updates = LumivaneViewUpdates;

    /** updates' wake: the poster's asynchronous update. */
    void wakePoster();
    /** On the message thread: hands every recorded update to the view now. Elsewhere nothing
        (the posted update does it). Called only by public operations after they let go of the
        lock (the ...Locked helpers never deliver), so no update runs inside another's work. */
    void deliver();
    void deliverNow();

    /** inPlace: the patch is swapped in (the old one cut) before this returns, whatever the
        host's mode, unless a faded load is still outstanding (it then fades in behind it);
        else only when loadsInPlace says so, and otherwise it fades in later. */
    bool loadPatchLocked(int bank, int slot, bool inPlace = false);
    /** The slot's data and record handed to the engine (LumivanePatchLoader::loadSlot); on
        success the record names bank id and slot. */
    bool loadSlotLocked(const juce::MemoryBlock& raw, const QLSmartPtr<QLMetaData>& meta, const QLUniqueId& id,
                        int slot, bool inPlace);
    /** After a load: an in-place swap took the patch's own compressor values, which the
        record's replace now (unless the patch's are to be taken) rather than at the message
        thread's later handling of the change. True when the load was handed over. */
    bool finishLoadLocked(LumivanePatchLoader::Handed handed);
    /** Whether every load now must be in place before the next block: offline, no block yet
        since the bring-up, or a switch of mode whose fresh stream the next block starts. */
    bool loadsInPlace() const noexcept;
    /** On the rendering thread at each bridge call: a switch between real time and offline
        since the last block starts the engine's stream afresh. Never allocates. */
    void followHostMode(QLRenderEngine& engine) noexcept;
    /** No preset is selected any more (another patch was loaded). Under the lock. */
    void forgetPresetLocked();
    /** setStateInfo's work; the caller holds the lock and delivers afterwards. */
    void applyRecordLocked(const juce::MemoryBlock& block, bool patchInPlace);
    void refreshLiveRecord();
    /** patchInPlace: the record's patch is in place before this returns (a host's state, an
        engine bring-up); else it loads as loadsInPlace says (a preset chosen in the window). */
    void reapplyLiveRecord(bool patchInPlace);
    void applyRecordToEngine(QLRenderEngine& e);
    void terminateLocked();
    /** getParameterName's (description false) and getParameterText's answer. */
    juce::String parameterText(int index, bool description);
    /** The snapshot's short name or description of variable; under patchLock, with a snapshot. */
    juce::String snapshotText(int variable, bool description) const;
    /** Loads slot of an installed bank, read from its file as it is (nothing asked, nothing
        repaired): a session naming a bank that ships with the plug-in plays whether or not an
        import has listed it. */
    bool loadInstalledPatchLocked(const LumivaneInstalledBanks::Bank& bank, int slot, bool inPlace);
    void offerApplicationReset(const juce::String& settingsFolder);
    QLUniqueId bankIdOfRecord() const;
    /** The working compressor values into the renderer. Under the lock, with an engine. */
    void writeCompressorLocked(QLRenderEngine& e);

    mutable std::recursive_mutex mutex;
    std::atomic<bool> nonRealtime{false};
    std::atomic<int> patchLatency{0};   // the renderer's patch latency at the last patch change

    //==== state block ====
    LumivaneStateBlock stateBlock{};
    bool recordHoldsMaps = false;
    /** The record applied last names a bank the list did not hold, and no window has said so. */
    bool missingPatchUntold = false;

    //==== engine ====
    std::unique_ptr<QLRenderEngine> renderEngine;
    std::atomic<QLRenderEngine*> publishedEngine{nullptr};
    mutable QLReaderGate engineGate;   // EngineUse: the uses of publishedEngine
    std::int64_t rendererHandle = 0;
    std::uint16_t gainControlId = 0;
    QLMap<std::uint16_t, int> handleToKnob;
    /** The engine the view's widgets hold, and engines retired while they held it. */
    QLRenderEngine* lentEngine = nullptr;
    std::vector<std::unique_ptr<QLRenderEngine>> retiredEngines;

    /** Asks the user the controller's question; null: nobody is asked. */
    const std::shared_ptr<QLPrompter> prompter;

    //==== settings and banks ====
    std::unique_ptr<QLAppPersistentProps> settingsStore;
    QLSmartPtr<QLBankFileManager> bankFileManager;
    bool persistentFolderCreated = false;

    bool keyboardWanted = false;

    //==== patch ====
    std::unique_ptr<QLLocker> patchLock;
    QLPatchAccessorProxy* patchSnapshot = nullptr;   // engine-owned; under patchLock
    /** Changed control ids from the audio thread to the drain. */
    LumivaneChangedControls changedControls;

    //==== host callbacks ====
    GestureFunc startChangeFunc = nullptr;
    void* startChangeUser = nullptr;
    GestureFunc endChangeFunc = nullptr;
    void* endChangeUser = nullptr;
    ValueFunc paramChangeFunc = nullptr;
    void* paramChangeUser = nullptr;
    PatchChangedFunc patchChangedFunc = nullptr;
    void* patchChangedUser = nullptr;

    //==== audio path ====
    std::atomic<bool> muteInput{false};
    std::atomic<bool> muteOutput{false};
    std::atomic<bool> bypass{false};
    std::atomic<std::int32_t> midiByteCounter{0};
    LumivaneMidiLearnHandOver learn;
    std::atomic<std::uint64_t> renderCount{0};
    /** renderCount when the engine was brought up. */
    std::atomic<std::uint64_t> engineUpAtRender{0};
    /** The mode the engine's stream renders in (the rendering thread's; set at bring-up). */
    std::atomic<bool> streamOffline{false};

    //==== the host parameters (see LumivaneHostParameters for their threads) ====
    LumivaneHostParameters hostParams{renderCount};

    //==== compressor working values ====
    std::atomic<double> compressorThreshold{kDefaultThreshold};
    std::atomic<double> compressorRolloff{kDefaultRolloff};
    std::atomic<double> preCompressionVolume{kDefaultPreVolume};

    //==== view ====
    LumivaneViewUpdates::View* view = nullptr;   // under mutex; message thread
    Updates updates{[this] { wakePoster(); }};
    std::unique_ptr<Poster> poster;

    //==== presets and patch loading (under mutex) ====
    LumivanePresetStore presets;
    LumivanePatchLoader patches{updates};
    std::unique_ptr<LumivaneInstalledBanks> installedBanks;

    //==== the window (message thread; deleted first at the end) ====
    const bool instrumentEdition;
    LumivaneWindowOwner window;

    static_assert(std::atomic<QLRenderEngine*>::is_always_lock_free);
};

}   // namespace quorlane
