// The reader gate on one thread: which passes noReaderInside sees, on either side of the gate,
// and a pass that neither allocates nor locks.

#include "core/QLReaderGate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/QLAllocationCounter.h"

namespace quorlane {
namespace reader_gate_test {

struct SideCase
{
    const char* name;
    int waitsBefore;   ///< waitForReaders calls (with no pass inside) before the passes enter
    int passes;
};

class QLReaderGateSide : public ::testing::TestWithParam<SideCase>
{};

// Each wait moves new passes to the other side: a pass is seen on whichever side it counts.
TEST_P(QLReaderGateSide, NoReaderInsideOnlyOnceEveryPassHasLeft)
{
    const SideCase& c = GetParam();
    QLReaderGate gate;
    for (int w = 0; w < c.waitsBefore; ++w)
        gate.waitForReaders();   // nobody inside: returns at once
    EXPECT_TRUE(gate.noReaderInside());
    {
        std::optional<QLReaderGate::Pass> passes[2];
        for (int p = 0; p < c.passes; ++p)
            passes[p].emplace(gate);
        EXPECT_FALSE(gate.noReaderInside());
        if (c.passes == 2)
        {
            passes[0].reset();
            EXPECT_FALSE(gate.noReaderInside()) << "one pass is still inside";
        }
    }
    EXPECT_TRUE(gate.noReaderInside());
    gate.waitForReaders();
    EXPECT_TRUE(gate.noReaderInside());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLReaderGateSide,
    ::testing::Values(SideCase{"OnePassFirstSide", 0, 1}, SideCase{"OnePassSecondSide", 1, 1},
                      SideCase{"OnePassFirstSideAgain", 2, 1}, SideCase{"TwoPassesFirstSide", 0, 2},
                      SideCase{"TwoPassesSecondSide", 1, 2}, SideCase{"TwoPassesAfterThreeWaits", 3, 2}),
    [](const ::testing::TestParamInfo<SideCase>& info) { return std::string(info.param.name); });

// What the audio thread does: entering and leaving allocate nothing and take no lock.
TEST(QLReaderGate, APassAllocatesNothingAndTakesNoLock)
{
    QLReaderGate gate;
    gate.waitForReaders();   // the waiter may lock; the passes below must not
    QLAllocationCounter counter;
    for (int i = 0; i < 4; ++i)
    {
        const QLReaderGate::Pass pass(gate);
        const QLReaderGate::Pass nested(gate);
    }
    EXPECT_EQ(counter.getAllocations(), 0);
    EXPECT_EQ(counter.getFrees(), 0);
    if (QLAllocationCounter::canCountLocks())
    {
        EXPECT_EQ(counter.getLocks(), 0);
    }
}

}   // namespace reader_gate_test
}   // namespace quorlane
