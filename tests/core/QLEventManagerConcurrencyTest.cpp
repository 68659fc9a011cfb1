/*
 * Stress tests for QLEventManager with several threads at once. Four producer threads take pool
 * events through takeEvent, stamp each with their index and a sequence number, and enqueue them.
 * Meanwhile the test's own thread acts as the consumer, calling processEvents for the event or
 * audio category. A std::latch releases producers and consumer together so that posting and
 * dispatch really overlap. CountingHandler, registered on the fixture's manager, checks
 * per-producer order and counts deliveries; its plain vectors are only touched on the consuming
 * thread. Further cases cover mail coalescing, pool integrity under concurrent get and release,
 * and the ways a waiting category-5 pass is woken.
 */
#include "core/QLEventManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <thread>
#include <vector>

namespace quorlane {
namespace event_manager_concurrency_test {

/** Consumer-side handler: everything it records is touched only by the consuming thread. */
class CountingHandler : public QLEventHandler
{
public:
    // Both vectors hold one slot per producer. lastSeq starts at -1 so that each producer's
    // sequence 0 counts as in order.
    explicit CountingHandler(QLEventManager* manager, int producers)
        : QLEventHandler(manager), lastSeq(static_cast<std::size_t>(producers), -1), seen(static_cast<std::size_t>(producers), 0)
    {
        // Both registrations happen in the constructor, so the handler is live before any test
        // posts. The fixture constructs it after the manager's init.
        registerParentMessageInterest();
        manager->addEventHandler(this);
    }
    void reset() override {}
    // The set records which distinct messages arrived, and the counter records how many deliveries
    // there were in total, so a test can check both that none is lost and that duplicates
    // collapsed.
    void handleQLMailMessage(int message) override
    {
        mailHandled.insert(message);
        mailCount.fetch_add(1);
    }
    // Integer 0 is the producer index, 1 the sequence number, and 2 a marker meaning "already
    // retried". With retries on, sequence 3 is first offered with marker 0: the marker becomes 1
    // and the answer is retry. On the second offer it passes through to counting. Sequence 0 is
    // also a multiple of three, so it is retried too.
    QLRESULT handleEvent(QLEvent* event) override
    {
        // Retry every third event once, as a patch swap waits for its fade.
        if (retryEveryThird && event->getEventInt(1) % 3 == 0 && event->getEventInt(2) == 0)
        {
            event->setEventInt(2, std::int64_t{1});
            return QLRESULT_RETRY;
        }
        // Producers only write indexes 0 to kProducers-1, which keeps this within the vectors
        // sized in the constructor.
        const auto producer = static_cast<std::size_t>(event->getEventInt(0));
        const std::int64_t seq = event->getEventInt(1);
        // A sequence not above the last one seen from the same producer (for example 5 arriving
        // after 6) counts as out of order. Repeats count too.
        if (seq <= lastSeq[producer])
            outOfOrder.fetch_add(1);
        lastSeq[producer] = seq;
        ++seen[producer];
        handled.fetch_add(1);
        return QLRESULT_OK;
    }

    // Set by a test before any producer starts, so the consuming thread sees it without
    // synchronisation.
    bool retryEveryThird = false;
    std::vector<std::int64_t> lastSeq;
    std::vector<int> seen;
    std::set<int> mailHandled;
    // The counters are atomic because another thread polls or reads them, for example the ranked
    // loop or the wake tests after join.
    std::atomic<int> handled{0};
    std::atomic<int> outOfOrder{0};
    std::atomic<int> mailCount{0};
};

/** Takes a free event, waiting for the consumer to return one when the pool is empty. */
QLEvent* takeEvent(QLEventManager& manager)
{
    // getFreeEvent answers null while the pool is empty, so this spins and yields until the
    // consumer returns an event. It has no timeout: a consumer that stops processing would hang
    // the producer.
    for (;;)
    {
        if (QLEvent* event = manager.getFreeEvent())
            return event;
        std::this_thread::yield();
    }
}

// The member order matters: the handler's initialiser takes &manager, so the manager must be
// constructed first, and the handler is destroyed before it.
class QLEventManagerConcurrency : public ::testing::Test
{
protected:
    static constexpr int kProducers = 4;
    QLEventManagerConcurrency()
    {
        // Both queues are created before init(1) switches the manager on. Without a queue, an
        // enqueued event goes straight back to the pool.
        manager.addConsumerThread(QLTHREAD_EVENT);
        manager.addConsumerThread(QLTHREAD_AUDIO);
        manager.init(1);
    }
    QLEventManager manager;
    CountingHandler handler{&manager, kProducers};
};

class QLEventManagerRankedConcurrency : public QLEventManagerConcurrency
{
protected:
    static constexpr int kPerProducer = 1500;   // three times the pool: producers wait for the consumer

