/*
 * Unit tests for the single-threaded counting rules of QLSmartPtr. QLCountedProbe increments a
 * caller's int in its destructor, so each test sees exactly when an object is deleted. The tests
 * cover copy, assignment, self-assignment, reset, conversion to the QLObject base,
 * ql_dynamic_smartptr_cast, move and swap. They also check that an empty pointer reports a use
 * count of 0.
 */
#include "core/QLSmartPtr.h"

#include <gtest/gtest.h>

#include "core/QLObject.h"

namespace quorlane {
namespace smart_ptr_test {

/** Counts its own deletions. */
class QLCountedProbe : public QLObject
{
public:
    explicit QLCountedProbe(int* deletions) : deletions(deletions) {}
    ~QLCountedProbe() override { ++*deletions; }
    const char* getClassName() const override { return "QLCountedProbe"; }

    QLSmartPtr<QLCountedProbe> next;   // lets one probe own another

private:
    int* deletions;
};

class QLOtherProbe : public QLObject
{
};

TEST(QLSmartPtr, LastOfSeveralReleasesDeletesExactlyOnce)
{
    int deletions = 0;
    QLSmartPtr<QLCountedProbe> a(new QLCountedProbe(&deletions));
    QLSmartPtr<QLCountedProbe> b(a);
    QLSmartPtr<QLCountedProbe> c;
    c = b;
    EXPECT_EQ(a.getUseCount(), 3);

    // a, b and c share one count of 3. Each checked_delete empties its own pointer and lowers the
    // count, and only the third release (1 to 0) deletes the probe.
    a.checked_delete();
    EXPECT_FALSE(a);
    EXPECT_EQ(a.getUseCount(), 0);
    b.checked_delete();
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(c.getUseCount(), 1);
    c.checked_delete();
    EXPECT_EQ(deletions, 1);
    c.checked_delete();   // releasing an empty pointer is harmless
    EXPECT_EQ(deletions, 1);
}

TEST(QLSmartPtr, ResetIgnoresNullAndTheHeldObject)
{
    int deletions = 0;
    auto* first = new QLCountedProbe(&deletions);
    QLSmartPtr<QLCountedProbe> p(first);
    // reset with null, or with the pointer already held, leaves the pointer and the count
    // untouched; only a different object makes it release the old one.
    p.reset(nullptr);
    EXPECT_EQ(p.get(), first);
    p.reset(first);
    EXPECT_EQ(p.getUseCount(), 1);
    EXPECT_EQ(deletions, 0);

    p.reset(new QLCountedProbe(&deletions));
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(p.getUseCount(), 1);
}

TEST(QLSmartPtr, AssigningTheSameObjectChangesNoCount)
{
    int deletions = 0;
    QLSmartPtr<QLCountedProbe> a(new QLCountedProbe(&deletions));
    QLSmartPtr<QLCountedProbe> b(a);
    a = b;
    const QLSmartPtr<QLCountedProbe>& same = a;   // through a reference: compilers warn of a plain a = a
    a = same;
    EXPECT_EQ(a.getUseCount(), 2);
    EXPECT_EQ(deletions, 0);
}

TEST(QLSmartPtr, AssignmentFromAPointerInsideTheReleasedObjectIsSafe)
{
    // head's object holds the only other pointer to the second probe; releasing head's object
    // destroys that source, so the new object must be taken before the old one goes.
    int deletions = 0;
    QLSmartPtr<QLCountedProbe> head(new QLCountedProbe(&deletions));
    auto* second = new QLCountedProbe(&deletions);
    head->next = QLSmartPtr<QLCountedProbe>(second);

    // Trace of the count on second: it goes from 1 to 2 when head takes it, then back to 1 when
    // the destructor of the first probe releases next.
    head = head->next;
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(head.get(), second);
    EXPECT_EQ(head.getUseCount(), 1);
}

TEST(QLSmartPtr, AssigningAnEmptyPointerReleasesAndEmpties)
{
    int deletions = 0;
    QLSmartPtr<QLCountedProbe> p(new QLCountedProbe(&deletions));
    p = QLSmartPtr<QLCountedProbe>();
    EXPECT_FALSE(p);
    EXPECT_TRUE(p == nullptr);
    EXPECT_EQ(deletions, 1);
}

TEST(QLSmartPtr, ConversionToTheBaseSharesTheCountAndDeletesThroughIt)
{
    int deletions = 0;
    QLSmartPtr<QLObject> base;
    {
        QLSmartPtr<QLCountedProbe> derived(new QLCountedProbe(&deletions));
        base = derived;
        EXPECT_EQ(derived.getUseCount(), 2);
        // A converting construction joins the same count, so base also sees 3.
        const QLSmartPtr<QLObject> converted(derived);
        EXPECT_EQ(base.getUseCount(), 3);
    }
    EXPECT_EQ(deletions, 0);
    // Leaving the block dropped derived and converted (3 to 1). The release through the QLObject
    // pointer is the last one, and it reaches ~QLCountedProbe.
    base.checked_delete();
    EXPECT_EQ(deletions, 1);

    const QLSmartPtr<QLCountedProbe> empty;
    const QLSmartPtr<QLObject> convertedEmpty(empty);
    EXPECT_FALSE(convertedEmpty);
    EXPECT_EQ(convertedEmpty.getUseCount(), 0);
}

TEST(QLSmartPtr, DynamicCastSharesOnSuccessAndIsEmptyOtherwise)
{
    int deletions = 0;
    const QLSmartPtr<QLObject> base(new QLCountedProbe(&deletions));
    // A successful cast shares the source's count (1 to 2). A failed cast, or one from an empty
    // pointer, yields an empty pointer and leaves the count alone.
    const QLSmartPtr<QLCountedProbe> probe = ql_dynamic_smartptr_cast<QLCountedProbe>(base);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe.get(), base.get());
    EXPECT_EQ(base.getUseCount(), 2);

    const QLSmartPtr<QLOtherProbe> other = ql_dynamic_smartptr_cast<QLOtherProbe>(base);
    EXPECT_FALSE(other);
    EXPECT_EQ(base.getUseCount(), 2);
    EXPECT_FALSE(ql_dynamic_smartptr_cast<QLCountedProbe>(QLSmartPtr<QLObject>()));
}

TEST(QLSmartPtr, MoveAndSwapChangeNoCount)
{
    int deletions = 0;
    QLSmartPtr<QLCountedProbe> a(new QLCountedProbe(&deletions));
    // Moving leaves a empty and the count at 1.
    QLSmartPtr<QLCountedProbe> b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.getUseCount(), 1);

    QLSmartPtr<QLCountedProbe> c(new QLCountedProbe(&deletions));
    auto* cObject = c.get();
    // swap exchanges the objects without touching either count.
    b.swap(c);
    EXPECT_EQ(b.get(), cObject);
    EXPECT_EQ(b.getUseCount(), 1);
    EXPECT_EQ(c.getUseCount(), 1);

    b = std::move(c);   // b's old object goes
    EXPECT_EQ(deletions, 1);
    EXPECT_FALSE(c);
}

TEST(QLSmartPtr, NullRawPointerGivesAnEmptyPointer)
{
    // A null raw pointer creates no count, so copies of it report 0 as well.
    const QLSmartPtr<QLObject> p(nullptr);
    EXPECT_FALSE(p);
    EXPECT_EQ(p.getUseCount(), 0);
    const QLSmartPtr<QLObject> copy(p);
    EXPECT_EQ(copy.getUseCount(), 0);
}

}   // namespace smart_ptr_test
}   // namespace quorlane
