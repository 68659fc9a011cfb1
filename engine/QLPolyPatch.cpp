#include "engine/QLPolyPatch.h"

#include <algorithm>
#include <cstring>

#include "core/QLDataBlock.h"
#include "dsp/QLLinearRamp.h"
#include "engine/QLPolyPatchInfo.h"
#include "network/QLOpExecDesc.h"
#include "operators/QLOpInput.h"
#include "operators/QLOpMidiKeyIn.h"
#include "operators/QLOpOutput.h"

namespace quorlane {

namespace {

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
    for (int i = 0; i < kMaxLayers; ++i)
    {
        const LayerData& from = other.layersData[static_cast<std::size_t>(i)];
        LayerData& to = layersData[static_cast<std::size_t>(i)];
        to.state.store(from.state.load(std::memory_order_acquire), std::memory_order_relaxed);
        to.outputOpIndex = from.outputOpIndex;
        to.shortNames = from.shortNames;
        to.descriptions = from.descriptions;
    }
}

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
        if (getSubnetRunState(i) == PATCH_STATE_OFF)
            continue;
        for (int n = getNodeCount(i) - 1; n >= 0; --n)
            if (QLNetNode* node = getNodeAt(i, n))
                node->reset();
        reset(i);
    }
    blockParity = 0;
}

void QLPolyPatch::init(std::uint8_t on)
{
    QLNetwork::init(on);   // with 0 this runs init(layer, 0) on every layer
    setOnline(on != 0);
}

void QLPolyPatch::init(int layer, std::uint8_t on)
{
    LayerData* l = layerData(layer);
    if (l == nullptr)
    {
        QLNetwork::init(layer, on);
        return;
    }
    // The block forgets the run list first, then its addresses are cleared.
    l->preparedRaw.store(nullptr, std::memory_order_release);
    customizeNetworkExecInfo(layer, false);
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
        const std::int64_t doubles = std::int64_t(std::max(analysis->getDestDataItems(), 0)) * QLOpExecDesc::kBufferStride;
        if (doubles > 0 && doubles <= INT32_MAX)
        {
            l->execBuffer = new double[static_cast<std::size_t>(doubles)]();
            l->execLength = static_cast<int>(doubles);
        }
        if (customizeNetworkExecInfo(layer, true))
        {
            l->prepared = analysis;
            l->preparedRaw.store(analysis.get(), std::memory_order_release);
        }
    }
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
    l->outputOpIndex = -1;
    endFade(*l);
    for (QLString& name : l->shortNames)
        name.AssignFrom("");
    for (QLString& desc : l->descriptions)
        desc.AssignFrom("");
}

QLSmartPtr<QLNetworkInfo> QLPolyPatch::getNewNetworkInfo()
{
    return QLSmartPtr<QLNetworkInfo>(new QLPolyPatchInfo());
}

void QLPolyPatch::swapSubnetLayers(int a, int b)
{
    LayerData* la = layerData(a);
    LayerData* lb = layerData(b);
    if (la == nullptr || lb == nullptr || a == b)
        return;
    QLNetwork::swapSubnetLayers(a, b);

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
    blockParity = 0;
    if (!on)
        for (int i = 0; i < kMaxLayers; ++i)
            savedStates[static_cast<std::size_t>(i)] = getSubnetRunState(i);
    freeFadeBuffers();
    if (!on)
        return;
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
        if (savedStates[static_cast<std::size_t>(i)] == PATCH_STATE_RUN)
        {
            init(i, 1);
            setSubnetOnline(i, 1, true);
        }
    }
}

void QLPolyPatch::reset(int layer)
{
    LayerData* l = layerData(layer);
    if (l == nullptr)
        return;
    l->fade.remaining.store(-1, std::memory_order_relaxed);
    l->fade.fading.store(0, std::memory_order_relaxed);
    if (l->execBuffer != nullptr)
        std::fill(l->execBuffer, l->execBuffer + l->execLength, 0.0);
}

