#pragma once
// One sound source of the engine: voices, parts, 23 controls, three patch slots and the patch
// edit that swaps a new patch in while the old one fades out.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/QLCallbackInfo.h"
#include "core/QLEventHandler.h"
#include "core/QLList.h"
#include "core/QLLocker.h"
#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "core/QLString.h"
#include "core/QLTypes.h"
#include "core/QLVector.h"
#include "engine/QLRendererPartDesc.h"
#include "operators/QLOperator.h"

namespace quorlane {

class QLControlManager;
class QLControlValue;
class QLDcFilter;
class QLPolyPatch;
class QLPolyPatch_proxy;
class QLRenderEngineAttributes;

/** How a renderer hands out its voices. */
enum QLRenderMode : std::int32_t
{
    /** One part from setOn on: notes only rewrite its key and intensity (the plug-in's mode). */
    QLRENDERMODE_SINGLE_PART = 1,
    /** Every startPart takes a free voice; stopPart releases the part into its tail. */
    QLRENDERMODE_POLY = 2,
    /** As 2, but a started part sounds for one block and is then released. */
    QLRENDERMODE_ONE_SHOT = 3,
};

/** A mix of a renderer's block into other channels, as the renderer manager mixes its
    renderers: channel c below `channels` is added into targets[c] (none where that is null) at
    a gain ramped from gainStart to gainEnd across the block. */
struct QLOutputSend
{
    double* const* targets = nullptr;
    int channels = 0;
    double gainStart = 1.0;
    double gainEnd = 1.0;
    /** The sender knows that every target holds +0.0 throughout (cleared, nothing mixed in yet). */
    bool targetsHoldZero = false;

    /** targets[c][t] += g x source[t] for t below frames, with g = gainStart when gainEnd
        equals it, else gainStart + t x ((gainEnd - gainStart) / frames) (the operators' ramp,
        QLOperator::rampMultiplyAdd): computed from the start each frame, so the ramp carries
        no rounding drift. Never allocates. */
    void mixChannel(int c, const double* source, int frames) const noexcept;
    /** mixChannel of a source that holds value in every frame (bit for bit): with a steady
        gain its one product is added into every frame. Never allocates. */
    void mixUniformChannel(int c, double value, const double* source, int frames) const noexcept;
    /** True when mixChannel of a block of +0.0 into channel c would leave the target as it is,
        bit for bit: the gains are finite and moderate and the target holds +0.0 throughout (or
        there is none; targetsHoldZero says so without a look). Never allocates. */
    bool addsNothingFromSilence(int c, int frames) const noexcept;
};

/** Patch-altered and part-state callback: (user, renderer handle, patch-proxy handle or 0, 0). */
using QLPatchAlteredFunc = void (*)(std::int64_t user, std::int64_t rendererHandle, std::int64_t proxyHandle,
                                    std::int64_t reserved);

/** One sound source of the engine. It owns a fixed number of voices (QLPolyPatch), each holding
    the same patches in its three patch slots (layers 0 to 2; layer 3 is the staging layer),
    hands a free voice to every part (note) that starts, runs the voices of the active parts
    into its output blocks, DC-filters them per output channel, and holds 23 control values:
    "Patch Activator", "Volume", "Pitch", "Parameter 0" to "Parameter 15", "Layer Fade 0" to
    "Layer Fade 3".

    Patch edit: editStart copies the slot into the staging layer of every voice and takes the
    edit lock; loadPatch reads the new patch there; editComplete analyses it, swaps it with the
    slot under the engine lock and lets the old patch fade out in the staging layer over one
    block when parts are sounding (answer 2: the caller retries editComplete until the fade has
    ended); then the staging layer is emptied, the slot's observers are called, and the edit
    lock is released. A second load while an edit is open answers 3 (retry): it waits its turn.
    A rejected patch never reaches the slot (see loadPatch).

    Locks, always taken in this order: the edit lock (held across a whole edit, across event
    retries, by the thread that runs the edit), the render lock (guards the voices' layers
    against concurrent edits and snapshot building), the engine lock (keeps a block from seeing
    a half-swapped voice or a half-changed part list). Two leaf locks, under which no other lock
    is taken: the snapshot lock (the list of snapshots and their in-use flags) and the observer
    lock (the patch-altered observer list).

    Threads: processIO and setOn on the audio thread inside the render call (engine lock held).
    Patch edits, the mail handler, patch-altered observers and snapshot building on the event
    thread. Note calls (startPart, stopPart, allOff, setMode) on any thread that does not hold
    the engine lock: they take it for a short, allocation-free change of the parts. */
class QLPatchRenderer : public QLEventHandler
{
public:
    /** Patch slots per renderer; the staging layer is the layer after them. */
    static constexpr int kPatchSlots = 3;
    /** Output channels with a mix-observer list and a level meter. */
    static constexpr int kMaxOutputChannels = 8;
    /** Variable controls, the engine's variable count. */
    static constexpr int kVariableCount = 16;
    /** Layer-fade controls, the engine's layer count. */
    static constexpr int kLayerFadeCount = 4;
    /** Mail message posted whenever the parts change. */
    static constexpr int kMailPartsChanged = 0;
    /** Edit phases. */
    static constexpr std::int32_t kEditIdle = 0;
    static constexpr std::int32_t kEditFading = 1;
    static constexpr std::int32_t kEditFadeDone = 4;
    /** The rate the output DC filters' feedback factor 0.995 (single precision) was chosen for,
        and that factor. */
    static constexpr double kDcReferenceRate = 44100.0;
    static constexpr double kDcReferenceFeedback = 0.9950000047683716;

