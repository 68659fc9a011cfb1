#pragma once
// Owner of the engine's renderers: runs and mixes them every block with ramped volumes, and
// executes the engine events (QLEVENT_*) that the engine interface posts.

#include <array>
#include <cstdint>
#include <vector>

#include "core/QLEvent.h"
#include "core/QLEventHandler.h"
#include "core/QLObject.h"
#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "core/QLString.h"
#include "core/QLTypes.h"
#include "core/QLVector.h"
#include "engine/QLPatchRenderer.h"
#include "operators/QLOperator.h"

namespace quorlane {

class QLControlManager;
class QLPolyPatch_proxy;
class QLRenderEngineAttributes;

//==== engine events ====
// Event types of the render engine, with their arguments (handles h0, h1; integers i0..i3;
// floats f0, f1; the object), as QLRendererManager::handleEvent executes them.
/** Never posted; the control manager handles it (controls changed). */
inline constexpr QLEventType QLEVENT_CONTROLS_CHANGED = 1;
/** Never posted; the MIDI and parameter managers handle it. */
inline constexpr QLEventType QLEVENT_PRUNE_MAPPINGS = 2;
/** Category 5, priority 3. h0 renderer, i0 slot, i1 fade blocks (used before an unload),
    object the patch data (absent: unload the slot). Completes with the load's answer. */
inline constexpr QLEventType QLEVENT_LOAD_PATCH = 5;
/** h0 renderer, i0 slot, i1 fade blocks. */
inline constexpr QLEventType QLEVENT_UNLOAD_PATCH = 6;
/** Object a 'rndm' chunk tree, f0 fade time in seconds. */
inline constexpr QLEventType QLEVENT_LOAD_PRESET = 7;
/** Category 4, priority 3. h0 renderer. */
inline constexpr QLEventType QLEVENT_START_RENDERER = 8;
/** h0 renderer. */
inline constexpr QLEventType QLEVENT_STOP_RENDERER = 9;
/** h0 renderer, i0 key, f0 velocity, f1 value. */
inline constexpr QLEventType QLEVENT_START_PART = 10;
/** h0 renderer, i0 key, f0 value. */
inline constexpr QLEventType QLEVENT_STOP_PART = 11;
/** h0 renderer, f0 fade. */
inline constexpr QLEventType QLEVENT_STOP_RENDERER_FADE = 12;
/** h0 renderer. */
inline constexpr QLEventType QLEVENT_REMOVE_RENDERER = 13;
inline constexpr QLEventType QLEVENT_ALL_OFF = 14;
/** h0 renderer. */
inline constexpr QLEventType QLEVENT_RESET_RENDERER = 15;
/** Category 4, priority 3. */
inline constexpr QLEventType QLEVENT_RESET_ALL = 16;
/** h0 renderer, i0 mode. */
inline constexpr QLEventType QLEVENT_SET_RENDER_MODE = 17;
/** A load event rewritten while the old patch fades: h0 renderer, i0 slot, i1 notify. */
inline constexpr QLEventType QLEVENT_EDIT_COMPLETE = 18;
/** h0 renderer, h1 node, i0 layer, i1 attribute, i2 QLParameterType, value in f0 (type 1),
    i3 (types 2, 3; its low byte for 4; the count for 6 and 7 with the object as data). */
inline constexpr QLEventType QLEVENT_SET_NODE_ATTRIBUTE = 19;

/** Renderers-changed observer: (user, 0, 0, 0). */
using QLRenderersChangedFunc = void (*)(std::int64_t user, std::int64_t, std::int64_t, std::int64_t);

/** Owns up to 16 renderers (QLPatchRenderer), runs them every 256-frame block and mixes their
    outputs into the engine's output blocks, each with its "Volume" control ramped linearly
    across the block from the gain the block before ended with. A renderer added, and every
    renderer after init, setOnline or reset, starts from gain 0 and so fades in over its first
    block. It is also the handler that executes the engine events (table in handleEvent).

    Life cycle: construct (registered with the parent handler) -> init(1) -> setOnline(true)
    (makes the mix buffer) -> renderers added, events, blocks -> init(0) -> destruction (deletes
    the renderers still held).

    Threads: processIO and the category-4 events (start renderer, reset all) on the audio thread
    inside the render call, which holds the engine lock. The category-5 events (load, edit
    complete) on the event thread without the engine lock: the renderer takes its own locks and
    the engine lock only around the layer swap; removals of renderers (remove event, full preset)
    take the engine lock around the removal. Renderers are added and removed, and setOnline runs,
    under the engine lock or while no block runs; the note calls walk the renderer list under
    that lock too (a note may come from the audio thread's host MIDI and the message thread's
    keyboard at once); the accessors read it without a lock. */
class QLRendererManager : public QLEventHandler
{
public:
    /** Renderers the engine interface allows. */
    static constexpr int kMaxRendererCount = 16;
    /** Output channels that are mixed; further channels stay silent. */
    static constexpr int kMaxOutputChannels = 8;
    /** Input channels handed to the renderers; further channels are not passed. */
    static constexpr int kMaxInputChannels = 4;
    /** Frames of one block: the most processIO mixes. */
    static constexpr int kBlockFrames = 256;
    /** Voices a renderer read from a full preset may have; more is damage, not a patch. */
    static constexpr int kMaxPresetPartCount = 128;
    /** Mail message that calls the renderers-changed observers. */
    static constexpr int kMailRenderersChanged = 0;

