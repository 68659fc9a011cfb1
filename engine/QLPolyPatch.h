#pragma once
// One voice of a renderer: a layered operator network that holds one patch per layer, runs
// the running layers block by block, fades layers out, and reads and writes a layer's patch
// as a 'ptch' chunk.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/QLObject.h"
#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "core/QLString.h"
#include "core/QLTypes.h"
#include "core/QLVector.h"
#include "engine/QLPolyPatchInfo.h"
#include "network/QLNetwork.h"
#include "network/QLRenderEngineAttributes.h"
#include "operators/QLOperator.h"

namespace quorlane {

class QLControlValue;
class QLOpExecDesc;

/** The run state of one layer of a voice. */
enum PATCH_STATE_t : std::int32_t
{
    PATCH_STATE_RUN = 0,        ///< run in every block
    PATCH_STATE_RUN_ONCE = 1,   ///< run in the next block, then off
    PATCH_STATE_OFF = 2,        ///< not run
};

/** One voice: a QLNetwork with the engine's layer count (4: the renderer's three patch slots
    and its staging layer), whose nodes are operators. Per layer it keeps a run state, an
    execution buffer that connects the operators (buffer b is 512 doubles: the first 256 are
    written in blocks of parity 0, the last 256 in blocks of parity 1, so an input whose
    source runs later reads the other half, the previous block), the index of the layer's
    Output operator, 16 variable short names and descriptions, and a fade record.

    Life cycle: construct, init(1) (takes the voice online: fade buffers), load patches with
    setSubnetPatchData or setSubnetPatchRiff, have the layer analysed (the renderer calls
    getPatchAnalysisInfoFromNode on the Output operator, or setPatchAnalysisInfo), then
    applyLoadCompleted(layer) prepares the layer (execution buffer and block addresses), and
    setSubnetOnline(layer, 0, true) lets it run. init(0) frees everything working.

    A layer runs only with the analysis it was prepared with (init(layer, 1)): the voice keeps
    that analysis alive itself, so a later change of the network's analysis without a new
    preparation cannot make a block use unfilled addresses or freed operators.

    Fades: setFadeOutOffline and setSubnetOnline do not write the fade record of a layer that
    may be running; they leave a request that the audio thread takes at the start of its next
    block (see setFadeOutOffline), so the event thread never tears a fade under the block.

    Threads: the voice takes no lock of its own. processIO, setPartOff and getSustainCompleted
    run on the audio thread inside the render call (engine lock held). Patches are read into
    a layer in state 2 on the event thread under the renderer's render lock while the audio
    thread runs the other layers; swapSubnetLayers runs under the render and engine locks.
    setActivePartIdentifier only stores values that operators read at their next block; the
    renderer must not call it while it edits the voice. Everything else: event thread, never
    while a block runs the layer concerned. */
class QLPolyPatch : public QLNetwork
{
public:
    /** Layers a voice can have (the fade records are a fixed array). */
    static constexpr int kMaxLayers = 4;
    /** Output channels a voice can fade (fade buffers per layer). */
    static constexpr int kMaxOutputChannels = 8;
    /** Frames in one block: the most processIO is ever given. */
    static constexpr int kBlockFrames = QLRenderEngineAttributes::kBlockFrames;
    /** Variables per layer with a short name and a description. */
    static constexpr int kVariableNames = 16;
    /** Short names read from a patch are cut to this many characters. */
    static constexpr int kShortNameMaxLength = 18;

    /** Chunk ids of the patch chunk and its children. */
    static constexpr std::uint32_t kChunkPatch = ql_fourcc("ptch");
    static constexpr std::uint32_t kChunkVersion = ql_fourcc("ver ");
    static constexpr std::uint32_t kChunkVarNames = ql_fourcc("vana");
    static constexpr std::uint32_t kChunkVarName = ql_fourcc("name");
    static constexpr std::uint32_t kChunkVarDescs = ql_fourcc("vade");
    static constexpr std::uint32_t kChunkVarDesc = ql_fourcc("desc");
    static constexpr std::uint32_t kChunkExposeParams = ql_fourcc("puse");
    static constexpr std::uint32_t kChunkOperator = ql_fourcc("op  ");
    static constexpr std::uint32_t kChunkRoute = ql_fourcc("rout");
    /** Bytes of a 'rout' record. */
    static constexpr int kRouteRecordSize = 24;