    /** The DC filters' feedback factor at rate: the one whose pole lies where the reference
        factor's lies at the reference rate, so the corner (some 35 Hz) is the same at every
        rate. The reference rate answers the reference factor bit for bit; a rate that is not a
        positive finite number answers it too. Any thread. Never allocates. */
    static double dcFeedbackForRate(double rate) noexcept;

    //==== construction and identity ====
    /** Makes the locks, maxPartCount voices (each with the engine settings), the free-voice stack
        0 .. maxPartCount - 1 (taken from the top), one reusable part record per voice, and the
        control vectors; registers with parent. No controls and no DC filters yet (init). engine
        and controls are borrowed and must outlive the renderer. Event thread. Allocates. */
    QLPatchRenderer(QLEventHandler* parent, QLRenderEngineAttributes* engine, QLControlManager* controls,
                    int maxPartCount);
    QLPatchRenderer(const QLPatchRenderer&) = delete;
    QLPatchRenderer& operator=(const QLPatchRenderer&) = delete;

    //==== QLObject operations ====
    /** init(false) when initialised (controls released), then voices, snapshots and DC filters
        deleted. No block may run the renderer meanwhile. */
    ~QLPatchRenderer() override;
    /** Null: renderers are not copied. */
    QLObject* ptrCopy() const override;
    /** "QLPatchRenderer". */
    const char* getClassName() const override;
    /** Every voice reset. Audio thread inside the render call, or a caller holding the engine
        lock. Never allocates. */
    void reset() override;
    using QLEventHandler::init;
    /** on: DC filters up to one per engine output channel, with the factor of the engine's
        rate (dcFeedbackForRate), DC filters and voices init(on), the
        controls released and, when on, the 23 controls allocated, labelled and given to every
        voice. Caller holds the engine lock (renderer creation runs under it) or no block runs.
        Allocates. */
    void init(std::uint8_t on) override;

    //==== handler operations ====
    /** 21 (not handled) for every event: the renderer manager executes the engine events. */
    QLRESULT handleEvent(QLEvent* event) override;
    /** Message 0: when the edit lock can be taken at once, every part-state observer (callbacks
        enabled only) with (user, renderer handle, 0, 0), then the lock is released; otherwise
        message 0 is posted again (event thread, priority 3). Event thread. */
    void handleQLMailMessage(int message) override;