    //==== construction and identity ====
    /** Registers with parent (the engine's event manager); no renderer and no mix buffer.
        engine and controls are borrowed and must outlive the manager. Allocates. */
    QLRendererManager(QLEventHandler* parent, QLRenderEngineAttributes* engine, QLControlManager* controls);
    QLRendererManager(const QLRendererManager&) = delete;
    QLRendererManager& operator=(const QLRendererManager&) = delete;
    /** init(0), then deletes the renderers still held and the mix buffer. No block may run. */
    ~QLRendererManager() override;

    //==== QLObject operations ====
    /** Null: the engine's manager is never copied. */
    QLObject* ptrCopy() const override;
    /** "QLRendererManager". */
    const char* getClassName() const override;
    /** Every renderer reset, every last gain 0.0, the mix buffer cleared. Audio thread inside
        the render call or a caller holding the engine lock. Never allocates. */
    void reset() override;
    using QLEventHandler::init;
    /** setOnline(false), every renderer init(on), every last gain 0.0; the mix buffer comes
        with a later setOnline(true). Engine lock held. Allocates (the renderers' controls). */
    void init(std::uint8_t on) override;

    //==== handler operations ====
    /** Executes one engine event and answers as listed; 3 keeps it for another pass. A null
        event answers 1. Completing an event means calling its completion function (when set)
        with its four words and the result.
        - 5 load: with data loadPatchData, without unloadPatch (renderer h0, slot i0); a load
          whose i1 (fade blocks) is 0 cuts the old patch instead of fading it. 2 (old
          patch fading): the event becomes type 18 with i1 := 1, answer 3. 3: answer 3. 4 (slot
          still sounding): the slot fades out over i1 blocks, answer 3. Else completes with the
          answer and answers it.
        - 6 unload: unloadPatch; 4 fades as for 5 and 3 retries (answer 3); else completes with
          the answer and answers it.
        - 7 full preset: no object: completes with 1; not a chunk tree: logged, 14; any renderer
          whose slots still sound fades them over f0 seconds (and one inside an edit is waited
          for): the event completes with 3 and answers 3; else under the engine lock every
          renderer is removed, then the tree is loaded (loadFullPresetRiff); completes with its
          answer.
        - 8 start renderer, 9 stop renderer, 10 start part, 11 stop part, 12 stop renderer with
          fade, 13 remove renderer, 14 all off, 15 reset renderer, 16 reset all, 17 set mode:
          the operation of the same name; answer 1.
        - 18 edit complete: the renderer's editComplete; 2 answers 3; else completes with the
          answer and answers it.
        - 19 set node attribute: setNodeAttribute; answers 1 and completes nothing.
        - other types: passed to the children; answers 1.
        Thread of the event's category. */
    QLRESULT handleEvent(QLEvent* event) override;
    /** Message 0: every renderers-changed observer with (user, 0, 0, 0). */
    void handleQLMailMessage(int message) override;

