// The voice's patch chunk: writing a layer as a 'ptch' tree and reading one into a layer.

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/QLException.h"
#include "core/QLVersionInfo.h"
#include "engine/QLPolyPatch.h"
#include "operators/QLOpPassThrough.h"

namespace quorlane {

namespace {

/** The 'rout' record, stored byte for byte. */
struct RouteRecord
{
    std::uint8_t reserved[8];      // written as zeros, ignored
    std::int32_t relativeSource;   // source node index minus the holding node's index
    std::int32_t sourcePort;
    std::int32_t destPort;   // input port of the holding node
    std::int32_t spare;      // written as zeros, ignored
};
static_assert(sizeof(RouteRecord) == QLPolyPatch::kRouteRecordSize && offsetof(RouteRecord, relativeSource) == 8
                  && offsetof(RouteRecord, sourcePort) == 12 && offsetof(RouteRecord, destPort) == 16,
              "the 'rout' record is a stored format");

/** Folds a stored index onto 0 to hi (hi may be negative): the smallest int32 counts as 0,
    and values outside wrap with the period |hi|, the span rather than the number of values
    (with hi 4, 5 gives 1 and -1 gives 3). */
std::int32_t foldIndex(std::int32_t value, std::int32_t hi) noexcept
{
    return wrapToRange(value, QLIRange(0, hi));
}

/** The direct children of tree with that id, in order, found in one pass (a hostile tree
    with many children must not cost a search per child). */
std::vector<QLSmartPtr<QLRiffPacker>> childrenWithId(const QLRiffPacker& tree, std::uint32_t id)
{
    std::vector<QLSmartPtr<QLRiffPacker>> found;
    const std::int32_t count = tree.getChildCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        QLSmartPtr<QLRiffPacker> child = tree.getChildAt(static_cast<std::uint32_t>(i));
        if (child && child->getId() == id)
            found.push_back(child);
    }
    return found;
}

}   // namespace

QLSmartPtr<QLRiffPacker> QLPolyPatch::getSubnetPatchRiff(int layer)
{
    const LayerData* l = layerData(layer);
    if (l == nullptr || getNodeCount(layer) == 0)
        return QLSmartPtr<QLRiffPacker>();

    QLSmartPtr<QLRiffPacker> patch(new QLRiffPacker(kChunkPatch));
    const QLVersion version = QLVER_getVersion();
    const std::int32_t versionRecord[4] = {version.major, version.minor, version.patch, version.build};
    patch->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(kChunkVersion, versionRecord, sizeof versionRecord)));

    QLSmartPtr<QLRiffPacker> names(new QLRiffPacker(kChunkVarNames));
    QLSmartPtr<QLRiffPacker> descs(new QLRiffPacker(kChunkVarDescs));
    for (int i = 0; i < kVariableNames; ++i)
    {
        names->addChild(l->shortNames[static_cast<std::size_t>(i)].getRiff(kChunkVarName));
        descs->addChild(l->descriptions[static_cast<std::size_t>(i)].getRiff(kChunkVarDesc));
    }
    patch->addChild(names);
    patch->addChild(descs);

    // Empty slots are not written, so the reader numbers the written operators 0, 1, ...;
    // route sources are stored relative to those numbers, not to the slot positions.
    const int slots = getNodeCount(layer);
    std::vector<std::int32_t> writtenIndex(static_cast<std::size_t>(slots), -1);
    std::int32_t written = 0;
    for (int i = 0; i < slots; ++i)
        if (operatorAt(layer, i) != nullptr)
            writtenIndex[static_cast<std::size_t>(i)] = written++;

    for (int i = 0; i < slots; ++i)
    {
        QLOperator* op = operatorAt(layer, i);
        if (op == nullptr)
            continue;
        QLSmartPtr<QLRiffPacker> chunk = op->getRiff();
        const QLVector<const QLNetRoute*> routes = getRoutesIntoNode(layer, i);
        for (const QLNetRoute* r : routes.getItems())
        {
            if (r->srcNode < 0 || r->srcNode >= slots || writtenIndex[static_cast<std::size_t>(r->srcNode)] < 0)
                continue;   // a route from an empty slot has no operator to name
            RouteRecord record{};
            record.relativeSource = writtenIndex[static_cast<std::size_t>(r->srcNode)] - writtenIndex[static_cast<std::size_t>(i)];
            record.sourcePort = r->srcPort;
            record.destPort = r->dstPort;
            chunk->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(kChunkRoute, &record, sizeof record)));
        }
        patch->addChild(chunk);
    }
    return patch;
}

