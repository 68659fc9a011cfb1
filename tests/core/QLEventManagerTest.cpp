/*
 * Single-thread tests of QLEventManager. They cover the fixed pool, where enqueue places events by
 * priority (coalescing, flush and rank), dispatch to one listener or to every handler, and the
 * order of retried events across passes. They also cover mail walked after events, handlers that
 * throw, and draining at destruction. The fixture builds a manager with the event and audio
 * queues, switched on, plus one TagHandler. post() takes, fills and enqueues an event in one call,
 * and processEvents with flag 0 runs a single pass without waiting. TagHandler logs integer 0 of
 * each offered event so dispatch order can be compared, and its answer callback lets a test retry,
 * throw or post from inside the handler.
 */
#include "core/QLEventManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/QLLogger.h"

namespace quorlane {
namespace event_manager_test {

/** Records the tag (integer 0) of every event offered to it and answers through a rule. */
class TagHandler : public QLEventHandler
{
public:
    explicit TagHandler(QLEventManager* manager) : QLEventHandler(manager)
    {
        registerParentMessageInterest();
        manager->addEventHandler(this);
    }
    void reset() override {}
    void handleQLMailMessage(int message) override { mail.push_back(message); }
    // The tag is logged before answering, so retried and throwing events also appear in tags, once
    // per offer.
    QLRESULT handleEvent(QLEvent* event) override
    {
        tags.push_back(event->getEventInt(0));
        return answer ? answer(event) : QLRESULT_OK;
    }

    std::vector<std::int64_t> tags;
    std::vector<int> mail;
    // The answer rule is optional: left empty, every event is answered OK.
    std::function<QLRESULT(QLEvent*)> answer;
};

/** A manager with the engine's two queues, switched on, and one registered handler. */
class QLEventManagerTest : public ::testing::Test
{
protected:
    QLEventManagerTest()
    {
        manager.addConsumerThread(QLTHREAD_EVENT);
        manager.addConsumerThread(QLTHREAD_AUDIO);
        manager.init(1);
    }

    /** Takes, fills and enqueues one event. */
    QLEvent* post(QLThreadCategory category, QLEventPriority priority, std::int64_t tag, std::int64_t listener = 0,
                  QLEventType type = 5)
    {
        // getFreeEvent answers null when the pool is exhausted or the manager is off. The
        // expectation records the failure, and the early return avoids dereferencing null.
        QLEvent* event = manager.getFreeEvent();
        EXPECT_NE(event, nullptr);
        if (event == nullptr)
            return nullptr;
        event->setEventThread(category);
        event->setEventPriority(priority);
        event->setEventListener(listener);
        event->setEventType(type);
        event->setEventInt(0, tag);
        manager.enqueueEvents(category, 1, &event);
        return event;
    }

