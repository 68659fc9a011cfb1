/*
 * Tests three QLMap rules: adding a key that already exists keeps the first value, a lookup of a
 * missing key answers false without touching the output, and keys read by index come back
 * ascending whatever the insertion order.
 */
#include "core/QLMap.h"

#include <string>

#include <gtest/gtest.h>

namespace quorlane {
namespace map_test {

TEST(QLMap, AddingAnExistingKeyKeepsTheFirstValue)
{
    QLMap<int, std::string> map;
    map.addItem(5, "first");
    map.addItem(5, "second");
    std::string out;
    // The second addItem for key 5 is ignored, so the lookup finds "first" and the count stays 1.
    ASSERT_TRUE(map.valueForKey(5, out));
    EXPECT_EQ(out, "first");
    EXPECT_EQ(map.getCount(), 1);
}

TEST(QLMap, MissingKeyAnswersFalseAndLeavesTheOutput)
{
    QLMap<int, int> map;
    int out = 17;
    EXPECT_FALSE(map.valueForKey(1, out));
    map.addItem(2, 4);
    EXPECT_FALSE(map.valueForKey(1, out));
    EXPECT_EQ(out, 17);
}

TEST(QLMap, KeysByIndexAreAscendingAndDefaultOutsideTheRange)
{
    QLMap<int, int> map;
    map.addItem(30, 0);
    map.addItem(10, 0);
    map.addItem(20, 0);
    EXPECT_EQ(map.getKeyAtIndex(0), 10);
    EXPECT_EQ(map.getKeyAtIndex(1), 20);
    EXPECT_EQ(map.getKeyAtIndex(2), 30);
    // With three keys, index 3 and index -1 both fall outside and answer a default int of 0.
    EXPECT_EQ(map.getKeyAtIndex(3), 0);
    EXPECT_EQ(map.getKeyAtIndex(-1), 0);
}

}   // namespace map_test
}   // namespace quorlane