    /** The two messages of a rejected patch; the reader prints them to standard output. */
    static constexpr const char* kErrorNotWellFormed = "Error:  Not a well-formed patch.";
    static constexpr const char* kErrorNoOperator = "Error:  Patch loading error - no operator instance.";

    //==== construction and identity (event thread) ====
    /** A voice with engine->layerCount layers (at most kMaxLayers), every layer in state 2,
        no Output operator, empty names and descriptions, no fades. engine is borrowed and must
        outlive the voice. Nothing working is allocated until init(1). Allocates. */
    explicit QLPolyPatch(const QLRenderEngineAttributes* engine);
    /** A copy with a copied network (nodes and routes, no analyses), the states, saved states,
        names, descriptions, flags, the same borrowed pointers and the block parity. It shares
        no working storage with other: it has no execution or fade buffers (init it to get
        them). Allocates. */
    QLPolyPatch(const QLPolyPatch& other);
    QLPolyPatch& operator=(const QLPolyPatch&) = delete;

    //==== QLObject and QLNetwork operations ====
    /** init(layer, 0) for every layer, init(0), then the network destroys nodes and routes. */
    ~QLPolyPatch() override;
    /** A new copy (see the copy constructor). Allocates. */
    QLPolyPatch* ptrCopy() const override;
    /** "QLPolyPatch". */
    const char* getClassName() const override;
    /** Resets every node and reset(layer) of every layer that is not off, then block parity 0.
        A layer that is off is left alone: the event thread may be loading or emptying it while
        the audio thread resets the voice, and it is prepared afresh before it runs. Audio
        thread inside the render call, or the event thread. Never allocates. */
    void reset() override;
    using QLNetwork::init;
    /** 1: the network's init(1), then setOnline(1). 0: every layer init(layer, 0), the
        network's init(0), then setOnline(0). Allocates on 1, frees on 0. */
    void init(std::uint8_t on) override;
    /** Frees the layer's execution buffer and forgets its prepared analysis; clears every
        block address of its descriptors; ends its fade (remaining -1, not fading). When on is
        1 and the layer has an analysis: allocates destDataItems × 512 zeroed doubles, fills
        every descriptor's operator and block addresses (customizeNetworkExecInfo) and keeps
        the analysis as the one the layer runs. Then the network's init(layer, on). Event
        thread, the layer not running. Allocates and frees. */
    void init(int layer, std::uint8_t on) override;
    /** Empties the layer: every node and route destroyed, Output index -1, names and
        descriptions "", the fade ended (step 1.0, remaining -1, not fading), init(layer, 0).
        The one way a layer is emptied. Event thread, the layer not running. Frees. */
    void unloadNetLayer(int layer) override;
    /** A new empty QLPolyPatchInfo. Allocates. */
    QLSmartPtr<QLNetworkInfo> getNewNetworkInfo() override;
    /** Exchanges everything of layers a and b: nodes, routes, analyses (also the prepared
        ones), states, execution buffers, Output indices, names, descriptions and whole fade
        records (pending fade requests included). Saved states stay. Under the engine lock.
        Never allocates. */
    void swapSubnetLayers(int a, int b) override;

