/*
 * Checks QLObject's handle, init state, class name and copy behaviour on one thread, using a
 * minimal subclass that only names its class.
 */
#include "core/QLObject.h"

#include <cstring>

#include <gtest/gtest.h>

#include "core/QLTime.h"

namespace quorlane {
namespace object_test {

// Needed because the root class answers no class name, so isa can only succeed on a subclass.
class QLProbeObject : public QLObject
{
public:
    const char* getClassName() const override { return "QLProbeObject"; }
};

// Copy construction draws a fresh handle yet carries the init value over, while a fresh object
// starts at init state 0.
TEST(QLObject, CopyDrawsANewHandleAndKeepsTheInitState)
{
    QLProbeObject source;
    source.init(3);
    const QLProbeObject copy(source);
    EXPECT_NE(copy.getHandle(), source.getHandle());
    EXPECT_EQ(copy.getInitState(), 3);
    EXPECT_EQ(QLObject().getInitState(), 0);
}

TEST(QLObject, HandleIsTheClockTimesAThousandPlusASmallCounter)
{
    const std::int64_t before = QLTime::getInstance()->getCurrTime();
    const QLObject object;
    const std::int64_t after = QLTime::getInstance()->getCurrTime();
    // Nanoseconds since 1970 times 1000 leave int64: the handle wraps modulo 2^64, so compare
    // in unsigned arithmetic. The counter is the number of objects made so far: far below 10^9.
    const std::uint64_t aboveClock = static_cast<std::uint64_t>(object.getHandle()) - static_cast<std::uint64_t>(before) * 1000u;
    EXPECT_GT(aboveClock, 0u);
    // Upper bound is the clock's advance during construction, scaled by 1000, plus headroom of
    // 10^9 for the counter.
    EXPECT_LT(aboveClock, static_cast<std::uint64_t>(after - before) * 1000u + 1000000000u);
}

TEST(QLObject, ConsecutiveObjectsGetDistinctHandles)
{
    const QLObject a, b, c;
    EXPECT_NE(a.getHandle(), b.getHandle());
    EXPECT_NE(b.getHandle(), c.getHandle());
    EXPECT_NE(a.getHandle(), c.getHandle());
}

// Matching is an exact string comparison with getClassName, so a prefix or an extended name fails.
TEST(QLObject, IsaComparesTheWholeClassName)
{
    const QLProbeObject probe;
    EXPECT_TRUE(probe.isa("QLProbeObject"));
    EXPECT_FALSE(probe.isa("QLProbe"));
    EXPECT_FALSE(probe.isa("QLProbeObjectX"));
    EXPECT_FALSE(probe.isa("QLObject"));   // no walk up the class tree
    EXPECT_FALSE(probe.isa(nullptr));
    EXPECT_FALSE(QLObject().isa("QLObject"));   // the root has no class name
}

// Unlike copy construction, copyOther takes the source's handle. Passing the object itself or null
// leaves the handle unchanged.
TEST(QLObject, CopyOtherTakesHandleAndInitStateButNotFromItself)
{
    QLObject source;
    source.init(1);
    QLObject target;
    target.copyOther(&source);
    EXPECT_EQ(target.getHandle(), source.getHandle());
    EXPECT_EQ(target.getInitState(), 1);

    const std::int64_t own = target.getHandle();
    target.copyOther(&target);
    target.copyOther(nullptr);
    EXPECT_EQ(target.getHandle(), own);
}

// With no override, each of these queries answers null or zero, and setHandle replaces the drawn
// handle with whatever value it is given.
TEST(QLObject, RootAnswersTheNeutralValues)
{
    QLObject object;
    EXPECT_EQ(object.ptrCopy(), nullptr);
    EXPECT_EQ(object.getClassName(), nullptr);
    EXPECT_EQ(object.getClassId(), 0);
    EXPECT_EQ(object.getStaticAttributes(), nullptr);
    EXPECT_EQ(object.getStaticAttributesSize(), 0);
    object.setHandle(42);
    EXPECT_EQ(object.getHandle(), 42);
}

}   // namespace object_test
}   // namespace quorlane
