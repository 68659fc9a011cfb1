/*
 * Tests of QLEvent's fields. fillAll sets every field to a non-zero value, and expectCleared
 * checks that each one is back at its cleared value. Together they show that construction, clear()
 * and ptrCopy() all yield the cleared event. The remaining cases check out-of-range indexes, sign
 * extension of 32-bit integers, and the release of shared objects on clear.
 */
#include "core/QLEvent.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/QLDataBlock.h"
#include "core/QLRiffPacker.h"

namespace quorlane {
namespace event_test {

// A do-nothing completion function whose only purpose is to give completionFunc a non-null value.
void noCompletion(std::int64_t, std::int64_t, std::int64_t, std::int64_t, QLRESULT) {}

/** Fills every field with something non-zero. */
void fillAll(QLEvent& e)
{
    e.completionFunc = &noCompletion;
    for (std::int64_t& w : e.completionArgs)
        w = 9;
    e.setEventType(5);
    e.setEventThread(QLTHREAD_EVENT);
    e.setEventPriority(3);
    e.setEventListener(77);
    for (int i = 0; i < QLEvent::kHandleCount; ++i)
        e.setEventHandle(i, 100 + i);
    for (int i = 0; i < QLEvent::kIntCount; ++i)
        e.setEventInt(i, std::int64_t{200} + i);
    for (int i = 0; i < QLEvent::kFloatCount; ++i)
        e.setEventFloat(i, 0.5 + i);
    // Fresh shared objects let expectCleared see that clear drops both references.
    e.setDataBlock(QLSmartPtr<QLDataBlock>(new QLDataBlock()));
    e.setObject(QLSmartPtr<QLObject>(new QLRiffPacker(ql_fourcc("ptch"))));
}

void expectCleared(const QLEvent& e)
{
    EXPECT_EQ(e.completionFunc, nullptr);
    for (std::int64_t w : e.completionArgs)
        EXPECT_EQ(w, 0);
    EXPECT_EQ(e.getEventType(), 0);
    EXPECT_EQ(e.getEventThread(), QLTHREAD_CLEARED);
    EXPECT_EQ(e.getEventPriority(), 0);
    EXPECT_EQ(e.getEventListener(), 0);
    for (int i = 0; i < QLEvent::kHandleCount; ++i)
        EXPECT_EQ(e.getEventHandle(i), 0);
    for (int i = 0; i < QLEvent::kIntCount; ++i)
        EXPECT_EQ(e.getEventInt(i), 0);
    for (int i = 0; i < QLEvent::kFloatCount; ++i)
        EXPECT_EQ(e.getEventFloat(i), 0.0);
    EXPECT_FALSE(e.getDataBlock());
    EXPECT_FALSE(e.getObject());
}

TEST(QLEvent, ConstructionAndClearGiveTheClearedEvent)
{
    QLEvent e;
    expectCleared(e);
    fillAll(e);
    EXPECT_EQ(e.getEventThread(), QLTHREAD_EVENT);
    EXPECT_EQ(e.getEventInt(3), 203);
    e.clear();
    expectCleared(e);
}

TEST(QLEvent, ClearReleasesTheSharedObjects)
{
    QLEvent e;
    const QLSmartPtr<QLObject> tree(new QLRiffPacker(ql_fourcc("ptch")));
    e.setObject(tree);
    // The event holds a second reference while set (use count 2), and clear drops it back to 1.
    EXPECT_EQ(tree.getUseCount(), 2);
    EXPECT_EQ(e.getObject().get(), tree.get());
    e.clear();
    EXPECT_EQ(tree.getUseCount(), 1);
}

TEST(QLEvent, IndexesOutsideTheFieldsReadZeroAndWriteNothing)
{
    QLEvent e;
    fillAll(e);
    // Handle 3, integer 8 and float 4 lie past the fields and read as zero. Negative indexes read
    // as zero too.
    EXPECT_EQ(e.getEventHandle(3), 0);
    EXPECT_EQ(e.getEventInt(8), 0);
    EXPECT_EQ(e.getEventFloat(4), 0.0);
    EXPECT_EQ(e.getEventInt(-1), 0);
    e.setEventInt(8, std::int64_t{5});
    e.setEventHandle(-1, 5);
    e.setEventFloat(4, 5.0);
    // The out-of-range writes changed nothing: integer 7 still holds 207 from fillAll.
    EXPECT_EQ(e.getEventInt(7), 207);
    EXPECT_EQ(e.getEventHandle(0), 100);
    EXPECT_EQ(e.getEventFloat(3), 3.5);
}

TEST(QLEvent, Int32ValuesAreSignExtended)
{
    QLEvent e;
    // The 32-bit value -2 is stored sign-extended and reads back as -2. A value beyond 32 bits
    // keeps its high bits.
    e.setEventInt(0, std::int32_t{-2});
    EXPECT_EQ(e.getEventInt(0), -2);
    e.setEventInt(1, std::int64_t{0x100000000});
    EXPECT_EQ(e.getEventInt(1), 0x100000000);
}

TEST(QLEvent, PtrCopyIsANewClearedEvent)
{
    QLEvent e;
    fillAll(e);
    // ptrCopy gives a new cleared event with its own handle, not a copy of the fields.
    const std::unique_ptr<QLEvent> copy(e.ptrCopy());
    expectCleared(*copy);
    EXPECT_NE(copy->getHandle(), e.getHandle());
    EXPECT_STREQ(copy->getClassName(), "QLEvent");
}

}   // namespace event_test
}   // namespace quorlane