    //==== voice operations, in slot order ====
    /** Block parity := 0. Offline: the layer states are saved, fade buffers freed. Online:
        per layer one zeroed fade buffer of 256 doubles per engine output channel (at most
        kMaxOutputChannels), the fade ended (not fading, remaining -1, step 0.0), and a layer
        saved in state 0 is prepared again and set running. Event thread. Allocates or frees. */
    virtual void setOnline(bool on);
    using QLNetwork::reset;
    /** Ends the layer's fade (remaining -1) and zeroes its execution buffer. Never allocates. */
    virtual void reset(int layer);
    /** Loads a patch into the layer: the tree patchTreeOf(data) goes to setSubnetPatchRiff and
        its answer is returned. Data that gives no tree answers 14 (bad data) and leaves the
        layer empty: a failure never reads as a load. Event thread. Allocates. */
    virtual std::int32_t setSubnetPatchData(QLSmartPtr<QLObject> data, int layer);
    /** After a load and the analysis: prepares the layer (init(layer, 1)) when the voice is
        initialised (always when the layer has no analysis, which frees it), then, when the
        loaded patch asked for it ('puse' 1), exposeMaxParameters(layer) and clears the request.
        Event thread. Allocates. */
    virtual void applyLoadCompleted(int layer);
    using QLNetwork::repairPatchConnectivityToNode;
    /** The voice's repair towards the layer's Output operator (outNode is handed to the
        network's repair); answers whether it succeeded. Then init(layer, 1) and, on success,
        applyLoadCompleted(layer) and, when expose, exposeMaxParameters(layer). Event thread.
        Allocates. */
    virtual bool repairPatchConnectivityToNode(int layer, int outNode, int minNodes, bool expose);
    /** Maps the input ports of the run list, from the last descriptor to the first, whose
        port scalar is at least 0.05 (single precision) and that the operator scales, to
        variables 0, 1, ... (up to the number of variable controls); ports whose scalar is below
        0.05 are unmapped. Then, when the voice is initialised, the layer is prepared again
        (init(layer, 1)), so that its operators bind the variables they now read. A layer
        without analysis is only prepared. Event thread. Allocates. */
    virtual void exposeMaxParameters(int layer);
    /** The layer as a new 'ptch' tree ('ver ', 'vana', 'vade', one 'op  ' per node, each with
        its 'rout' records); an empty pointer when the layer has no node. Event thread.
        Allocates. */
    virtual QLSmartPtr<QLRiffPacker> getSubnetPatchRiff(int layer);
    /** True when the layer has at least one node slot. */
    virtual bool getIsSubnetLoaded(int layer);
    /** One block: adds every running layer into out. For each layer in state 0 or 1 that is
        prepared, every descriptor in run order: the Output operator writes into out (or, while
        the layer fades, into the fade buffers, which are added into out with the fade's gain
        ramp); the Input operator reads the engine inputs in; every other operator reads and
        writes its precomputed blocks. Layers in state 1 then go to 2; the parity flips. frames
        is at most kBlockFrames; out must hold nOut blocks the caller cleared. Audio thread.
        Never allocates, never locks. */
    virtual void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* unused) noexcept;
    /** Passed to every operator of every layer. Event thread (walks the node lists). Never
        allocates. */
    virtual void setCallbacksEnabled(bool enabled);
    /** Every operator of every running layer gets setActivePartIdentifier(key, velocity).
        Never allocates. */
    virtual void setActivePartIdentifier(int key, double velocity);
    /** Stores the renderer's pitch control (borrowed). */
    virtual void setPitchControlValue(QLControlValue* control);
    /** Stores the renderer's four layer-fade controls (borrowed; kept, not read). */
    virtual void setFadeControllerValues(QLVector<QLControlValue*>* controls);
    /** Stores the renderer's variable controls (borrowed); their count bounds
        exposeMaxParameters and stackMappedVars. */
    virtual void setVariableControllerValues(QLVector<QLControlValue*>* controls);
    /** True when a node of a layer other than the last, in a state other than 2, has an input
        port mapped to var. Event thread. Never allocates. */
    virtual bool getVarUsed(int var);
    /** True when a node of the layer has an input port mapped to var (any state). */
    virtual bool getVarUsedInLayer(int layer, int var);
    /** Renumbers the layer's mapped variables down to the lowest free numbers, keeping their
        order. Event thread. Never allocates. */
    virtual void stackMappedVars(int layer);
    /** Every operator in the run list of every layer that is not off gets setPartOff (a layer
        that is off may be under edit on the event thread; its operators do not run). Audio
        thread. Never allocates. */
    virtual void setPartOff();
    /** True when every operator in the run list of every prepared layer that is not off answers
        getSustainCompleted. Audio thread. Never allocates. */
    virtual bool getSustainCompleted();
    /** True when a running layer holds a MIDI key input that is not in percussive mode: a patch
        played from the keys, whose sound should end when its key is released. The last layer
        (the renderer's staging layer, where an old patch fades out) is not looked at: a patch
        on its way out does not decide how the patch that replaced it is played. Audio thread,
        or a caller holding the engine lock. Never allocates. */
    bool getPlaysKeys() const;
    /** The same for one layer (any layer, the last included). */
    bool getLayerPlaysKeys(int layer) const;
    /** Whether a block would run some layer's operators now (a layer that runs and is
        prepared): when not, processIO writes nothing into the outputs. Audio thread. Never
        allocates. */
    bool getRunsAnyLayer() const noexcept;
    /** setPartOff for the operators of one running layer only. Audio thread, or a caller
        holding the engine lock. Never allocates. */
    void setLayerPartOff(int layer);
    /** A part starts on a voice that played before: every running layer's execution buffer is
        zeroed and every one of its operators reset, then given setActivePartIdentifier(key,
        velocity), so the part starts as on a voice that never played (nothing of the last
        part's release, levels or feedback carries over). Caller holds the engine lock, the
        voice playing no part. Never allocates. */
    void startPartAfresh(int key, double velocity);
    /** A key after silence in a key patch: every operator of every running layer restarts
        afresh (QLOperator::restartAfresh: reset, and what reset keeps goes too, so the note does
        not depend on how long the silence lasted), then every operator but the Output operators
        gets setActivePartIdentifier(key, velocity). The Output operators, their release
        re-armed by the reset, rise from their gain over their rise time instead of jumping to
        full gain, so the note starts without a click or an overshoot. Audio thread, or a caller
        holding the engine lock. Never allocates. */
    void startKeyFromSilence(int key, double velocity);
    /** A key in a key patch that takes over what still sounds (a held key's note, or the last
        note's release): every operator of every running layer but the Output operators gets
        setActivePartIdentifier(key, velocity), so envelopes start again from the levels they
        stand at and oscillators, filters and delays play on; the Output operators take their
        release back (QLOpOutput::resume) and rise from the gain they stand at, never jumping
        to full gain. Nothing is cut. afterNoteOff (no key was held): every operator first
        restarts its pattern (QLOperator::restartPattern), so sequences start on the new key as
        after silence. Audio thread, or a caller holding the engine lock. Never allocates. */
    void takeOverKey(int key, double velocity, bool afterNoteOff);
    /** Every Output operator of every running layer cuts its sound at once (QLOpOutput::silence):
        all sound off. Audio thread, or a caller holding the engine lock. Never allocates. */
    void silenceOutputs();
    /** A fresh start of the stream: reset, then what the operators' own reset keeps goes too
        (the Output operators silenced, the key inputs' smoothing cleared, every other operator
        restarted afresh; inputs read a block late then read what their sources give, through
        one unheard block: primeLateInputs), so the voice plays on as if it had never played
        before. Audio thread between blocks, or a caller holding the engine lock. Never
        allocates. */
    void restartStream();
    /** The patch tree that patch data holds: a QLRiffPacker tree as it is, or the tree parsed
        (without checksum check) from a QLDataBlock holding a packed tree. An empty pointer for
        null data, bytes that do not parse, an invalid tree or an object of any other class.
        Several voices loading one patch take one tree (setSubnetPatchRiff reads it and leaves
        it as it is), so the bytes are parsed once per load. Any thread. Allocates. */
    static QLSmartPtr<QLRiffPacker> patchTreeOf(const QLSmartPtr<QLObject>& data);
    /** Replaces the layer's content with a 'ptch' tree: 1 when loaded; 14 when rejected (not
        'ptch', an 'op  ' child without 'clas', a class without factory, or a QLException from
        an operator reader), the message printed to standard output and the layer left empty.
        Route indices out of range are folded, never rejected. Event thread, the layer not
        running. Allocates. */
    virtual std::int32_t setSubnetPatchRiff(QLSmartPtr<QLRiffPacker> tree, int layer);