std::int32_t QLPolyPatch::setSubnetPatchRiff(QLSmartPtr<QLRiffPacker> tree, int layer)
{
    if (layerData(layer) == nullptr)
        return QLRESULT_BAD_DATA;
    try
    {
        readPatchTree(tree, layer);
    }
    catch (const QLException& e)
    {
        std::fputs(e.getMessageText(), stdout);
        std::fflush(stdout);
        unloadNetLayer(layer);
        return QLRESULT_BAD_DATA;
    }
    return QLRESULT_OK;
}

void QLPolyPatch::readPatchTree(const QLSmartPtr<QLRiffPacker>& tree, int layer)
{
    unloadNetLayer(layer);
    LayerData& l = *layerData(layer);
    if (!tree || !tree->getValid() || tree->getId() != kChunkPatch)
        throw QLException(QLERROR_BAD_DATA, kErrorNotWellFormed);

    if (QLSmartPtr<QLRiffPacker> names = tree->getTaggedChild(kChunkVarNames, 0))
    {
        const std::vector<QLSmartPtr<QLRiffPacker>> entries = childrenWithId(*names, kChunkVarName);
        for (std::size_t i = 0; i < entries.size() && i < l.shortNames.size(); ++i)
        {
            QLString name(entries[i]);
            name.truncate(kShortNameMaxLength);
            l.shortNames[i] = name;
        }
    }
    if (QLSmartPtr<QLRiffPacker> descs = tree->getTaggedChild(kChunkVarDescs, 0))
    {
        const std::vector<QLSmartPtr<QLRiffPacker>> entries = childrenWithId(*descs, kChunkVarDesc);
        for (std::size_t i = 0; i < entries.size() && i < l.descriptions.size(); ++i)
            l.descriptions[i] = QLString(entries[i]);
    }
    // The request is taken only once the whole tree has been read: a rejected tree must not
    // leave it behind for the next patch.
    std::int32_t exposeRequest = exposeParameters;
    if (QLSmartPtr<QLRiffPacker> expose = tree->getTaggedChild(kChunkExposeParams, 0))
    {
        std::int32_t value = 0;
        QLOperator::readChunkData(expose, &value, sizeof value);
        exposeRequest = value;
    }

    const std::vector<QLSmartPtr<QLRiffPacker>> opChunks = childrenWithId(*tree, kChunkOperator);
    for (std::size_t i = 0; i < opChunks.size(); ++i)
    {
        const QLSmartPtr<QLRiffPacker>& chunk = opChunks[i];
        if (!chunk->getTaggedChild(QLOperator::kChunkClass, 0))
            throw QLException(QLERROR_BAD_DATA, kErrorNotWellFormed);
        std::unique_ptr<QLOperator> op(engine != nullptr ? engine->getOpInstance(chunk) : nullptr);
        if (!op)
            throw QLException(QLERROR_BAD_DATA, kErrorNoOperator);
        if (op->getRole() == QLOperatorRole::kOutput)
        {
            // One Output per layer: a further one becomes a plain wire, so its routes land on
            // the wire's only input.
            if (l.outputOpIndex < 0)
                l.outputOpIndex = static_cast<int>(i);
            else
                op = std::make_unique<QLOpPassThrough>(engine);
        }
        addNode(layer, op.release());
    }

    const auto n = static_cast<std::int32_t>(opChunks.size());
    for (std::int32_t h = 0; h < n; ++h)
    {
        QLNetNode* dest = getNodeAt(layer, h);
        const int inputs = dest != nullptr ? dest->getPortCount(QLIODIR_INPUT) : 0;
        for (const QLSmartPtr<QLRiffPacker>& route : childrenWithId(*opChunks[static_cast<std::size_t>(h)], kChunkRoute))
        {
            if (inputs <= 0)
                continue;   // a route into a node without inputs is dropped
            RouteRecord record{};
            QLOperator::readChunkData(route, &record, sizeof record);   // a short record reads as zeros
            const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(record.relativeSource)
                                                     + static_cast<std::uint32_t>(h));
            const std::int32_t source = n == 1 ? 0 : foldIndex(v, n - 1);
            const QLNetNode* src = getNodeAt(layer, source);
            const int outputs = src != nullptr ? src->getPortCount(QLIODIR_OUTPUT) : 0;
            if (outputs <= 0)
                continue;   // nothing to connect from
            const std::int32_t sourcePort = outputs == 1 ? 0 : foldIndex(record.sourcePort, outputs - 1);
            const std::int32_t destPort = inputs == 1 ? 0 : foldIndex(record.destPort, inputs - 1);
            makeConnection(layer, source, sourcePort, h, destPort, 1);
        }
    }
    revisePatchGlobals(layer);
    exposeParameters = exposeRequest;
}

}   // namespace quorlane
