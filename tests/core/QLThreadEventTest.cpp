#include "core/QLThreadEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace quorlane {
namespace thread_event_test {

// A timeout of -5000 ms puts the deadline at the moment of the call: the wait only looks at
// the signal, so the tests need no clock.
constexpr int kNoWait = -5000;

TEST(QLThreadEventConcurrency, SignalBeforeWaitIsConsumedByOneWait)
{
    QLThreadEvent event;
    EXPECT_FALSE(event.waitEventTimeout(kNoWait)) << "not signalled at construction";
    event.triggerEvent();
    event.triggerEvent();   // signals do not add up
    EXPECT_TRUE(event.waitEventTimeout(kNoWait));
    EXPECT_FALSE(event.waitEventTimeout(kNoWait));
    event.triggerEvent();
    event.waitEvent();   // returns at once: the signal was set before
    EXPECT_FALSE(event.waitEventTimeout(kNoWait));
}

TEST(QLThreadEventConcurrency, PingPongLosesNoWakeUp)
{
    // Each side waits for the other's signal; a lost wake-up would hang the exchange.
    QLThreadEvent ping;
    QLThreadEvent pong;
    constexpr int kRounds = 2000;
    std::jthread other([&] {
        for (int i = 0; i < kRounds; ++i)
        {
            ping.waitEvent();
            pong.triggerEvent();
        }
    });
    for (int i = 0; i < kRounds; ++i)
    {
        ping.triggerEvent();
        ASSERT_TRUE(pong.waitEventTimeout(250));
    }
}

TEST(QLThreadEventConcurrency, TimedWaitReturnsWhenAnotherThreadSignals)
{
    QLThreadEvent event;
    QLThreadEvent waiting;
    bool signalled = false;
    std::jthread waiter([&] {
        waiting.triggerEvent();
        signalled = event.waitEventTimeout(250);
    });
    waiting.waitEvent();
    event.triggerEvent();
    waiter.join();
    EXPECT_TRUE(signalled);
}

TEST(QLThreadEventConcurrency, ResetNeverReleasesAnotherThreadsHold)
{
    // reset() while another thread waits (the mutex is free during the wait) and while it
    // signals: the event keeps working and no mutex is released twice (ThreadSanitizer watches).
    QLThreadEvent event;
    QLThreadEvent ready;
    constexpr int kRounds = 500;
    std::jthread other([&] {
        for (int i = 0; i < kRounds; ++i)
        {
            ready.triggerEvent();
            event.waitEvent();
        }
    });
    for (int i = 0; i < kRounds; ++i)
    {
        ASSERT_TRUE(ready.waitEventTimeout(250));
        event.reset();
        event.triggerEvent();
        event.reset();
    }
}

TEST(QLThreadEventConcurrency, CopyIsIndependent)
{
    QLThreadEvent event;
    event.triggerEvent();
    std::unique_ptr<QLObject> copy(event.ptrCopy());
    ASSERT_NE(copy, nullptr);
    auto* copied = dynamic_cast<QLThreadEvent*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied->getClassName(), "QLThreadEvent");
    EXPECT_NE(copied->getHandle(), event.getHandle());
    EXPECT_FALSE(copied->waitEventTimeout(kNoWait));
    EXPECT_TRUE(event.waitEventTimeout(kNoWait));
    copied->lockEvent();
}

}   // namespace thread_event_test
}   // namespace quorlane
