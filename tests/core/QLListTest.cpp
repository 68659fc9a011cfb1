/*
 * Tests of QLList, a doubly linked list that keeps removed links in a pool for reuse. valuesOf
 * walks next from the head and valuesBackwards walks prev from the tail. Comparing both after each
 * change checks that the two link directions and the tail stay consistent. The fixture list abc
 * holds 1, 2, 3, and the parameterised cases show how insertItemAt and removeItemAt treat
 * negative, middle, count and past-count indexes.
 */
#include "core/QLList.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/QLString.h"

namespace quorlane {
namespace list_test {

std::vector<int> valuesOf(const QLList<int>& list)
{
    std::vector<int> values;
    for (auto it = list.getHead(); it != nullptr; it = it->next)
        values.push_back(it->value);
    return values;
}

std::vector<int> valuesBackwards(const QLList<int>& list)
{
    std::vector<int> values;
    for (auto it = list.getTail(); it != nullptr; it = it->prev)
        values.insert(values.begin(), it->value);
    return values;
}

class QLListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        abc.appendItem(1);
        abc.appendItem(2);
        abc.appendItem(3);
    }

    QLList<int> abc;
};

TEST_F(QLListTest, PopTakesTheTailAndPopFrontTheHead)
{
    int out = 0;
    // pop takes from the tail (3) and pop_front from the head (1). Each answers 1 on success.
    EXPECT_EQ(abc.pop(out), 1);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(abc.pop_front(out), 1);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(valuesOf(abc), (std::vector<int>{2}));
    EXPECT_EQ(abc.getCount(), 1);
}

TEST(QLList, PopOnAnEmptyListAnswersZeroAndLeavesTheOutput)
{
    QLList<int> list;
    int out = 42;
    // On an empty list both pops answer 0 and leave the output untouched.
    EXPECT_EQ(list.pop(out), 0);
    EXPECT_EQ(list.pop_front(out), 0);
    EXPECT_EQ(out, 42);
    EXPECT_EQ(list.getCount(), 0);
}

