#pragma once
// A layered network of nodes and routes, its editing operations and the execution analysis
// that turns a layer into a run list.

#include <cstdint>
#include <vector>

#include "core/QLObject.h"
#include "core/QLRange.h"
#include "core/QLSmartPtr.h"
#include "core/QLVector.h"
#include "network/QLNetNode.h"
#include "network/QLNetRoute.h"
#include "network/QLNetworkInfo.h"

namespace quorlane {

/** A fixed number of layers, each with a node list (positions may be empty slots), a route
    list and its current execution analysis. Nodes and routes are addressed by layer and by
    the node's position in its layer; operations that move or remove nodes renumber or drop
    the routes that refer to them. A negative node index counts as an empty slot everywhere,
    and a port is valid when 0 <= port < the node's count of that side.

    Ownership: the network owns every node and route in its lists; what an operation removes
    or replaces it destroys. Nodes handed to addNode and replaceNode become the network's
    (a refused call leaves the node with the caller). Analyses are shared pointers.

    The analysis walks use explicit stacks, so a layer of any size (a patch read from a file)
    cannot exhaust the call stack. Threads: edited by one thread at a time (the owner decides
    which); none of its own locks. Editing allocates and frees. */
class QLNetwork : public QLObject
{
public:
    /** layerCount empty layers with null analyses (a negative count gives none). Allocates. */
    explicit QLNetwork(std::int32_t layerCount);
    /** A deep copy: every node and route copied with its own ptrCopy at the same position,
        empty slots kept, every analysis null. Allocates. */
    QLNetwork(const QLNetwork& other);
    QLNetwork& operator=(const QLNetwork&) = delete;

    //==== QLObject operations ====
    /** Destroys, layer by layer from the highest, every node from the last slot to the first,
        then every route from the last to the first. */
    ~QLNetwork() override;
    /** A new deep copy. Allocates. */
    QLNetwork* ptrCopy() const override;
    /** "QLNetwork". */
    const char* getClassName() const override;
    /** reset() on every node and route of every layer (within a layer nodes last to first,
        then routes last to first; empty slots skipped). */
    void reset() override;
    using QLObject::init;
    /** When on is 0, init(layer, 0) for every layer; records the state in both cases. */
    void init(std::uint8_t on) override;

    //==== network operations, in slot order ====
    /** Only when the layer has an analysis: init(on) on every node (last to first, empty
        slots skipped), then on every route (last to first). Editing thread. Never allocates itself. */
    virtual void init(int layer, std::uint8_t on);
    /** Stores node at index, destroying the previous occupant, then drops the routes that
        leave the slot from a port the new node lacks and those that enter it at a port it
        lacks (all of them when node is null). An index at or past the end appends node (null
        too) and changes nothing else. A negative index or bad layer is refused. Editing thread.
        Frees; allocates when it appends. */
    virtual void replaceNode(int layer, int index, QLNetNode* node);
    /** Appends node to the layer; nothing for a null node or a bad layer. Editing thread. Allocates. */
    virtual void addNode(int layer, QLNetNode* node);
    /** Makes the route srcNode:srcPort -> dstNode:dstPort, replacing any route into the same
        input port, and answers it (the network keeps it); null when no route was made.
        Without wrap both nodes must exist and both ports be valid. With wrap (the patch
        reader) node indices fold modulo the slot count and, when both nodes exist, the
        ports modulo their counts; towards an empty slot the route is made with the folded
        nodes and the ports unchanged. Editing thread. Allocates. */
    virtual QLNetRoute* makeConnection(int layer, int srcNode, int srcPort, int dstNode, int dstPort,
                                       std::uint8_t wrap);
    /** Removes and destroys the last route with exactly these four indices; 1 when one was
        found, else 0. Editing thread. Frees. */
    virtual int removeConnection(int layer, int srcNode, int srcPort, int dstNode, int dstPort);
    /** Every input port of the layer mapped to variable param gets -1. Editing thread. Never allocates. */
    virtual void unmapParameter(int layer, int param);
    /** Closes the empty slots by moving the last nodes into them; routes follow. Editing thread. Frees. */
    virtual void minimize(int layer);
    /** Removes every node that does not feed node (marks of earlier walks are kept and
        protect the nodes they mark), drops the routes that lost an end, then minimizes. Editing
        thread. Allocates and frees. */
    virtual void pruneFromNode(int layer, int node);
    /** True when a node of any layer has that handle. Editing thread. Never allocates. */
    virtual bool getIsHandleValid(std::int64_t handle) const;
    /** Slots of the layer, empty ones included; 0 for a layer that does not exist. Any thread that
        may read the network. Never allocates. */
    virtual int getNodeCount(int layer) const;
    /** The largest getNodeCount over all layers; 0 without layers. Any thread that may read the
        network. Never allocates. */
    virtual int getMaxLayerNodeCount() const;
    /** The node in that slot; null for an empty slot or an index outside the list. Any thread that
        may read the network. Never allocates. */
    virtual QLNetNode* getNodeAt(int layer, int index) const;
    /** The node with that handle; null when none. Editing thread. Never allocates. */
    virtual QLNetNode* getNodeById(int layer, std::int64_t handle) const;
    /** The lowest slot whose node has that handle; -1 when none. Editing thread. Never allocates. */
    virtual int getNodePositionById(int layer, std::int64_t handle) const;
    /** Routes of the layer; 0 for a layer that does not exist. Any thread that may read the
        network. Never allocates. */
    virtual int getRouteCount(int layer) const;
    /** The route at that position of the route list; null outside it. Any thread that may read the
        network. Never allocates. */
    virtual QLNetRoute* getRouteAt(int layer, int index) const;
    /** The routes whose dstNode is node, in list order. Editing thread. Allocates. */
    virtual QLVector<const QLNetRoute*> getRoutesIntoNode(int layer, int node) const;
    /** The first route in list order into node's input port; null when none. Editing thread. Never
        allocates. */
    virtual QLNetRoute* getRouteToPort(int layer, int node, int port) const;
    /** Takes the nodes of [start, start + length) out: with compact their slots are removed
        and the later nodes (and their routes) move down, without it the slots are emptied.
        Routes from or into the range are destroyed. Indices below 0 are ignored. The last
        argument has no effect. Editing thread. Frees. */
    virtual void removeNodeRange(int layer, QLIRange range, std::uint8_t compact, std::uint8_t reserved);
    /** Moves the node at from to slot to: the node at to is destroyed with its routes, slot
        from becomes empty and routes from or into from are renumbered to to. Nothing when
        from equals to or either index is negative. The list grows with empty slots when to
        lies past its end. Editing thread. Frees; allocates when the list grows. */
    virtual void moveNode(int layer, int from, int to);
    /** Destroys every node and route of the layer (last to first); the analysis stays. Editing
        thread. Frees. */
    virtual void unloadNetLayer(int layer);
    /** Hangs nodes that do not feed outNode onto free inputs of the run list until at least
        minNodes nodes run; answers whether that many run. Editing thread. Allocates. */
    virtual bool repairPatchConnectivityToNode(int layer, int outNode, int minNodes);
    /** A new, empty analysis record; voices answer their own record type. Editing thread. Allocates. */
    virtual QLSmartPtr<QLNetworkInfo> getNewNetworkInfo();
    /** Exchanges node lists, route lists and analyses of layers a and b. Editing thread. Never allocates. */
    virtual void swapSubnetLayers(int a, int b);
    /** Keeps the routes whose nodes exist and whose ports are valid (with wrap, folding node
        indices and ports into range first), and of several routes into one port the last
        kept one; the rest are destroyed. Editing thread. Allocates and frees. */
    virtual void repairRoutes(int layer, std::uint8_t wrap);