    //==== manager operations, in slot order ====
    /** Frees the mix buffer; when on makes it (output channels x 256 doubles, not cleared)
        and points the mix blocks, silent inputs and scratch outputs; every renderer setOnline;
        every last gain 0.0. Going on- or offline drops the queued events, so every renderer's
        open edit is marked abandoned (see finishAbandonedEdits). Engine lock held or no block
        running. Allocates. */
    virtual void setOnline(bool on);
    /** Finishes every renderer's edit whose event was dropped by going on- or offline
        (QLPatchRenderer::finishAbandonedEdit): the old patch is taken off, the staging layer
        emptied, the slot's observers called and the edit closed. The engine calls it after a
        re-preparation, before it restarts the event thread. No lock held; the caller stands
        in for the stopped event thread. Allocates and frees. */
    void finishAbandonedEdits();
    /** A new renderer (parent: this manager) with maxPartCount voices, handle (when not 0) and
        the persistent flag, stored at the first free entry, last gain 0.0, init(1); notify calls
        the renderers-changed observers. Answers its handle; 0 when maxPartCount is below 1.
        The renderer limit is the engine interface's to test. Engine lock held. Allocates. */
    virtual std::int64_t addRenderer(int unused, int maxPartCount, bool persistent, std::int64_t handle,
                                     bool notify);
    /** Nothing for a stray handle; else init(0), the entry freed, last gain 0.0, deleted;
        notify calls the renderers-changed observers. Engine lock held. */
    virtual void removeRenderer(std::int64_t handle, bool notify);
    /** removeRenderer of every renderer, last first, with notification. Engine lock held. */
    virtual void removeAllRenderers();
    /** Renderers held. Any thread. */
    virtual int getRendererCount() const;
    /** 16. */
    virtual int getMaxRendererCount() const;
    /** Handle of the index-th renderer held (entries without a renderer skipped); 0 beyond. */
    virtual std::int64_t getRendererHandleAtIndex(int index) const;
    virtual bool isRendererHandleValid(std::int64_t handle) const;
    /** One block: clears the nOut output blocks, then every initialised realtime renderer, last
        first, renders into the mix blocks (silent inputs while its input is muted; the scratch
        outputs while its output is muted, adding nothing), and each output channel gains
        g(t) x mix(t) with g rising linearly from the renderer's last gain by (g1 - g0) / frames
        per frame, g1 being its "Volume" value (1.0 without a volume control). frames above 256
        are cut to 256; before setOnline(true) the outputs are only cleared. Audio thread inside
        the render call. Never allocates; takes no lock. */
    virtual void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* user) noexcept;
    /** That renderer's processIO alone: 12 stray handle, 19 realtime renderer, else 1. */
    virtual QLRESULT offline_processIO(std::int64_t handle, int nIn, const double** in, int nOut, double** out,
                                       int frames, void* user);
    /** The renderer's control ids; 0 for a stray handle. */
    virtual std::uint16_t getRndrActivationControl(std::int64_t handle) const;
    virtual std::uint16_t getGainControl(std::int64_t handle) const;
    virtual std::uint16_t getPatchCrossfadeControl(std::int64_t handle, int layer) const;
    /** 16, 0 for a stray handle. */
    virtual int getVariableCount(std::int64_t handle) const;
    virtual std::uint16_t getVariableControl(std::int64_t handle, int variable) const;
    /** Index of the entry holding that renderer; -1 when none. */
    virtual int getRendererIndexFromHandle(std::int64_t handle) const;
    /** The renderer's variable-used flag; false for a stray handle. */
    virtual bool getVariableActive(std::int64_t handle, int variable) const;
    /** The renderer's getPatchLatency; 0 for a stray handle. Any thread, lock-free. */
    int getPatchLatency(std::int64_t handle) const;
    virtual void stackRendererMappedVars(std::int64_t handle);
    virtual void unmapParameter(std::int64_t handle, int variable);
    /** Every renderer, last first, allOff. Not on the audio thread; takes the engine lock. */
    virtual void allOff();
    /** The renderer's; false for a stray handle. */
    virtual bool getIsPatchReady(std::int64_t handle, int slot) const;
    /** The renderer's note calls; nothing for a stray handle. Any thread that does not hold the
        engine lock; the lookup and the call are one step under it. Never allocates. */
    virtual void startPart(std::int64_t handle, int key, double velocity, double value);
    virtual void stopPart(std::int64_t handle, int key, double value);
    /** A host note for one renderer: velocity above 0 starts key, 0 stops it; nothing for a
        stray handle. Caller holds the engine lock. Never allocates. */
    void playMidiKeyLocked(std::int64_t handle, int key, double velocity) noexcept;
    /** Every renderer's endNotesLocked (all notes off; soundOff: all sound off). Caller holds
        the engine lock. Never allocates. */
    void endAllNotesLocked(bool soundOff) noexcept;
    /** Every renderer's restartStreamLocked, every last gain 0.0 and the mix buffer cleared.
        Caller holds the engine lock. Never allocates. */
    void restartStreamLocked() noexcept;
    /** The renderer's setOn. Audio thread inside the render call, or engine lock held. */
    virtual void startRenderer(std::int64_t handle);
    /** The renderer's allOff (the fade is not used). Not on the audio thread; takes the engine
        lock. */
    virtual void stopRenderer(std::int64_t handle, double fade);
    /** Every renderer in order startPart(key, velocity, 1.0) / stopPart(key, 0.0), the walk
        and the calls under the engine lock, so no renderer is added or removed under them.
        Any thread that does not hold the engine lock (the window's keyboard: the message
        thread). Never allocates. */
    virtual void sendAllMidiKeyOn(int key, double velocity);
    virtual void sendAllMidiKeyOff(int key);
    virtual void enableRendererCallbacks(std::int64_t handle, bool enabled);
    /** The renderer's reset. Audio thread inside the render call, or engine lock held. */
    virtual void resetRenderer(std::int64_t handle);
    /** Every renderer, last first, reset; every last gain 0.0. Audio thread inside the render
        call, or engine lock held. */
    virtual void resetAll();
    /** The renderer's voice count; 0 for a stray handle. */
    virtual int getRendererMaxPartCount(std::int64_t handle) const;
    /** The renderer's setMode; nothing for a stray handle. Not on the audio thread. */
    virtual void setRendererMode(std::int64_t handle, QLRenderMode mode);
    /** The renderer's mode; 0 for a stray handle. */
    virtual QLRenderMode getRendererMode(std::int64_t handle) const;
    /** The renderer's active part count; 0 for a stray handle. */
    virtual int getActivePatchCount(std::int64_t handle) const;
    /** 0 for a stray handle, a slot that is not ready or no name; else writes the name and
        voice 0's operator count of the slot (through the pointers that are not null), 1. */
    virtual int getPatchBasicInfo(std::int64_t handle, int slot, QLString* name, int* operatorCount) const;
    /** The renderer's 'ptch' tree of slot; null for handle 0, a stray handle or a slot outside
        0 to 2. Allocates. */
    virtual QLSmartPtr<QLRiffPacker> getPatchRiff(std::int64_t handle, int slot) const;
    /** 12 stray handle; 1 (nothing done) for a slot of 3 or more; else the renderer's loadPatch
        answer (fade false: the old patch is cut). Event thread. */
    virtual QLRESULT loadPatchData(std::int64_t handle, int slot, QLSmartPtr<QLObject> data, bool fade = true);
    /** 12 stray handle; 1 for a slot of 3 or more; else the renderer's unloadPatch(slot,
        notify) answer. Event thread. */
    virtual QLRESULT unloadPatch(std::int64_t handle, int slot);
    /** The full preset: a new 'rndm' tree with 'ver ' and one 'rndr' list per persistent
        renderer ('id  ', 'subc', 'maxp', a 'ptch' per slot, 'xfid', 'vrid', 'vmid', 'mode').
        Event or message thread. Allocates. */
    virtual QLSmartPtr<QLRiffPacker> getAllRiff();
    /** Every renderer, last first, removed (removeRenderer). Engine lock held. */
    virtual void clearAll(bool notify);
    /** Rebuilds the renderers of a 'rndm' tree (untrusted): 1 when every renderer and patch
        was rebuilt; 14 for a 'rndr' without a readable 'subc' or 'maxp' or with a voice count
        outside 1 to kMaxPresetPartCount; a patch load's answer when a slot's patch is refused
        (logged). On failure every renderer is removed again. Control ids are restored only
        from a tree whose 'ver ' is not newer than this program, and only ids that lie in the
        control table and that no other renderer or owner holds (QLPatchRenderer::
        bindStoredControls; a refused id is logged and the renderer keeps its own, which does
        not fail the load). Then mail 0 (renderers
        changed) to the event thread. The caller holds no engine lock (the patch swaps take
        it) and removed every renderer first; the adds and removals take it here. Event
        thread. Allocates. */
    virtual QLRESULT loadFullPresetRiff(QLSmartPtr<QLRiffPacker> tree);