    //==== renderer operations, in slot order ====
    /** Every voice setOnline. Going offline during an edit, the staging layer (the old patch
        fading out) is first taken off in every voice, so it stays off when they come back.
        Going online, the DC filters take the factor of the engine's rate (it may have changed).
        Event thread, no block running. Allocates or frees. */
    virtual void setOnline(bool on);
    /** One block (see QLPatchRendererBlock.cpp): clears the engine's output channels, runs the
        voices of the active parts from the last part to the first, hands ended voices back,
        DC-filters, measures and hands each output channel to its mix observers. Audio thread
        inside the render call. Never allocates, takes no lock. */
    virtual void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* user) noexcept;
    /** processIO, and the block mixed into the send's targets as send.mixChannel does, for
        channel pairs inside their DC filters' loop. Audio thread inside the render call. Never
        allocates, takes no lock. */
    void processIOAndSend(int nIn, const double** in, int nOut, double** out, int frames, void* user,
                          const QLOutputSend& send) noexcept;
    /** Mode 1 only, with no part yet and a free voice: starts the one part on the top free
        voice, with no key held (code 0, intensity 0.0; the voice gets key 0 at velocity 0.0,
        and a key patch's Output operators are released), or with the note that startPart kept
        while there was no part yet. Audio thread inside
        the render call, or a caller holding the engine lock. Never allocates. */
    virtual void setOn();
    /** Every part, last first, is removed and its voice handed back (no tail, no voice call);
        then mail 0. Any thread that does not hold the engine lock; takes it. Never allocates. */
    virtual void allOff();
    /** allOff for a caller that holds the engine lock. */
    void allOffLocked() noexcept;
    virtual void setInputMuted(bool muted);
    virtual void setOutputMuted(bool muted);
    virtual bool getInputMuted() const;
    virtual bool getOutputMuted() const;
    /** 3: the patch slots. */
    virtual int getNetLayerCount() const;
    virtual int getMaxPartCount() const;
    /** Stores the flag and passes it to every voice. Any thread, lock-free. */
    virtual void setCallbacksEnabled(bool enabled);
    /** Number of slots 0 to 2 that hold operators. */
    virtual int getSubnetsLoaded() const;
    /** Loads data (a 'ptch' chunk tree or a data block holding one) into slot. Answers 8 for a
        slot outside 0 to 2; 3 (retry) while another edit is open or the staging layer still
        sounds; the voice's answer (14) when the data is rejected, with the playing patch left
        in place and the edit closed; else editComplete's answer: 1 done, 2 while the old patch
        fades (retry editComplete). fade false: the old patch is cut instead of faded, so the
        load never waits for a block (a host that restores its state and renders only once the
        call has returned). Event thread. Allocates. */
    virtual QLRESULT loadPatch(int slot, QLSmartPtr<QLObject> data, bool fade = true);
    /** Empties slot (every slot 0 to 2 when negative): 3 while the edit lock is held or an edit
        is open, 4 when the slot still sounds (fade it out and retry), 8 for a slot of 3 or
        more, else 1 (observers of each emptied slot called when notify). Event thread. */
    virtual QLRESULT unloadPatch(int slot, bool notify);
    /** True when every voice holds nodes in slot. */
    virtual bool getIsPatchReady(int slot) const;
    /** Voice 0's 'ptch' tree of slot; null without voices or nodes. Takes the render lock.
        Allocates. */
    virtual QLSmartPtr<QLRiffPacker> getPatchRiff(int slot);
    /** True when some voice has the layer in a state other than 2. Any thread, lock-free. */
    virtual bool getLayerOnline(int layer) const;
    /** Stores the realtime flag; answers 1. */
    virtual int setRealtimeMode(bool realtime);
    virtual bool getRealtimeMode() const;
    virtual void setPersistent(bool persistent);
    virtual bool getPersistent() const;
    /** Note on. Mode 1: part 0 takes key and velocity and hands them to its voice; mail 0 when
        realtime. For a key patch (QLPolyPatch::getPlaysKeys) a key after silence (no key held
        and the last release died away, or under -80 dB full scale) starts the voice afresh instead
        (QLPolyPatch::startKeyFromSilence) and resets the DC filters; any other key takes over
        what sounds (QLPolyPatch::takeOverKey), a release included, without a cut. Before
        setOn has made the part, the note is kept for it. Modes 2 and 3: a new part on the top
        free voice, started as on a voice that never played (QLPolyPatch::startPartAfresh; the
        DC filters are reset when it is the first part); nothing without a free voice. Any
        thread that does not hold the engine lock; takes it. Never allocates. */
    virtual void startPart(int key, double velocity, double reserved);
    /** startPart for a caller that holds the engine lock (the engine's host notes, the
        renderer manager's note calls, which hold it across their walk of the renderers). */
    void startPartLocked(int key, double velocity) noexcept;
    /** Note off. Mode 1: when part 0's code is key, its intensity 0 and code 0, and its voice
        gets (0, value); a key patch's voice also releases its Output operators (setPartOff).
        A kept note of that key is dropped. Other modes: the most recent part with that key goes into its tail.
        Any thread that does not hold the engine lock; takes it. Never allocates. */
    virtual void stopPart(int key, double value);
    /** stopPart for a caller that holds the engine lock. */
    void stopPartLocked(int key, double value) noexcept;
    /** Every sounding note ends (all notes off): mode 1 lets go of the key its part holds (the
        part stays, so a patch not played from the keys sounds on) and drops a kept note, and
        with soundOff also cuts every voice's Output operators and clears the DC filters, so
        nothing is heard of the release; the other modes send every sounding part into its tail, or with
        soundOff end every part at once (the voices go back at the next block). Caller holds the
        engine lock. Never allocates. */
    void endNotesLocked(bool soundOff) noexcept;
    /** A fresh start of the stream: every voice restarts (QLPolyPatch::restartStream), every
        note ends at once (endNotesLocked with soundOff) and the DC filters are cleared. Caller
        holds the engine lock. Never allocates. */
    void restartStreamLocked() noexcept;
    /** Number of active parts. Any thread, lock-free. */
    virtual int getActivePartCount() const;
    /** For index 0, mode 1 and at least one part: part 0's code and intensity written out.
        Answers 1. Takes the engine lock. */
    virtual int getVoiceInfo(int index, int* partCode, double* intensity);
    /** Rebinds layer-fade control layer to id (the old one released) and gives every voice the
        layer-fade controls again. Takes the engine lock. */
    virtual void setCrossfadeControlValue(int layer, std::uint16_t id);
    /** The variable's used flag. Any thread, lock-free. */
    virtual bool getVariableActive(int variable) const;
    /** Frames by which the loaded patches' output follows the host's input beyond the engine's
        own block (the most of the slots'; QLPolyPatch::getLayerInputLatency), as of the last
        completed load or unload. Any thread, lock-free. Never allocates. */
    int getPatchLatency() const noexcept;
    /** Voice 0's stackMappedVars on the staging layer, then the used flags are refreshed.
        Event thread; takes the render lock. */
    virtual void stackMappedVars();
    /** Voice 0's unmapParameter on the staging layer, then the used flags are refreshed. Event
        thread; takes the render lock. */
    virtual void unmapParameter(int variable);
    /** Rebinds variable control variable to id (nothing for a variable of 16 or more or an
        unchanged id) and gives every voice the variable controls again. Takes the engine lock. */
    virtual void setVariableNodeControlValue(int variable, std::uint16_t id);
    virtual std::uint16_t getActivationControl() const;
    /** The layer-fade id; 0 for a layer beyond the controls. */
    virtual std::uint16_t getPatchCrossfadeControl(int layer) const;
    /** 16. */
    virtual int getVariableControlCount() const;
    virtual std::uint16_t getVolumeControlId() const;
    /** The "Pitch" control's id (bend 2^(2v - 1): 0.5 is no bend); 0 before init(1). Any
        thread. Never allocates. */
    virtual std::uint16_t getPitchControlId() const;
    /** Releases the old volume id (when not 0) and binds id. Takes the engine lock. */
    virtual void setVolumeControlId(std::uint16_t id);
    /** The variable's id; 0 beyond the controls. */
    virtual std::uint16_t getVariableControl(int variable) const;
    /** Binds the variable, volume and layer-fade controls to the ids a stored preset names
        (untrusted): variables[k] for variable k (variableCount entries; beyond kVariableCount
        ignored), *volume for the volume (null: none stored), fades[k] for layer fade k
        (fadeCount entries; beyond kLayerFadeCount ignored). A stored id is taken only when it
        lies in the engine's control table (1 to its count), no earlier entry took it, and
        nobody holds it except this renderer's own variable, volume and layer-fade controls:
        never its activation or pitch control, another renderer's or the engine's controls.
        A refused id leaves the control its own id; a control whose own id went to another of
        its controls takes a free one. So no two controls end up sharing an id. Every voice
        gets the controls again. Answers the number of refused ids. Event thread; takes the
        engine lock. Never allocates. */
    int bindStoredControls(const std::uint16_t* variables, int variableCount, const std::uint16_t* volume,
                           const std::uint16_t* fades, int fadeCount);
    /** Stores the mode, then allOff. Any thread that does not hold the engine lock. */
    virtual void setMode(QLRenderMode mode);
    virtual QLRenderMode getMode() const;
    /** A new "Sub patch <renderer handle> - Layer <slot>"; null without voices. Allocates. */
    virtual QLSmartPtr<QLString> getPatchName(int slot) const;
    /** Voice 0's node count of slot; 0 without voices. */
    virtual int getPatchOperatorCount(int slot) const;
    /** setLayerOnline with the same arguments. */
    virtual void setLayerOnline_ext(int layer, int fadeBlocks, bool on);
    /** Switches layer (every slot 0 to 2 when negative) on or off in every voice whose state
        differs. A fade-out runs only in voices that play a part: a voice that is not run would
        never finish it, so idle voices go off at once. Any thread that does not hold the engine
        lock; takes it. Never allocates. */
    virtual void setLayerOnline(int layer, int fadeBlocks, bool on);