std::int32_t QLPolyPatch::setSubnetPatchData(QLSmartPtr<QLObject> data, int layer)
{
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
    if (!tree || !tree->getValid())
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
    if (!getPatchAnalysisInfo(layer))
    {
        init(layer, 1);
        return;
    }
    if (getInitState() != 0)
        init(layer, 1);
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
        int candidate = (o + 1) % nodes;
        for (int tries = 0; tries < nodes - 2; ++tries, candidate = (candidate + 1) % nodes)
        {
            const QLNetNode* node = getNodeAt(layer, candidate);
            if (node != nullptr && node->getPortCount(QLIODIR_OUTPUT) > 0 && node->getPortCount(QLIODIR_INPUT) > 0)
            {
                makeConnection(layer, candidate, 0, o, 0, 1);
                result = QLNetwork::repairPatchConnectivityToNode(layer, outNode, minNodes);
                break;
            }
        }
    }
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
    const int variables = variableControls != nullptr ? variableControls->getCount() : 0;
    const double threshold = ql_widenFloat(0.05f);
    int v = 0;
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

void QLPolyPatch::stackMappedVars(int layer)
{
    const int variables = variableControls != nullptr ? variableControls->getCount() : 0;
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
    const LayerData* l = layerData(layer);
    bool keys = false;
    if (l != nullptr)
        forEachPreparedOperator(*l, [&keys](QLOperator* op) {
            if (op->getClassId() == QLOpMidiKeyIn::kClassId
                && op->getAttributeBooleanValue(QLOpMidiKeyIn::kAttrPercussive) == 0)
                keys = true;
        });
    return keys;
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
                op->reset();
                if (op->getClassId() != QLOpOutput::kClassId)
                    op->setActivePartIdentifier(key, velocity);
            });
}

//==== layer states and fades ====

void QLPolyPatch::setSubnetOnline(int layer, int fadeBlocks, bool on)
{
    LayerData* l = layerData(layer);
    if (l == nullptr)
        return;
    if (!getPatchAnalysisInfo(layer))
    {
        l->state.store(PATCH_STATE_OFF, std::memory_order_release);
        return;
    }
    if (on)
    {
        // The fade ends before the layer runs again, so a later fade-out starts from gain 1.
        l->fade.request.store(kFadeRequestEnd, std::memory_order_release);
        l->state.store(PATCH_STATE_RUN, std::memory_order_release);
        return;
    }
    if (fadeBlocks <= 0)
    {
        std::int32_t running = PATCH_STATE_RUN;
        l->state.compare_exchange_strong(running, PATCH_STATE_OFF, std::memory_order_acq_rel);
        l->fade.request.store(kFadeRequestEnd, std::memory_order_release);
        return;
    }
    setFadeOutOffline(layer, fadeBlocks);
}

bool QLPolyPatch::getSubnetOnline(int layer) const
{
    return getSubnetRunState(layer) != PATCH_STATE_OFF;
}

void QLPolyPatch::setFadeOutOffline(int layer, int blocks)
{
    LayerData* l = layerData(layer);
    if (l == nullptr)
        return;
    const std::int32_t n = std::max(blocks, 1);   // a fade over no block would divide by zero
    std::int32_t current = l->fade.request.load(std::memory_order_acquire);
    std::int32_t wanted = 0;
    do
    {
        if (current == 0)
            wanted = n;
        else if (current == kFadeRequestEnd)
            wanted = -n;
        else if (current > 0)
            wanted = std::min(current, n);
        else
            wanted = -std::min(-current, n);
    } while (!l->fade.request.compare_exchange_weak(current, wanted, std::memory_order_acq_rel));
}

void QLPolyPatch::forceOffline()
{
    for (LayerData& l : layersData)
        l.state.store(PATCH_STATE_RUN, std::memory_order_release);
}

void QLPolyPatch::setSubnetPatchNull(int layer)
{
    unloadNetLayer(layer);
}

void QLPolyPatch::setSubnetRunState(int layer, PATCH_STATE_t state)
{
    if (LayerData* l = layerData(layer))
        l->state.store(state, std::memory_order_release);
}

PATCH_STATE_t QLPolyPatch::getSubnetRunState(int layer) const
{
    const LayerData* l = layerData(layer);
    return l != nullptr ? static_cast<PATCH_STATE_t>(l->state.load(std::memory_order_acquire)) : PATCH_STATE_OFF;
}

bool QLPolyPatch::getFadeActive(int layer) const
{
    const LayerData* l = layerData(layer);
    return l != nullptr && l->fade.fading.load(std::memory_order_relaxed) != 0;
}