    //==== parameters ====
    /** Maps the input port of the node with that handle to variable param (-1 when param
        is negative): QLRESULT_SUCCESS, QLRESULT_INVALID_HANDLE when no node of the layer has
        the handle, QLRESULT_OUT_OF_RANGE for a port outside the node's inputs. Editing thread.
        Never allocates. */
    std::int32_t setInputMappedParam(int layer, std::int64_t nodeHandle, int port, int param);

    //==== pruning walk ====
    /** Marks node and, through the routes into each marked node, every node that feeds it;
        stops at empty slots and at nodes already marked (marks are not cleared first). Editing
        thread. Allocates. */
    void markAllTraversedFromNode(int layer, int node);
    /** Clears the mark of every node of the layer. Editing thread. Never allocates. */
    void resetTraversalFlags(int layer);
    /** Destroys every unmarked node (last slot to first, slots emptied), then
        repairRoutes(layer, wrap). Editing thread. Frees. */
    void removeNonTraversed(int layer, std::uint8_t wrap);

    //==== execution analysis ====
    /** Analyses the layer from its output node: clears the marks, builds the run list and
        buffer numbers, stores the record as the layer's analysis, resolves the input
        buffers and stamps the route checksum. Answers the layer's analysis. Editing thread. Allocates. */
    QLSmartPtr<QLNetworkInfo> getPatchAnalysisInfoFromNode(int layer, int node);
    /** The build pass: the nodes that feed node (node included) are put into record in run
        order with their output buffer numbers and late flags. Editing thread. Allocates. */
    void buildNetExecutionOrderFromNode(int layer, int node, QLSmartPtr<QLNetworkInfo>& record);
    /** The refine pass: each routed input gets the buffer number its source writes, -1 when
        the source or its port has none. Editing thread. Allocates. */
    void refineNetAnalysisInfo(QLSmartPtr<QLNetworkInfo>& record);
    /** Stores a private copy of analysis as the layer's analysis (null stores null); it is not
        checked against this network's routes. Editing thread. Allocates. */
    void setPatchAnalysisInfo(int layer, QLSmartPtr<QLNetworkInfo> analysis);
    /** The layer's analysis becomes null: the layer will not run. Editing thread. May free the old record. */
    void setPathAnalysisInfoNull(int layer);
    /** The layer's current analysis; empty when it has none. Editing thread. Never allocates. */
    QLSmartPtr<QLNetworkInfo> getPatchAnalysisInfo(int layer) const;
    /** Sum of srcNode + srcPort + dstNode + dstPort over every route of every layer, in
        32-bit arithmetic that wraps. Editing thread. Never allocates. */
    std::int32_t getChecksumId() const;

    /** Number of layers, fixed at construction. */
    int getLayerCount() const { return static_cast<int>(layers.size()); }

private:
    struct Layer
    {
        std::vector<QLNetNode*> nodes;     // owned; null entries are empty slots
        std::vector<QLNetRoute*> routes;   // owned; never null
        QLSmartPtr<QLNetworkInfo> analysis;
    };

    /** The layer, or null after an "ERROR" log line naming function. */
    Layer* layerAt(int layer, const char* function);
    const Layer* layerAt(int layer, const char* function) const;
    static QLNetNode* slotNode(const Layer& l, std::int64_t index);
    static void destroyLayerContents(Layer& l);

    std::vector<Layer> layers;
};

}   // namespace quorlane