    //==== output compressor (message thread) ====
    /** Every voice's setter; answer 1. Any thread that holds neither the render lock nor the
        engine lock; takes the render lock, so no edit swaps or deletes an Output operator under
        the call (at most one render call's wait). Never allocates. */
    int setOutputCompressorThreshold(double value);
    int setOutputCompressorRolloff(double value);
    int setOutputCompressorPreVolume(double value);
    /** Voice 0's value into *value (left alone without voices); 11 for a null pointer, else 1.
        Takes the render lock, as the setters do. */
    int getOutputCompressorThreshold(double* value) const;
    int getOutputCompressorRolloff(double* value) const;
    int getOutputCompressorPreVolume(double* value) const;

    //==== operators and observers ====
    /** Voice 0's setNodeAttribute and its answer; 1 without voices. Only voice 0 changes. Event
        thread; takes the render lock and the engine lock (the operator may be running). */
    std::int32_t setNodeAttribute(std::int64_t nodeHandle, int layer, int attr, QLParameterType type,
                                  const void* value, QLSmartPtr<QLObject> data);
    /** A negative layer puts {fn, user} at the head of output channel port's mix observers
        (1; already listed: 1; a channel outside the engine's outputs: 13). Otherwise the voices
        in order: the first answer that is not 6 is returned; 6 when all answered 6; 1 without
        voices. Takes the engine lock. Allocates. */
    std::int32_t registerSignalExtractor(int layer, std::int64_t nodeHandle, QLIODIR dir, int port,
                                         QLSignalExtractorFunc fn, void* user);
    /** A negative layer removes the pair from channel port (1; 6 when not listed). Otherwise
        every voice: 1 unless some voice answered neither 1 nor 6 (then the last such answer).
        Takes the engine lock. */
    std::int32_t removeSignalExtractor(int layer, std::int64_t nodeHandle, QLIODIR dir, int port,
                                       QLSignalExtractorFunc fn, void* user);
    /** A null fn empties the list; else {fn, user, slot, wantsProxy} goes to the head of the
        list unless fn and user are listed already. Answers 1. Any thread; takes the observer
        lock. Allocates. */
    int registerPatchAlteredCallback(int slot, bool wantsProxy, QLPatchAlteredFunc fn, void* user);
    /** When callbacks are enabled: for slot (every slot 0 to 2 when negative), every observer
        of that slot in list order with (user, renderer handle, proxy handle, 0); observers that
        want a snapshot share one new snapshot made for this call, the others get 0. Event
        thread; call it with no renderer lock held but the edit lock. Allocates. */
    void invokePatchAlteredCallbacks(int slot);