    /** Producers post ranked category-5 events; this thread is the event thread: it waits for
        work and, while a pass answers retry, runs further passes without waiting. */
    void runProducersAndEventThread()
    {
        // The count is the producers plus this thread, so no producer starts before the consumer
        // is ready to dispatch.
        std::latch go(kProducers + 1);
        std::vector<std::jthread> producers;
        for (int p = 0; p < kProducers; ++p)
            producers.emplace_back([&, p] {
                go.arrive_and_wait();
                for (int seq = 0; seq < kPerProducer; ++seq)
                {
                    QLEvent* event = takeEvent(manager);
                    // Priority 3 is the ranked kind, which keeps posting order and never
                    // coalesces. Each of the 4 × 1500 = 6000 events must therefore be handled
                    // individually.
                    event->setEventThread(QLTHREAD_EVENT);
                    event->setEventPriority(3);
                    event->setEventInt(0, p);
                    event->setEventInt(1, seq);
                    // Events are enqueued one at a time, so each producer's events enter the queue
                    // in its own sequence order.
                    manager.enqueueEvents(QLTHREAD_EVENT, 1, &event);
                }
            });
        go.arrive_and_wait();
        // The outer loop waits (flag 1) until work arrives. The inner loop reruns passes
        // immediately while one answers retry, because once producers are done no further post
        // arrives to wake a waiting pass.
        while (handler.handled.load() < kProducers * kPerProducer)
            while (manager.processEvents(QLTHREAD_EVENT, 1) == QLRESULT_RETRY)
            {
            }
        // Clearing the vector joins every jthread, so all posting has finished before seen is
        // read.
        producers.clear();
        for (int p = 0; p < kProducers; ++p)
            EXPECT_EQ(handler.seen[static_cast<std::size_t>(p)], kPerProducer) << p;   // each exactly once
        // Events active goes false only once every event is back in the pool, which shows the
        // manager returned each handled event.
        EXPECT_FALSE(manager.getEventsActive());
    }
};

TEST_F(QLEventManagerRankedConcurrency, EventsFromSeveralThreadsArriveOnceInPostingOrder)
{
    runProducersAndEventThread();
    // Ranked events from one producer must be handled in strictly increasing sequence.
    EXPECT_EQ(handler.outOfOrder.load(), 0);
}

TEST_F(QLEventManagerRankedConcurrency, RetriedEventsAreOfferedAgainUntilDone)
{
    // Only the once-each counts and the empty pool are checked here. outOfOrder is not, since a
    // retried event can be handled after later sequence numbers.
    handler.retryEveryThird = true;   // a retried event goes behind those queued before it
    runProducersAndEventThread();
}

// Priority 1 with a non-zero listener coalesces: a new event with the same listener and type
// replaces the queued one. Each producer uses its own type, 100 + p, so at most four entries can
// be queued.
TEST_F(QLEventManagerConcurrency, CoalescedEventsKeepTheNewestValue)
{
    constexpr int kPerProducer = 3000;
    std::latch go(kProducers + 1);
    std::atomic<int> producing{kProducers};
    std::vector<std::jthread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            go.arrive_and_wait();
            for (int seq = 0; seq < kPerProducer; ++seq)
            {
                QLEvent* event = takeEvent(manager);
                event->setEventPriority(1);                     // coalesce ...
                event->setEventListener(handler.getHandle());   // ... per listener ...
                event->setEventType(100 + p);                   // ... and type
                event->setEventInt(0, p);
                event->setEventInt(1, seq);
                // Replaced events are returned to the pool at enqueue time, which is what keeps
                // takeEvent supplied here.
                manager.enqueueEvents(QLTHREAD_AUDIO, 1, &event);
            }
            producing.fetch_sub(1);
        });
    // This thread is the audio thread: it never waits.
    go.arrive_and_wait();
    // Passes use flag 0, so they never block and the loop keeps polling while producers run.
    while (producing.load() > 0)
    {
        manager.processEvents(QLTHREAD_AUDIO, 0);
        EXPECT_LE(manager.getQueuedEventCount(QLTHREAD_AUDIO), kProducers);   // one per listener and type
    }
    // One more pass after the last post picks up whatever the loop left queued.
    manager.processEvents(QLTHREAD_AUDIO, 0);
    producers.clear();
    EXPECT_EQ(handler.outOfOrder.load(), 0);
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(handler.lastSeq[static_cast<std::size_t>(p)], kPerProducer - 1) << p;   // the newest always arrives
    EXPECT_FALSE(manager.getEventsActive());
}