    //==== layer states and fades ====
    /** on: state 0 and the fade ended (step 1.0, not fading, remaining -1). Off with
        fadeBlocks 0: state 0 goes to 2 (1 and 2 stay) and the fade ends. Off with fadeBlocks
        positive: setFadeOutOffline(layer, fadeBlocks); the layer sounds on and reaches state 2
        when the fade ends. A layer without analysis goes to state 2 in every case. Event
        thread. Never allocates. */
    void setSubnetOnline(int layer, int fadeBlocks, bool on);
    /** True when the layer's state is not 2. Any thread. Never allocates. */
    bool getSubnetOnline(int layer) const;
    /** Asks for a fade-out over blocks blocks (fewer than 1 count as 1). The audio thread
        takes the request at its next block: with no fade running, step := 1 / blocks (single
        precision), remaining := blocks; with one running, blocks := min(blocks, remaining) and
        the gain reached so far falls to 0 over the new count. The state stays 0 until the
        last faded block sets 2. Two requests before one block combine to the shorter fade.
        Any thread, lock-free. Never allocates. */
    void setFadeOutOffline(int layer, int blocks);
    /** Every layer's state := 0 (the renderer hands the voice back to the free voices). */
    void forceOffline();
    /** unloadNetLayer(layer). */
    void setSubnetPatchNull(int layer);
    /** Sets a layer's state directly; state 1 runs the layer for one block. For the renderer
        and tests. Any thread. Never allocates. */
    void setSubnetRunState(int layer, PATCH_STATE_t state);
    /** The layer's state; 2 for a layer that does not exist. Any thread. Never allocates. */
    PATCH_STATE_t getSubnetRunState(int layer) const;