std::int32_t QLPolyPatch::getFadeRemaining(int layer) const
{
    const LayerData* l = layerData(layer);
    return l != nullptr ? l->fade.remaining.load(std::memory_order_relaxed) : -1;
}

double QLPolyPatch::getFadeStep(int layer) const
{
    const LayerData* l = layerData(layer);
    return l != nullptr ? l->fade.step.load(std::memory_order_relaxed) : 0.0;
}

int QLPolyPatch::getExecBufferLength(int layer) const
{
    const LayerData* l = layerData(layer);
    return l != nullptr ? l->execLength : 0;
}

//==== operators of a layer ====

int QLPolyPatch::getOutputOperatorIndex(int layer, bool create)
{
    LayerData* l = layerData(layer);
    if (l == nullptr)
        return -1;
    if (create && l->outputOpIndex < 0)
    {
        addNode(layer, new QLOpOutput(engine));
        l->outputOpIndex = getNodeCount(layer) - 1;
    }
    return l->outputOpIndex;
}

void QLPolyPatch::revisePatchGlobals(int layer)
{
    for (int n = 0; n < getNodeCount(layer); ++n)
        if (QLOperator* op = operatorAt(layer, n))
        {
            op->setVariableControlValues(variableControls);
            op->setPitchControlValue(pitchControl);
        }
}

bool QLPolyPatch::customizeNetworkExecInfo(int layer, bool on)
{
    QLSmartPtr<QLNetworkInfo> analysis = getPatchAnalysisInfo(layer);
    const LayerData* l = layerData(layer);
    if (!analysis || l == nullptr)
        return false;
    const int count = analysis->getDescCount();
    auto clearAll = [&] {
        for (int d = 0; d < count; ++d)
            if (auto* desc = dynamic_cast<QLOpExecDesc*>(analysis->getDescAt(d)))
            {
                desc->clearBlocks();
                desc->execOp = nullptr;
                desc->execClassId = 0;
            }
    };
    if (!on)
    {
        clearAll();
        return true;
    }
    // Every buffer number is checked against the execution buffer before any address is
    // made, so a block can never write outside it.
    const std::int64_t buffers = l->execLength / QLOpExecDesc::kBufferStride;
    auto inRange = [&](const QLVector<int>& numbers) {
        return std::all_of(numbers.getItems().begin(), numbers.getItems().end(),
                           [&](int b) { return b >= -1 && b < buffers; });
    };
    for (int d = 0; d < count; ++d)
    {
        auto* desc = dynamic_cast<QLOpExecDesc*>(analysis->getDescAt(d));
        QLOperator* op = desc != nullptr ? operatorAt(layer, desc->nodeIndex) : nullptr;
        if (op == nullptr || !inRange(desc->outputAddrs) || !inRange(desc->inputAddrs)
            || (l->execBuffer == nullptr && desc->outputAddrs.getCount() > 0))
        {
            clearAll();
            return false;
        }
    }
    const double* silence = engine != nullptr ? engine->silenceBuffer : nullptr;
    for (int d = 0; d < count; ++d)
    {
        auto* desc = static_cast<QLOpExecDesc*>(analysis->getDescAt(d));
        desc->execOp = operatorAt(layer, desc->nodeIndex);
        desc->execClassId = desc->execOp->getClassId();   // the render loop reads it every block
        desc->fillBlocks(l->execBuffer, silence);
        // An output without a buffer number has no block: the operator is told only of the
        // outputs before it, so it is never handed a null block to write.
        for (int k = 0; k < desc->outputCount; ++k)
            if (desc->outputBlocks[0][k] == nullptr)
                desc->outputCount = k;
    }
    return true;
}

QLSmartPtr<QLString> QLPolyPatch::getVariableNameShort(int layer, int var) const
{
    const LayerData* l = layerData(layer);
    if (l == nullptr || var < 0 || var >= static_cast<int>(l->shortNames.size()))
        return QLSmartPtr<QLString>();
    return QLSmartPtr<QLString>(new QLString(l->shortNames[static_cast<std::size_t>(var)]));
}