// Each producer posts 5000 mails cycling through eight values, (k + p) % 8. Mail with the same
// value coalesces, so at most eight are ever queued and all eight values must arrive.
TEST_F(QLEventManagerConcurrency, MailFromSeveralThreadsCoalescesAndIsNeverLost)
{
    constexpr int kPosts = 5000;
    constexpr int kDistinct = 8;
    std::latch go(kProducers + 1);
    std::atomic<int> producing{kProducers};
    std::vector<std::jthread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            go.arrive_and_wait();
            for (int k = 0; k < kPosts; ++k)
                handler.postQLMailMessage((k + p) % kDistinct, QLTHREAD_AUDIO, 2);
            producing.fetch_sub(1);
        });
    go.arrive_and_wait();
    while (producing.load() > 0)
    {
        manager.processEvents(QLTHREAD_AUDIO, 0);
        // The queue never holds more than one mail per distinct value.
        EXPECT_LE(handler.getQueuedMailCount(), kDistinct);
    }
    manager.processEvents(QLTHREAD_AUDIO, 0);
    producers.clear();
    EXPECT_EQ(handler.getQueuedMailCount(), 0);
    EXPECT_EQ(handler.mailHandled.size(), static_cast<std::size_t>(kDistinct));
    // The count can only be at most the 20000 posts, since duplicate posts collapse while queued.
    EXPECT_LE(handler.mailCount.load(), kProducers * kPosts);
}

// With no consumer, four threads take and release events. Each holds at most 51 at a time (4 × 51
// = 204, below the pool size), releasing when over 50 or on every eighth round (k & 7 == 0).
TEST_F(QLEventManagerConcurrency, GetAndReleaseFromSeveralThreadsKeepThePoolWhole)
{
    constexpr int kRounds = 4000;
    std::latch go(kProducers);
    std::vector<std::jthread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&] {
            go.arrive_and_wait();
            std::vector<QLEvent*> held;
            for (int k = 0; k < kRounds; ++k)
            {
                if (QLEvent* event = manager.getFreeEvent())
                {
                    event->setEventInt(0, k);
                    held.push_back(event);
                }
                if (held.size() > 50 || (k & 7) == 0)
                {
                    for (QLEvent* event : held)
                        manager.releaseEvent(event);
                    held.clear();
                }
            }
            for (QLEvent* event : held)
                manager.releaseEvent(event);
        });
    threads.clear();
    // A full pool afterwards shows that no event was lost or freed twice under contention.
    EXPECT_EQ(manager.getFreeEventCount(), QLEventManager::kPoolSize);
}

//==== the category-5 wait and wake-up ====

TEST_F(QLEventManagerConcurrency, WaitingPassReturnsWhenAnEventIsPosted)
{
    // Starting from QLRESULT_UNEXPECTED shows that the waiting pass really returned a result.
    QLRESULT answer = QLRESULT_UNEXPECTED;
    // Flag 1 makes the pass wait. If the post lands before the wait begins, the pass simply finds
    // the event queued, so the outcome is the same either way.
    std::jthread consumer([&] { answer = manager.processEvents(QLTHREAD_EVENT, 1); });
    QLEvent* event = takeEvent(manager);
    event->setEventPriority(3);
    manager.enqueueEvents(QLTHREAD_EVENT, 1, &event);
    consumer.join();
    EXPECT_EQ(answer, QLRESULT_ACCEPTED);
    EXPECT_EQ(handler.handled.load(), 1);
}

TEST_F(QLEventManagerConcurrency, EmptyEnqueueWakesAWaitingPassWithoutDispatch)
{
    QLRESULT answer = QLRESULT_UNEXPECTED;
    std::jthread consumer([&] { answer = manager.processEvents(QLTHREAD_EVENT, 1); });
    // An enqueue of zero events still wakes a waiting pass, which returns accepted with nothing
    // dispatched.
    manager.enqueueEvents(QLTHREAD_EVENT, 0, nullptr);
    consumer.join();
    EXPECT_EQ(answer, QLRESULT_ACCEPTED);
    EXPECT_EQ(handler.handled.load(), 0);
}

TEST_F(QLEventManagerConcurrency, CategoryFiveMailWakesAWaitingPass)
{
    std::jthread consumer([&] { manager.processEvents(QLTHREAD_EVENT, 1); });
    // Mail posted to the event category counts as work for a waiting category-5 pass.
    handler.postQLMailMessage(4, QLTHREAD_EVENT, 3);
    consumer.join();
    // The mail is walked by that pass, or by the next one when the pass looked before the post.
    manager.processEvents(QLTHREAD_EVENT, 0);
    // Exactly one distinct message arrived, and it is 4.
    EXPECT_EQ(handler.mailHandled, std::set<int>{4});
}

}   // namespace event_manager_concurrency_test
}   // namespace quorlane