    //==== snapshots ====
    /** Makes a snapshot of voice 0's slot under the render lock (with the edit lock when it can
        be had at once or this thread runs the edit), deletes every older snapshot that is not
        in use, keeps the new one and answers its handle; 0 without voices. Event thread.
        Allocates and frees. */
    std::int64_t createPatchProxy(int slot);
    /** The snapshot with that handle, its in-use flag set; null when none. Lookup and flag are
        one step under the snapshot lock, the lock under which unused snapshots are deleted, so
        a snapshot being handed out is never deleted under its taker. Any thread. */
    QLPolyPatch_proxy* getPatchProxy(std::int64_t proxyHandle);
    /** Clears the snapshot's in-use flag: 1; 0 when no snapshot has that handle. Any thread;
        takes the snapshot lock. */
    int releasePatchProxy(std::int64_t proxyHandle);
    /** Number of snapshots kept. Any thread; takes the snapshot lock. */
    int getPatchProxyCount();

    //==== levels ====
    /** Stores the flag; switching on clears latched levels and maxima and marks every channel
        updated. Answers 1. Any thread, lock-free. */
    int setActiveOutputTracking(bool on);
    /** 19 while tracking is off, 13 for a channel outside the engine's outputs, 11 for a null
        pointer; else the level latched until now is written (1), and when the channel was
        updated since, its running maximum becomes the level for the next call and restarts at
        0. Any thread, lock-free. */
    int getLastMaxOutputLevel(int channel, double* level);