QLSmartPtr<QLString> QLPolyPatch::getVariableDesc(int layer, int var) const
{
    const LayerData* l = layerData(layer);
    if (l == nullptr || var < 0 || var >= static_cast<int>(l->descriptions.size()))
        return QLSmartPtr<QLString>();
    return QLSmartPtr<QLString>(new QLString(l->descriptions[static_cast<std::size_t>(var)]));
}

namespace {

template <class Set>
void forEachSoundingOutput(const QLPolyPatch& voice, int layers, Set&& set)
{
    for (int i = 0; i < layers; ++i)
    {
        if (!voice.getSubnetOnline(i))
            continue;
        const int index = const_cast<QLPolyPatch&>(voice).getOutputOperatorIndex(i, false);
        if (index < 0)
            continue;
        if (auto* output = dynamic_cast<QLOpOutput*>(voice.getNodeAt(i, index)))
            if (set(*output))
                return;
    }
}

}   // namespace

void QLPolyPatch::setCompressorThreshold(double v)
{
    forEachSoundingOutput(*this, layerCount, [v](QLOpOutput& o) {
        o.setCompressorThreshold(v);
        return false;
    });
}

void QLPolyPatch::setCompressorRolloff(double v)
{
    forEachSoundingOutput(*this, layerCount, [v](QLOpOutput& o) {
        o.setCompressorRolloff(v);
        return false;
    });
}

void QLPolyPatch::setCompressorPreVolume(double v)
{
    forEachSoundingOutput(*this, layerCount, [v](QLOpOutput& o) {
        o.setCompressorPreVolume(v);
        return false;
    });
}

double QLPolyPatch::getCompressorThreshold() const
{
    double v = 0.0;
    forEachSoundingOutput(*this, layerCount, [&v](QLOpOutput& o) {
        v = o.getCompressorThreshold();
        return true;
    });
    return v;
}

double QLPolyPatch::getCompressorRolloff() const
{
    double v = 0.0;
    forEachSoundingOutput(*this, layerCount, [&v](QLOpOutput& o) {
        v = o.getCompressorRolloff();
        return true;
    });
    return v;
}

double QLPolyPatch::getCompressorPreVolume() const
{
    double v = 0.0;
    forEachSoundingOutput(*this, layerCount, [&v](QLOpOutput& o) {
        v = o.getCompressorPreVolume();
        return true;
    });
    return v;
}

std::int32_t QLPolyPatch::setNodeAttribute(int layer, std::int64_t nodeHandle, int attr, QLParameterType type,
                                           const void* value, QLSmartPtr<QLObject> data)
{
    QLOperator* op = operatorById(layer, nodeHandle);
    if (op == nullptr)
        return QLRESULT_OK;
    if (value == nullptr)
        return QLRESULT_UNEXPECTED;
    switch (type)
    {
    case QLPARAM_CONTINUOUS:
    {
        double v = 0.0;
        std::memcpy(&v, value, sizeof v);
        return op->setAttributeContinuousValue(attr, v);
    }
    case QLPARAM_INTEGER:
    case QLPARAM_ENUMERATION:
    {
        std::int32_t v = 0;
        std::memcpy(&v, value, sizeof v);
        return type == QLPARAM_INTEGER ? op->setAttributeIntegerValue(attr, v) : op->setAttributeEnumValue(attr, v);
    }
    case QLPARAM_BOOLEAN:
        return op->setAttributeBooleanValue(attr, *static_cast<const std::uint8_t*>(value));
    case QLPARAM_FLOAT_ARRAY:
    case QLPARAM_BREAKPOINTS:
    {
        std::int32_t count = 0;
        std::memcpy(&count, value, sizeof count);
        auto* block = dynamic_cast<QLDataBlock*>(data.get());
        // The doubles must be there: a count larger than the data is refused, not read past.
        const std::int64_t needed = std::int64_t(count) * std::int64_t(sizeof(double)) * (type == QLPARAM_BREAKPOINTS ? 2 : 1);
        std::int32_t bytes = 0;
        const void* doubles = block != nullptr ? block->getDataPtrAt(0, 1, &bytes) : nullptr;
        if (count < 0 || (count > 0 && (doubles == nullptr || needed > bytes)))
            return QLRESULT_UNEXPECTED;
        const auto* values = static_cast<const double*>(doubles);
        return type == QLPARAM_FLOAT_ARRAY ? op->setAttributeFloatArrayValues(attr, count, values)
                                           : op->setAttributeBreakptValues(attr, count, values);
    }
    default:
        return QLRESULT_UNEXPECTED;
    }
}

