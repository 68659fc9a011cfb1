#include "engine/QLEventThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <semaphore>

#include "core/QLEvent.h"
#include "core/QLEventHandler.h"
#include "core/QLEventManager.h"

namespace quorlane {
namespace event_thread_concurrency_test {

using namespace std::chrono_literals;

// Generous bounds for waits on another thread: reached only when something is broken.
constexpr auto kGenerous = 10s;

/** Answers 3 to every offer until released, as a patch load does while it waits for a fade
    that no audio block ever renders; counts the offers and signals chosen counts. */
class StuckHandler : public QLEventHandler
{
public:
    StuckHandler() : QLEventHandler(nullptr) {}
    void reset() override {}
    void handleQLMailMessage(int) override {}
    QLRESULT handleEvent(QLEvent* event) override
    {
        const int n = offers.fetch_add(1) + 1;
        if (n == signalAt.load())
            reached.release();
        if (release.load())
        {
            if (event->completionFunc != nullptr)
                event->completionFunc(0, 0, 0, 0, QLRESULT_OK);
            return QLRESULT_OK;
        }
        return QLRESULT_RETRY;
    }
    std::atomic<int> offers{0};
    std::atomic<int> signalAt{1};
    std::atomic<bool> release{false};
    std::binary_semaphore reached{0};
};

std::binary_semaphore completed{0};
void onCompleted(std::int64_t, std::int64_t, std::int64_t, std::int64_t, QLRESULT)
{
    completed.release();
}

class QLEventThreadConcurrency : public ::testing::Test
{
protected:
    QLEventThreadConcurrency()
    {
        manager.addConsumerThread(QLTHREAD_EVENT);
        manager.addEventHandler(&handler);
        manager.init(1);
    }
    ~QLEventThreadConcurrency() override { manager.init(0); }

    void post()
    {
        QLEvent* event = manager.getFreeEvent();
        ASSERT_NE(event, nullptr);
        event->setEventType(5);
        event->setEventThread(QLTHREAD_EVENT);
        event->setEventPriority(3);
        event->completionFunc = &onCompleted;
        manager.enqueueEvents(QLTHREAD_EVENT, 1, &event);
    }

    QLEventManager manager;
    StuckHandler handler;
};

// A retry that never settles must not keep the thread from stopping, neither during the fast
// passes nor once it has backed off to its longest pause.
TEST_F(QLEventThreadConcurrency, StopsPromptlyWhileAnEventRetriesForever)
{
    for (const int offersBeforeStop : {1, QLEventThread::kFastRetryPasses + 8})
    {
        SCOPED_TRACE(offersBeforeStop);
        QLEventThread thread(&manager);
        handler.offers.store(0);
        handler.signalAt.store(offersBeforeStop);
        if (manager.getQueuedEventCount(QLTHREAD_EVENT) == 0)
            post();
        ASSERT_EQ(thread.start(), 0);
        ASSERT_TRUE(handler.reached.try_acquire_for(kGenerous));
        thread.stop(QLEventThread::kStopWaitMs);
        EXPECT_FALSE(thread.isRunning());   // ended and joined within the stop wait (1 s)
        // The event is kept for the next start, not lost from the pool.
        EXPECT_EQ(manager.getQueuedEventCount(QLTHREAD_EVENT), 1);
    }
}

// A thread waiting for work (up to 5.25 s) is woken by the stop and by a post.
TEST_F(QLEventThreadConcurrency, WaitingThreadWakesForAPostAndForAStop)
{
    handler.release.store(true);
    QLEventThread thread(&manager);
    ASSERT_EQ(thread.start(), 0);
    post();
    ASSERT_TRUE(completed.try_acquire_for(kGenerous));
    post();
    ASSERT_TRUE(completed.try_acquire_for(kGenerous));
    thread.stop(QLEventThread::kStopWaitMs);   // the thread is back in its wait by now, or about to be
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(handler.offers.load(), 2);
}

// The retried event completes on the thread once its handler lets it go, without a new post.
TEST_F(QLEventThreadConcurrency, RetriedEventCompletesWhenItsHandlerSettles)
{
    QLEventThread thread(&manager);
    handler.signalAt.store(3);
    post();
    ASSERT_EQ(thread.start(), 0);
    ASSERT_TRUE(handler.reached.try_acquire_for(kGenerous));
    handler.release.store(true);
    ASSERT_TRUE(completed.try_acquire_for(kGenerous));
    thread.stop(QLEventThread::kStopWaitMs);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(manager.getQueuedEventCount(QLTHREAD_EVENT), 0);
}

// The destructor stops and joins a running thread on its own.
TEST_F(QLEventThreadConcurrency, DestructorStopsARunningThread)
{
    handler.signalAt.store(1);
    post();
    {
        QLEventThread thread(&manager);
        ASSERT_EQ(thread.start(), 0);
        ASSERT_TRUE(handler.reached.try_acquire_for(kGenerous));
    }
    EXPECT_EQ(manager.getQueuedEventCount(QLTHREAD_EVENT), 1);
}

TEST(QLEventThreadConcurrencyNoManager, ThreadWithoutEventManagerEndsAtOnce)
{
    QLEventThread thread(nullptr);
    ASSERT_EQ(thread.start(), 0);
    thread.stop(QLEventThread::kStopWaitMs);
    EXPECT_FALSE(thread.isRunning());
}

}   // namespace event_thread_concurrency_test
}   // namespace quorlane
