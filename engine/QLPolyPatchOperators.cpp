// The operators of a voice's layers: the Output operator and its compressor settings, the
// operators' controls and block addresses, variable names, attributes and signal extractors.

#include <algorithm>
#include <cstring>

#include "core/QLDataBlock.h"
#include "engine/QLPolyPatch.h"
#include "network/QLOpExecDesc.h"
#include "operators/QLOpOutput.h"

namespace quorlane {

//==== operators of a layer ====

int QLPolyPatch::getOutputOperatorIndex(int layer, bool create)
{
    // Answers -1 for a layer that does not exist. With create, a layer that has no Output operator
    // yet gets one appended, and its index is the node count minus one right after the add.
    // Without create, the stored index comes back unchanged, -1 when there is none. A second call
    // with create therefore adds nothing.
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

// Hands every operator of the layer the voice's current variable controls and pitch control. Empty
// node slots are skipped.
void QLPolyPatch::revisePatchGlobals(int layer)
{
    for (int n = 0; n < getNodeCount(layer); ++n)
        if (QLOperator* op = operatorAt(layer, n))
        {
            op->setVariableControlValues(variableControls);
            op->setPitchControlValue(pitchControl);
        }
}

// Prepares (on) or tears down (off) what the block loop reads for the layer: each descriptor's
// operator, class id and block addresses, then the run list. It works in two passes. The first
// checks every descriptor and refuses the whole layer at the first bad one, clearing all
// descriptors so none is left half-filled. Only then does the second fill them. Answers false when
// there is no analysis or no layer, or when a check is refused.
bool QLPolyPatch::customizeNetworkExecInfo(int layer, bool on)
{
    QLSmartPtr<QLNetworkInfo> analysis = getPatchAnalysisInfo(layer);
    const LayerData* l = layerData(layer);
    if (!analysis || l == nullptr)
        return false;
    const int count = analysis->getDescCount();
    auto* runInfo = dynamic_cast<QLPolyPatchInfo*>(analysis.get());
    // Undoes every descriptor the same way, for both the off path and a refused check. Descriptors
    // of another form are skipped.
    auto clearAll = [&] {
        if (runInfo != nullptr)
            runInfo->clearRunList();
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
    // A number passes from -1 up to one less than the count of whole buffers. With an execution
    // length of 4 strides, buffers is 4, so -1 to 3 pass and 4 fails.
    auto inRange = [&](const QLVector<int>& numbers) {
        return std::all_of(numbers.getItems().begin(), numbers.getItems().end(),
                           [&](int b) { return b >= -1 && b < buffers; });
    };
    for (int d = 0; d < count; ++d)
    {
        auto* desc = dynamic_cast<QLOpExecDesc*>(analysis->getDescAt(d));
        QLOperator* op = desc != nullptr ? operatorAt(layer, desc->nodeIndex) : nullptr;
        // A descriptor fails when it is not the operator form, names no operator, holds a number
        // out of range, or has outputs while the layer has no execution buffer.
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
        // The static cast holds because the first pass returned at any descriptor that was not a
        // QLOpExecDesc with an operator.
        auto* desc = static_cast<QLOpExecDesc*>(analysis->getDescAt(d));
        desc->execOp = operatorAt(layer, desc->nodeIndex);
        desc->execClassId = desc->execOp->getClassId();   // the render loop reads it every block
        // The uniform flags lie behind the execution buffer's blocks (init).
        auto* uniformFlags = l->execBuffer != nullptr ? reinterpret_cast<std::uint8_t*>(l->execBuffer + l->execLength) : nullptr;
        // After the fill, outputs are cut at the first null block. With outputCount 3 and block 1
        // null, outputCount becomes 1 and the loop stops, so output 2 is dropped even if it has a
        // block.
        desc->fillBlocks(l->execBuffer, silence, uniformFlags);
        // An output without a buffer number has no block: the operator is told only of the
        // outputs before it, so it is never handed a null block to write.
        for (int k = 0; k < desc->outputCount; ++k)
            if (desc->outputBlocks[0][k] == nullptr)
                desc->outputCount = k;
    }
    // The run list is built last, from descriptors whose operators are all set. An analysis of
    // another form has no run list to build.
    if (runInfo != nullptr)
        runInfo->prepareRunList();
    return true;
}

// Answers a new copy of the stored name, or an empty pointer for a missing layer or a variable
// outside the stored names.
QLSmartPtr<QLString> QLPolyPatch::getVariableNameShort(int layer, int var) const
{
    const LayerData* l = layerData(layer);
    if (l == nullptr || var < 0 || var >= static_cast<int>(l->shortNames.size()))
        return QLSmartPtr<QLString>();
    return QLSmartPtr<QLString>(new QLString(l->shortNames[static_cast<std::size_t>(var)]));
}

// The same for the variable's description.
QLSmartPtr<QLString> QLPolyPatch::getVariableDesc(int layer, int var) const
{
    const LayerData* l = layerData(layer);
    if (l == nullptr || var < 0 || var >= static_cast<int>(l->descriptions.size()))
        return QLSmartPtr<QLString>();
    return QLSmartPtr<QLString>(new QLString(l->descriptions[static_cast<std::size_t>(var)]));
}

namespace {

// Visits layers 0 to layers - 1 in order, skipping those that are offline or have no Output
// operator, and hands each Output operator to set; a true answer from set ends the walk. The
// setters below answer false, so every sounding layer gets the value. The getters answer true, so
// they read only the first sounding layer and keep 0.0 when none sounds.
template <class Set>
void forEachSoundingOutput(const QLPolyPatch& voice, int layers, Set&& set)
{
    for (int i = 0; i < layers; ++i)
    {
        if (!voice.getSubnetOnline(i))
            continue;
        // The const cast only reaches the non-const getter; with create false it adds no node.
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

// Sets one attribute of the operator with that handle from the bytes at value, read as the type
// says. A handle that names no operator answers QLRESULT_OK and sets nothing. A null value or an
// unknown type answers QLRESULT_UNEXPECTED.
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
        // memcpy reads the number without assuming that value is aligned for a double.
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
        // A boolean is read as a single byte.
        return op->setAttributeBooleanValue(attr, *static_cast<const std::uint8_t*>(value));
    case QLPARAM_FLOAT_ARRAY:
    case QLPARAM_BREAKPOINTS:
    {
        // The first four bytes at value give the count; the doubles themselves come from data,
        // which must be a QLDataBlock.
        std::int32_t count = 0;
        std::memcpy(&count, value, sizeof count);
        auto* block = dynamic_cast<QLDataBlock*>(data.get());
        // The doubles must be there: a count larger than the data is refused, not read past.
        const std::int64_t needed = std::int64_t(count) * std::int64_t(sizeof(double)) * (type == QLPARAM_BREAKPOINTS ? 2 : 1);
        std::int32_t bytes = 0;
        const void* doubles = block != nullptr ? block->getDataPtrAt(0, 1, &bytes) : nullptr;
        // needed is computed in 64 bits, so a large count cannot overflow. Breakpoints take two
        // doubles each: with 8-byte doubles a count of 3 needs 48 bytes, and a block of 40 bytes
        // is refused. A count of 0 passes with no data at all.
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

// Answers the operator's own result, or QLRESULT_ACCEPTED when no operator of the layer has the
// handle. Removal below answers the same way.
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

}   // namespace quorlane
