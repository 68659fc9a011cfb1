#pragma once
// The plug-in's application controller: the processor's host bridge, which brings the engine up
// and down, keeps the host state record and answers the host's and the window's calls, over
// the parts it owns, each with one job: the engine (LumivaneEngineSlot), the lock-free ways
// into it and MIDI learn (LumivaneSignalPath), the host parameter map
// (LumivaneHostParameters), the mix controls (LumivaneMixControls), the loaded patch's
// snapshot (LumivanePatchSnapshot), the live record (LumivaneLiveRecord), the preset store
// (LumivanePresetStore), the patch loader (LumivanePatchLoader), the installed banks and the
// first run's import (LumivaneInstalledBanks), the queue of changed controls
// (LumivaneChangedControls), the updates for the view (LumivaneViewUpdates), the link to the
// view (LumivaneViewLink) and the window's owner (LumivaneWindowOwner). The processor talks to
// it on whatever thread the host uses; the window (LumivaneMainComponent) is a view that
// listens to it and posts the user's actions to it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "core/QLSmartPtr.h"
#include "core/QLUniqueId.h"
#include "engine/QLRenderEngine.h"
#include "plugin/LumivaneChangedControls.h"
#include "plugin/LumivaneEngineSlot.h"
#include "plugin/LumivaneHostBridge.h"
#include "plugin/LumivaneHostParameters.h"
#include "plugin/LumivaneInstalledBanks.h"
#include "plugin/LumivaneLiveRecord.h"
#include "plugin/LumivaneMixControls.h"
#include "plugin/LumivanePatchLoader.h"
#include "plugin/LumivanePatchSnapshot.h"
#include "plugin/LumivanePresetStore.h"
#include "plugin/LumivaneSignalPath.h"
#include "plugin/LumivaneStateBlock.h"
#include "plugin/LumivaneViewLink.h"
#include "plugin/LumivaneViewUpdates.h"
#include "plugin/LumivaneWindowOwner.h"
#include "plugin/PluginProcessor.h"

namespace quorlane {

class QLAppPersistentProps;
class QLBankFileManager;
class QLPrompter;

/** The controller (see the file comment).

    Threads. Host calls (init, terminate, getStateInfo, setStateInfo, the parameter calls) come
    on any thread; none of them waits for the message thread or takes the framework's
    message-manager lock. Everything but the signal path, the host's parameter values and the
    patch snapshot's texts is guarded by one recursive mutex that no holder keeps while it waits
    for anything else (never across a modal dialog, never while waiting for the message thread).
    The audio bridges and the engine's callbacks never take it: they reach the engine through a
    use of the engine slot, which a tear-down withdraws and waits out before the engine goes.
    What the window must show is recorded under the mutex and handed to the view on the message
    thread (LumivaneViewLink); a caller on the message thread gets it delivered before its call
    returns. Without a view or a message loop nothing waits for it: the engine comes up, a
    restored record is applied and its patch loads and plays. The parts have no lock of their
    own but where their headers say (the patch snapshot's patchLock, the changed controls'
    drain, the patch loader's swaps): the controller calls them under its mutex, but for what
    each part's header says is lock-free. Questions go to the prompter, never to a box the
    controller opens.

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

    /** Opens the settings store and the bank list, first offering the application reset
        through prompter when it says the user asked for one (none: nobody is asked; the
        plug-in's asks through the desktop's boxes, LumivaneDesktopPrompter); no engine yet.
        The instrument edition's window disables the controls of audio input. Any thread.
        Allocates. */
    explicit LumivaneController(std::shared_ptr<QLPrompter> prompter = nullptr, bool instrumentEdition = false);
    /** Deletes the window (LumivaneWindowOwner::deleteWindow), then tears the engine down. Any
        thread but the audio thread. */
    ~LumivaneController() override;

    /** A controller for the processor's constructor, asking through the desktop's boxes. Any
        thread. */
    static std::unique_ptr<LumivaneHostBridge> make(LumivaneAudioProcessor::Edition edition);

    /** The window, made on first use (it shows this controller). Message thread. */
    juce::Component& getComponent() override;

    //==== called by the processor (any thread) ====
    /** Engine bring-up (every prepare-to-play): tears down the old engine, builds and starts a
        new one for format, then re-applies the live record (patch, knob values, maps). */
    void init(const QLRenderEngineMediaFormat& format) override;
    /** Engine tear-down; nothing without an engine. */
    void terminate() override;
    /** The host renders offline (true) or in real time (LumivaneSignalPath). Offline, every
        patch load is in place before the call that asks for it returns. Lock-free. */
    void setNonRealtime(bool offline) noexcept override { signal.setOffline(offline); }

