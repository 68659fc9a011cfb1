/*
 * Tests a single network node and a single route. They check the filler values a fresh node
 * answers for inputs it lacks, how per-input settings shrink, grow and come back with defaults as
 * port counts change, and that ptrCopy duplicates ports and settings under a new handle while
 * dropping the traversal mark.
 */
#include "network/QLNetNode.h"

#include <memory>

#include <gtest/gtest.h>

#include "network/QLNetRoute.h"

namespace quorlane {
namespace net_node_test {

TEST(QLNetNode, StartsWithoutPortsAndAnswersFillersPastTheEnd)
{
    QLNetNode node;
    EXPECT_EQ(node.getPortCount(QLIODIR_INPUT), 0);
    EXPECT_EQ(node.getPortCount(QLIODIR_OUTPUT), 0);
    // Index 3 is past the end of a node with no inputs, and -1 is below it. Both answer the filler
    // values, 1.0 for the scalar and -1 for the parameter number, rather than failing.
    EXPECT_EQ(node.getInputPortScalar(3), 1.0);
    EXPECT_EQ(node.getInputPortParamNum(3), -1);
    EXPECT_EQ(node.getInputPortScalar(-1), 1.0);
    EXPECT_EQ(node.getTraversed(), 0);
    EXPECT_FALSE(node.getInPortRouted(0));
    EXPECT_STREQ(node.getClassName(), "QLNetNode");
    // Even with no input ports a label object comes back for port 0, so the test asserts non-null
    // before reading its length of zero.
    ASSERT_TRUE(node.getPortLabel(QLIODIR_INPUT, 0));
    EXPECT_EQ(node.getPortLabel(QLIODIR_INPUT, 0)->getLength(), 0);
}

TEST(QLNetNode, InputCountResizesPerInputSettingsWithDefaults)
{
    QLNetNode node;
    // setPortCount returns 1 on success. Shrinking to 2 and then growing to 4 shows that a dropped
    // input's scalar and parameter number are discarded, not kept aside for its return.
    EXPECT_EQ(node.setPortCount(QLIODIR_INPUT, 3), 1);
    node.setInputPortScalar(2, 0.5);
    node.setInputPortParamNum(2, 7);
    node.setPortCount(QLIODIR_INPUT, 2);   // port 2 is gone ...
    node.setPortCount(QLIODIR_INPUT, 4);   // ... and comes back with the defaults
    EXPECT_EQ(node.getInputPortScalar(2), 1.0);
    EXPECT_EQ(node.getInputPortParamNum(2), -1);
    EXPECT_EQ(node.getPortCount(QLIODIR_INPUT), 4);
    EXPECT_EQ(node.setPortCount(QLIODIR_OUTPUT, 5), 1);
    EXPECT_EQ(node.getPortCount(QLIODIR_OUTPUT), 5);
    EXPECT_EQ(node.getPortCount(QLIODIR_INPUT), 4);   // outputs touch no per-input setting
    // A direction value outside the two known ones still returns 1, but it stores nothing: it
    // reads back as 0 and leaves the output count at 5.
    EXPECT_EQ(node.setPortCount(static_cast<QLIODIR>(3), 9), 1);
    EXPECT_EQ(node.getPortCount(static_cast<QLIODIR>(3)), 0);
    EXPECT_EQ(node.getPortCount(QLIODIR_OUTPUT), 5);
}

TEST(QLNetNode, SettingPastTheEndGrowsWithDefaults)
{
    QLNetNode node;
    // Setters past the end grow the per-input lists. Writing scalar slot 3 fills slots 0 to 2 with
    // 1.0, and writing parameter slot 5 leaves slot 4 at -1.
    node.setInputPortScalar(3, 0.25);
    node.setInputPortParamNum(5, 2);
    EXPECT_EQ(node.getInputPortScalar(0), 1.0);
    EXPECT_EQ(node.getInputPortScalar(3), 0.25);
    EXPECT_EQ(node.getInputPortParamNum(4), -1);
    EXPECT_EQ(node.getInputPortParamNum(5), 2);
}

TEST(QLNetNode, CopyTakesPortsWithANewHandleAndNoMark)
{
    QLNetNode node;
    node.setPortCount(QLIODIR_INPUT, 2);
    node.setPortCount(QLIODIR_OUTPUT, 3);
    node.setInputPortScalar(1, 2.0);
    node.setInputPortParamNum(0, 4);
    // The mark set here must not travel to the copy, which starts at traversed 0.
    node.setTraversed(1);
    std::unique_ptr<QLNetNode> copy(node.ptrCopy());
    EXPECT_NE(copy->getHandle(), node.getHandle());
    EXPECT_EQ(copy->getTraversed(), 0);
    EXPECT_EQ(copy->getPortCount(QLIODIR_INPUT), 2);
    EXPECT_EQ(copy->getPortCount(QLIODIR_OUTPUT), 3);
    EXPECT_EQ(copy->getInputPortScalar(1), 2.0);
    EXPECT_EQ(copy->getInputPortParamNum(0), 4);
    EXPECT_EQ(copy->getInputPortScalar(5), 1.0);   // the fillers came along
}

TEST(QLNetRoute, CopyTakesTheFourIndices)
{
    QLNetRoute route(1, 2, 3, 4);
    std::unique_ptr<QLNetRoute> copy(route.ptrCopy());
    EXPECT_EQ(copy->srcNode, 1);
    EXPECT_EQ(copy->srcPort, 2);
    EXPECT_EQ(copy->dstNode, 3);
    EXPECT_EQ(copy->dstPort, 4);
    // A copied route takes the same four indices but gets a handle of its own.
    EXPECT_NE(copy->getHandle(), route.getHandle());
    EXPECT_STREQ(copy->getClassName(), "QLNetRoute");
}

}   // namespace net_node_test
}   // namespace quorlane