std::int32_t QLPolyPatch::registerSignalExtractor(int layer, std::int64_t nodeHandle, QLIODIR dir, int port,
                                                  QLSignalExtractorFunc fn, void* user)
{
    QLOperator* op = operatorById(layer, nodeHandle);
    return op != nullptr ? op->registerSignalExtractor(dir, port, fn, user) : QLRESULT_ACCEPTED;
}

std::int32_t QLPolyPatch::removeSignalExtractor(int layer, std::int64_t nodeHandle, QLIODIR dir, int port,
                                                QLSignalExtractorFunc fn, void* user)
{
    QLOperator* op = operatorById(layer, nodeHandle);
    return op != nullptr ? op->removeSignalExtractor(dir, port, fn, user) : QLRESULT_ACCEPTED;
}

//==== private helpers ====

QLPolyPatch::LayerData* QLPolyPatch::layerData(int layer) noexcept
{
    return (layer >= 0 && layer < layerCount) ? &layersData[static_cast<std::size_t>(layer)] : nullptr;
}

const QLPolyPatch::LayerData* QLPolyPatch::layerData(int layer) const noexcept
{
    return (layer >= 0 && layer < layerCount) ? &layersData[static_cast<std::size_t>(layer)] : nullptr;
}

void QLPolyPatch::endFade(LayerData& l) noexcept
{
    l.fade.fading.store(0, std::memory_order_relaxed);
    l.fade.remaining.store(-1, std::memory_order_relaxed);
    l.fade.step.store(1.0, std::memory_order_relaxed);
    l.fade.request.store(0, std::memory_order_relaxed);
}

void QLPolyPatch::startFadeOut(LayerData& l, std::int32_t blocks) noexcept
{
    const std::int32_t remaining = l.fade.remaining.load(std::memory_order_relaxed);
    if (remaining < 1)
    {
        // Single precision on purpose: the fade's gains are those the patches always had.
        l.fade.step.store(static_cast<double>(1.0f / static_cast<float>(blocks)), std::memory_order_relaxed);
        l.fade.remaining.store(blocks, std::memory_order_relaxed);
    }
    else
    {
        const std::int32_t n = std::min(blocks, remaining);
        const double step = l.fade.step.load(std::memory_order_relaxed);
        l.fade.step.store(static_cast<double>(remaining) * step / static_cast<double>(n), std::memory_order_relaxed);
        l.fade.remaining.store(n, std::memory_order_relaxed);
    }
    l.fade.fading.store(1, std::memory_order_relaxed);
}

void QLPolyPatch::takeFadeRequest(LayerData& l) noexcept
{
    // Looked at before it is taken: most blocks find no request, and a plain load costs far
    // less than the locked exchange.
    if (l.fade.request.load(std::memory_order_acquire) == 0)
        return;
    const std::int32_t request = l.fade.request.exchange(0, std::memory_order_acq_rel);
    if (request == 0)
        return;
    if (request < 0)
    {
        l.fade.fading.store(0, std::memory_order_relaxed);
        l.fade.remaining.store(-1, std::memory_order_relaxed);
        l.fade.step.store(1.0, std::memory_order_relaxed);
        if (request != kFadeRequestEnd)
            startFadeOut(l, -request);
        return;
    }
    startFadeOut(l, request);
}

void QLPolyPatch::freeFadeBuffers() noexcept
{
    for (LayerData& l : layersData)
        for (double*& buffer : l.fade.buffers)
        {
            delete[] buffer;
            buffer = nullptr;
        }
    fadeChannels = 0;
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
    const QLNetworkInfo* info = l.preparedRaw.load(std::memory_order_acquire);
    if (info == nullptr)
        return;
    const int count = info->getDescCount();
    for (int d = 0; d < count; ++d)
        if (QLOperator* op = static_cast<QLOpExecDesc*>(info->getDescAt(d))->execOp)
            fn(op);
}

//==== the block ====

