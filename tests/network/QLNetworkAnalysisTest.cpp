/*
 * Tests the per-layer analysis that turns the routes feeding an output node into an ordered list
 * of execution descriptors, and the repair that hangs unconnected nodes onto free inputs. Each
 * descriptor carries output buffer numbers, input source nodes, input buffer addresses and late
 * flags. buildPorts fills layer 0 from a table of port counts, leaving holes for empty slots, and
 * then adds routes with the last argument of makeConnection set to 1. The parameterised test
 * checks the run order first and then compares every descriptor row against the expected tables.
 */
#include "network/QLNetwork.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "QLNetworkTestNodes.h"

namespace quorlane {
namespace network_analysis_test {

using test::NamedNode;
using test::Route;
using test::routesOf;

using Ports = std::pair<int, int>;   // inputs, outputs; {-1, -1} is an empty slot
// The marker pair that buildPorts turns into a null node, leaving that slot empty.
constexpr Ports kEmpty{-1, -1};
using PerDesc = std::vector<std::vector<int>>;   // one row per descriptor, in run order

void buildPorts(QLNetwork& net, const std::vector<Ports>& nodes, const std::vector<Route>& routes)
{
    // Nodes are named A, B, C and so on in slot order, so an empty slot still uses up a letter.
    char name = 'A';
    for (const Ports& p : nodes)
    {
        // Replacing at index getNodeCount appends, so passing nullptr there adds an empty slot at
        // the end.
        if (p == kEmpty)
            net.replaceNode(0, net.getNodeCount(0), nullptr);
        else
            net.addNode(0, new NamedNode(name, p.first, p.second, nullptr));
        ++name;
    }
    for (const Route& r : routes)
        ASSERT_NE(net.makeConnection(0, r.srcNode, r.srcPort, r.dstNode, r.dstPort, 1), nullptr) << r;
}

template <class T>
std::vector<int> itemsOf(const QLVector<T>& v)
{
    // Copies the items into a std::vector so EXPECT_EQ can compare them against the table rows and
    // print both on failure.
    return std::vector<int>(v.getItems().begin(), v.getItems().end());
}

//==== execution order, buffer numbers and late flags ====

struct AnalysisCase
{
    const char* name;
    std::vector<Ports> nodes;
    std::vector<Route> routes;
    int outNode;
    std::vector<int> order;   // node indices in run order
    // Buffer numbers each descriptor writes, one per output port.
    PerDesc outputAddrs;
    // Node index feeding each input port, or -1 where no route arrives.
    PerDesc inputSrcNodes;
    PerDesc inputAddrs;
    // 1 where an input reads a node that comes later in the run order, or reads the node itself.
    // Otherwise 0.
    PerDesc lateFlags;
    // Total buffer count the analysis reports for the layer.
    int destDataItems;
};

// Empty fixture, so TEST_P can draw each AnalysisCase through GetParam.
class QLNetworkAnalysis : public ::testing::TestWithParam<AnalysisCase>
{
};

TEST_P(QLNetworkAnalysis, GivesTheRunListOfTheOutputNode)
{
    const AnalysisCase& c = GetParam();
    // Four layers are made, though only layer 0 is used.
    QLNetwork net(4);
    buildPorts(net, c.nodes, c.routes);
    // Runs the analysis from the output node. The result is also kept as layer 0's stored
    // analysis, which the next check confirms by pointer.
    QLSmartPtr<QLNetworkInfo> info = net.getPatchAnalysisInfoFromNode(0, c.outNode);
    ASSERT_TRUE(info);
    EXPECT_EQ(net.getPatchAnalysisInfo(0), info);   // stored as the layer's analysis
    // The stored checksum ties the analysis to the routes it was built from.
    EXPECT_EQ(info->getNetChecksum(), net.getChecksumId());
    EXPECT_EQ(info->getDestDataItems(), c.destDataItems);

    std::vector<int> order;
    // The run order is collected and asserted first because the per-descriptor rows below are
    // indexed by run position and would misalign on a wrong order.
    for (int i = 0; i < info->getDescCount(); ++i)
        order.push_back(info->getDescAt(i)->nodeIndex);
    ASSERT_EQ(order, c.order);
    for (int i = 0; i < info->getDescCount(); ++i)
    {
        SCOPED_TRACE(i);
        const QLNodeExecDesc* d = info->getDescAt(i);
        const auto at = static_cast<std::size_t>(i);
        EXPECT_EQ(itemsOf(d->outputAddrs), c.outputAddrs[at]);
        EXPECT_EQ(itemsOf(d->inputSrcNodes), c.inputSrcNodes[at]);
        EXPECT_EQ(itemsOf(d->inputAddrs), c.inputAddrs[at]);
        EXPECT_EQ(itemsOf(d->inputLateFlags), c.lateFlags[at]);
    }
    // A slot is routed exactly when it appears in the run order. The slot one past the end is in
    // no order, so it must read false.
    for (int slot = 0; slot < net.getNodeCount(0) + 1; ++slot)   // one past the end as well
    {
        const bool listed = std::find(c.order.begin(), c.order.end(), slot) != c.order.end();
        EXPECT_EQ(info->getNodeIsRouted(slot), listed) << slot;
    }
}

// Each case lists port counts, routes, the output node, the run order, then one row per descriptor
// for outputs, sources, addresses and flags, then the buffer total. In Diamond the buffers go O 0,
// A 1, S 2, B 3, and the run order is B, S, A, O. B reads S's buffer 2 before S runs, so its flag
// is 1; A reads it after S has run, so A's flag is 0. In LateOnPortOneOnly the lone node feeds its
// own port 1, reading its own buffer 0 late.
INSTANTIATE_TEST_SUITE_P(Cases, QLNetworkAnalysis, ::testing::Values(AnalysisCase{"SingleNodeWithoutRoutes", {{2, 2}}, {}, 0, {0}, {{0, 1}}, {{-1, -1}}, {{-1, -1}}, {{0, 0}}, 2},
                                                                     // S -> F -> O at slots 2, 1, 0: O gets buffer 0, F 1, S 2.
                                                                     AnalysisCase{"Chain", {{1, 1}, {1, 1}, {0, 1}}, {{2, 0, 1, 0}, {1, 0, 0, 0}}, 0, {2, 1, 0}, {{2}, {1}, {0}}, {{}, {2}, {1}}, {{}, {2}, {1}}, {{}, {0}, {0}}, 3},
                                                                     // O takes A on port 0 and B on port 1, both take S: B runs first and reads S late.
                                                                     AnalysisCase{"Diamond", {{2, 1}, {1, 1}, {1, 1}, {0, 1}}, {{1, 0, 0, 0}, {2, 0, 0, 1}, {3, 0, 1, 0}, {3, 0, 2, 0}}, 0, {2, 3, 1, 0}, {{3}, {2}, {1}, {0}}, {{3}, {}, {3}, {1, 2}}, {{2}, {}, {2}, {1, 3}}, {{1}, {}, {0}, {0, 0}}, 4}, AnalysisCase{"NodeFeedingItself", {{1, 1}, {2, 1}, {0, 1}}, {{1, 0, 0, 0}, {2, 0, 1, 0}, {1, 0, 1, 1}}, 0, {2, 1, 0}, {{2}, {1}, {0}}, {{}, {2, 1}, {1}}, {{}, {2, 1}, {1}}, {{}, {0, 1}, {0}}, 3}, AnalysisCase{"FeedbackLoopOfTwo", {{1, 1}, {1, 1}, {1, 1}}, {{1, 0, 0, 0}, {2, 0, 1, 0}, {1, 0, 2, 0}}, 0, {2, 1, 0}, {{2}, {1}, {0}}, {{1}, {2}, {1}}, {{1}, {2}, {1}}, {{1}, {0}, {0}}, 3}, AnalysisCase{"LateOnPortOneOnly", {{2, 1}}, {{0, 0, 0, 1}}, 0, {0}, {{0}}, {{-1, 0}}, {{-1, 0}}, {{0, 1}}, 1},
                                                                     // X (slot 1) is fed but feeds nothing; slot 3 is empty.
                                                                     AnalysisCase{"UnconnectedNodeAndEmptySlot", {{1, 1}, {1, 1}, {0, 1}, kEmpty}, {{2, 0, 0, 0}, {2, 0, 1, 0}}, 0, {2, 0}, {{1}, {0}}, {{}, {2}}, {{}, {1}}, {{}, {0}}, 2}, AnalysisCase{"RouteFromAnEmptySlotIsNoRoute", {{2, 1}, kEmpty}, {{1, 0, 0, 0}}, 0, {0}, {{0}}, {{-1, -1}}, {{-1, -1}}, {{0, 0}}, 1}, AnalysisCase{"EmptyOutputSlotRunsNothing", {kEmpty, {0, 1}}, {}, 0, {}, {}, {}, {}, {}, 0}),
                         [](const ::testing::TestParamInfo<AnalysisCase>& info) { return std::string(info.param.name); });

TEST(QLNetworkAnalysis, SourcePortWithoutABufferReadsNothing)
{
    QLNetwork net(1);
    buildPorts(net, {{1, 1}, {0, 1}}, {{1, 0, 0, 0}});
    net.getNodeAt(0, 1)->setPortCount(QLIODIR_OUTPUT, 0);   // the route now leaves a port that is gone
    QLSmartPtr<QLNetworkInfo> info = net.getPatchAnalysisInfoFromNode(0, 0);
    ASSERT_EQ(info->getDescCount(), 2);
    const QLNodeExecDesc* out = info->getDescAt(1);
    // The route still names node 1 as the source. That node has no output port and so no buffer,
    // which makes the address -1, and only O's single buffer is counted.
    EXPECT_EQ(itemsOf(out->inputSrcNodes), std::vector<int>{1});
    EXPECT_EQ(itemsOf(out->inputAddrs), std::vector<int>{-1});
    EXPECT_EQ(info->getDestDataItems(), 1);
}

TEST(QLNetworkAnalysis, ANewAnalysisClearsOldMarksAndReplacesTheLast)
{
    QLNetwork net(1);
    buildPorts(net, {{1, 1}, {0, 1}}, {{1, 0, 0, 0}});
    QLSmartPtr<QLNetworkInfo> first = net.getPatchAnalysisInfoFromNode(0, 0);
    QLSmartPtr<QLNetworkInfo> second = net.getPatchAnalysisInfoFromNode(0, 0);
    // Each call builds a new analysis object rather than handing back the stored one.
    EXPECT_NE(first, second);
    EXPECT_EQ(net.getPatchAnalysisInfo(0), second);
    EXPECT_EQ(second->getDescCount(), 2);   // the marks of the first walk did not hide node 1
    // With a single route the output reads its source after that source has run, so the flag is 0.
    EXPECT_EQ(itemsOf(second->getDescAt(1)->inputLateFlags), std::vector<int>{0});
}

TEST(QLNetworkAnalysis, StoredCopiesArePrivateAndNullStopsTheLayer)
{
    QLNetwork first(2), second(2);
    buildPorts(first, {{1, 1}, {0, 1}}, {{1, 0, 0, 0}});
    QLSmartPtr<QLNetworkInfo> info = first.getPatchAnalysisInfoFromNode(0, 0);
    // Storing into another network keeps a separate copy, which has the same descriptor count and
    // checksum but is not the same object.
    second.setPatchAnalysisInfo(1, info);
    QLSmartPtr<QLNetworkInfo> copy = second.getPatchAnalysisInfo(1);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, info);
    EXPECT_EQ(copy->getDescCount(), 2);
    EXPECT_EQ(copy->getNetChecksum(), info->getNetChecksum());
    // Clears layer 1's stored analysis, so the getter then returns null.
    second.setPathAnalysisInfoNull(1);
    EXPECT_FALSE(second.getPatchAnalysisInfo(1));
}

TEST(QLNetworkAnalysis, LongChainIsWalkedOnASmallStack)
{
    // Twenty thousand nodes chained into node 0. The first descriptor must be the far end of the
    // chain and the last must be node 0.
    constexpr int kNodes = 20000;
    QLNetwork net(1);
    test::buildChain(net, kNodes);
    QLSmartPtr<QLNetworkInfo> info;
    // The analysis runs inside runOnSmallStack, so a walk that took one call frame per chained
    // node would not finish here.
    test::runOnSmallStack([&] { info = net.getPatchAnalysisInfoFromNode(0, 0); });
    ASSERT_TRUE(info);
    ASSERT_EQ(info->getDescCount(), kNodes);
    EXPECT_EQ(info->getDescAt(0)->nodeIndex, kNodes - 1);
    EXPECT_EQ(info->getDescAt(kNodes - 1)->nodeIndex, 0);
    // Node 0 writes buffer 0 and node 1 writes buffer 1, so node 0's single input reads address 1.
    EXPECT_EQ(itemsOf(info->getDescAt(kNodes - 1)->inputAddrs), std::vector<int>{1});
    EXPECT_EQ(info->getDestDataItems(), kNodes);
}

//==== connectivity repair ====

TEST(QLNetworkRepair, HangsUnconnectedNodesOntoFreeInputs)
{
    QLNetwork net(1);
    buildPorts(net, {{2, 1}, {0, 1}, {0, 1}}, {});
    // The last argument is the node count wanted. With three slots and two free inputs on node 0,
    // both loose nodes are hung on and an analysis covering all three is stored.
    EXPECT_TRUE(net.repairPatchConnectivityToNode(0, 0, 3));
    // Y (slot 2) first, to the lowest free input; then X (slot 1) to the next.
    EXPECT_EQ(routesOf(net), (std::vector<Route>{{2, 0, 0, 0}, {1, 0, 0, 1}}));
    EXPECT_EQ(net.getPatchAnalysisInfo(0)->getDescCount(), 3);
}

TEST(QLNetworkRepair, StopsWhenNoInputIsFree)
{
    QLNetwork net(1);
    buildPorts(net, {{1, 1}, {0, 1}, {0, 1}}, {{2, 0, 0, 0}});
    // Node 0's only input already takes Y, so X has nowhere to go. The call reports false and adds
    // no route.
    EXPECT_FALSE(net.repairPatchConnectivityToNode(0, 0, 3));
    EXPECT_EQ(routesOf(net), (std::vector<Route>{{2, 0, 0, 0}}));
}

TEST(QLNetworkRepair, RefusesWhenTheLayerHasTooFewSlots)
{
    QLNetwork net(1);
    buildPorts(net, {{2, 1}, {0, 1}}, {});
    // Two slots cannot meet the three asked for, so the call fails before adding routes or storing
    // an analysis. Asking for one succeeds.
    EXPECT_FALSE(net.repairPatchConnectivityToNode(0, 0, 3));
    EXPECT_EQ(net.getRouteCount(0), 0);
    EXPECT_FALSE(net.getPatchAnalysisInfo(0));                 // nothing analysed either
    EXPECT_TRUE(net.repairPatchConnectivityToNode(0, 0, 1));   // already enough
}

}   // namespace network_analysis_test
}   // namespace quorlane
