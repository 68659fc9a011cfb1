/*
 * Edits and analyses a layered network whose layers each own a list of node slots and a list of
 * routes. Most calls find their layer through layerAt, which logs and refuses a bad index. Edits
 * keep routes in step with the slots by renumbering or dropping them, with dropRoutes as the
 * shared one-pass remover. Pruning marks the nodes that feed an output node, empties the other
 * slots and repairs the routes. Analysis clears the marks, builds a run list of descriptors from
 * the output node, resolves each input's buffer number from its source's outputs and stamps a
 * checksum of all routes.
 */
#include "network/QLNetwork.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/QLLogger.h"
#include "core/QLTypes.h"

namespace quorlane {

namespace {

// Rejects negative ports and ports at or past count, so a count of 0 or less accepts no port.
bool portValid(int port, int count)
{
    return port >= 0 && port < count;
}

// Key of one input port of a layer, for lookups by (dstNode, dstPort).
std::uint64_t portKey(std::int32_t node, std::int32_t port)
{
    // The node fills the high 32 bits and the port the low 32. Going through uint32 first keeps a
    // negative port from sign-extending over the node half. For example, node 2 port 3 gives (2 <<
    // 32) | 3, and node 3 port 2 gives a different key.
    return (std::uint64_t(std::uint32_t(node)) << 32) | std::uint32_t(port);
}

// Removes and destroys every route for which drop() answers true, keeping the order of the
// others; one pass, so editing a layer of many routes stays linear.
template <class Pred>
void dropRoutes(std::vector<QLNetRoute*>& routes, Pred drop)
{
    // kept trails the loop: each survivor is written into the next free position. After the loop,
    // [begin, kept) holds the survivors in their old order, and erase cuts off the stale tail.
    auto kept = routes.begin();
    for (QLNetRoute* route : routes)
    {
        if (drop(*route))
            delete route;
        else
            *kept++ = route;
    }
    routes.erase(kept, routes.end());
}

}   // namespace

//==== construction ====

QLNetwork::QLNetwork(std::int32_t layerCount) : layers(static_cast<std::size_t>(std::max(layerCount, 0)))
{
}

// Layers are built default, so every analysis starts null. Empty slots are copied as null, and
// routes are copied without a null check because route lists never hold null.
QLNetwork::QLNetwork(const QLNetwork& other) : QLObject(other), layers(other.layers.size())
{
    for (std::size_t l = 0; l < layers.size(); ++l)
    {
        const Layer& from = other.layers[l];
        Layer& to = layers[l];
        to.nodes.reserve(from.nodes.size());
        for (const QLNetNode* node : from.nodes)
            to.nodes.push_back(node != nullptr ? node->ptrCopy() : nullptr);
        to.routes.reserve(from.routes.size());
        for (const QLNetRoute* route : from.routes)
            to.routes.push_back(route->ptrCopy());
    }
}

QLNetwork::~QLNetwork()
{
    for (auto l = layers.rbegin(); l != layers.rend(); ++l)
        destroyLayerContents(*l);
}

// Both lists end empty but the Layer stays, so unloadNetLayer can reuse it with its analysis
// untouched. Deleting a null slot does nothing.
void QLNetwork::destroyLayerContents(Layer& l)
{
    for (auto n = l.nodes.rbegin(); n != l.nodes.rend(); ++n)
        delete *n;
    l.nodes.clear();
    for (auto r = l.routes.rbegin(); r != l.routes.rend(); ++r)
        delete *r;
    l.routes.clear();
}

QLNetwork* QLNetwork::ptrCopy() const
{
    return new QLNetwork(*this);
}

const char* QLNetwork::getClassName() const
{
    return "QLNetwork";
}

void QLNetwork::reset()
{
    for (Layer& l : layers)
    {
        for (auto n = l.nodes.rbegin(); n != l.nodes.rend(); ++n)
            if (*n != nullptr)
                (*n)->reset();
        for (auto r = l.routes.rbegin(); r != l.routes.rend(); ++r)
            (*r)->reset();
    }
}

void QLNetwork::init(std::uint8_t on)
{
    // Switching off reaches every layer's nodes and routes before the network's own state is
    // recorded. Switching on only records it.
    if (on == 0)
        for (int l = 0; l < getLayerCount(); ++l)
            init(l, 0);
    QLObject::init(on);
}

//==== helpers ====

QLNetwork::Layer* QLNetwork::layerAt(int layer, const char* function)
{
    // The const overload does the bounds check and the log. The pointer it returns lies in this
    // object's own layers, which this call reaches through a non-const this.
    return const_cast<Layer*>(static_cast<const QLNetwork*>(this)->layerAt(layer, function));
}

const QLNetwork::Layer* QLNetwork::layerAt(int layer, const char* function) const
{
    if (layer >= 0 && layer < getLayerCount())
        return &layers[static_cast<std::size_t>(layer)];
    QL_LOG("ERROR", function, "Attempting to access layer %d out of range %d", layer, getLayerCount());
    return nullptr;
}

// Takes 64 bits so int and int32 indices pass without narrowing. A negative index, one past the
// list, or an empty slot all give null.
QLNetNode* QLNetwork::slotNode(const Layer& l, std::int64_t index)
{
    if (index < 0 || index >= static_cast<std::int64_t>(l.nodes.size()))
        return nullptr;
    return l.nodes[static_cast<std::size_t>(index)];
}

//==== network operations ====

void QLNetwork::init(int layer, std::uint8_t on)
{
    Layer* l = layerAt(layer, "init");
    // A layer without an analysis is skipped, so init has no effect on it until an analysis is
    // stored.
    if (l == nullptr || !l->analysis)
        return;
    for (auto n = l->nodes.rbegin(); n != l->nodes.rend(); ++n)
        if (*n != nullptr)
            (*n)->init(on);
    for (auto r = l->routes.rbegin(); r != l->routes.rend(); ++r)
        (*r)->init(on);
}

void QLNetwork::replaceNode(int layer, int index, QLNetNode* node)
{
    Layer* l = layerAt(layer, "replaceNode");
    if (l == nullptr || index < 0)
        return;
    // Appending ignores index: with 4 slots, index 10 lands in slot 4. No route is checked in this
    // case.
    if (static_cast<std::size_t>(index) >= l->nodes.size())
    {
        l->nodes.push_back(node);
        return;
    }
    QLNetNode*& slot = l->nodes[static_cast<std::size_t>(index)];
    // Without this guard, storing the node that already occupies the slot would destroy it and
    // leave the slot pointing at freed memory.
    if (slot != node)
        delete slot;
    slot = node;

    const int outputs = node != nullptr ? node->getPortCount(QLIODIR_OUTPUT) : 0;
    const int inputs = node != nullptr ? node->getPortCount(QLIODIR_INPUT) : 0;
    // A null node has 0 ports on each side, so every route touching index goes. Otherwise, with 2
    // outputs, a route leaving index from port 3 is dropped and one from port 1 stays.
    dropRoutes(l->routes, [&](const QLNetRoute& r) {
        if (r.srcNode == index && (node == nullptr || !portValid(r.srcPort, outputs)))
            return true;
        return r.dstNode == index && (node == nullptr || !portValid(r.dstPort, inputs));
    });
}

void QLNetwork::addNode(int layer, QLNetNode* node)
{
    if (node == nullptr)
        return;
    if (Layer* l = layerAt(layer, "addNode"))
        l->nodes.push_back(node);
}

QLNetRoute* QLNetwork::makeConnection(int layer, int srcNode, int srcPort, int dstNode, int dstPort, std::uint8_t wrap)
{
    Layer* l = layerAt(layer, "makeConnection");
    if (l == nullptr)
        return nullptr;
    if (wrap == 0)
    {
        // slotNode also refuses negative indices and indices past the list, so no separate range
        // check is needed here.
        const QLNetNode* src = slotNode(*l, srcNode);
        const QLNetNode* dst = slotNode(*l, dstNode);
        if (src == nullptr || dst == nullptr || !portValid(srcPort, src->getPortCount(QLIODIR_OUTPUT))
            || !portValid(dstPort, dst->getPortCount(QLIODIR_INPUT)))
            return nullptr;
    }
    else
    {
        // Node indices fold modulo the slot count. With 3 slots, srcNode 7 becomes 1. Negative
        // indices are refused because their remainder would stay negative.
        const int slots = static_cast<int>(l->nodes.size());
        if (slots == 0 || srcNode < 0 || dstNode < 0)
            return nullptr;
        srcNode %= slots;
        dstNode %= slots;
        const QLNetNode* src = slotNode(*l, srcNode);
        const QLNetNode* dst = slotNode(*l, dstNode);
        if (src != nullptr && dst != nullptr)
        {
            const int outputs = src->getPortCount(QLIODIR_OUTPUT);
            const int inputs = dst->getPortCount(QLIODIR_INPUT);
            // A node with no ports on the needed side cannot take any folded port, and dividing by
            // 0 must be avoided. With 2 inputs, dstPort 5 folds to 1.
            if (inputs <= 0 || outputs <= 0)
                return nullptr;
            dstPort %= inputs;
            srcPort %= outputs;
            if (dstPort < 0 || srcPort < 0)   // a negative stored port has no remainder in range
                return nullptr;
        }
    }

    // The route carries the folded indices, so intoSamePort compares against the port actually
    // being fed. The new route is not yet in the list, so the drop below never removes it.
    auto* route = new QLNetRoute(srcNode, srcPort, dstNode, dstPort);
    auto intoSamePort = [&](const QLNetRoute* r) { return r->dstNode == dstNode && r->dstPort == dstPort; };
    // The scan skips the rewriting pass of dropRoutes in the usual case where the port is free.
    if (std::any_of(l->routes.begin(), l->routes.end(), intoSamePort))
        dropRoutes(l->routes, [&](const QLNetRoute& r) { return intoSamePort(&r); });
    l->routes.push_back(route);
    return route;
}

int QLNetwork::removeConnection(int layer, int srcNode, int srcPort, int dstNode, int dstPort)
{
    Layer* l = layerAt(layer, "removeConnection");
    if (l == nullptr)
        return 0;
    // Searching from the back finds the last matching route. std::next(r).base() is the forward
    // iterator to the same element that r names.
    for (auto r = l->routes.rbegin(); r != l->routes.rend(); ++r)
    {
        const QLNetRoute& route = **r;
        if (route.srcNode == srcNode && route.srcPort == srcPort && route.dstNode == dstNode && route.dstPort == dstPort)
        {
            delete *r;
            l->routes.erase(std::next(r).base());
            return 1;
        }
    }
    return 0;
}

void QLNetwork::unmapParameter(int layer, int param)
{
    Layer* l = layerAt(layer, "unmapParameter");
    if (l == nullptr)
        return;
    for (QLNetNode* node : l->nodes)
    {
        if (node == nullptr)
            continue;
        const int inputs = node->getPortCount(QLIODIR_INPUT);
        // Ports outside the node's input count are never asked, so a node with 0 inputs is
        // skipped.
        for (int port = 0; port < inputs; ++port)
            if (node->getInputPortParamNum(port) == param)
                node->setInputPortParamNum(port, -1);
    }
}

void QLNetwork::minimize(int layer)
{
    Layer* l = layerAt(layer, "minimize");
    if (l == nullptr)
        return;
    // Example: [A, null, B, null]. At i = 1 the trailing null is trimmed to give [A, null, B], and
    // B moves into slot 1 to give [A, B, null]. At i = 2 that null is trimmed, leaving [A, B].
    for (std::size_t i = 0; i < l->nodes.size(); ++i)
    {
        if (l->nodes[i] != nullptr)
            continue;
        while (!l->nodes.empty() && l->nodes.back() == nullptr)
            l->nodes.pop_back();
        // The moved node's old slot is now last and empty; the loop trims it when it gets there.
        if (i < l->nodes.size())
            moveNode(layer, static_cast<int>(l->nodes.size()) - 1, static_cast<int>(i));
    }
}

void QLNetwork::pruneFromNode(int layer, int node)
{
    if (layerAt(layer, "pruneFromNode") == nullptr)
        return;
    // Marks from earlier walks are not cleared, so nodes they mark survive. Routes are repaired
    // without wrap, so routes to emptied slots are dropped before minimize moves nodes.
    markAllTraversedFromNode(layer, node);
    removeNonTraversed(layer, 0);
    minimize(layer);
}

bool QLNetwork::getIsHandleValid(std::int64_t handle) const
{
    // Searches every layer, not only one, and stops at the first match.
    for (const Layer& l : layers)
        for (const QLNetNode* node : l.nodes)
            if (node != nullptr && node->getHandle() == handle)
                return true;
    return false;
}

int QLNetwork::getNodeCount(int layer) const
{
    // Checks the range itself instead of calling layerAt, so a bad layer gives 0 without a log
    // line. getRouteCount below does the same.
    if (layer < 0 || layer >= getLayerCount())
        return 0;
    return static_cast<int>(layers[static_cast<std::size_t>(layer)].nodes.size());
}

int QLNetwork::getMaxLayerNodeCount() const
{
    int most = 0;
    for (int l = 0; l < getLayerCount(); ++l)
        most = std::max(most, getNodeCount(l));
    return most;
}

QLNetNode* QLNetwork::getNodeAt(int layer, int index) const
{
    const Layer* l = layerAt(layer, "getNodeAt");
    return l != nullptr ? slotNode(*l, index) : nullptr;
}

QLNetNode* QLNetwork::getNodeById(int layer, std::int64_t handle) const
{
    // A missing handle gives position -1, which getNodeAt turns into null through slotNode.
    return getNodeAt(layer, getNodePositionById(layer, handle));
}

int QLNetwork::getNodePositionById(int layer, std::int64_t handle) const
{
    const Layer* l = layerAt(layer, "getNodePositionById");
    if (l == nullptr)
        return -1;
    for (std::size_t i = 0; i < l->nodes.size(); ++i)
        if (l->nodes[i] != nullptr && l->nodes[i]->getHandle() == handle)
            return static_cast<int>(i);
    return -1;
}

int QLNetwork::getRouteCount(int layer) const
{
    if (layer < 0 || layer >= getLayerCount())
        return 0;
    return static_cast<int>(layers[static_cast<std::size_t>(layer)].routes.size());
}

QLNetRoute* QLNetwork::getRouteAt(int layer, int index) const
{
    const Layer* l = layerAt(layer, "getRouteAt");
    if (l == nullptr || index < 0 || static_cast<std::size_t>(index) >= l->routes.size())
        return nullptr;
    return l->routes[static_cast<std::size_t>(index)];
}

QLVector<const QLNetRoute*> QLNetwork::getRoutesIntoNode(int layer, int node) const
{
    QLVector<const QLNetRoute*> into;
    if (const Layer* l = layerAt(layer, "getRoutesIntoNode"))
        for (const QLNetRoute* route : l->routes)
            if (route->dstNode == node)
                into.getItems().push_back(route);
    return into;
}

QLNetRoute* QLNetwork::getRouteToPort(int layer, int node, int port) const
{
    const Layer* l = layerAt(layer, "getRouteToPort");
    if (l == nullptr)
        return nullptr;
    for (QLNetRoute* route : l->routes)
        if (route->dstNode == node && route->dstPort == port)
            return route;
    return nullptr;
}

void QLNetwork::removeNodeRange(int layer, QLIRange range, std::uint8_t compact, std::uint8_t)
{
    Layer* l = layerAt(layer, "removeNodeRange");
    if (l == nullptr || range.length <= 0)
        return;
    // [lo, hi) in 64 bits: slots below 0 do not exist, and start + length must not wrap.
    const std::int64_t lo = std::max<std::int64_t>(range.start, 0);
    // Example: start -2, length 5 gives lo 0 and hi 3, so span is 3. The guard caps hi instead of
    // letting start + length overflow.
    const std::int64_t hi = range.start > std::numeric_limits<std::int64_t>::max() - range.length
                                ? std::numeric_limits<std::int64_t>::max()
                                : range.start + range.length;
    if (hi <= lo)
        return;
    const std::int64_t span = hi - lo;

    const std::int64_t slots = static_cast<std::int64_t>(l->nodes.size());
    // The walk runs from the top of the range down, so erasing a slot never shifts a slot still to
    // be visited. Slots past the list end are not touched.
    for (std::int64_t i = std::min(hi, slots) - 1; i >= lo; --i)
    {
        const auto at = static_cast<std::size_t>(i);
        // Deleting an empty slot does nothing; the slot is then erased or left null.
        delete l->nodes[at];
        if (compact != 0)
            l->nodes.erase(l->nodes.begin() + static_cast<std::ptrdiff_t>(at));
        else
            l->nodes[at] = nullptr;
    }

    auto inRange = [&](std::int32_t node) { return node >= lo && node < hi; };
    // Example: range [1, 3) with compact gives span 2. A route 4:0 -> 5:1 becomes 2:0 -> 3:1, and
    // a route from 0 into 2 is destroyed.
    dropRoutes(l->routes, [&](QLNetRoute& r) {
        if (inRange(r.srcNode))
            return true;
        if (compact != 0 && r.srcNode >= hi)
            r.srcNode = static_cast<std::int32_t>(r.srcNode - span);
        if (inRange(r.dstNode))
            return true;
        if (compact != 0 && r.dstNode >= hi)
            r.dstNode = static_cast<std::int32_t>(r.dstNode - span);
        return false;
    });
}

void QLNetwork::moveNode(int layer, int from, int to)
{
    Layer* l = layerAt(layer, "moveNode");
    // Moving a slot onto itself would destroy the node it then stores.
    if (l == nullptr || from == to || from < 0 || to < 0)
        return;
    // Destroys the target's node and drops every route touching to, so only the moved node's
    // routes end up there. When to is past the end, this call appends one empty slot instead, and
    // the resize below completes the growth.
    replaceNode(layer, to, nullptr);
    // Example: with 3 slots and to 5, replaceNode makes 4 slots and this makes 6, so slot 5
    // exists.
    if (static_cast<std::size_t>(to) >= l->nodes.size())
        l->nodes.resize(static_cast<std::size_t>(to) + 1, nullptr);
    QLNetNode* moving = nullptr;
    // A from past the list end moves nothing, so slot to ends empty.
    if (static_cast<std::size_t>(from) < l->nodes.size())
    {
        moving = l->nodes[static_cast<std::size_t>(from)];
        l->nodes[static_cast<std::size_t>(from)] = nullptr;
    }
    l->nodes[static_cast<std::size_t>(to)] = moving;
    // Only routes naming from change. Routes into the old to were already dropped above.
    for (QLNetRoute* route : l->routes)
    {
        if (route->srcNode == from)
            route->srcNode = to;
        if (route->dstNode == from)
            route->dstNode = to;
    }
}

void QLNetwork::unloadNetLayer(int layer)
{
    if (Layer* l = layerAt(layer, "unloadNetLayer"))
        destroyLayerContents(*l);
}

QLSmartPtr<QLNetworkInfo> QLNetwork::getNewNetworkInfo()
{
    return QLSmartPtr<QLNetworkInfo>(new QLNetworkInfo());
}

void QLNetwork::swapSubnetLayers(int a, int b)
{
    Layer* la = layerAt(a, "swapSubnetLayers");
    Layer* lb = layerAt(b, "swapSubnetLayers");
    // Swapping a layer with itself is skipped because it would change nothing.
    if (la == nullptr || lb == nullptr || la == lb)
        return;
    la->nodes.swap(lb->nodes);
    la->routes.swap(lb->routes);
    la->analysis.swap(lb->analysis);
}

void QLNetwork::repairRoutes(int layer, std::uint8_t wrap)
{
    Layer* l = layerAt(layer, "repairRoutes");
    if (l == nullptr)
        return;
    // The walk runs from the back so that, for each input port, the last valid route is met first
    // and claims the port.
    const auto slots = static_cast<std::int32_t>(l->nodes.size());
    std::vector<bool> keep(l->routes.size(), false);
    std::unordered_set<std::uint64_t> fedLater;   // ports fed by a kept route later in the list

    for (std::size_t k = l->routes.size(); k-- > 0;)
    {
        QLNetRoute& r = *l->routes[k];
        // Only a route with a missing end is folded. With 4 slots, srcNode 6 becomes 2 and dstNode
        // 1 stays 1. Negative indices or an empty layer leave keep false, so the route is
        // destroyed.
        if ((slotNode(*l, r.srcNode) == nullptr || slotNode(*l, r.dstNode) == nullptr) && wrap != 0)
        {
            if (slots == 0 || r.srcNode < 0 || r.dstNode < 0)
                continue;
            r.srcNode %= slots;
            r.dstNode %= slots;
        }
        const QLNetNode* src = slotNode(*l, r.srcNode);
        const QLNetNode* dst = slotNode(*l, r.dstNode);
        if (src == nullptr || dst == nullptr)
            continue;
        const int outputs = src->getPortCount(QLIODIR_OUTPUT);
        const int inputs = dst->getPortCount(QLIODIR_INPUT);
        bool good = portValid(r.srcPort, outputs) && portValid(r.dstPort, inputs);
        // Ports fold only when both sides have ports. With 2 inputs, dstPort 5 becomes 1, while -1
        // stays -1 and the route fails.
        if (!good && wrap != 0 && inputs >= 1 && outputs >= 1)
        {
            r.dstPort %= inputs;
            r.srcPort %= outputs;
            good = r.dstPort >= 0 && r.srcPort >= 0;
        }
        // The insert fails when a later kept route already feeds this port. Example: valid routes
        // at positions 0 and 3 both into 2:0 keep 3 and destroy 0.
        if (good && fedLater.insert(portKey(r.dstNode, r.dstPort)).second)
            keep[k] = true;
    }

    std::size_t k = 0;
    // dropRoutes visits each route once in list order, so k stays in step with keep.
    dropRoutes(l->routes, [&](const QLNetRoute&) { return !keep[k++]; });
}

//==== parameters ====

std::int32_t QLNetwork::setInputMappedParam(int layer, std::int64_t nodeHandle, int port, int param)
{
    // Looks the node up by handle, so the call refers to a node, not a slot position.
    QLNetNode* node = getNodeById(layer, nodeHandle);
    if (node == nullptr)
        return QLRESULT_INVALID_HANDLE;
    if (!portValid(port, node->getPortCount(QLIODIR_INPUT)))
        return QLRESULT_OUT_OF_RANGE;
    node->setInputPortParamNum(port, param < 0 ? -1 : param);
    return QLRESULT_SUCCESS;
}

//==== pruning walk ====

void QLNetwork::markAllTraversedFromNode(int layer, int node)
{
    Layer* l = layerAt(layer, "markAllTraversedFromNode");
    if (l == nullptr)
        return;
    // Sources of each slot, in route order, gathered once; then an explicit stack.
    std::vector<std::vector<std::int32_t>> sources(l->nodes.size());
    // Routes into an empty or out-of-list slot are skipped, so indexing sources by dstNode stays
    // in range.
    for (const QLNetRoute* route : l->routes)
        if (slotNode(*l, route->dstNode) != nullptr)
            sources[static_cast<std::size_t>(route->dstNode)].push_back(route->srcNode);

    // An empty or invalid start slot is popped and ignored, which leaves every mark unchanged.
    std::vector<std::int32_t> pending{node};
    while (!pending.empty())
    {
        const std::int32_t at = pending.back();
        pending.pop_back();
        QLNetNode* n = slotNode(*l, at);
        // A marked node is not expanded again, which ends the walk on cycles and on nodes reached
        // twice.
        if (n == nullptr || n->getTraversed() != 0)
            continue;
        n->setTraversed(1);
        const std::vector<std::int32_t>& feeding = sources[static_cast<std::size_t>(at)];
        pending.insert(pending.end(), feeding.rbegin(), feeding.rend());   // visits in route order
    }
}

void QLNetwork::resetTraversalFlags(int layer)
{
    if (Layer* l = layerAt(layer, "resetTraversalFlags"))
        for (QLNetNode* node : l->nodes)
            if (node != nullptr)
                node->setTraversed(0);
}

void QLNetwork::removeNonTraversed(int layer, std::uint8_t wrap)
{
    Layer* l = layerAt(layer, "removeNonTraversed");
    if (l == nullptr)
        return;
    // Slots are emptied, not erased, so the indices held by the remaining routes keep their
    // meaning.
    for (auto n = l->nodes.rbegin(); n != l->nodes.rend(); ++n)
    {
        if (*n != nullptr && (*n)->getTraversed() == 0)
        {
            delete *n;
            *n = nullptr;
        }
    }
    // Routes into or out of the emptied slots lose an end here and are destroyed.
    repairRoutes(layer, wrap);
}

//==== execution analysis ====

QLSmartPtr<QLNetworkInfo> QLNetwork::getPatchAnalysisInfoFromNode(int layer, int node)
{
    Layer* l = layerAt(layer, "getPatchAnalysisInfoFromNode");
    if (l == nullptr)
        return QLSmartPtr<QLNetworkInfo>();
    // Marks are cleared first so the build walk's late flags describe this walk only.
    resetTraversalFlags(layer);
    QLSmartPtr<QLNetworkInfo> record = getNewNetworkInfo();
    // When no record can be made, the marks are already cleared but the layer's old analysis is
    // kept.
    if (!record)
        return QLSmartPtr<QLNetworkInfo>();
    buildNetExecutionOrderFromNode(layer, node, record);
    // The record is stored before refine, and refine changes this same shared record in place.
    l->analysis = record;
    refineNetAnalysisInfo(l->analysis);
    // The checksum covers the routes of every layer, not only this one.
    l->analysis->setNetChecksum(getChecksumId());
    return l->analysis;
}

void QLNetwork::buildNetExecutionOrderFromNode(int layer, int node, QLSmartPtr<QLNetworkInfo>& record)
{
    Layer* l = layerAt(layer, "buildNetExecutionOrderFromNode");
    if (l == nullptr || !record || slotNode(*l, node) == nullptr)
        return;

    // The first route in list order into each input port, found once for the whole walk.
    std::unordered_map<std::uint64_t, const QLNetRoute*> routeInto;
    routeInto.reserve(l->routes.size());
    // emplace keeps the first route per port, matching getRouteToPort.
    for (const QLNetRoute* route : l->routes)
        routeInto.emplace(portKey(route->dstNode, route->dstPort), route);

    // A node being visited: its descriptor and the next input port to look at. The walk
    // descends into an unmarked source before looking at the next port, as a recursive walk
    // would, but keeps its own stack.
    struct Visit
    {
        std::int32_t node;
        QLNodeExecDesc* desc;
        int nextPort;
        int inputs;
    };
    std::vector<Visit> stack;
    // Marking on entry means a node is entered at most once, so the record holds one descriptor
    // per reached node. Port counts below 0 count as 0.
    auto enter = [&](std::int32_t index) {
        QLNetNode* n = slotNode(*l, index);
        n->setTraversed(1);
        const int outputs = std::max(n->getPortCount(QLIODIR_OUTPUT), 0);
        const int inputs = std::max(n->getPortCount(QLIODIR_INPUT), 0);
        // Capacity grows before the node's output addresses are taken, so each output gets the
        // next free buffer number.
        record->addDestDataCountCapacity(outputs);
        // Prepending puts each source, which is entered after its consumer, ahead of that consumer
        // in the record.
        QLNodeExecDesc* desc = record->prependDescription();
        desc->nodeIndex = index;
        for (int port = 0; port < outputs; ++port)
            desc->outputAddrs.setItemAt(port, record->getNextAvailDestDataAddr());
        desc->inputSrcNodes.resize(inputs);
        desc->inputSrcPorts.resize(inputs);
        desc->inputLateFlags.resize(inputs);
        stack.push_back(Visit{index, desc, 0, inputs});
    };

    enter(node);
    while (!stack.empty())
    {
        Visit& visit = stack.back();
        // Once every input port has been looked at, the node is finished and the walk returns to
        // its consumer.
        if (visit.nextPort >= visit.inputs)
        {
            stack.pop_back();
            continue;
        }
        const int port = visit.nextPort++;
        QLNodeExecDesc* desc = visit.desc;
        const auto found = routeInto.find(portKey(visit.node, port));
        const QLNetRoute* route = found != routeInto.end() ? found->second : nullptr;
        const QLNetNode* source = route != nullptr ? slotNode(*l, route->srcNode) : nullptr;
        // An unrouted port and a route from an empty slot are recorded the same way: no source and
        // not late.
        if (source == nullptr)
        {
            desc->inputSrcNodes.setItemAt(port, -1);
            desc->inputSrcPorts.setItemAt(port, -1);
            desc->inputLateFlags.setItemAt(port, 0);
            continue;
        }
        desc->inputSrcNodes.setItemAt(port, route->srcNode);
        desc->inputSrcPorts.setItemAt(port, route->srcPort);
        // A source already marked was entered earlier in this walk. It is either placed already or
        // still on the stack, which happens on a cycle. It is flagged late and not entered again.
        const bool late = source->getTraversed() != 0;
        desc->inputLateFlags.setItemAt(port, late ? 1 : 0);
        if (!late)
            enter(route->srcNode);   // invalidates visit; it is not used again
    }
}

void QLNetwork::refineNetAnalysisInfo(QLSmartPtr<QLNetworkInfo>& record)
{
    if (!record)
        return;
    const int count = record->getDescCount();
    // Maps each node index to its first descriptor in record order.
    std::unordered_map<std::int32_t, const QLNodeExecDesc*> firstDescOf;
    firstDescOf.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        if (const QLNodeExecDesc* desc = record->getDescAt(i))
            firstDescOf.emplace(desc->nodeIndex, desc);

    for (int i = 0; i < count; ++i)
    {
        QLNodeExecDesc* desc = record->getDescAt(i);
        if (desc == nullptr)
            continue;
        for (int port = 0; port < desc->inputSrcNodes.getCount(); ++port)
        {
            const int srcNode = desc->inputSrcNodes.itemAt(port);
            const int srcPort = desc->inputSrcPorts.itemAt(port);
            int addr = -1;
            // Inputs with no source keep -1, as do sources without a descriptor.
            if (srcNode >= 0 && srcPort >= 0)
            {
                const auto source = firstDescOf.find(srcNode);
                if (source != firstDescOf.end())
                    addr = source->second->outputAddrs.itemAt(srcPort);   // filler -1: no buffer
            }
            desc->inputAddrs.setItemAt(port, addr);
        }
    }
}

void QLNetwork::setPatchAnalysisInfo(int layer, QLSmartPtr<QLNetworkInfo> analysis)
{
    if (Layer* l = layerAt(layer, "setPatchAnalysisInfo"))
    {
        // Stores a fresh copy, so later changes to the caller's record do not reach this layer.
        if (analysis)
            l->analysis = QLSmartPtr<QLNetworkInfo>(analysis->ptrCopy());
        else
            l->analysis = QLSmartPtr<QLNetworkInfo>();
    }
}

void QLNetwork::setPathAnalysisInfoNull(int layer)
{
    if (Layer* l = layerAt(layer, "setPathAnalysisInfoNull"))
        l->analysis = QLSmartPtr<QLNetworkInfo>();
}

QLSmartPtr<QLNetworkInfo> QLNetwork::getPatchAnalysisInfo(int layer) const
{
    const Layer* l = layerAt(layer, "getPatchAnalysisInfo");
    return l != nullptr ? l->analysis : QLSmartPtr<QLNetworkInfo>();
}

std::int32_t QLNetwork::getChecksumId() const
{
    // Unsigned, so the sum wraps without overflow whatever the stored indices are.
    std::uint32_t sum = 0;
    for (const Layer& l : layers)
        for (const QLNetRoute* r : l.routes)
            sum += std::uint32_t(r->srcNode) + std::uint32_t(r->srcPort) + std::uint32_t(r->dstNode)
                   + std::uint32_t(r->dstPort);
    return static_cast<std::int32_t>(sum);
}

//==== connectivity repair ====

bool QLNetwork::repairPatchConnectivityToNode(int layer, int outNode, int minNodes)
{
    // A bad layer gives 0 slots here without a log; the layerAt call then logs it and refuses.
    const int slots = getNodeCount(layer);
    if (layerAt(layer, "repairPatchConnectivityToNode") == nullptr || slots < minNodes)
        return false;
    QLSmartPtr<QLNetworkInfo> info = getPatchAnalysisInfoFromNode(layer, outNode);
    int routed = info ? info->getDescCount() : 0;
    // Limits the rounds to the number of unrouted slots, so the loop ends even when connections
    // fail.
    int attempts = slots - routed;

    while (info && routed < minNodes && attempts > 0)
    {
        int candidate = -1;
        // Picks the highest slot that the record does not list as routed.
        for (int slot = slots - 1; slot >= 0 && candidate < 0; --slot)
            if (!info->getNodeIsRouted(slot))
                candidate = slot;
        if (candidate < 0)
            break;

        const QLNodeExecDesc* target = nullptr;
        int targetPort = -1;
        // Picks the first input in record order with no buffer, whether it is unrouted or its
        // source has no buffer for that port.
        for (int i = 0; i < info->getDescCount() && target == nullptr; ++i)
        {
            const QLNodeExecDesc* desc = info->getDescAt(i);
            for (int port = 0; desc != nullptr && port < desc->inputAddrs.getCount(); ++port)
            {
                if (desc->inputAddrs.itemAt(port) == -1)
                {
                    target = desc;
                    targetPort = port;
                    break;
                }
            }
        }
        if (target == nullptr)
            break;

        // Connects the candidate's output 0 without wrap. A refused connection still uses up one
        // attempt, and the next round re-analyses from outNode either way.
        makeConnection(layer, candidate, 0, target->nodeIndex, targetPort, 0);
        info = getPatchAnalysisInfoFromNode(layer, outNode);
        routed = info ? info->getDescCount() : 0;
        --attempts;
    }
    // Answers from the last analysis, whether the loop ended by count, by attempts or by a break.
    return routed >= minNodes;
}

}   // namespace quorlane
