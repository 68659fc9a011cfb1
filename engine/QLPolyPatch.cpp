/*
 * Holds one voice of a layered patch network: for each layer it keeps a prepared run list
 * (preparedRaw, kept alive by prepared), an exec buffer for the operators' blocks, fade buffers
 * and the display names. init(layer, on) tears down and rebuilds that per-layer data, and
 * setOnline allocates the fade buffers and re-prepares the layers that were running. The voice
 * operations called by the renderer (startPartAfresh, startKeyFromSilence, takeOverKey,
 * setPartOff, silenceOutputs, restartStream) reach operators only through forEachPreparedOperator,
 * which skips layers that are not running or have no run list. A layer's run list is always
 * unpublished before its buffers are freed, and in a swap the run states are exchanged last.
 */
#include "engine/QLPolyPatch.h"

#include <algorithm>
#include <limits>

#include "core/QLDataBlock.h"
#include "engine/QLPolyPatchInfo.h"
#include "network/QLOpExecDesc.h"
#include "operators/QLOpInput.h"
#include "operators/QLOpMidiKeyIn.h"
#include "operators/QLOpOutput.h"

namespace quorlane {

namespace {

// A null engine gives no layers, and a count below 0 or above kMaxLayers is clamped into that
// range before the base network is sized.
int layerCountOf(const QLRenderEngineAttributes* engine)
{
    return engine != nullptr ? std::clamp(engine->layerCount, 0, QLPolyPatch::kMaxLayers) : 0;
}

}   // namespace

//==== construction and identity ====

QLPolyPatch::QLPolyPatch(const QLRenderEngineAttributes* engineAttributes)
    : QLNetwork(layerCountOf(engineAttributes)), engine(engineAttributes), layerCount(getLayerCount())
{
}

// The control pointers are copied, so the copy reads the same control values as the original.
QLPolyPatch::QLPolyPatch(const QLPolyPatch& other)
    : QLNetwork(other),
      savedStates(other.savedStates),
      pitchControl(other.pitchControl),
      fadeControls(other.fadeControls),
      variableControls(other.variableControls),
      exposeParameters(other.exposeParameters),
      engine(other.engine),
      layerCount(other.layerCount),
      blockParity(other.blockParity)
{
    // Only state, output index and names come from the other voice; the copy's exec buffers, run
    // lists and fade data are not taken from it and are built when its own layers are prepared.
    for (int i = 0; i < kMaxLayers; ++i)
    {
        const LayerData& from = other.layersData[static_cast<std::size_t>(i)];
        LayerData& to = layersData[static_cast<std::size_t>(i)];
        // Atomics cannot be copy-assigned, so each state is read and stored by hand.
        to.state.store(from.state.load(std::memory_order_acquire), std::memory_order_relaxed);
        to.outputOpIndex = from.outputOpIndex;
        to.shortNames = from.shortNames;
        to.descriptions = from.descriptions;
    }
}

// Unpreparing each layer frees its exec buffer; init(0) then goes offline, which saves the run
// states and frees the fade buffers.
QLPolyPatch::~QLPolyPatch()
{
    for (int i = 0; i < layerCount; ++i)
        init(i, 0);
    init(std::uint8_t(0));
}

QLPolyPatch* QLPolyPatch::ptrCopy() const
{
    return new QLPolyPatch(*this);
}

const char* QLPolyPatch::getClassName() const
{
    return "QLPolyPatch";
}

void QLPolyPatch::reset()
{
    // Routes hold no running state, so only the nodes of the layers that run are reset.
    for (int i = 0; i < layerCount; ++i)
    {
        // Layers that are off are skipped.
        if (getSubnetRunState(i) == PATCH_STATE_OFF)
            continue;
        for (int n = getNodeCount(i) - 1; n >= 0; --n)
            if (QLNetNode* node = getNodeAt(i, n))
                node->reset();
        // Also cancels any fade of the layer and zeroes its exec buffer.
        reset(i);
    }
    blockParity = 0;
}

void QLPolyPatch::init(std::uint8_t on)
{
    QLNetwork::init(on);   // with 0 this runs init(layer, 0) on every layer
    // Runs after the base init, so going online re-prepares layers on a network that is already
    // initialized.
    setOnline(on != 0);
}

void QLPolyPatch::init(int layer, std::uint8_t on)
{
    LayerData* l = layerData(layer);
    // Layer numbers outside this voice's layer count go to the base network only.
    if (l == nullptr)
    {
        QLNetwork::init(layer, on);
        return;
    }
    // The block forgets the run list first, then its addresses are cleared.
    l->preparedRaw.store(nullptr, std::memory_order_release);
    customizeNetworkExecInfo(layer, false);
    // Only when the prepared analysis is a different object from the layer's current one are its
    // descriptors' block addresses and operator cleared.
    if (l->prepared && l->prepared.get() != getPatchAnalysisInfo(layer).get())
        for (int d = 0; d < l->prepared->getDescCount(); ++d)
            if (auto* desc = dynamic_cast<QLOpExecDesc*>(l->prepared->getDescAt(d)))
            {
                desc->clearBlocks();
                desc->execOp = nullptr;
                desc->execClassId = 0;
            }
    l->prepared = QLSmartPtr<QLNetworkInfo>();
    delete[] l->execBuffer;
    l->execBuffer = nullptr;
    l->execLength = 0;
    // A fade of a layer whose buffers are rebuilt cannot go on: its count must not stay stale
    // while the fading flag says that a fade runs.
    l->fade.remaining.store(-1, std::memory_order_relaxed);
    l->fade.fading.store(0, std::memory_order_relaxed);
    l->fade.request.store(0, std::memory_order_relaxed);

    QLSmartPtr<QLNetworkInfo> analysis = getPatchAnalysisInfo(layer);
    if (on != 0 && analysis)
    {
        // Negative item counts count as 0; for example 10 items with a stride of 2 give 20
        // doubles.
        const std::int64_t doubles = std::int64_t(std::max(analysis->getDestDataItems(), 0)) * QLOpExecDesc::kBufferStride;
        // execLength is an int, so a count above INT32_MAX, like a count of 0, leaves the layer
        // without an exec buffer.
        if (doubles > 0 && doubles <= INT32_MAX)
        {
            // The blocks' uniform flags (QLOpExecDesc) follow the blocks in the same storage,
            // zeroed with it: no block is known to be uniform yet.
            const std::int64_t flagDoubles =
                (QLOpExecDesc::uniformFlagBytes(doubles) + std::int64_t(sizeof(double)) - 1) / std::int64_t(sizeof(double));
            // The trailing () zero-fills the whole allocation, blocks and flags alike.
            l->execBuffer = new double[static_cast<std::size_t>(doubles + flagDoubles)]();
            l->execLength = static_cast<int>(doubles);
        }
        // The block runs only the voice's own analyses, whose run lists it prepares.
        auto* runInfo = dynamic_cast<QLPolyPatchInfo*>(analysis.get());
        // Without a QLPolyPatchInfo analysis or a successful customization preparedRaw stays null,
        // and forEachPreparedOperator does nothing for this layer.
        if (runInfo != nullptr && customizeNetworkExecInfo(layer, true))
        {
            l->prepared = analysis;
            l->preparedRaw.store(runInfo, std::memory_order_release);
        }
    }
    // The base init runs after the voice's own preparation in both directions.
    QLNetwork::init(layer, on);
}

void QLPolyPatch::unloadNetLayer(int layer)
{
    LayerData* l = layerData(layer);
    if (l == nullptr)
    {
        QLNetwork::unloadNetLayer(layer);
        return;
    }
    // Forget the run list before its operators are destroyed.
    init(layer, 0);
    QLNetwork::unloadNetLayer(layer);
    // Once the operators are gone the layer has no Output index, no fade and empty names.
    l->outputOpIndex = -1;
    endFade(*l);
    for (QLString& name : l->shortNames)
        name.AssignFrom("");
    for (QLString& desc : l->descriptions)
        desc.AssignFrom("");
}

QLSmartPtr<QLNetworkInfo> QLPolyPatch::getNewNetworkInfo()
{
    // init only prepares analyses that cast to QLPolyPatchInfo, so every analysis this network
    // creates is of that class.
    return QLSmartPtr<QLNetworkInfo>(new QLPolyPatchInfo());
}

void QLPolyPatch::swapSubnetLayers(int a, int b)
{
    LayerData* la = layerData(a);
    LayerData* lb = layerData(b);
    // Swapping a layer with itself, or with a layer outside the voice, changes nothing.
    if (la == nullptr || lb == nullptr || a == b)
        return;
    QLNetwork::swapSubnetLayers(a, b);

    // Exchanges two atomics' values through relaxed loads and stores.
    auto swapAtomic = [](auto& x, auto& y) {
        const auto t = x.load(std::memory_order_relaxed);
        x.store(y.load(std::memory_order_relaxed), std::memory_order_relaxed);
        y.store(t, std::memory_order_relaxed);
    };
    std::swap(la->execBuffer, lb->execBuffer);
    std::swap(la->execLength, lb->execLength);
    std::swap(la->outputOpIndex, lb->outputOpIndex);
    la->shortNames.swap(lb->shortNames);
    la->descriptions.swap(lb->descriptions);
    la->prepared.swap(lb->prepared);
    swapAtomic(la->preparedRaw, lb->preparedRaw);
    swapAtomic(la->fade.fading, lb->fade.fading);
    swapAtomic(la->fade.remaining, lb->fade.remaining);
    swapAtomic(la->fade.step, lb->fade.step);
    swapAtomic(la->fade.request, lb->fade.request);
    std::swap(la->fade.buffers, lb->fade.buffers);
    swapAtomic(la->state, lb->state);   // last: the states publish the swapped layers
}

//==== voice operations ====

void QLPolyPatch::setOnline(bool on)
{
    // Going offline saves all kMaxLayers run states so that going online can restore exactly the
    // layers that ran.
    blockParity = 0;
    if (!on)
        for (int i = 0; i < kMaxLayers; ++i)
            savedStates[static_cast<std::size_t>(i)] = getSubnetRunState(i);
    freeFadeBuffers();
    if (!on)
        return;
    // One fade buffer per output channel, the count clamped to 0 through kMaxOutputChannels.
    fadeChannels = engine != nullptr ? std::clamp(engine->outputChannels, 0, kMaxOutputChannels) : 0;
    for (int i = 0; i < layerCount; ++i)
    {
        LayerData& l = layersData[static_cast<std::size_t>(i)];
        for (int k = 0; k < fadeChannels; ++k)
            l.fade.buffers[static_cast<std::size_t>(k)] = new double[kBlockFrames]();
        l.fade.fading.store(0, std::memory_order_relaxed);
        l.fade.remaining.store(-1, std::memory_order_relaxed);
        l.fade.step.store(0.0, std::memory_order_relaxed);
        l.fade.request.store(0, std::memory_order_relaxed);
        // Only layers saved as running are prepared and put online again; the rest stay
        // unprepared.
        if (savedStates[static_cast<std::size_t>(i)] == PATCH_STATE_RUN)
        {
            init(i, 1);
            setSubnetOnline(i, 1, true);
        }
    }
}

void QLPolyPatch::reset(int layer)
{
    // Out-of-range layers are ignored.
    LayerData* l = layerData(layer);
    if (l == nullptr)
        return;
    l->fade.remaining.store(-1, std::memory_order_relaxed);
    l->fade.fading.store(0, std::memory_order_relaxed);
    if (l->execBuffer != nullptr)
        std::fill(l->execBuffer, l->execBuffer + l->execLength, 0.0);
}

QLSmartPtr<QLRiffPacker> QLPolyPatch::patchTreeOf(const QLSmartPtr<QLObject>& data)
{
    // A RIFF packer is used as it is; a data block is parsed from its bytes; any other object
    // yields no tree.
    QLSmartPtr<QLRiffPacker> tree = ql_dynamic_smartptr_cast<QLRiffPacker>(data);
    if (!tree)
    {
        if (auto* block = dynamic_cast<QLDataBlock*>(data.get()))
        {
            std::int32_t bytes = 0;
            const void* start = block->getDataPtrAt(0, 1, &bytes);
            if (start != nullptr && bytes > 0)
                tree = QLSmartPtr<QLRiffPacker>(new QLRiffPacker(static_cast<const std::uint8_t*>(start), bytes, 0));
        }
    }
    // A tree that fails its own validity check counts as no tree.
    if (!tree || !tree->getValid())
        return QLSmartPtr<QLRiffPacker>();
    return tree;
}

std::int32_t QLPolyPatch::setSubnetPatchData(QLSmartPtr<QLObject> data, int layer)
{
    const QLSmartPtr<QLRiffPacker> tree = patchTreeOf(data);
    if (!tree)
    {
        // Null data, bytes that do not parse and objects of other classes load nothing; the
        // layer ends empty, as after any rejected patch.
        unloadNetLayer(layer);
        return QLRESULT_BAD_DATA;
    }
    return setSubnetPatchRiff(tree, layer);
}

void QLPolyPatch::applyLoadCompleted(int layer)
{
    // Without an analysis the layer is only prepared.
    if (!getPatchAnalysisInfo(layer))
    {
        init(layer, 1);
        return;
    }
    // A network that is not initialized is not prepared here.
    if (getInitState() != 0)
        init(layer, 1);
    // exposeParameters set to 1 asks for one exposure, cleared after the first completed load.
    if (exposeParameters == 1)
    {
        exposeMaxParameters(layer);
        exposeParameters = 0;
    }
}

bool QLPolyPatch::repairPatchConnectivityToNode(int layer, int outNode, int minNodes, bool expose)
{
    bool result = false;
    const int nodes = getNodeCount(layer);
    const int o = getOutputOperatorIndex(layer, false);
    bool found = false;
    if (o >= 0)
    {
        const QLVector<const QLNetRoute*> routes = getRoutesIntoNode(layer, o);
        for (const QLNetRoute* r : routes.getItems())
            if (r->dstPort == 0 || (r->dstPort >= 1 && (r->dstPort - 1) % 3 == 0))
            {
                found = true;
                break;
            }
    }
    if (found)
        result = QLNetwork::repairPatchConnectivityToNode(layer, outNode, minNodes);
    else if (o >= 0 && nodes >= 3)
    {
        // The search walks the nodes after the Output operator in a circle for nodes - 2 tries:
        // with 5 nodes and the Output at 3 it tries 4, 0 and 1.
        int candidate = (o + 1) % nodes;
        for (int tries = 0; tries < nodes - 2; ++tries, candidate = (candidate + 1) % nodes)
        {
            const QLNetNode* node = getNodeAt(layer, candidate);
            if (node != nullptr && node->getPortCount(QLIODIR_OUTPUT) > 0 && node->getPortCount(QLIODIR_INPUT) > 0)
            {
                // The first node with both inputs and outputs is connected to the Output operator,
                // and only then is the base repair run.
                makeConnection(layer, candidate, 0, o, 0, 1);
                result = QLNetwork::repairPatchConnectivityToNode(layer, outNode, minNodes);
                break;
            }
        }
    }
    // The layer is prepared again whether or not the repair succeeded; only a successful one
    // completes the load and may expose parameters.
    init(layer, 1);
    if (result)
    {
        applyLoadCompleted(layer);
        if (expose)
            exposeMaxParameters(layer);
    }
    return result;
}

void QLPolyPatch::exposeMaxParameters(int layer)
{
    QLSmartPtr<QLNetworkInfo> analysis = getPatchAnalysisInfo(layer);
    if (!analysis)
    {
        init(layer, 1);
        return;
    }
    // Variable numbers are handed out from 0 up to the number of variable controls; with no
    // controls none are given.
    const int variables = variableControls != nullptr ? variableControls->getCount() : 0;
    const double threshold = ql_widenFloat(0.05f);
    int v = 0;
    // Descriptors are walked from last to first, so the last in the analysis get the lowest
    // variable numbers.
    for (int d = analysis->getDescCount() - 1; d >= 0; --d)
    {
        const QLNodeExecDesc* desc = analysis->getDescAt(d);
        if (desc == nullptr)
            continue;
        QLOperator* op = operatorAt(layer, desc->nodeIndex);
        if (op == nullptr)
            continue;
        const QLVector<const QLNetRoute*> routes = getRoutesIntoNode(layer, desc->nodeIndex);
        for (const QLNetRoute* r : routes.getItems())
        {
            const int port = r->dstPort;
            const double scalar = op->getInputPortScalar(port);
            // A port at or above the threshold that uses its scalar takes the next free number;
            // with 2 variables and three such ports, the third keeps its old mapping. Ports below
            // the threshold lose theirs.
            if (scalar >= threshold && op->getUsesPortScalar(port) != 0 && v < variables)
                op->setInputPortParamNum(port, v++);
            else if (scalar < threshold)
                op->setInputPortParamNum(port, -1);
        }
    }
    // Operators bind their control inputs when the layer is prepared: preparing it after the
    // remapping lets an exposed variable drive the patch from now on.
    if (getInitState() != 0)
        init(layer, 1);
}

bool QLPolyPatch::getIsSubnetLoaded(int layer)
{
    // A layer counts as loaded while it has any node.
    return getNodeCount(layer) > 0;
}

void QLPolyPatch::setCallbacksEnabled(bool enabled)
{
    for (int i = 0; i < layerCount; ++i)
        for (int n = 0; n < getNodeCount(i); ++n)
            if (QLOperator* op = operatorAt(i, n))
                op->setCallbacksEnabled(enabled ? 1 : 0);
}

void QLPolyPatch::setActivePartIdentifier(int key, double velocity)
{
    for (const LayerData& l : layersData)
        if (l.state.load(std::memory_order_acquire) == PATCH_STATE_RUN)
            forEachPreparedOperator(l, [&](QLOperator* op) { op->setActivePartIdentifier(key, velocity); });
}

void QLPolyPatch::setPitchControlValue(QLControlValue* control)
{
    pitchControl = control;
}

void QLPolyPatch::setFadeControllerValues(QLVector<QLControlValue*>* controls)
{
    fadeControls = controls;
}

void QLPolyPatch::setVariableControllerValues(QLVector<QLControlValue*>* controls)
{
    variableControls = controls;
}

bool QLPolyPatch::getVarUsed(int var)
{
    // Layers that are off never count as using a variable.
    for (int i = 0; i < layerCount - 1; ++i)
        if (getSubnetRunState(i) != PATCH_STATE_OFF && getVarUsedInLayer(i, var))
            return true;
    return false;
}

bool QLPolyPatch::getVarUsedInLayer(int layer, int var)
{
    for (int n = 0; n < getNodeCount(layer); ++n)
        if (const QLNetNode* node = getNodeAt(layer, n))
            for (int p = 0; p < node->getPortCount(QLIODIR_INPUT); ++p)
                if (node->getInputPortParamNum(p) == var)
                    return true;
    return false;
}

// Compacts a layer's variable numbers downward. With 4 variables and numbers {0, 2, 3} in use: 1
// is free, so 2 becomes 1; then 2 is free, so 3 becomes 2, leaving {0, 1, 2}.
void QLPolyPatch::stackMappedVars(int layer)
{
    const int variables = variableControls != nullptr ? variableControls->getCount() : 0;
    // The highest number is read once, before any renumbering, and bounds the search for numbers
    // to move down.
    int highest = -1;
    for (int n = 0; n < getNodeCount(layer); ++n)
        if (const QLNetNode* node = getNodeAt(layer, n))
            for (int p = 0; p < node->getPortCount(QLIODIR_INPUT); ++p)
                highest = std::max(highest, node->getInputPortParamNum(p));
    for (int i = 0; i < variables; ++i)
    {
        if (getVarUsedInLayer(layer, i))
            continue;
        for (int j = i + 1; j <= highest; ++j)
        {
            if (!getVarUsedInLayer(layer, j))
                continue;
            for (int n = 0; n < getNodeCount(layer); ++n)
                if (QLNetNode* node = getNodeAt(layer, n))
                    for (int p = 0; p < node->getPortCount(QLIODIR_INPUT); ++p)
                        if (node->getInputPortParamNum(p) == j)
                            node->setInputPortParamNum(p, i);
            break;
        }
    }
}

void QLPolyPatch::setPartOff()
{
    // The run lists, not the node lists: the staging layer's nodes may be edited on the event
    // thread meanwhile, and only operators that run have a release to finish.
    for (const LayerData& l : layersData)
        forEachPreparedOperator(l, [](QLOperator* op) { op->setPartOff(); });
}

bool QLPolyPatch::getSustainCompleted()
{
    // With no prepared running layer, or no operators in their run lists, the sustain counts as
    // completed.
    bool completed = true;
    for (const LayerData& l : layersData)
        forEachPreparedOperator(l, [&](QLOperator* op) {
            if (op->getSustainCompleted() == 0)
                completed = false;
        });
    return completed;
}

bool QLPolyPatch::getPlaysKeys() const
{
    for (int i = 0; i < layerCount - 1; ++i)
        if (getLayerPlaysKeys(i))
            return true;
    return false;
}

bool QLPolyPatch::getLayerPlaysKeys(int layer) const
{
    // The same layers as forEachPreparedOperator, through the key inputs the layer's
    // preparation listed.
    const LayerData* l = layerData(layer);
    if (l == nullptr)
        return false;
    const std::int32_t state = l->state.load(std::memory_order_acquire);
    if (state != PATCH_STATE_RUN && state != PATCH_STATE_RUN_ONCE)
        return false;
    const QLPolyPatchInfo* info = l->preparedRaw.load(std::memory_order_acquire);
    if (info == nullptr)
        return false;
    // Percussive key inputs do not make the layer count as played from the keys.
    for (QLOperator* op : info->getKeyInputs())
        if (op->getAttributeBooleanValue(QLOpMidiKeyIn::kAttrPercussive) == 0)
            return true;
    return false;
}

void QLPolyPatch::setLayerPartOff(int layer)
{
    if (const LayerData* l = layerData(layer))
        forEachPreparedOperator(*l, [](QLOperator* op) { op->setPartOff(); });
}

void QLPolyPatch::startPartAfresh(int key, double velocity)
{
    for (LayerData& l : layersData)
    {
        if (l.state.load(std::memory_order_acquire) != PATCH_STATE_RUN)
            continue;
        // Late inputs read the other half of their source's buffer: zeroed, as a new voice's.
        if (l.execBuffer != nullptr && l.preparedRaw.load(std::memory_order_acquire) != nullptr)
            std::fill(l.execBuffer, l.execBuffer + l.execLength, 0.0);
        forEachPreparedOperator(l, [key, velocity](QLOperator* op) {
            // Each operator is reset before it gets the new key, so nothing of the last part
            // carries over.
            op->reset();
            op->setActivePartIdentifier(key, velocity);
        });
    }
}

void QLPolyPatch::startKeyFromSilence(int key, double velocity)
{
    for (const LayerData& l : layersData)
        if (l.state.load(std::memory_order_acquire) == PATCH_STATE_RUN)
            forEachPreparedOperator(l, [key, velocity](QLOperator* op) {
                // Every operator restarts, but the Output operators do not get the key: restarting
                // is what makes them rise from silence.
                op->restartAfresh();
                if (op->getClassId() != QLOpOutput::kClassId)
                    op->setActivePartIdentifier(key, velocity);
            });
}

void QLPolyPatch::takeOverKey(int key, double velocity, bool afterNoteOff)
{
    for (const LayerData& l : layersData)
        if (l.state.load(std::memory_order_acquire) == PATCH_STATE_RUN)
            forEachPreparedOperator(l, [key, velocity, afterNoteOff](QLOperator* op) {
                if (op->getClassId() == QLOpOutput::kClassId)
                {
                    // An Output operator resumes from where its level stands instead of
                    // restarting.
                    static_cast<QLOpOutput*>(op)->resume();
                    return;
                }
                // After a note-off the other operators restart their patterns; over a held key
                // they go on and only the key changes.
                if (afterNoteOff)
                    op->restartPattern();
                op->setActivePartIdentifier(key, velocity);
            });
}

void QLPolyPatch::silenceOutputs()
{
    for (const LayerData& l : layersData)
        if (l.state.load(std::memory_order_acquire) == PATCH_STATE_RUN)
            forEachPreparedOperator(l, [](QLOperator* op) {
                if (op->getClassId() == QLOpOutput::kClassId)
                    static_cast<QLOpOutput*>(op)->silence();
            });
}

void QLPolyPatch::restartStream()
{
    // Zeroes the buffers, cancels the fades and sets the block parity back to 0 before the
    // operators restart.
    reset();
    const auto restart = [](QLOperator* op) {
        // Output operators are silenced and key inputs lose their smoothing; every other operator
        // restarts afresh.
        if (op->getClassId() == QLOpOutput::kClassId)
            static_cast<QLOpOutput*>(op)->silence();
        else if (op->getClassId() == QLOpMidiKeyIn::kClassId)
            static_cast<QLOpMidiKeyIn*>(op)->clearSmoothing();
        else
            op->restartAfresh();
    };
    for (LayerData& l : layersData)
    {
        if (l.state.load(std::memory_order_acquire) != PATCH_STATE_RUN)
            continue;
        forEachPreparedOperator(l, restart);
        // An input that reads its source a block late would read nothing in the first block
        // (the buffers were just cleared): a filter whose corner comes from a knob read so would
        // start from its lowest corner and glide to it over a second, further into a render the
        // earlier the stream restarted. One block that no one hears fills those inputs with what
        // their sources give, then the voice starts again.
        if (primeLateInputs(l))
            forEachPreparedOperator(l, restart);
    }
}

// Returns false, and runs nothing, when the layer has no run list, no exec buffer or no
// late-flagged input.
bool QLPolyPatch::primeLateInputs(LayerData& l) noexcept
{
    const QLPolyPatchInfo* info = l.preparedRaw.load(std::memory_order_acquire);
    if (info == nullptr || l.execBuffer == nullptr)
        return false;
    const std::vector<QLOpExecDesc*>& runList = info->getRunList();
    bool readsLate = false;
    for (const QLOpExecDesc* desc : runList)
    {
        for (int port = 0; port < desc->inputCount && !readsLate; ++port)
            readsLate = desc->inputLateFlags.itemAt(port) != 0;
        if (readsLate)
            break;
    }
    if (!readsLate)
        return false;
    // The block runs into the halves that the next block's late inputs read. The Output
    // operators sit it out; the host's input is silence to it.
    const int parity = blockParity ^ 1;
    for (QLOpExecDesc* desc : runList)
    {
        QLOperator* op = desc->execOp;
        if (op == nullptr || desc->execClassId == QLOpOutput::kClassId)
            continue;
        double** outputs = desc->getOutputBlocks(parity);
        if (desc->execClassId == QLOpInput::kClassId)
        {
            // Input operators are not run: their outputs are zeroed to stand for silent host
            // input.
            for (int k = 0; k < desc->outputCount; ++k)
                std::fill(outputs[k], outputs[k] + kBlockFrames, 0.0);
            continue;
        }
        op->processIO(desc->inputCount, desc->getInputBlocks(parity), desc->outputCount, outputs, kBlockFrames, desc);
    }
    return true;
}

int QLPolyPatch::getLayerInputLatency(int layer) const
{
    const QLSmartPtr<QLNetworkInfo> info = getPatchAnalysisInfo(layer);
    if (!info)
        return 0;
    const int count = info->getDescCount();
    const LayerData* l = layerData(layer);
    const int output = l != nullptr ? l->outputOpIndex : -1;
    // A quarter of the largest int64 leaves room to add blocks and operator latencies without
    // overflow.
    constexpr std::int64_t kUnreached = std::numeric_limits<std::int64_t>::max() / 4;
    // Per node index: the least delay from an Input. Late inputs point back in the run order,
    // so the run list is walked until nothing shortens (at most once per descriptor).
    std::vector<std::int64_t> delay(static_cast<std::size_t>(std::max(getNodeCount(layer), 0)), kUnreached);
    const auto at = [&delay](int node) -> std::int64_t& { return delay[static_cast<std::size_t>(node)]; };
    const auto known = [&delay](int node) { return node >= 0 && static_cast<std::size_t>(node) < delay.size(); };
    bool changed = true;
    // Each pass can only shorten delays, so at most count + 1 passes are needed before nothing
    // changes.
    for (int pass = 0; pass <= count && changed; ++pass)
    {
        changed = false;
        for (int d = 0; d < count; ++d)
        {
            const QLNodeExecDesc* desc = info->getDescAt(d);
            if (desc == nullptr || !known(desc->nodeIndex))
                continue;
            const QLOperator* op = operatorAt(layer, desc->nodeIndex);
            std::int64_t reached = kUnreached;
            if (op != nullptr && op->getClassId() == QLOpInput::kClassId)
                reached = 0;
            for (int port = 0; port < desc->inputSrcNodes.getCount(); ++port)
            {
                const int source = desc->inputSrcNodes.itemAt(port);
                if (!known(source) || at(source) >= kUnreached)
                    continue;
                // A late-flagged input adds one block to the delay of its source; for example
                // Input to a filter with 64 added samples through a late input gives one block
                // plus 64.
                const std::int64_t late = desc->inputLateFlags.itemAt(port) != 0 ? kBlockFrames : 0;
                reached = std::min(reached, at(source) + late);
            }
            if (reached >= kUnreached)
                continue;
            // Negative added latencies count as 0.
            reached += op != nullptr ? std::max(op->getAddedLatency(), 0) : 0;
            if (reached < at(desc->nodeIndex))
            {
                at(desc->nodeIndex) = reached;
                changed = true;
            }
        }
    }
    // An Output operator no Input reaches, or a layer without one, reports no latency.
    if (!known(output) || at(output) >= kUnreached)
        return 0;
    // The delay is clamped to the largest int.
    return static_cast<int>(std::min<std::int64_t>(at(output), std::numeric_limits<int>::max()));
}

//==== private helpers ====

QLPolyPatch::LayerData* QLPolyPatch::layerData(int layer) noexcept
{
    // Layers outside the voice's layer count have no data; callers then pass the call to the base
    // network or ignore it.
    return (layer >= 0 && layer < layerCount) ? &layersData[static_cast<std::size_t>(layer)] : nullptr;
}

const QLPolyPatch::LayerData* QLPolyPatch::layerData(int layer) const noexcept
{
    return (layer >= 0 && layer < layerCount) ? &layersData[static_cast<std::size_t>(layer)] : nullptr;
}

QLOperator* QLPolyPatch::operatorAt(int layer, int index) const
{
    return dynamic_cast<QLOperator*>(getNodeAt(layer, index));
}

QLOperator* QLPolyPatch::operatorById(int layer, std::int64_t handle) const
{
    return dynamic_cast<QLOperator*>(getNodeById(layer, handle));
}

template <class F>
void QLPolyPatch::forEachPreparedOperator(const LayerData& l, F&& fn) const
{
    // Only layers that run: a layer that is off may be prepared or emptied on the event thread
    // while the audio thread asks for a release (its run list would be read while it is freed),
    // and its operators never run, so their release could never complete.
    const std::int32_t state = l.state.load(std::memory_order_acquire);
    if (state != PATCH_STATE_RUN && state != PATCH_STATE_RUN_ONCE)
        return;
    const QLPolyPatchInfo* info = l.preparedRaw.load(std::memory_order_acquire);
    if (info == nullptr)
        return;
    // The operators are visited in the run entries' order.
    for (const QLPolyPatchInfo::RunEntry& entry : info->getRunEntries())
        fn(entry.op);
}

}   // namespace quorlane