    /** The fade record as the audio thread last left it: whether a fade runs, the blocks
        still to fade (-1 when none) and the gain lost per block. Pending requests are not
        included. Never allocates. */
    bool getFadeActive(int layer) const;
    std::int32_t getFadeRemaining(int layer) const;
    double getFadeStep(int layer) const;
    /** 0 or 1: which half of every execution buffer the next block writes. */
    int getBlockParity() const noexcept { return blockParity; }
    /** Doubles in the layer's execution buffer; 0 when it has none. */
    int getExecBufferLength(int layer) const;
    /** The expose-parameters request of the last patch read ('puse'). */
    std::int32_t getExposeParameters() const noexcept { return exposeParameters; }

    //==== operators of a layer (event thread) ====
    /** Frames by which the layer's Output follows its earliest Input, beyond the block the
        engine runs: along every route from an Input operator to the Output operator, each
        operator's added latency (QLOperator::getAddedLatency) and one block for each input that
        reads its source's block before (a feedback route or a source met again in the run
        order), the least of these routes. 0 for a layer without analysis or without an Input
        on such a route (a patch played from the keys). Event thread, the layer not being
        edited. Allocates. */
    int getLayerInputLatency(int layer) const;
    /** The layer's Output operator index; -1 when it has none or the layer does not exist.
        With create, a layer without one gets a new QLOpOutput appended. Allocates with create. */
    int getOutputOperatorIndex(int layer, bool create);
    /** Every operator of the layer gets the voice's variable and pitch controls. */
    void revisePatchGlobals(int layer);
    /** Fills (on) or clears (off) the operator and block addresses of every descriptor of the
        layer's analysis from the execution buffer. Filling answers false, and leaves every
        address null, when a descriptor is not an operator descriptor, names no operator, or
        names a buffer outside the execution buffer: such a layer is not run. Event thread.
        Never allocates. */
    bool customizeNetworkExecInfo(int layer, bool on);
    /** A new copy of the variable's short name or description; an empty pointer when var is
        not below kVariableNames or the layer does not exist. Allocates. */
    QLSmartPtr<QLString> getVariableNameShort(int layer, int var) const;
    QLSmartPtr<QLString> getVariableDesc(int layer, int var) const;

    /** For every layer 0 to 3 that is not off and has an Output operator, that operator's
        setter of the same name. Message thread, lock-free (the Output operator reads them at
        its next block). The getters answer the first such layer's value, 0.0 without one. */
    void setCompressorThreshold(double v);
    void setCompressorRolloff(double v);
    void setCompressorPreVolume(double v);
    double getCompressorThreshold() const;
    double getCompressorRolloff() const;
    double getCompressorPreVolume() const;