    //==== patch edit (event thread) ====
    /** 3 (retry) while an edit is open, the staging layer still sounds, or this thread is
        inside an unload; else takes the edit lock, records slot as the edit slot, copies slot
        into the staging layer of every voice and answers 1. */
    QLRESULT editStart(int slot);
    /** 19 without an open edit; 2 while the old patch fades; 31 in an unknown phase; else
        (swap done, fade over) empties the staging layer, calls the slot's observers when notify,
        closes the edit, releases the edit lock and answers 1. fadeBlocks is used only while
        parts sound. */
    QLRESULT editComplete(int fadeBlocks, bool notify);
    /** Marks an open edit as orphaned: the event that would have finished it was dropped
        (the engine drops every queued event when it goes on- or offline). The next load or
        unload finishes it first, taking the fading patch off at once, so loading never stays
        stuck behind an edit no one will close. Any thread, lock-free. */
    void abandonEdit() noexcept;
    /** Finishes an edit marked by abandonEdit(): the staging layer goes off without a fade,
        then the edit completes as after a fade (staging layer emptied, the slot's observers
        called, the edit closed). Nothing without such an edit. Event thread, or the thread
        that re-prepares the engine while the event thread is stopped; no renderer lock and not
        the engine lock held. */
    void finishAbandonedEdit();
    /** Analyses voice 0's layer from its Output operator and gives every other voice a copy;
        every voice's analysis of the layer is cleared when it has none. Caller holds the render
        lock. Allocates. */
    void updatePatchAnalysis(int layer);
    /** Used flag i := voice 0's getVarUsed(i). Event thread. */
    void updateVariablesUsed();
    /** The open edit's slot; -1 when none. Any thread, lock-free. */
    int getEditSlot() const { return editSlot.load(std::memory_order_acquire); }
    /** 0 idle, 1 old patch fading, 4 fade done. Any thread, lock-free. */
    std::int32_t getEditPhase() const { return editPhase.load(std::memory_order_acquire); }
    /** The layer in which patches are built and old patches fade out (3). */
    int getStagingLayer() const { return stagingLayer; }
    /** Voice index (borrowed; null outside). For the engine and tests. */
    QLPolyPatch* getVoice(int index) const;
    /** The free voices, bottom of the stack first. Takes the engine lock. Allocates. */
    std::vector<int> getFreeVoices();

private:
    struct LevelMeter
    {
        std::atomic<double> latched{0.0};
        std::atomic<double> maximum{0.0};
        std::atomic<std::uint8_t> updated{0};
    };
    using ExtractorList = QLList<QLCallbackInfo<QLSignalExtractorFunc>>;
    using ObserverList = QLList<QLCallbackInfo<QLPatchAlteredFunc>>;

