/*
 * Builds the read-only snapshot of one voice layer and answers the user interface's questions from
 * it. The constructor sizes the per-variable vectors to 16 and calls buildFromPolyPatch, which
 * copies the used flags and texts, one QLOperator_proxy per operator node, the output-operator
 * index and the routes. Every accessor afterwards reads only these copies, never the voice. The
 * two text accessors share textOf, which checks the variable's bounds before handing out the
 * stored text.
 */
#include "engine/QLPolyPatch_proxy.h"

#include "engine/QLOperator_proxy.h"
#include "engine/QLPolyPatch.h"
#include "network/QLRenderEngineAttributes.h"
#include "operators/QLOperator.h"

namespace quorlane {

namespace {

// The class id answered for a handle that names no operator copy.
constexpr std::int32_t kNoNodeClassId = QLRenderEngineAttributes::kOperatorClassIdBase + 29;

// Makes a new string, so the snapshot holds no string object of the voice. An empty pointer stays
// empty.
QLSmartPtr<QLString> copyText(const QLSmartPtr<QLString>& text)
{
    if (!text)
        return QLSmartPtr<QLString>();
    return QLSmartPtr<QLString>(new QLString(*text));
}

// Answers null with length 0 for a variable outside the vector or an empty entry. Otherwise it
// answers the stored string's storage, which lives as long as the vector holds it.
const char* textOf(const QLVector<QLSmartPtr<QLString>>& texts, int variable, int* length)
{
    const char* text = nullptr;
    int n = 0;
    if (variable >= 0 && variable < texts.getCount())
    {
        const QLSmartPtr<QLString>& entry = texts.getItems()[static_cast<std::size_t>(variable)];
        if (entry)
        {
            text = entry->getStorage();
            n = text != nullptr ? entry->getLength() : 0;
        }
    }
    if (length != nullptr)
        *length = n;
    return text;
}

}   // namespace

QLPolyPatch_proxy::QLPolyPatch_proxy(QLPolyPatch* voice, int s)
    : QLNetwork(layersFor(s)), slot(s)
{
    // Sized before the build, so the accessors check against 16 entries even when the build
    // returns early for a null voice or a bad slot.
    usedFlags.resize(kVariableCount);
    shortNames.resize(kVariableCount);
    descriptions.resize(kVariableCount);
    buildFromPolyPatch(voice, s);
}

QLPolyPatch_proxy::~QLPolyPatch_proxy() = default;

void QLPolyPatch_proxy::buildFromPolyPatch(QLPolyPatch* v, int s)
{
    // A negative slot gives zero layers, so this check covers it too and the snapshot stays empty.
    if (v == nullptr || s < 0 || s >= getLayerCount())
        return;

    for (int i = 0; i < kVariableCount; ++i)
    {
        usedFlags.setItemAt(i, v->getVarUsed(i) ? 1 : 0);
        shortNames.setItemAt(i, copyText(v->getVariableNameShort(s, i)));
        descriptions.setItemAt(i, copyText(v->getVariableDesc(s, i)));
    }

    const int nodes = v->getNodeCount(s);
    for (int i = 0; i < nodes; ++i)
    {
        // Empty slots stay empty so that node indices, and with them the routes, line up.
        auto* op = dynamic_cast<QLOperator*>(v->getNodeAt(s, i));
        // Each operator becomes a QLOperator_proxy built from it; any other node leaves its slot
        // null.
        if (op != nullptr)
            addNode(s, new QLOperator_proxy(*op));
        else
            replaceNode(s, i, nullptr);
    }

    outputOperatorIndex = v->getOutputOperatorIndex(s, false);

    const int routes = v->getRouteCount(s);
    for (int r = 0; r < routes; ++r)
    {
        const QLNetRoute* route = v->getRouteAt(s, r);
        if (route == nullptr)
            continue;
        // A route the network refuses is skipped. For an accepted one, the destination copy also
        // learns the source copy's handle and port.
        if (makeConnection(s, route->srcNode, route->srcPort, route->dstNode, route->dstPort, 0) == nullptr)
            continue;
        auto* source = dynamic_cast<QLOperator_proxy*>(getNodeAt(s, route->srcNode));
        auto* dest = dynamic_cast<QLOperator_proxy*>(getNodeAt(s, route->dstNode));
        if (source != nullptr && dest != nullptr)
            dest->setInputSource(route->dstPort, source->getHandle(), route->srcPort);
    }
}

const char* QLPolyPatch_proxy::getVariableShortName(int variable, int* length) const
{
    return textOf(shortNames, variable, length);
}

const char* QLPolyPatch_proxy::getVariableDescription(int variable, int* length) const
{
    return textOf(descriptions, variable, length);
}

std::int64_t QLPolyPatch_proxy::getPatchNodeHandle(int index) const
{
    // Answers 0 for a negative slot or an index with no node.
    const QLNetNode* node = slot >= 0 ? getNodeAt(slot, index) : nullptr;
    return node != nullptr ? node->getHandle() : 0;
}

std::int32_t QLPolyPatch_proxy::getNodeClassId(std::int64_t nodeHandle) const
{
    if (slot < 0)
        return kNoNodeClassId;
    // Only operator copies report a class id. Any other node, a missing handle or a negative slot
    // answers kNoNodeClassId.
    const auto* copy = dynamic_cast<const QLOperator_proxy*>(getNodeById(slot, nodeHandle));
    return copy != nullptr ? copy->getClassId() : kNoNodeClassId;
}

int QLPolyPatch_proxy::getPatchNodeCount() const
{
    return slot >= 0 ? getNodeCount(slot) : 0;
}

bool QLPolyPatch_proxy::getVarUsed(int variable) const
{
    if (variable < 0 || variable >= usedFlags.getCount())
        return false;
    return usedFlags.getItems()[static_cast<std::size_t>(variable)] != 0;
}

}   // namespace quorlane
