#include "engine/QLEventThread.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/QLEvent.h"
#include "core/QLEventHandler.h"
#include "core/QLEventManager.h"

namespace quorlane {
namespace event_thread_test {

/** Answers 3 (keep me) a fixed number of times, then 1. */
class RetryingHandler : public QLEventHandler
{
public:
    explicit RetryingHandler(int retries) : QLEventHandler(nullptr), retriesLeft(retries) {}
    void reset() override {}
    void handleQLMailMessage(int) override {}
    QLRESULT handleEvent(QLEvent*) override
    {
        ++offers;
        return retriesLeft-- > 0 ? QLRESULT_RETRY : QLRESULT_OK;
    }
    int retriesLeft;
    int offers = 0;
};

struct DelayCase
{
    const char* name;
    int pass;
    double expectedMs;
};

class QLEventThreadRetryDelay : public ::testing::TestWithParam<DelayCase>
{};

// A retried event whose fade never ends (no audio rendered) must not be polled every 0.1 ms
// for ever: after the fast passes the pause doubles, and it stops growing at the cap so that a
// host that renders again is noticed within about one block.
TEST_P(QLEventThreadRetryDelay, FastPassesThenDoublingUpToTheCap)
{
    const DelayCase& c = GetParam();
    EXPECT_DOUBLE_EQ(QLEventThread::getRetryDelayMs(c.pass), c.expectedMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLEventThreadRetryDelay,
                         ::testing::Values(DelayCase{"FirstRetry", 1, 0.1}, DelayCase{"NonPositivePass", 0, 0.1},
                                           DelayCase{"LastFastPass", QLEventThread::kFastRetryPasses, 0.1},
                                           DelayCase{"FirstSlowerPass", QLEventThread::kFastRetryPasses + 1, 0.2},
                                           DelayCase{"SecondSlowerPass", QLEventThread::kFastRetryPasses + 2, 0.4},
                                           DelayCase{"BelowTheCap", QLEventThread::kFastRetryPasses + 5, 3.2},
                                           DelayCase{"ReachesTheCap", QLEventThread::kFastRetryPasses + 6, 5.0},
                                           DelayCase{"StaysAtTheCap", 100000, 5.0}, DelayCase{"LargestPass", INT_MAX, 5.0}),
                         [](const ::testing::TestParamInfo<DelayCase>& info) { return std::string(info.param.name); });

class QLEventThreadTest : public ::testing::Test
{
protected:
    QLEventThreadTest()
    {
        manager.addConsumerThread(QLTHREAD_EVENT);
        manager.addEventHandler(&handler);
        manager.init(1);
    }
    ~QLEventThreadTest() override { manager.init(0); }

    void post()
    {
        QLEvent* event = manager.getFreeEvent();
        ASSERT_NE(event, nullptr);
        event->setEventType(5);
        event->setEventThread(QLTHREAD_EVENT);
        event->setEventPriority(3);
        manager.enqueueEvents(QLTHREAD_EVENT, 1, &event);
    }

    QLEventManager manager;
    RetryingHandler handler{2};
};

// The seam the tests use in place of the thread: one pass on the calling thread, answering 3
// while the event is kept, then 6 once it has ended.
TEST_F(QLEventThreadTest, PassOnTheCallingThreadReportsRetriesUntilTheEventEnds)
{
    QLEventThread thread(&manager);
    post();
    EXPECT_EQ(thread.processPass(0), QLRESULT_RETRY);
    EXPECT_EQ(thread.processPass(0), QLRESULT_RETRY);
    EXPECT_EQ(thread.processPass(0), QLRESULT_ACCEPTED);
    EXPECT_EQ(handler.offers, 3);
    EXPECT_EQ(manager.getQueuedEventCount(QLTHREAD_EVENT), 0);
    EXPECT_EQ(manager.getFreeEventCount(), QLEventManager::kPoolSize);
    EXPECT_FALSE(thread.isRunning());
}

TEST(QLEventThread, WithoutEventManagerAPassIsNotReady)
{
    QLEventThread thread(nullptr);
    EXPECT_EQ(thread.processPass(1), QLRESULT_NOT_READY);   // answers at once instead of waiting
    EXPECT_STREQ(thread.getClassName(), "QLEventThread");
}

}   // namespace event_thread_test
}   // namespace quorlane