    int getNumParameters() override { return kKnobCount; }
    /** The value of the knob host parameter index stands for (LumivaneHostParameters::read);
        0 outside 0..15. Lock-free. */
    float getParameter(int index) noexcept override;
    void setParameter(int index, float value) noexcept override;
    /** The name and text of the variable behind host parameter index
        (LumivanePatchSnapshot::parameterText). */
    juce::String getParameterName(int index) override { return snapshot.parameterText(hostParams, index, false); }
    juce::String getParameterText(int index) override { return snapshot.parameterText(hostParams, index, true); }
    /** onlyTold: the host knows values only from what it is told (an LV2 host): syncHostValues
        tells it every value at the start and after every change of values from inside. */
    void setHostLearnsOnlyToldValues(bool onlyTold) noexcept override { hostParams.setLearnsOnlyTold(onlyTold); }
    bool getBypassMode() noexcept override { return mix.bypassed(); }
    /** Frames the loaded patch adds to the plug-in's delay (a spectral step on the way from the
        input), as of the last patch change handed to the host. Never allocates. */
    int getPatchLatency() const noexcept override { return patchLatency.load(std::memory_order_relaxed); }

    /** The audio bridges (LumivaneSignalPath). Audio thread. Never allocate, never wait. */
    void mediaProcessMidi(const std::uint8_t* bytes, int count) noexcept override { signal.midi(bytes, count); }
    void mediaProcessInput(float* const* channels, int channelCount, int frames) noexcept override
    {
        signal.input(channels, channelCount, frames);
    }
    void mediaProcessOutput(float* const* channels, int channelCount, int frames) noexcept override
    {
        signal.output(channels, channelCount, frames);
    }

    /** The host state block (320 bytes), refreshed from the engine. */
    juce::MemoryBlock getStateInfo() override;
    /** Applies a host state block: one that ends before the end of the patch index is
        ignored, a shorter record than 320 bytes read as lumivaneReadRecord says. The same record
        gives the same knob values, controller maps and host values whatever was applied
        before it. */
    void setStateInfo(const juce::MemoryBlock& block) override;

    void registerStartChangeFunc(GestureFunc fn, void* user) override;
    void registerEndChangeFunc(GestureFunc fn, void* user) override;
    void registerParamChangeNotifyFunc(ValueFunc fn, void* user) override;
    void registerPatchChangedFunc(PatchChangedFunc fn, void* user) override;

    //==== the view (message thread) ====
    /** The link to the view: attaching it, lending it the engine. */
    LumivaneViewLink& viewLink() { return link; }
    /** Takes the knobs' values that moved in the engine since the last look (not a host's
        write still to be rendered), then tells the host of every parameter whose value differs
        from what the host last gave or was told (through the registered parameter-change
        function, outside the lock). Runs on a timer and with every delivery of new values or a
        new patch; never waits for the audio thread. */
    void syncHostValues();
    /** The controller's half of a patch change: compressor values, knob and host-parameter
        maps, keyboard wish, then the host's patch-changed callback and the view. */
    void handlePatchChanged();
    /** Empties the queue of changed controls: fn(knob, engine value) for each changed knob
        (every bound knob after an overflow). */
    void drainChangedControls(const std::function<void(int, double)>& fn);
    /** Whether changed controls wait for the drain. Lock-free. */
    bool hasChangedControls() const noexcept { return changedControls.hasChanges(); }
    /** The "Missing patch" alert, once for each record applied (host state or preset) that
        names a bank the list does not hold, with the bank's id and the slot: true and the
        alert the first time it is asked for while the bank is still not listed, false after
        that and for every other record. Never waits for the audio thread. */
    bool takeMissingPatchAlert(juce::String& title, juce::String& message);

    //==== the window's actions (message thread) ====
    /** A knob moved by the user: the engine's control, then the host's value callback. */
    void setKnobFromUser(int knob, double value);
    /** A gesture on knob starts or ends (the host's callbacks). */
    void knobGesture(int knob, bool starts);
    /** A mix slider or toggle moved (LumivaneMixControls::set). */
    void setMix(LumivaneMixControls::Value which, double value);
    void setMix(LumivaneMixControls::Switch which, bool on);
    void resetEngine();
    /** The visualiser mode of the record. */
    void setVisualiserMode(int mode);

    //==== patches ====
    /** Loads slot of bank number bank of the list. Any thread. */
    bool loadRendererPatchFrom(int bank, int slot);
    /** Checks a patch image and hands its description to the engine; failure: an alert. Any
        thread. */
    bool loadFromMemoryBlock(const juce::MemoryBlock& block, std::uint8_t verify);
    /** Loads the patch the user chose in the librarian (a double click or a drop): slot of the
        listed bank with id bank. No such bank, or a slot outside 0 to 63 (several rows were
        dragged): the alert "Wrong number of patches.  Select only one.", nothing loaded. */
    void loadPatchChosenInLibrarian(const QLUniqueId& bank, int slot);
    /** The folder searched for the banks installed with the plug-in
        (LumivaneInstalledBanks::setFolder). Any thread. */
    void setInstalledBankFolder(const juce::File& folder);
    /** The bank import of a start with the window up (LumivaneInstalledBanks::importOnce), once
        per instance; a first run when this run made the settings folder. */
    bool runFirstRunImportOnce(const juce::File& folder);