TEST(QLList, PrependedItemsLeaveByPopOldestFirst)
{
    QLList<int> queue;
    // prependItem and insertItemAt(0) both add at the head while pop takes from the tail, so items
    // leave oldest first: 1, 2, 3.
    queue.prependItem(1);
    queue.insertItemAt(0, 2);
    queue.prependItem(3);
    int out = 0;
    std::vector<int> order;
    while (queue.pop(out) == 1)
        order.push_back(out);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

struct InsertCase
{
    const char* name;
    int index;
    int answer;
    std::vector<int> after;
};

class QLListInsert : public QLListTest, public ::testing::WithParamInterface<InsertCase>
{
};

TEST_P(QLListInsert, InsertsAtTheIndexOrRefuses)
{
    const InsertCase& c = GetParam();
    // The value goes before the link at that index, and a negative index counts as the head. An
    // index equal to the count appends. Past the count, the insert answers 0 and the list stays
    // unchanged.
    EXPECT_EQ(abc.insertItemAt(c.index, 9), c.answer);
    EXPECT_EQ(valuesOf(abc), c.after);
    EXPECT_EQ(valuesBackwards(abc), c.after);
    EXPECT_EQ(abc.getCount(), static_cast<int>(c.after.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, QLListInsert,
                         ::testing::Values(InsertCase{"NegativeGoesToTheHead", -4, 1, {9, 1, 2, 3}},
                                           InsertCase{"ZeroGoesToTheHead", 0, 1, {9, 1, 2, 3}},
                                           InsertCase{"MiddleGoesBeforeTheLink", 2, 1, {1, 2, 9, 3}},
                                           InsertCase{"CountAppends", 3, 1, {1, 2, 3, 9}},
                                           InsertCase{"PastCountRefuses", 4, 0, {1, 2, 3}}),
                         [](const ::testing::TestParamInfo<InsertCase>& info) { return std::string(info.param.name); });

struct RemoveCase
{
    const char* name;
    int index;
    std::vector<int> after;
};

class QLListRemove : public QLListTest, public ::testing::WithParamInterface<RemoveCase>
{
};

TEST_P(QLListRemove, RemovesTheLinkOrNothing)
{
    const RemoveCase& c = GetParam();
    // A negative index removes the head. An index equal to the count names no link and changes
    // nothing.
    abc.removeItemAt(c.index);
    EXPECT_EQ(valuesOf(abc), c.after);
    EXPECT_EQ(valuesBackwards(abc), c.after);
    EXPECT_EQ(abc.getCount(), static_cast<int>(c.after.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, QLListRemove,
                         ::testing::Values(RemoveCase{"NegativeTakesTheHead", -2, {2, 3}},
                                           RemoveCase{"ZeroTakesTheHead", 0, {2, 3}},
                                           RemoveCase{"Middle", 1, {1, 3}},
                                           RemoveCase{"Tail", 2, {1, 2}},
                                           RemoveCase{"CountChangesNothing", 3, {1, 2, 3}}),
                         [](const ::testing::TestParamInfo<RemoveCase>& info) { return std::string(info.param.name); });

TEST(QLList, RemoveOnAnEmptyListChangesNothing)
{
    QLList<int> list;
    list.removeItemAt(0);
    list.removeItemAt(-1);
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_EQ(list.getHead(), nullptr);
}

TEST_F(QLListTest, DeletingTheLastLinkKeepsThePreviousAsTail)
{
    // Deleting the tail answers null. The later append lands after 2, showing that the tail moved
    // back correctly.
    auto next = abc.deleteIterator(abc.getTail());
    EXPECT_EQ(next, nullptr);
    abc.appendItem(4);
    EXPECT_EQ(valuesOf(abc), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(valuesBackwards(abc), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(abc.getCount(), 3);
}

TEST_F(QLListTest, DeleteIteratorAnswersTheNextLink)
{
    // deleteIterator answers the link after the deleted one, which here becomes the new head. A
    // null iterator answers null.
    auto next = abc.deleteIterator(abc.getHead());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->value, 2);
    EXPECT_EQ(abc.getHead(), next);
    EXPECT_EQ(abc.deleteIterator(nullptr), nullptr);
    EXPECT_EQ(abc.getCount(), 2);
}

TEST(QLList, RemovedLinksAreReusedInsteadOfAllocated)
{
    QLList<int> list;
    // addCapacity(4) allocates four pooled links in advance.
    EXPECT_EQ(list.addCapacity(4), 1);
    EXPECT_EQ(list.getAllocatedLinks(), 4);
    int out = 0;
    for (int round = 0; round < 10; ++round)
    {
        for (int i = 0; i < 4; ++i)
            list.prependItem(i);
        while (list.pop(out) == 1)
        {
        }
    }
    // Ten rounds of four prepends and pops reuse the same four links. The fifth simultaneous item
    // needs one new link, making 5.
    EXPECT_EQ(list.getAllocatedLinks(), 4);
    list.appendItem(5);
    list.appendItem(5);
    list.appendItem(5);
    list.appendItem(5);
    list.appendItem(5);
    EXPECT_EQ(list.getAllocatedLinks(), 5);
}

TEST(QLList, RemoveItemsByValueUnlinksEveryMatch)
{
    QLList<int> list;
    for (int v : {1, 2, 1, 3, 1})
        list.appendItem(v);
    // Every link holding 1 is removed, including the head and the tail.
    list.removeItemsByVal(1);
    EXPECT_EQ(valuesOf(list), (std::vector<int>{2, 3}));
    EXPECT_EQ(valuesBackwards(list), (std::vector<int>{2, 3}));
    EXPECT_EQ(list.getCount(), 2);
}

TEST_F(QLListTest, ItemAtWalksFromTheHead)
{
    // itemAt counts from the head starting at 0.
    EXPECT_EQ(abc.itemAt(0), 1);
    EXPECT_EQ(abc.itemAt(2), 3);
    EXPECT_EQ(abc.itemAt(3), 0);   // past the end: a zero value, never a walk off the list
    EXPECT_EQ(abc.itemAt(-1), 0);
}

TEST_F(QLListTest, CopyOtherPoolsOwnLinksAndCopiesInOrder)
{
    QLList<int> other;
    other.appendItem(7);
    other.appendItem(8);
    // copyOther replaces the contents: abc's three links go to the pool, and the two copies reuse
    // them, so the allocated count stays 3.
    abc.copyOther(&other);
    EXPECT_EQ(valuesOf(abc), (std::vector<int>{7, 8}));
    EXPECT_EQ(abc.getAllocatedLinks(), 3);   // the two copies reuse pooled links
    // Copying a list onto itself leaves its contents unchanged.
    abc.copyOther(&abc);
    EXPECT_EQ(valuesOf(abc), (std::vector<int>{7, 8}));

    const QLList<int> copy(abc);
    EXPECT_EQ(valuesOf(copy), (std::vector<int>{7, 8}));
}

TEST(QLList, ClassValuesLiveAndDieWithTheirLinks)
{
    QLList<QLString> names;
    names.appendItem(QLString("first"));
    names.appendItem(QLString("second"));
    QLString out;
    // pop_front hands the string out by assignment. Its link goes to the pool, and the third
    // string reuses it.
    ASSERT_EQ(names.pop_front(out), 1);
    EXPECT_EQ(out.compareTo("first"), 1);
    names.appendItem(QLString("third"));   // reuses the pooled link
    EXPECT_EQ(names.itemAt(1).compareTo("third"), 1);
}

}   // namespace list_test
}   // namespace quorlane