    /** Sets an attribute of the operator with nodeHandle in layer, by type: 1 continuous
        (value points at a double), 2 integer, 3 enumeration (an int32), 4 boolean (one byte),
        6 float array and 7 breakpoints (value points at an int32 count; the doubles are the
        bytes of data, a QLDataBlock, which must hold them). Answers the operator's setter
        result; 1 when there is no such operator; 31 for any other type or missing data.
        Event thread. May allocate. */
    std::int32_t setNodeAttribute(int layer, std::int64_t nodeHandle, int attr, QLParameterType type,
                                  const void* value, QLSmartPtr<QLObject> data);
    /** QLOperator::registerSignalExtractor / removeSignalExtractor on the operator with
        nodeHandle in layer; 6 when there is none. Event thread. */
    std::int32_t registerSignalExtractor(int layer, std::int64_t nodeHandle, QLIODIR dir, int port,
                                         QLSignalExtractorFunc fn, void* user);
    std::int32_t removeSignalExtractor(int layer, std::int64_t nodeHandle, QLIODIR dir, int port,
                                       QLSignalExtractorFunc fn, void* user);

private:
    /** A fade request left for the audio thread (see setFadeOutOffline). 0: none; n > 0: fade
        out over n blocks, continuing a running fade; -n: end any fade, then fade over n
        blocks; kFadeRequestEnd: end any fade. */
    static constexpr std::int32_t kFadeRequestEnd = INT32_MIN;

    struct FadeRecord
    {
        std::atomic<std::int32_t> fading{0};                 // 1 while a fade runs
        std::atomic<std::int32_t> remaining{-1};             // blocks still to fade; -1 when none
        std::atomic<double> step{0.0};                       // gain lost per block
        std::atomic<std::int32_t> request{0};                // left by the event thread, taken by the block
        std::array<double*, kMaxOutputChannels> buffers{};   // owned; 256 doubles each
    };

    struct LayerData
    {
        std::atomic<std::int32_t> state{PATCH_STATE_OFF};
        double* execBuffer = nullptr;   // owned; execLength doubles
        int execLength = 0;
        int outputOpIndex = -1;
        std::vector<QLString> shortNames = std::vector<QLString>(kVariableNames);
        std::vector<QLString> descriptions = std::vector<QLString>(kVariableNames);
        QLSmartPtr<QLNetworkInfo> prepared;                   // the analysis the buffers were filled for
        std::atomic<QLPolyPatchInfo*> preparedRaw{nullptr};   // the same, read by the block
        FadeRecord fade;
    };

    LayerData* layerData(int layer) noexcept;
    const LayerData* layerData(int layer) const noexcept;
    void endFade(LayerData& l) noexcept;
    void startFadeOut(LayerData& l, std::int32_t blocks) noexcept;
    void takeFadeRequest(LayerData& l) noexcept;
    void freeFadeBuffers() noexcept;
    void runOutputFaded(LayerData& l, QLOperator* op, QLOpExecDesc* desc, int nOut, double** out, int frames) noexcept;
    QLOperator* operatorAt(int layer, int index) const;
    QLOperator* operatorById(int layer, std::int64_t handle) const;
    /** Each operator of the layer's run list; none when the layer is off or not prepared. */
    template <class F>
    void forEachPreparedOperator(const LayerData& l, F&& fn) const;
    /** When an input of the layer reads its source a block late: runs one block that no one
        hears (the Output operators sit it out, the host's input is silence to it) into the
        halves those inputs read in the next block, and answers true; the caller starts the
        operators again. Those inputs then read what their sources give instead of nothing.
        Never allocates. */
    bool primeLateInputs(LayerData& l) noexcept;
    /** setSubnetPatchRiff's work; throws QLException. */
    void readPatchTree(const QLSmartPtr<QLRiffPacker>& tree, int layer);

    std::array<LayerData, kMaxLayers> layersData;
    std::array<PATCH_STATE_t, kMaxLayers> savedStates{PATCH_STATE_OFF, PATCH_STATE_OFF, PATCH_STATE_OFF,
                                                      PATCH_STATE_OFF};
    QLControlValue* pitchControl = nullptr;                  // borrowed
    QLVector<QLControlValue*>* fadeControls = nullptr;       // borrowed, not read
    QLVector<QLControlValue*>* variableControls = nullptr;   // borrowed
    std::int32_t exposeParameters = 0;
    const QLRenderEngineAttributes* engine;   // borrowed
    int layerCount;                           // min(engine layers, kMaxLayers)
    int fadeChannels = 0;                     // fade buffers per layer while online
    int blockParity = 0;
};

}   // namespace quorlane