    //==== renderer settings and observers ====
    /** The renderer's output compressor; 12 for a stray handle. Any thread. */
    QLRESULT setCompressorThreshold(std::int64_t handle, double value);
    QLRESULT setCompressorRolloff(std::int64_t handle, double value);
    QLRESULT setCompressorPreVolume(std::int64_t handle, double value);
    QLRESULT getCompressorThreshold(std::int64_t handle, double* value) const;
    QLRESULT getCompressorRolloff(std::int64_t handle, double* value) const;
    QLRESULT getCompressorPreVolume(std::int64_t handle, double* value) const;
    /** The renderer's setNodeAttribute and its answer; 12 for a stray handle. Event thread. */
    std::int32_t setNodeAttribute(std::int64_t rendererHandle, std::int64_t nodeHandle, int layer, int attribute,
                                  QLParameterType type, const void* value, QLSmartPtr<QLObject> data);
    /** The renderer's registerPatchAlteredCallback; 12 for a stray handle. */
    QLRESULT registerPatchAlteredCallback(std::int64_t handle, int slot, bool wantsProxy, QLPatchAlteredFunc fn,
                                          void* user);
    /** The renderer's registerSignalExtractor / removeSignalExtractor; 12 for a stray handle. */
    std::int32_t registerInternalSignalExtractor(std::int64_t handle, int layer, std::int64_t nodeHandle, QLIODIR dir,
                                                 int port, QLSignalExtractorFunc fn, void* user);
    std::int32_t removeInternalSignalExtractor(std::int64_t handle, int layer, std::int64_t nodeHandle, QLIODIR dir,
                                               int port, QLSignalExtractorFunc fn, void* user);
    /** The renderer's output level tracking; false for a stray handle. */
    bool setActivateRendererLevelTracking(std::int64_t handle, bool on);
    /** The renderer's getLastMaxOutputLevel; 12 for a stray handle. */
    QLRESULT getLastRendererMaxOutputLevel(std::int64_t handle, int channel, double* level);
    /** The snapshot with that handle from the first renderer that has it (marked in use); null
        when none. Any thread. */
    QLPolyPatch_proxy* getPatchProxy(std::int64_t proxyHandle);
    /** 1 when some renderer released that snapshot, else 0. Any thread. */
    int releasePatchProxy(std::int64_t proxyHandle);
    /** Every renderers-changed observer with (user, 0, 0, 0). */
    void invokeRenderersChangedCallbacks();