    /** The 23 controls by role, in the order in which init allocates them (after a fresh init
        of the engine's table, role r holds id r + 1). Their labels are a table in
        QLPatchRendererControls.cpp. */
    enum ControlRole : int
    {
        kRoleActivation = 0,
        kRoleVolume = 1,
        kRolePitch = 2,
        kRoleFirstVariable = 3,
        kRoleFirstLayerFade = kRoleFirstVariable + kVariableCount,
        kControlCount = kRoleFirstLayerFade + kLayerFadeCount,
    };
    /** Where the renderer holds one control: its id and its value. */
    struct ControlSlot
    {
        std::uint16_t& id;
        QLControlValue*& value;
    };

    int outputChannelCount() const noexcept;
    /** Takes the top free voice; -1 when none. Caller holds the engine lock. */
    int takeFreeVoice() noexcept;
    /** Hands voice back to the free stack. Caller holds the engine lock. */
    void giveBackVoice(int voice) noexcept;
    /** Adds a sounding part on voice. Caller holds the engine lock. Never allocates. */
    void addPart(int key, double intensity, int voice) noexcept;
    void removePartAt(int index) noexcept;
    /** Tells the part-state observers on the event thread, by mail; nothing (and no lock)
        while none is registered, as in this system, so that notes on the audio thread take
        no lock but the engine lock. */
    void postPartsChanged();
    /** Mode 1, no key held: a voice playing a key patch releases its Output operators. Caller
        holds the engine lock. Never allocates. */
    void keepKeyPatchSilent(QLPolyPatch& voice) noexcept;
    /** Mode 1: whether the part's voice rests this block instead of running. A key patch with
        no key held whose Output operators have released to silence plays nothing until its
        next key, which starts every operator afresh; run on, it would reach that key in a
        state that depends on how long it waited (its oscillators turned on, and an input that
        reads its source a block late would hear where they had got to). Once silent it runs
        one whole block more (the Output operators' look-ahead drains, and the late inputs
        hold what the voice gives as it falls silent), then rests. Audio thread. Never
        allocates. */
    bool restsInSilence(const QLRendererPartDesc& part, QLPolyPatch& voice, int frames) noexcept;
    /** Resets every DC filter under the engine lock. */
    void resetDcFilters();
    /** The same for a caller that holds the engine lock or runs inside the render call. */
    void resetDcFiltersLocked() noexcept;
    void setLayerOnlineLocked(int layer, int fadeBlocks, bool on);
    /** Voices that play no part take the layer off at once; a fade there would never end. */
    void settleIdleVoices(int layer);
    /** Empties layer in every voice and clears its analysis. Caller holds the render lock. */
    void emptyLayer(int layer);
    /** Swaps layers a and b in every voice, switches b on and a off (fading over blocks in
        voices that play), all under the engine lock. Caller holds the render lock. */
    void swapSubnetLayers(int a, int b, int blocks);
    void closeEdit();
    /** Takes the edit token when it is free; never waits. */
    bool tryTakeEditLock();
    /** Gives the edit token back; only its taker (or the edit it opened) calls this. */
    void releaseEditLock();
    /** The id and value of the control of role (0 to kControlCount - 1). */
    ControlSlot controlSlot(int role) noexcept;
    void releaseAllControls();
    void bindControl(std::uint16_t id, std::uint16_t& heldId, QLControlValue*& heldValue);
    void releaseControl(std::uint16_t& heldId, QLControlValue*& heldValue);
    /** Binds the control of role to the lowest free id of the engine's table and gives it the
        role's label; none (id 0) when the table has no free id. */
    void allocateControl(int role);
    void giveVoicesControls();