void QLPolyPatch::runOutputFaded(LayerData& l, QLOperator* op, QLOpExecDesc* desc, int nOut, double** out,
                                 int frames) noexcept
{
    int channels = out != nullptr ? std::min(nOut, fadeChannels) : 0;
    double* fadeOut[kMaxOutputChannels] = {};
    for (int k = 0; k < channels; ++k)
    {
        fadeOut[k] = l.fade.buffers[static_cast<std::size_t>(k)];
        if (fadeOut[k] == nullptr || out[k] == nullptr)
        {
            channels = k;
            break;
        }
        std::fill(fadeOut[k], fadeOut[k] + frames, 0.0);
    }
    op->processIO(desc->inputCount, desc->getInputBlocks(blockParity), channels, fadeOut, frames, desc);

    const std::int32_t r = l.fade.remaining.load(std::memory_order_relaxed);
    const double s = l.fade.step.load(std::memory_order_relaxed);
    const double first = static_cast<double>(r) * s;
    const double last = static_cast<double>(r - 1) * s;
    const QLSteppedRamp fade{first, first == last ? 0.0 : ql_rampStep(first, last, frames)};
    for (int k = 0; k < channels; ++k)
    {
        QLSteppedRamp g = fade;
        double* target = out[k];
        const double* faded = fadeOut[k];
        for (int t = 0; t < frames; ++t)
            target[t] += g.next() * faded[t];
    }
}

void QLPolyPatch::processIO(int nIn, const double** in, int nOut, double** out, int frames, void*) noexcept
{
    frames = std::clamp(frames, 0, kBlockFrames);   // the execution and fade buffers hold one block
    const int parity = blockParity;
    for (int i = 0; i < layerCount; ++i)
    {
        LayerData& l = layersData[static_cast<std::size_t>(i)];
        takeFadeRequest(l);
        const std::int32_t state = l.state.load(std::memory_order_acquire);
        // A layer that is off may be prepared or emptied on the event thread meanwhile: its
        // analysis is read only once the layer runs (the state store that starts it publishes it).
        const bool runs = state == PATCH_STATE_RUN || state == PATCH_STATE_RUN_ONCE;
        QLNetworkInfo* info = runs ? l.preparedRaw.load(std::memory_order_acquire) : nullptr;
        if (runs && info != nullptr && frames > 0)
        {
            const bool fading = l.fade.fading.load(std::memory_order_relaxed) != 0
                                && l.fade.remaining.load(std::memory_order_relaxed) > 0;
            const int count = info->getDescCount();
            for (int d = 0; d < count; ++d)
            {
                auto* desc = static_cast<QLOpExecDesc*>(info->getDescAt(d));
                QLOperator* op = desc->execOp;
                if (op == nullptr)
                    continue;
                const std::int32_t classId = desc->execClassId;
                if (classId == QLOpOutput::kClassId)
                {
                    if (fading)
                        runOutputFaded(l, op, desc, nOut, out, frames);
                    else
                        op->processIO(desc->inputCount, desc->getInputBlocks(parity), nOut, out, frames, desc);
                }
                else if (classId == QLOpInput::kClassId)
                    op->processIO(nIn, in, desc->outputCount, desc->getOutputBlocks(parity), frames, desc);
                else
                    op->processIO(desc->inputCount, desc->getInputBlocks(parity), desc->outputCount,
                                  desc->getOutputBlocks(parity), frames, desc);
            }
            if (fading)
            {
                // One faded block done. The fade ends with its last block (also when the count
                // was left anywhere below 1), so a later fade starts from a clean record.
                const std::int32_t r = l.fade.remaining.load(std::memory_order_relaxed);
                if (r <= 1)
                {
                    l.fade.step.store(1.0, std::memory_order_relaxed);
                    l.fade.fading.store(0, std::memory_order_relaxed);
                    l.fade.remaining.store(-1, std::memory_order_relaxed);
                    l.state.store(PATCH_STATE_OFF, std::memory_order_release);
                }
                else
                    l.fade.remaining.store(r - 1, std::memory_order_relaxed);
            }
        }
        std::int32_t once = PATCH_STATE_RUN_ONCE;
        if (l.state.load(std::memory_order_acquire) == once)   // the locked exchange only when due
            l.state.compare_exchange_strong(once, PATCH_STATE_OFF, std::memory_order_acq_rel);
    }
    blockParity = parity ^ 1;
}

}   // namespace quorlane
