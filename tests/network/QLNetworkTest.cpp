/*
 * Tests the layered node network. A table of edit cases builds layer 0 from a slot string and a
 * route list, applies one edit, and compares the resulting slots, routes and names of destroyed
 * nodes. Single tests then cover bad layer indices, lookup by handle, parameter mapping, deep
 * copy, layer swap, init, checksum, node destruction and pruning of a long chain. Routes are
 * written as source node, source port, destination node, destination port. Slot strings use one
 * letter per node and '-' for an empty slot. NamedNode puts its name into the set it is given when
 * it is destroyed, which is how the tests see what an edit deleted.
 */
#include "network/QLNetwork.h"

#include <climits>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QLNetworkTestNodes.h"

namespace quorlane {
namespace network_test {

using test::buildLayer;
using test::NamedNode;
using test::Route;
using test::routesOf;
using test::slotsOf;

//==== editing operations, from a table of networks and their expected routes ====

struct EditCase
{
    const char* name;
    std::string slots;   // every node has 2 inputs and 2 outputs
    std::vector<Route> routes;
    // The edit under test. It may itself assert on return values.
    std::function<void(QLNetwork&)> edit;
    std::string expectedSlots;
    std::vector<Route> expectedRoutes;
    std::string expectedDestroyed;   // names of the nodes the edit destroyed, sorted
};

class QLNetworkEdit : public ::testing::TestWithParam<EditCase>
{
};

TEST_P(QLNetworkEdit, KeepsEveryRouteRight)
{
    const EditCase& c = GetParam();
    // Declared outside the inner scope because nodes write their names into it when the network
    // destroys them at the scope's end.
    std::set<char> destroyed;
    {
        // Two layers are made, though the edits use layer 0 only.
        QLNetwork net(2);
        buildLayer(net, c.slots, c.routes, &destroyed);
        // Guards the table: buildLayer must yield exactly the listed routes, in order, before the
        // edit can be judged.
        ASSERT_EQ(routesOf(net), c.routes) << "the table's network did not build as written";
        // An ASSERT inside the edit ends only the lambda, and the comparisons below still run.
        c.edit(net);
        EXPECT_EQ(slotsOf(net), c.expectedSlots);
        EXPECT_EQ(routesOf(net), c.expectedRoutes);
        // The set is ordered, so the names come out sorted, matching how expectedDestroyed is
        // written.
        EXPECT_EQ(std::string(destroyed.begin(), destroyed.end()), c.expectedDestroyed);
        for (const Route& r : routesOf(net))   // every survivor still fits the nodes it joins
        {
            const QLNetNode* src = net.getNodeAt(0, r.srcNode);
            const QLNetNode* dst = net.getNodeAt(0, r.dstNode);
            // A route may end in an empty slot, which has no port counts to check against.
            if (src != nullptr && dst != nullptr)
            {
                EXPECT_LT(r.srcPort, src->getPortCount(QLIODIR_OUTPUT)) << r;
                EXPECT_LT(r.dstPort, dst->getPortCount(QLIODIR_INPUT)) << r;
            }
        }
    }
}

// Two inputs and one output, so in a replacement any route leaving output port 1 of the old node
// has nowhere to go.
NamedNode* oneOutputNode(char name)
{
    return new NamedNode(name, 2, 1, nullptr);
}

// The last makeConnection argument is the wrap flag. ConnectReplacesTheRouteIntoAPort connects B:0
// to C:0, which removes the existing A:0 to C:0 route because an input port takes one route. The
// new route goes to the end of the list.
INSTANTIATE_TEST_SUITE_P(Cases, QLNetworkEdit, ::testing::Values(EditCase{"ConnectReplacesTheRouteIntoAPort", "ABC", {{0, 0, 2, 0}, {0, 1, 2, 1}}, [](QLNetwork& n) { ASSERT_NE(n.makeConnection(0, 1, 0, 2, 0, 0), nullptr); }, "ABC", {{0, 1, 2, 1}, {1, 0, 2, 0}}, ""}, EditCase{"ConnectRefusesAPortPastTheCount", "AB", {}, [](QLNetwork& n) {
                                                                                                                                                                                                                                                                                        // Source port 2 is past the two outputs, so without
                                                                                                                                                                                                                                                                                        // wrap nothing is connected.
                                                                                                                                                                                                                                                                                        EXPECT_EQ(n.makeConnection(0, 0, 2, 1, 0, 0), nullptr);
                                                                                                                                                                                                                                                                                        // Destination port 2 is past the two inputs.
                                                                                                                                                                                                                                                                                        EXPECT_EQ(n.makeConnection(0, 0, 0, 1, 2, 0), nullptr);
                                                                                                                                                                                                                                                                                        // A negative port is refused as well.
                                                                                                                                                                                                                                                                                        EXPECT_EQ(n.makeConnection(0, 0, -1, 1, 0, 0), nullptr);
                                                                                                                                                                                                                                                                                    },
                                                                                                                                                                                                                                                                                    "AB",
                                                                                                                                                                                                                                                                                    {},
                                                                                                                                                                                                                                                                                    ""},
                                                                 EditCase{"ConnectRefusesEmptyAndNegativeSlots", "A-", {}, [](QLNetwork& n) {
                                                                              // Slot 1 is empty, so a route into it is refused.
                                                                              EXPECT_EQ(n.makeConnection(0, 0, 0, 1, 0, 0), nullptr);
                                                                              // A negative source slot is refused.
                                                                              EXPECT_EQ(n.makeConnection(0, -1, 0, 0, 0, 0), nullptr);
                                                                              // Slot 7 is past the end of the layer.
                                                                              EXPECT_EQ(n.makeConnection(0, 0, 0, 7, 0, 0), nullptr);
                                                                              // Even with wrap set, a negative source slot is
                                                                              // refused.
                                                                              EXPECT_EQ(n.makeConnection(0, -1, 0, 0, 0, 1), nullptr);
                                                                          },
                                                                          "A-",
                                                                          {},
                                                                          ""},
                                                                 EditCase{"ConnectWithWrapFoldsNodesAndPorts", "ABC", {}, [](QLNetwork& n) { ASSERT_NE(n.makeConnection(0, 4, 3, 2, 5, 1), nullptr); }, "ABC", {{1, 1, 2, 1}}, ""}, EditCase{"ConnectWithWrapTowardsAnEmptySlotKeepsPorts", "AB-", {}, [](QLNetwork& n) { ASSERT_NE(n.makeConnection(0, 0, 7, 5, 9, 1), nullptr); }, "AB-", {{0, 7, 2, 9}}, ""}, EditCase{"DisconnectRemovesOnlyTheExactRoute", "ABC", {{0, 0, 2, 0}, {1, 0, 2, 1}}, [](QLNetwork& n) {
                                                                                                                                                                                                                                                                                                                                                                                                                              // ConnectWithWrapFoldsNodesAndPorts reduces each
                                                                                                                                                                                                                                                                                                                                                                                                                              // index by the count: source slot 4 of 3 gives 1,
                                                                                                                                                                                                                                                                                                                                                                                                                              // port 3 of 2 gives 1 and port 5 of 2 gives 1, so
                                                                                                                                                                                                                                                                                                                                                                                                                              // the route becomes B:1 to C:1. In the next case the
                                                                                                                                                                                                                                                                                                                                                                                                                              // destination slot 5 of 3 folds to empty slot 2, so
                                                                                                                                                                                                                                                                                                                                                                                                                              // ports 7 and 9 are kept as given. In this case, A:0
                                                                                                                                                                                                                                                                                                                                                                                                                              // to C:1 does not exist and removing it returns 0.
                                                                                                                                                                                                                                                                                                                                                                                                                              EXPECT_EQ(n.removeConnection(0, 0, 0, 2, 1), 0);
                                                                                                                                                                                                                                                                                                                                                                                                                              // The exact route A:0 to C:0 is removed, returning
                                                                                                                                                                                                                                                                                                                                                                                                                              // 1, and B:0 to C:1 stays.
                                                                                                                                                                                                                                                                                                                                                                                                                              EXPECT_EQ(n.removeConnection(0, 0, 0, 2, 0), 1);
                                                                                                                                                                                                                                                                                                                                                                                                                              // Removing the same route again finds nothing and
                                                                                                                                                                                                                                                                                                                                                                                                                              // returns 0.
                                                                                                                                                                                                                                                                                                                                                                                                                              EXPECT_EQ(n.removeConnection(0, 0, 0, 2, 0), 0);
                                                                                                                                                                                                                                                                                                                                                                                                                          },
                                                                                                                                                                                                                                                                                                                                                                                                                          "ABC",
                                                                                                                                                                                                                                                                                                                                                                                                                          {{1, 0, 2, 1}},
                                                                                                                                                                                                                                                                                                                                                                                                                          ""},
                                                                 EditCase{"ReplaceDropsRoutesFromPortsTheNewNodeLacks", "ABC", {{1, 0, 2, 0}, {1, 1, 2, 1}, {0, 1, 1, 1}}, [](QLNetwork& n) { n.replaceNode(0, 1, oneOutputNode('X')); }, "AXC", {{1, 0, 2, 0}, {0, 1, 1, 1}}, "B"}, EditCase{"ReplaceWithNullDropsEveryRouteOfTheSlot", "ABC", {{1, 0, 2, 0}, {0, 1, 1, 1}, {0, 0, 2, 1}}, [](QLNetwork& n) { n.replaceNode(0, 1, nullptr); }, "A-C", {{0, 0, 2, 1}}, "B"}, EditCase{"ReplacePastTheEndAppends", "AB", {{0, 0, 1, 0}}, [](QLNetwork& n) { n.replaceNode(0, 9, oneOutputNode('X')); }, "ABX", {{0, 0, 1, 0}}, ""}, EditCase{"RemoveRangeWithCompact", "ABCDE", {{0, 0, 1, 0}, {3, 0, 4, 0}, {4, 1, 0, 1}, {2, 0, 3, 1}, {0, 1, 4, 1}}, [](QLNetwork& n) { n.removeNodeRange(0, QLIRange(1, 2), 1, 0); }, "ADE", {{1, 0, 2, 0}, {2, 1, 0, 1}, {0, 1, 2, 1}}, "BC"}, EditCase{"RemoveRangeWithoutCompact", "ABCDE", {{0, 0, 1, 0}, {3, 0, 4, 0}, {4, 1, 0, 1}, {2, 0, 3, 1}}, [](QLNetwork& n) { n.removeNodeRange(0, QLIRange(1, 2), 0, 0); }, "A--DE", {{3, 0, 4, 0}, {4, 1, 0, 1}}, "BC"}, EditCase{"RemoveRangeStartingBelowZeroTakesOnlyRealSlots", "ABC", {{1, 0, 2, 0}, {0, 0, 2, 1}}, [](QLNetwork& n) { n.removeNodeRange(0, QLIRange(-1, 2), 1, 0); }, "BC", {{0, 0, 1, 0}}, "A"}, EditCase{"RemoveRangePastTheEndAndEmptyRange", "AB", {{0, 0, 1, 0}}, [](QLNetwork& n) {
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        // The expected results fit a QLIRange of start and
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        // length: (1, 2) takes B and C, and (-1, 2) covers
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        // -1 and 0, of which only A exists. With compact,
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        // routes touching B or C go and D, E shift down, so
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        // D:0 to E:0 becomes 1 to 2 and A:1 to E:1 becomes 0
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        // to 2. Without compact, B and C leave holes and the
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        // surviving routes keep their numbers. Here start 5
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        // lies past both slots.
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        n.removeNodeRange(0, QLIRange(5, 3), 1, 0);
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        // A length of zero removes nothing.
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        n.removeNodeRange(0, QLIRange(0, 0), 1, 0);
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        // A negative length removes nothing.
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        n.removeNodeRange(0, QLIRange(0, -4), 1, 0);
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        // A start near the top of the long long range, whose
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        // start plus length exceeds that type, removes
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        // nothing.
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                        n.removeNodeRange(0, QLIRange(LLONG_MAX - 1, LLONG_MAX), 1, 0);
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                    },
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                    "AB",
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                    {{0, 0, 1, 0}},
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                    ""},
                                                                 EditCase{"MinimizeMovesTheLastNodesIntoTheGaps", "A-B-C", {{4, 0, 2, 0}, {0, 0, 4, 1}, {2, 1, 0, 0}}, [](QLNetwork& n) { n.minimize(0); }, "ACB", {{1, 0, 2, 0}, {0, 0, 1, 1}, {2, 1, 0, 0}}, ""}, EditCase{"MinimizeOfOnlyEmptySlotsEndsEmpty", "---", {}, [](QLNetwork& n) { n.minimize(0); }, "", {}, ""}, EditCase{"MoveDestroysTheTargetAndRenumbers", "ABCDEF", {{5, 0, 0, 0}, {2, 0, 3, 0}, {0, 1, 5, 1}, {1, 0, 2, 1}, {5, 1, 4, 0}}, [](QLNetwork& n) { n.moveNode(0, 5, 2); }, "ABFDE-", {{2, 0, 0, 0}, {0, 1, 2, 1}, {2, 1, 4, 0}}, "C"}, EditCase{"MoveOntoItselfChangesNothing", "ABC", {{1, 0, 2, 0}, {0, 0, 1, 0}}, [](QLNetwork& n) { n.moveNode(0, 1, 1); }, "ABC", {{1, 0, 2, 0}, {0, 0, 1, 0}}, ""}, EditCase{"MovePastTheEndGrowsTheList", "AB", {{0, 0, 1, 0}}, [](QLNetwork& n) { n.moveNode(0, 0, 3); }, "-B-A", {{3, 0, 1, 0}}, ""}, EditCase{"MoveWithANegativeIndexChangesNothing", "AB", {{0, 0, 1, 0}}, [](QLNetwork& n) {
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           // In MinimizeMovesTheLastNodesIntoTheGaps, A-B-C
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           // becomes ACB: C moves from slot 4 into the hole at
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           // 1, so C:0 to B:0 becomes 1 to 2. In
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           // MoveDestroysTheTargetAndRenumbers, moving F onto C
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           // destroys C and every route of C, empties slot 5
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           // and renumbers F's routes to slot 2.
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           // MovePastTheEndGrowsTheList pads with empty slots,
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           // so A lands at 3 and its route becomes 3 to 1. Here
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           // a negative source changes nothing.
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           n.moveNode(0, -1, 0);
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           // A negative target changes nothing either.
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           n.moveNode(0, 0, -1);
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                       },
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                       "AB",
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                       {{0, 0, 1, 0}},
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                       ""},
                                                                 EditCase{"RepairRoutesKeepsTheLastRouteIntoAPort", "ABC", {}, [](QLNetwork& n) {
                                                                              // makeConnection never leaves two routes into one port; a removed range
                                                                              // without compact followed by a fresh route and a move can.
                                                                              n.makeConnection(0, 0, 0, 2, 0, 0);
                                                                              // This route is B:0 to C:1, the second in the list.
                                                                              n.makeConnection(0, 1, 0, 2, 1, 0);
                                                                              n.getRouteAt(0, 1)->dstPort = 0;   // two routes into C:0 now
                                                                              // Without wrap, repair keeps only the later of the
                                                                              // two routes into C:0, so B:0 to C:0 survives.
                                                                              n.repairRoutes(0, 0);
                                                                          },
                                                                          "ABC",
                                                                          {{1, 0, 2, 0}},
                                                                          ""},
                                                                 EditCase{"RepairRoutesDropsRoutesToEmptySlotsWithoutWrap", "AB-", {{0, 0, 2, 0}, {0, 0, 1, 0}}, [](QLNetwork& n) {
                                                                              // The table's first route already ends in empty slot
                                                                              // 2, which buildLayer accepts. This call adds A:1 to
                                                                              // B:1 as the third route.
                                                                              n.makeConnection(0, 0, 1, 1, 1, 0);
                                                                              n.getRouteAt(0, 2)->srcPort = 5;   // a port the source does not have
                                                                              // Without wrap, repair drops the route into the
                                                                              // empty slot and the one from missing port 5,
                                                                              // keeping only A:0 to B:0.
                                                                              n.repairRoutes(0, 0);
                                                                          },
                                                                          "AB-",
                                                                          {{0, 0, 1, 0}},
                                                                          ""},
                                                                 EditCase{"RepairRoutesWithWrapFoldsIntoRange", "AB-", {{0, 0, 2, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}}, [](QLNetwork& n) {
                                                                              // On two-port nodes, port 5 folds to 1 and port 3
                                                                              // folds to 1.
                                                                              n.getRouteAt(0, 1)->srcPort = 5;
                                                                              n.getRouteAt(0, 1)->dstPort = 3;
                                                                              n.getRouteAt(0, 2)->srcNode = 4;   // past the end: folds onto slot 1
                                                                              // With wrap, the route into empty slot 2 is still
                                                                              // dropped while the others fold into range. A:5 to
                                                                              // B:3 becomes A:1 to B:1, and source slot 4 of 3
                                                                              // becomes 1, giving B:0 to A:0.
                                                                              n.repairRoutes(0, 1);
                                                                          },
                                                                          "AB-",
                                                                          {{0, 1, 1, 1}, {1, 0, 0, 0}},
                                                                          ""},
                                                                 EditCase{"PruneKeepsOnlyWhatFeedsTheNode", "ABCDE", {{1, 0, 0, 0}, {3, 0, 1, 0}, {2, 0, 4, 0}, {0, 0, 3, 1}}, [](QLNetwork& n) { n.pruneFromNode(0, 0); }, "ABD", {{1, 0, 0, 0}, {2, 0, 1, 0}, {0, 0, 2, 1}}, "CE"}, EditCase{"UnloadEmptiesTheLayer", "AB", {{0, 0, 1, 0}}, [](QLNetwork& n) { n.unloadNetLayer(0); }, "", {}, "AB"}),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

//==== single behaviours ====

TEST(QLNetwork, BadLayersAnswerZeroNullOrNothing)
{
    QLNetwork net(2);
    std::set<char> destroyed;
    auto* node = new NamedNode('A', 1, 1, &destroyed);
    net.addNode(2, node);   // refused: the node stays the caller's
    EXPECT_EQ(net.getNodeCount(2), 0);
    // Layers -1 and 2 lie outside the two made, so both answer 0.
    EXPECT_EQ(net.getRouteCount(2), 0);
    EXPECT_EQ(net.getRouteCount(-1), 0);
    EXPECT_EQ(net.getNodeAt(2, 0), nullptr);
    EXPECT_EQ(net.getRouteAt(5, 0), nullptr);
    // Layer 2 does not exist, so even with wrap the connection is refused.
    EXPECT_EQ(net.makeConnection(2, 0, 0, 0, 0, 1), nullptr);
    EXPECT_EQ(net.getNodePositionById(-3, node->getHandle()), -1);
    // The refused node was neither taken nor destroyed, so the test deletes it itself.
    EXPECT_TRUE(destroyed.empty());
    delete node;
    // With zero layers the largest layer count is 0.
    QLNetwork none(0);
    EXPECT_EQ(none.getMaxLayerNodeCount(), 0);
}

TEST(QLNetwork, FindsNodesByHandleAcrossLayers)
{
    QLNetwork net(3);
    auto* a = new NamedNode('A', 1, 1, nullptr);
    auto* b = new NamedNode('B', 1, 1, nullptr);
    net.addNode(0, a);
    // Replacing at index 0 of empty layer 2 appends an empty slot, so b lands in slot 1.
    net.replaceNode(2, 0, nullptr);
    net.addNode(2, b);
    EXPECT_EQ(net.getNodePositionById(2, b->getHandle()), 1);
    EXPECT_EQ(net.getNodeById(2, b->getHandle()), b);
    // Lookup by handle is per layer, and b is not in layer 0.
    EXPECT_EQ(net.getNodeById(0, b->getHandle()), nullptr);
    // Handle validity is checked over the whole network, finding a in layer 0 and b in layer 2.
    EXPECT_TRUE(net.getIsHandleValid(a->getHandle()));
    EXPECT_TRUE(net.getIsHandleValid(b->getHandle()));
    const QLNetNode outsider;
    // A node never added to the network is unknown to it.
    EXPECT_FALSE(net.getIsHandleValid(outsider.getHandle()));
    // Layer 2 holds two slots, the empty one included, which is the most of any layer.
    EXPECT_EQ(net.getMaxLayerNodeCount(), 2);
}

TEST(QLNetwork, RoutesIntoANodeComeInListOrder)
{
    QLNetwork net(1);
    // The routes are B:0 to A:1, C:0 to B:0 and C:1 to A:0, so two of them end in A, at list
    // indices 0 and 2.
    buildLayer(net, "ABC", {{1, 0, 0, 1}, {2, 0, 1, 0}, {2, 1, 0, 0}}, nullptr);
    const QLVector<const QLNetRoute*> into = net.getRoutesIntoNode(0, 0);
    ASSERT_EQ(into.getCount(), 2);
    // The routes come back in route-list order, not port order: the route into port 1 comes before
    // the one into port 0.
    EXPECT_EQ(into.itemAt(0), net.getRouteAt(0, 0));
    EXPECT_EQ(into.itemAt(1), net.getRouteAt(0, 2));
    EXPECT_EQ(net.getRouteToPort(0, 0, 0), net.getRouteAt(0, 2));
    // No route ends at node C.
    EXPECT_EQ(net.getRouteToPort(0, 2, 0), nullptr);
}

TEST(QLNetwork, MapsAndUnmapsVariablesOnInputs)
{
    QLNetwork net(1);
    // The extra arguments make B take inputs 0 to 2, as the range checks below show.
    buildLayer(net, "AB", {}, nullptr, 3, 1);
    const std::int64_t b = net.getNodeAt(0, 1)->getHandle();
    EXPECT_EQ(net.setInputMappedParam(0, b, 2, 5), QLRESULT_SUCCESS);
    EXPECT_EQ(net.setInputMappedParam(0, b, 0, 5), QLRESULT_SUCCESS);
    // A negative parameter number is accepted, and input 1 then reads back as -1, the unmapped
    // value.
    EXPECT_EQ(net.setInputMappedParam(0, b, 1, -7), QLRESULT_SUCCESS);
    EXPECT_EQ(net.setInputMappedParam(0, b, 3, 5), QLRESULT_OUT_OF_RANGE);
    EXPECT_EQ(net.setInputMappedParam(0, b, -1, 5), QLRESULT_OUT_OF_RANGE);
    const QLNetNode outsider;
    // A handle not in the layer gives QLRESULT_INVALID_HANDLE rather than a range error.
    EXPECT_EQ(net.setInputMappedParam(0, outsider.getHandle(), 0, 5), QLRESULT_INVALID_HANDLE);
    EXPECT_EQ(net.getNodeAt(0, 1)->getInputPortParamNum(1), -1);
    net.getNodeAt(0, 0)->setInputPortParamNum(1, 5);
    net.getNodeAt(0, 0)->setInputPortParamNum(2, 4);
    // Unmapping parameter 5 clears every input mapped to it across the layer's nodes: B:0, B:2 and
    // A:1. A:2, mapped to 4, stays.
    net.unmapParameter(0, 5);
    EXPECT_EQ(net.getNodeAt(0, 1)->getInputPortParamNum(0), -1);
    EXPECT_EQ(net.getNodeAt(0, 1)->getInputPortParamNum(2), -1);
    EXPECT_EQ(net.getNodeAt(0, 0)->getInputPortParamNum(1), -1);
    EXPECT_EQ(net.getNodeAt(0, 0)->getInputPortParamNum(2), 4);
}

TEST(QLNetwork, CopyIsDeepKeepsSlotsAndStartsWithoutAnalyses)
{
    QLNetwork net(2);
    buildLayer(net, "A-C", {{0, 0, 2, 1}, {2, 1, 0, 0}}, nullptr);
    // Gives the original a stored analysis, so the copy can be shown to start without one.
    net.getPatchAnalysisInfoFromNode(0, 2);
    std::unique_ptr<QLNetwork> copy(net.ptrCopy());
    EXPECT_EQ(slotsOf(*copy), "A-C");
    EXPECT_EQ(routesOf(*copy), routesOf(net));
    // The copy holds new node objects with new handles, and new route objects with the same
    // indices.
    EXPECT_NE(copy->getNodeAt(0, 0), net.getNodeAt(0, 0));
    EXPECT_NE(copy->getNodeAt(0, 0)->getHandle(), net.getNodeAt(0, 0)->getHandle());
    EXPECT_NE(copy->getRouteAt(0, 0), net.getRouteAt(0, 0));
    EXPECT_TRUE(net.getPatchAnalysisInfo(0));
    EXPECT_FALSE(copy->getPatchAnalysisInfo(0));
    EXPECT_STREQ(copy->getClassName(), "QLNetwork");
}

TEST(QLNetwork, SwapExchangesNodesRoutesAndAnalyses)
{
    QLNetwork net(4);
    buildLayer(net, "AB", {{0, 0, 1, 0}}, nullptr);
    QLSmartPtr<QLNetworkInfo> analysis = net.getPatchAnalysisInfoFromNode(0, 1);
    // Layer 3 starts empty. Swapping moves nodes, routes and the stored analysis to layer 3 and
    // leaves layer 0 with the empty contents.
    net.swapSubnetLayers(0, 3);
    EXPECT_EQ(net.getNodeCount(0), 0);
    EXPECT_EQ(net.getRouteCount(0), 0);
    EXPECT_FALSE(net.getPatchAnalysisInfo(0));
    EXPECT_EQ(slotsOf(net, 3), "AB");
    EXPECT_EQ(routesOf(net, 3), (std::vector<Route>{{0, 0, 1, 0}}));
    // The same analysis object, not a copy, now belongs to layer 3.
    EXPECT_EQ(net.getPatchAnalysisInfo(3), analysis);
    net.swapSubnetLayers(3, 4);   // a bad layer changes nothing
    EXPECT_EQ(slotsOf(net, 3), "AB");
}

TEST(QLNetwork, LayerInitReachesNodesOnlyOnceAnalysed)
{
    QLNetwork net(1);
    buildLayer(net, "AB", {{0, 0, 1, 0}}, nullptr);
    // Before any analysis, the layer's init leaves node A at state 0.
    net.init(0, 1);
    EXPECT_EQ(net.getNodeAt(0, 0)->getInitState(), 0);
    // Analysing from B puts A and B in the run list. After that, the layer's init sets A and the
    // route to 1.
    net.getPatchAnalysisInfoFromNode(0, 1);
    net.init(0, 1);
    EXPECT_EQ(net.getNodeAt(0, 0)->getInitState(), 1);
    EXPECT_EQ(net.getRouteAt(0, 0)->getInitState(), 1);
    net.init(std::uint8_t(0));   // the network's own init(0) takes every layer down
    EXPECT_EQ(net.getNodeAt(0, 1)->getInitState(), 0);
    EXPECT_EQ(net.getInitState(), 0);
}

TEST(QLNetwork, ChecksumSumsEveryRouteAndWraps)
{
    QLNetwork net(2);
    buildLayer(net, "AB-", {{0, 1, 1, 0}, {1, 0, 0, 1}}, nullptr);
    // Each route adds its four indices: 0+1+1+0 and 1+0+0+1 give 4.
    EXPECT_EQ(net.getChecksumId(), 1 + 1 + 1 + 1);
    // With wrap a route towards an empty slot keeps its ports unchecked: any stored value.
    net.makeConnection(1, 0, 0, 0, 0, 1);   // layer 1 has no slots: refused
    // With wrap toward empty slot 2, both INT_MAX ports are kept. The expected sum 4 + 0 + 2 + 2 *
    // INT_MAX is computed in unsigned 32-bit and cast to int32, so the checksum is expected to
    // wrap, not saturate.
    net.makeConnection(0, 0, INT_MAX, 2, INT_MAX, 1);
    EXPECT_EQ(net.getChecksumId(), static_cast<std::int32_t>(4u + 2u + 2u * std::uint32_t(INT_MAX)));
}

TEST(QLNetwork, DestroysReplacedAndRemainingNodes)
{
    std::set<char> destroyed;
    {
        QLNetwork net(2);
        buildLayer(net, "AB", {}, &destroyed);
        // Replacing A destroys it at once.
        net.replaceNode(0, 0, new NamedNode('X', 1, 1, &destroyed));
        EXPECT_EQ(destroyed, std::set<char>{'A'});
        QLNetNode* x = net.getNodeAt(0, 0);
        net.replaceNode(0, 0, x);   // the same node again is kept, not destroyed
        EXPECT_EQ(destroyed, std::set<char>{'A'});
        // Y sits in layer 1. B, X and Y are destroyed when the network goes out of scope.
        net.addNode(1, new NamedNode('Y', 1, 1, &destroyed));
    }
    EXPECT_EQ(destroyed, (std::set<char>{'A', 'B', 'X', 'Y'}));
}

TEST(QLNetwork, PruningWalksALongChainOnASmallStack)
{
    // A patch read from a file may chain many nodes; the walk keeps its own stack, so it runs
    // on a thread whose stack could not hold one call frame per node.
    constexpr int kNodes = 20000;
    QLNetwork net(1);
    test::buildChain(net, kNodes);
    net.addNode(0, new NamedNode('x', 1, 1, nullptr));   // feeds nothing
    // As in PruneKeepsOnlyWhatFeedsTheNode, where C and E feed nothing that reaches A and so are
    // destroyed while D is compacted to slot 2, pruning here destroys only x.
    test::runOnSmallStack([&] { net.pruneFromNode(0, 0); });
    // The whole chain survives: kNodes slots and its kNodes - 1 routes.
    EXPECT_EQ(net.getNodeCount(0), kNodes);
    EXPECT_EQ(net.getRouteCount(0), kNodes - 1);
}

}   // namespace network_test
}   // namespace quorlane