    QLRenderEngineAttributes* engine;   // borrowed
    QLControlManager* controls;         // borrowed

    ObserverList patchAlteredObservers;                           // guarded by observerLock
    ObserverList partStateObservers;                              // guarded by observerLock; nothing in the system adds to it
    std::array<ExtractorList, kMaxOutputChannels> mixObservers;   // changed under the engine lock
    QLLocker observerLock;
    mutable QLLocker renderLock;   // mutable: the compressor getters take it too
    // The edit "lock" is a token, not a mutex: an edit opened on the event thread stays open
    // across retries and may be closed by whichever thread runs the event next (a restarted
    // event thread, a test pumping events). A thread-owned mutex could then never be released
    // and the next load would block the event thread for good. Nobody ever waits for the token:
    // whoever finds it taken answers retry.
    std::atomic<bool> editLocked{false};
    QLLocker proxyLock;

    int maxPartCount;
    QLVector<QLPolyPatch*> voices;          // owned
    QLVector<QLPolyPatch_proxy*> proxies;   // owned; guarded by proxyLock
    QLVector<QLDcFilter*> dcFilters;        // owned

    std::uint16_t activationId = 0;
    std::uint16_t volumeId = 0;
    std::uint16_t pitchId = 0;
    QLControlValue* activationValue = nullptr;
    QLControlValue* volumeValue = nullptr;
    QLControlValue* pitchValue = nullptr;
    QLVector<std::uint16_t> variableIds;
    QLVector<QLControlValue*> variableValues;   // given to every voice by address
    std::array<std::atomic<std::uint8_t>, kVariableCount> variableUsed{};
    std::array<std::atomic<int>, kPatchSlots> slotLatency{};   // each slot's getLayerInputLatency
    // Mode 1: what the last block the part's voice rendered while no key was held reached: a
    // magnitude of at least kInaudiblePeak (its first such sample's), else the largest below it
    // (1.0 while a key is held, 0 while the part rests); below kInaudiblePeak a key starts the
    // voice afresh, as after silence. Written and read under the engine lock.
    static constexpr double kInaudiblePeak = 1e-4;
    double releasePeak = 0.0;
    QLVector<std::uint16_t> layerFadeIds;
    QLVector<QLControlValue*> layerFadeValues;   // given to every voice by address

    // Parts, the free stack and the busy flags change only under the engine lock; the vectors
    // are reserved at construction and part records are reused, so no change allocates.
    std::vector<int> freeVoices;
    std::vector<QLSmartPtr<QLRendererPartDesc>> parts;
    std::vector<QLSmartPtr<QLRendererPartDesc>> partRecords;   // one per voice
    std::unique_ptr<std::atomic<std::uint8_t>[]> voiceBusy;    // per voice: plays a part
    std::atomic<int> activePartCount{0};
    // Mode 1: a note-on that came before setOn made the part, kept for it (velocity 0: none).
    // Guarded by the engine lock.
    int pendingKey = 0;
    double pendingVelocity = 0.0;
    int silentFrames = 0;   // frames the single part's key patch has run silent (restsInSilence)

    std::atomic<std::int32_t> mode{QLRENDERMODE_SINGLE_PART};
    std::atomic<std::uint8_t> outputTracking{0};
    std::array<LevelMeter, kMaxOutputChannels> levels;

    std::atomic<std::uint8_t> callbacksEnabled{1};
    std::atomic<int> editSlot{-1};
    int stagingLayer;
    std::atomic<std::int32_t> editPhase{kEditIdle};
    std::atomic<bool> editAbandoned{false};
    std::atomic<std::uint8_t> realtime{1};
    std::atomic<std::uint8_t> persistent{0};
    std::atomic<std::uint8_t> inputMuted{0};
    std::atomic<std::uint8_t> outputMuted{0};
};

}   // namespace quorlane
