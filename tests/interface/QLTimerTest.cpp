/*
 * Checks that each timer tick calls the registered function with its user pointer, and that ticks
 * with nothing or null registered leave the counter unchanged.
 */
#include "interface/QLTimer.h"

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"

namespace timer_test {

using quorlane::QLTimer;

void countTick(void* user)
{
    ++*static_cast<int*>(user);
}

TEST(QLTimer, TicksCallTheRegisteredFunctionWithItsUser)
{
    QLTimer timer;
    timer.timerCallback();   // nothing registered: nothing happens

    int ticks = 0;
    timer.registerCallback(&countTick, &ticks);
    timer.startTimer(1);
    // Waiting for two ticks shows the timer keeps firing, not just once.
    EXPECT_TRUE(quorlane::test::pumpMessagesUntil([&ticks] { return ticks >= 2; }));
    timer.stopTimer();

    const int before = ticks;
    timer.registerCallback(nullptr, &ticks);
    timer.timerCallback();
    EXPECT_EQ(ticks, before);
}

}   // namespace timer_test