    //==== presets (message thread; LumivanePresetStore) ====
    int restorePresetList();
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

    //==== read-outs and the parts the window reads ====
    LumivaneStateBlock getStateBlockCopy() const;
    juce::String getPatchName() const;
    juce::Image getMetadataImage() const;
    QLAppPersistentProps* getSettingsStore() const { return settingsStore.get(); }
    QLBankFileManager* getBankFileManager() const { return bankFileManager.get(); }
    /** The bank list, shared (the librarian holds it too). */
    QLSmartPtr<QLBankFileManager> getSharedBankList() const;
    bool isPersistentFolderCreated() const { return persistentFolderCreated; }
    /** The engine: whether there is one, the engine itself (stable only on the message thread
        between host calls: tests) and its renderer. */
    const LumivaneEngineSlot& engine() const { return engines; }
    /** The keyboard's notes, the meters' levels and MIDI count, MIDI learn. Lock-free. */
    LumivaneSignalPath& signalPath() { return signal; }
    /** The host parameter map: which knob each parameter stands for, the knobs the patch
        enables and their engine controls. Its readers are lock-free. */
    const LumivaneHostParameters& hostParameters() const { return hostParams; }
    /** The mix controls' values. Lock-free. */
    const LumivaneMixControls& mixControls() const { return mix; }
    /** The loaded patch's knob texts and keyboard wish. */
    const LumivanePatchSnapshot& loadedPatch() const { return snapshot; }

    //==== engine callbacks (static; user is the controller) ====
    static void gControlChangedCallback(void* user, std::uint16_t controlId, std::uint64_t valueAddress,
                                        std::uint64_t reserved);
    static void gPatchChangedFunction(std::int64_t user, std::int64_t renderer, std::int64_t snapshot,
                                      std::int64_t reserved);

private:
    using Lock = std::unique_lock<std::recursive_mutex>;
    using Updates = LumivaneViewUpdates;

    void terminateLocked();
    /** setStateInfo's work; the caller holds the lock and delivers afterwards. */
    void applyRecordLocked(const juce::MemoryBlock& block, bool patchInPlace);
    /** The live record's preset index and the values it gathers (LumivaneLiveRecord::refresh). */
    void refreshLiveRecord();
    /** The record's patch, values and maps into the engine. patchInPlace: the patch is in place
        before this returns (a host's state, an engine bring-up); else it loads as the signal
        path's loadsInPlace says (a preset chosen in the window). */
    void reapplyLiveRecord(bool patchInPlace);
    /** Loads slot (LumivanePatchLoader::loadSlot); on success the record names its bank and
        slot. inPlace: the patch is swapped in (the old one cut) before this returns, whatever
        the host's mode, unless a faded load is still outstanding (it then fades in behind it);
        else only when the signal path's loadsInPlace says so, and otherwise it fades in later. */
    bool loadSlotLocked(const LumivanePatchLoader::Slot& slot, bool inPlace = false);

    mutable std::recursive_mutex mutex;
    /** Asks the user the controller's question; null: nobody is asked. */
    const std::shared_ptr<QLPrompter> prompter;
    const bool instrumentEdition;
    Updates updates{[this] { link.wake(); }};

    //==== the engine and the ways into it ====
    LumivaneEngineSlot engines;
    LumivaneSignalPath signal{engines};
    LumivaneHostParameters hostParams{signal.renders()};
    LumivaneMixControls mix{engines};
    LumivanePatchSnapshot snapshot;
    LumivaneChangedControls changedControls;
    std::atomic<int> patchLatency{0};   // the renderer's patch latency at the last patch change

    //==== the record, settings, banks, presets and patches ====
    LumivaneLiveRecord record;
    std::unique_ptr<QLAppPersistentProps> settingsStore;
    QLSmartPtr<QLBankFileManager> bankFileManager;
    bool persistentFolderCreated = false;
    LumivanePresetStore presets;
    LumivanePatchLoader patches{updates, engines, mix};
    std::unique_ptr<LumivaneInstalledBanks> installedBanks;

    //==== host callbacks ====
    Callback<GestureFunc> startChange;
    Callback<GestureFunc> endChange;
    Callback<ValueFunc> valueChange;
    Callback<PatchChangedFunc> patchChanged;

    //==== the view and the window (message thread; the window is deleted first at the end) ====
    LumivaneViewLink link{mutex, updates, engines, [this] { handlePatchChanged(); }, [this] { syncHostValues(); }};
    LumivaneWindowOwner window;
};

}   // namespace quorlane