    QLEventManager manager;
    TagHandler handler{&manager};
};

//==== the pool ====

TEST(QLEventManager, InitStateZeroHandsOutNoEvents)
{
    // A manager never switched on holds its full pool yet hands out nothing.
    QLEventManager manager;
    EXPECT_EQ(manager.getFreeEventCount(), QLEventManager::kPoolSize);
    EXPECT_EQ(manager.getFreeEvent(), nullptr);
    EXPECT_FALSE(manager.getEventsActive());
    EXPECT_STREQ(manager.getClassName(), "QLEventManager");
}

TEST_F(QLEventManagerTest, PoolHoldsFiveHundredTwelveEvents)
{
    std::vector<QLEvent*> taken;
    for (int k = 0; k < QLEventManager::kPoolSize; ++k)
    {
        // Taking every event leaves the pool empty: the 513th take answers null and events read as
        // active.
        taken.push_back(manager.getFreeEvent());
        ASSERT_NE(taken.back(), nullptr) << k;
    }
    EXPECT_EQ(manager.getFreeEvent(), nullptr);
    EXPECT_TRUE(manager.getEventsActive());

    QLEvent* back = taken.back();
    back->setEventInt(3, 99);
    back->setEventThread(QLTHREAD_EVENT);
    // Releasing clears the event. With it the only free one, the next take returns the same
    // object, with integer 3 back to 0 and its thread back to QLTHREAD_CLEARED.
    manager.releaseEvent(back);
    taken.pop_back();
    QLEvent* again = manager.getFreeEvent();
    EXPECT_EQ(again, back);
    EXPECT_EQ(again->getEventInt(3), 0);
    EXPECT_EQ(again->getEventThread(), QLTHREAD_CLEARED);
    taken.push_back(again);

    for (QLEvent* event : taken)
        manager.releaseEvent(event);
    EXPECT_FALSE(manager.getEventsActive());
}

TEST_F(QLEventManagerTest, ReleaseIgnoresNullAndRefusesASecondRelease)
{
    manager.releaseEvent(nullptr);
    // Releasing null changes nothing in the count.
    EXPECT_EQ(manager.getFreeEventCount(), QLEventManager::kPoolSize);
    QLEvent* event = manager.getFreeEvent();
    manager.releaseEvent(event);
    manager.releaseEvent(event);   // would hand one event to two posters
    // The second release is ignored, so the count stays at the pool size.
    EXPECT_EQ(manager.getFreeEventCount(), QLEventManager::kPoolSize);
    QLEvent* first = manager.getFreeEvent();
    QLEvent* second = manager.getFreeEvent();
    // Two takes give distinct objects, showing that the refused release left no duplicate entry in
    // the free list.
    EXPECT_NE(first, second);
    manager.releaseEvent(first);
    manager.releaseEvent(second);
}

//==== queue rules ====

struct Post
{
    QLEventPriority priority;
    std::int64_t tag;
    std::int64_t listener;
    QLEventType type;
};

// queuedAfterPosting is the queue length once every post is placed. handled lists the tags in
// dispatch order.
struct QueueCase
{
    const char* name;
    std::vector<Post> posts;
    int queuedAfterPosting;
    std::vector<std::int64_t> handled;   // tags, in dispatch order
};

class QLEventManagerQueueRules : public QLEventManagerTest, public ::testing::WithParamInterface<QueueCase>
{};

TEST_P(QLEventManagerQueueRules, PlacesEventsByPriority)
{
    for (const Post& p : GetParam().posts)
        post(QLTHREAD_EVENT, p.priority, p.tag, p.listener, p.type);
    EXPECT_EQ(manager.getQueuedEventCount(QLTHREAD_EVENT), GetParam().queuedAfterPosting);
    // Events replaced or flushed at enqueue go straight back to the pool, so the free count is the
    // pool size minus those still queued.
    EXPECT_EQ(manager.getFreeEventCount(), QLEventManager::kPoolSize - GetParam().queuedAfterPosting);   // the rest came back
    EXPECT_EQ(manager.processEvents(QLTHREAD_EVENT, 0), QLRESULT_ACCEPTED);
    EXPECT_EQ(handler.tags, GetParam().handled);
    EXPECT_FALSE(manager.getEventsActive());
}

// Each post is written as {priority, tag, listener, type}. Tracing the flush case: tag 1 (priority
// 3) is queued, tag 2 (priority 4) removes it, tag 3 joins as [2, 3], and tag 4 removes 3 but
// keeps the priority-4 tag 2, giving [2, 4]. For the rank cases: [1(p3)], then tag 2 at priority 2
// is appended, then tag 3 at priority 3 lands ahead of it as [1, 3, 2]; starting from a priority-2
// event, the priority-3 tag 2 appends behind it instead.
INSTANTIATE_TEST_SUITE_P(Cases, QLEventManagerQueueRules,
                         ::testing::Values(
                             QueueCase{"CoalesceSameListenerAndType", {{1, 1, 7, 5}, {1, 2, 7, 5}}, 1, {2}},
                             QueueCase{"ListenerZeroNeverCoalesces", {{1, 1, 0, 5}, {1, 2, 0, 5}}, 2, {1, 2}},
                             QueueCase{"OtherTypeDoesNotCoalesce", {{1, 1, 7, 5}, {1, 2, 7, 6}}, 2, {1, 2}},
                             QueueCase{"CoalesceReplacesInPlace", {{1, 1, 7, 5}, {3, 2, 0, 9}, {1, 3, 7, 5}}, 2, {3, 2}},
                             QueueCase{"OtherPrioritiesCoalesceToo", {{0, 1, 7, 5}, {9, 2, 7, 5}}, 1, {2}},
                             QueueCase{"FlushKeepsOnlyPriorityFour", {{3, 1, 0, 5}, {4, 2, 0, 5}, {3, 3, 0, 5}, {4, 4, 0, 5}}, 2, {2, 4}},
                             QueueCase{"FlushOfAnEmptyQueue", {{4, 1, 0, 5}}, 1, {1}},
                             QueueCase{"RankKeepsPostingOrder", {{3, 1, 0, 5}, {3, 2, 0, 5}}, 2, {1, 2}},
                             QueueCase{"RankThreeOvertakesLaterTwos", {{3, 1, 0, 5}, {2, 2, 0, 5}, {3, 3, 0, 5}}, 3, {1, 3, 2}},
                             QueueCase{"RankTwoWaitsBehindQueuedThrees", {{2, 1, 0, 5}, {3, 2, 0, 5}, {2, 3, 0, 5}}, 3, {1, 2, 3}},
                             QueueCase{"RankDoesNotCoalesce", {{3, 1, 7, 5}, {3, 2, 7, 5}}, 2, {1, 2}}),
                         [](const ::testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

TEST_F(QLEventManagerTest, EnqueueOfSeveralEventsPlacesThemInOrder)
{
    QLEvent* events[3];
    for (int k = 0; k < 3; ++k)
    {
        events[k] = manager.getFreeEvent();
        events[k]->setEventPriority(3);
        events[k]->setEventInt(0, std::int64_t{10} + k);
    }
    // A multi-event enqueue places events in array order: tags 10, 11, 12.
    manager.enqueueEvents(QLTHREAD_AUDIO, 3, events);
    EXPECT_EQ(manager.processEvents(QLTHREAD_AUDIO, 0), QLRESULT_ACCEPTED);
    EXPECT_EQ(handler.tags, (std::vector<std::int64_t>{10, 11, 12}));
}

TEST_F(QLEventManagerTest, EventsWithoutAQueueOrWhileOffGoBackToThePool)
{
    // Category 6 has no queue, so the event returns to the pool at once and nothing is active.
    post(static_cast<QLThreadCategory>(6), 3, 1);   // no consumer for category 6
    EXPECT_FALSE(manager.getEventsActive());

    QLEvent* event = manager.getFreeEvent();
    // An event taken while on, then enqueued after init(0), is returned rather than queued.
    manager.init(0);
    manager.enqueueEvents(QLTHREAD_EVENT, 1, &event);
    EXPECT_FALSE(manager.getEventsActive());
    EXPECT_EQ(manager.getQueuedEventCount(QLTHREAD_EVENT), 0);
}

TEST_F(QLEventManagerTest, InitZeroCancelsQueuedEvents)
{
    post(QLTHREAD_EVENT, 3, 1);
    post(QLTHREAD_AUDIO, 3, 2);
    // init(0) returns the queued events of both categories and then hands out nothing. After
    // init(1) there is nothing left to dispatch.
    manager.init(0);
    EXPECT_FALSE(manager.getEventsActive());
    EXPECT_EQ(manager.getFreeEvent(), nullptr);
    manager.init(1);
    EXPECT_EQ(manager.processEvents(QLTHREAD_EVENT, 0), QLRESULT_ACCEPTED);
    EXPECT_TRUE(handler.tags.empty());
}

TEST_F(QLEventManagerTest, SetOnlineAndCancelPendingEmptyTheQueues)
{
    post(QLTHREAD_EVENT, 3, 1);
    post(QLTHREAD_AUDIO, 3, 2);
    // setOnline(1) empties both queues. cancelPending then does the same, even for a coalescible
    // event, while the manager stays on.
    manager.setOnline(1);
    EXPECT_FALSE(manager.getEventsActive());
    post(QLTHREAD_EVENT, 3, 3);
    post(QLTHREAD_AUDIO, 1, 4, 7);
    manager.cancelPending();
    EXPECT_FALSE(manager.getEventsActive());
    QLEvent* event = manager.getFreeEvent();   // still on: events are handed out
    EXPECT_NE(event, nullptr);
    manager.releaseEvent(event);
}

//==== dispatch and passes ====

TEST_F(QLEventManagerTest, ListenerReceivesItsEventsAloneOthersGoToEveryHandler)
{
    TagHandler other(&manager);
    // An event addressed to a registered handle reaches only that handler. Listener 0, or a handle
    // no handler owns (12345), reaches every registered handler.
    post(QLTHREAD_EVENT, 3, 1, other.getHandle());
    post(QLTHREAD_EVENT, 3, 2, 0);
    post(QLTHREAD_EVENT, 3, 3, 12345);   // no such handler: everyone
    manager.processEvents(QLTHREAD_EVENT, 0);
    EXPECT_EQ(other.tags, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(handler.tags, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(manager.getListenerByHandle(other.getHandle(), 1), &other);
    EXPECT_EQ(manager.getListenerByHandle(12345, 0), nullptr);
}

TEST_F(QLEventManagerTest, HandlersAreRegisteredOnceAndRemovedByHandle)
{
    // Adding the same handler again, or null, is ignored, so one post gives one tag.
    manager.addEventHandler(&handler);
    manager.addEventHandler(nullptr);
    post(QLTHREAD_EVENT, 3, 1);
    manager.processEvents(QLTHREAD_EVENT, 0);
    EXPECT_EQ(handler.tags.size(), 1u);
    // After removal by handle, the event reaches no handler yet still returns to the pool.
    manager.removeEventHandler(handler.getHandle());
    post(QLTHREAD_EVENT, 3, 2);
    manager.processEvents(QLTHREAD_EVENT, 0);
    EXPECT_EQ(handler.tags.size(), 1u);
    EXPECT_FALSE(manager.getEventsActive());
}

TEST_F(QLEventManagerTest, RetriedEventIsOfferedOncePerPass)
{
    QLRESULT next = QLRESULT_RETRY;
    handler.answer = [&](QLEvent*) { return next; };
    post(QLTHREAD_EVENT, 3, 1);
    // Each pass offers a retried event once, keeps it queued and answers retry. A pass in which
    // nothing retries answers accepted.
    EXPECT_EQ(manager.processEvents(QLTHREAD_EVENT, 0), QLRESULT_RETRY);
    EXPECT_EQ(handler.tags.size(), 1u);
    EXPECT_EQ(manager.getQueuedEventCount(QLTHREAD_EVENT), 1);
    EXPECT_EQ(manager.processEvents(QLTHREAD_EVENT, 0), QLRESULT_RETRY);
    EXPECT_EQ(handler.tags.size(), 2u);
    next = QLRESULT_OK;
    EXPECT_EQ(manager.processEvents(QLTHREAD_EVENT, 0), QLRESULT_ACCEPTED);
    EXPECT_EQ(handler.tags.size(), 3u);
    EXPECT_FALSE(manager.getEventsActive());
}

TEST_F(QLEventManagerTest, RetriedEventComesAfterThoseQueuedBeforeIt)
{
    bool retried = false;
    handler.answer = [&](QLEvent* e) {
        if (e->getEventInt(0) == 1 && !retried)
        {
            retried = true;
            return QLRESULT_RETRY;
        }
        return QLRESULT_OK;
    };
    post(QLTHREAD_EVENT, 3, 1);
    post(QLTHREAD_EVENT, 3, 2);
    // In the first pass tag 1 retries and tag 2 is handled. The second pass offers tag 1 again,
    // giving 1, 2, 1.
    EXPECT_EQ(manager.processEvents(QLTHREAD_EVENT, 0), QLRESULT_RETRY);
    EXPECT_EQ(manager.processEvents(QLTHREAD_EVENT, 0), QLRESULT_ACCEPTED);
    EXPECT_EQ(handler.tags, (std::vector<std::int64_t>{1, 2, 1}));
}

// Two loads of one renderer: the first waits (retry) for the fade of the one before it while
// the host asks for the second. The first must still be applied before the second, or the
// older patch ends up playing.
TEST_F(QLEventManagerTest, RetriedEventStaysAheadOfEventsPostedWhileItWasHandled)
{
    // Trace: pass 1 offers tag 1 (offers 1), which posts 11 and retries. Pass 2 offers 1 again
    // (offers 2), which posts 12 and retries, and then offers 11. Pass 3 accepts 1 (offers 3) and
    // then offers 12. The retried event stays ahead of both posts.
    int offers = 0;
    handler.answer = [&](QLEvent* e) {
        if (e->getEventInt(0) != 1 || ++offers > 2)
            return QLRESULT_OK;
        post(QLTHREAD_EVENT, 3, 10 + offers);   // posted by another thread during the handling
        return QLRESULT_RETRY;
    };
    post(QLTHREAD_EVENT, 3, 1);
    EXPECT_EQ(manager.processEvents(QLTHREAD_EVENT, 0), QLRESULT_RETRY);
    EXPECT_EQ(manager.processEvents(QLTHREAD_EVENT, 0), QLRESULT_RETRY);
    EXPECT_EQ(manager.processEvents(QLTHREAD_EVENT, 0), QLRESULT_ACCEPTED);
    EXPECT_EQ(handler.tags, (std::vector<std::int64_t>{1, 1, 11, 1, 12}));
    EXPECT_FALSE(manager.getEventsActive());
}

TEST_F(QLEventManagerTest, PassTakesOnlyEventsQueuedWhenItBegan)
{
    handler.answer = [&](QLEvent* e) {
        if (e->getEventInt(0) == 1)
            post(QLTHREAD_AUDIO, 3, 2);   // posted by a handler during the pass
        return QLRESULT_OK;
    };
    post(QLTHREAD_AUDIO, 3, 1);
    // A pass takes only what was queued when it began, so tag 2, posted from inside the handler,
    // waits for the next pass.
    manager.processEvents(QLTHREAD_AUDIO, 0);
    EXPECT_EQ(handler.tags, std::vector<std::int64_t>{1});
    manager.processEvents(QLTHREAD_AUDIO, 0);
    EXPECT_EQ(handler.tags, (std::vector<std::int64_t>{1, 2}));
}

TEST_F(QLEventManagerTest, PassWalksTheMailOfItsCategoryAfterTheEvents)
{
    handler.postQLMailMessage(1, QLTHREAD_AUDIO, 2);
    handler.postQLMailMessage(2, QLTHREAD_EVENT, 3);
    handler.answer = [&](QLEvent*) {
        // Checked while an event is being handled: no mail has been walked yet, so mail comes
        // after events.
        EXPECT_TRUE(handler.mail.empty());
        return QLRESULT_OK;
    };
    post(QLTHREAD_AUDIO, 3, 1);
    // The audio pass walks only audio mail (1), leaving the event-category mail queued.
    manager.processEvents(QLTHREAD_AUDIO, 0);
    EXPECT_EQ(handler.mail, std::vector<int>{1});
    // kick walks the remaining mail of the event category, 2, on this thread.
    manager.kick();   // a category-5 pass on this thread
    EXPECT_EQ(handler.mail, (std::vector<int>{1, 2}));
}

TEST_F(QLEventManagerTest, HandlerThatThrowsEndsItsEventOnly)
{
    handler.answer = [](QLEvent* e) -> QLRESULT {
        if (e->getEventInt(0) == 1)
            throw std::runtime_error("bad preset");
        return QLRESULT_OK;
    };
    post(QLTHREAD_EVENT, 3, 1);
    post(QLTHREAD_EVENT, 3, 2);
    // The exception ends only event 1. The pass goes on to event 2, answers accepted, and returns
    // both events to the pool.
    EXPECT_EQ(manager.processEvents(QLTHREAD_EVENT, 0), QLRESULT_ACCEPTED);
    EXPECT_EQ(handler.tags, (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(manager.getEventsActive());
}

TEST_F(QLEventManagerTest, ProcessingACategoryWithoutQueueDoesNothing)
{
    // Category 2 has no queue, and processing it answers accepted with no effect.
    EXPECT_EQ(manager.processEvents(static_cast<QLThreadCategory>(2), 0), QLRESULT_ACCEPTED);
    manager.addConsumerThread(QLTHREAD_EVENT);   // an existing queue is kept
    post(QLTHREAD_EVENT, 3, 1);
    // A repeated addConsumerThread keeps the existing queue along with its queued event.
    manager.addConsumerThread(QLTHREAD_EVENT);
    EXPECT_EQ(manager.getQueuedEventCount(QLTHREAD_EVENT), 1);
    manager.processEvents(QLTHREAD_EVENT, 0);
}

//==== destruction ====

TEST(QLEventManager, DestructorCancelsQueuedEvents)
{
    auto manager = std::make_unique<QLEventManager>();
    manager->addConsumerThread(QLTHREAD_EVENT);
    manager->init(1);
    QLEvent* event = manager->getFreeEvent();
    manager->enqueueEvents(QLTHREAD_EVENT, 1, &event);
    // No event is held outside the manager, so destruction cancels the queued one and need not
    // wait.
    manager.reset();   // returns at once: the queued event is cancelled, none is out
}

TEST(QLEventManager, DestructorGivesUpOnAnEventThatNeverComesBack)
{
    // The log goes to a temporary file so the test can read back the destructor's error line, and
    // the file is removed at the end.
    const std::filesystem::path log = std::filesystem::temp_directory_path() / "ql_event_manager_drain_test.txt";
    QL_LOG_TO_FILE(log.string().c_str());
    QLEvent* kept = nullptr;
    {
        QLEventManager manager;
        manager.addConsumerThread(QLTHREAD_EVENT);
        manager.init(1);
        kept = manager.getFreeEvent();   // held by a "poster" that never gives it back
        ASSERT_NE(kept, nullptr);
    }   // waits kDrainTimeoutMs, then gives up instead of hanging
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // The destructor gives up after its timeout and logs how many events were still out: one here.
    EXPECT_NE(text.str().find("[ERROR] ~QLEventManager 1 events did not come back"), std::string::npos) << text.str();
    delete kept;   // left allocated by the manager, as it may still be in use
    std::filesystem::remove(log);
}

}   // namespace event_manager_test
}   // namespace quorlane