    //==== for the engine and tests ====
    /** The renderer with that handle (borrowed); null when none. */
    QLPatchRenderer* getRenderer(std::int64_t handle) const;
    /** The gain the renderer's last block ended with; 0.0 for a stray handle. */
    double getLastGain(std::int64_t handle) const;

private:
    /** The slot's fade-out in blocks for a fade time in seconds at the engine rate. */
    int fadeBlocksFor(double seconds) const;
    QLRESULT handleLoadPatch(QLEvent* event);
    QLRESULT handleUnloadPatch(QLEvent* event);
    QLRESULT handleLoadPreset(QLEvent* event);
    /** Binds a new renderer's controls to the ids its 'rndr' list stores ('vrid', 'vmid', and
        'xfid' for the slots the list holds). */
    static void bindStoredControls(QLPatchRenderer& renderer, const QLRiffPacker& list, std::int32_t patches);
    QLRESULT handleEditComplete(QLEvent* event);
    QLRESULT handleSetNodeAttribute(QLEvent* event);
    void handleRemoveRenderer(std::int64_t handle);
    /** The "Volume" value of renderer; 1.0 when it has no volume control. Never allocates. */
    double readVolume(const QLPatchRenderer& renderer) noexcept;
    void clearLastGains();

    QLVector<QLPatchRenderer*> renderers;                // owned; a removed renderer leaves a null entry
    QLVector<double> lastGains;                          // per entry, the gain the previous block ended with
    QLControlManager* controls;                          // borrowed
    QLVector<QLRenderersChangedFunc> changedCallbacks;   // nothing in this system adds to them
    QLVector<std::int64_t> changedUsers;
    std::vector<double> mixBuffer;   // output channels x 256, made by setOnline(true)
    int mixChannels = 0;             // channels the mix buffer holds (at most 8)
    std::array<double*, kMaxOutputChannels> mixBlocks{};
    std::array<const double*, kMaxInputChannels> silentInputs{};
    std::array<double*, kMaxOutputChannels> scratchOutputs{};
    QLRenderEngineAttributes* engine;   // borrowed
};

}   // namespace quorlane
