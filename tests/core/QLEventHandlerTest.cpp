/*
 * Tests how QLEventHandler trees route mail and events. A handler posts an integer message tagged
 * with a thread category and a priority; under a QLEventManager root it waits until a walk of that
 * category, handleAllMessages, reaches it through registered children, and under a plain root it
 * is handled at once on the posting thread. The groups cover coalescing of repeated posts, queue
 * order by priority, which walk picks which mail up, and how registration, removal and destruction
 * reshape the tree.
 */
#include "core/QLEventHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/QLEvent.h"
#include "core/QLEventManager.h"

namespace quorlane {
namespace event_handler_test {

/** Records the mail it handles and the events it is offered. */
class RecordingHandler : public QLEventHandler
{
public:
    // answer is what handleEvent returns, letting a test make one child ask for a retry or report
    // failure.
    explicit RecordingHandler(QLEventHandler* parent, QLRESULT answer = QLRESULT_OK)
        : QLEventHandler(parent), eventAnswer(answer)
    {
        // Registration makes the child reachable by its parent's walks and event forwarding; the
        // stray handler below shows what happens without it.
        registerParentMessageInterest();
    }
    void reset() override {}
    void handleQLMailMessage(int message) override
    {
        mail.push_back(message);
        // Runs after the message is recorded, so a test can post again from inside the handler.
        if (onMail)
            onMail(message);
    }
    QLRESULT handleEvent(QLEvent* event) override
    {
        events.push_back(event);
        return eventAnswer;
    }

    QLRESULT eventAnswer;
    std::vector<int> mail;
    std::vector<QLEvent*> events;
    std::function<void(int)> onMail;
};

/** A root that keeps the default event forwarding of the base. */
class ForwardingRoot : public QLEventHandler
{
public:
    ForwardingRoot() : QLEventHandler(nullptr) {}
    void reset() override {}
    void handleQLMailMessage(int message) override { mail.push_back(message); }
    std::vector<int> mail;
};

//==== posting and coalescing ====

TEST(QLEventHandler, RepeatedPostsCoalesceIntoOneMessage)
{
    QLEventManager root;   // as the engine's root, it leaves category-4 mail for the audio thread
    RecordingHandler child(&root);
    // All ten posts match in message, category and priority, so one entry is queued.
    for (int k = 0; k < 10; ++k)
        child.postQLMailMessage(1, QLTHREAD_AUDIO, 2);
    EXPECT_EQ(child.getQueuedMailCount(), 1);
    EXPECT_TRUE(child.mail.empty());
    root.handleAllMessages(QLTHREAD_AUDIO);
    EXPECT_EQ(child.mail, std::vector<int>{1});
    EXPECT_EQ(child.getQueuedMailCount(), 0);
}

TEST(QLEventHandler, MessagesDifferingInAnyFieldDoNotCoalesce)
{
    QLEventManager root;
    RecordingHandler child(&root);
    child.postQLMailMessage(1, QLTHREAD_AUDIO, 2);
    child.postQLMailMessage(1, QLTHREAD_EVENT, 2);
    child.postQLMailMessage(2, QLTHREAD_AUDIO, 2);
    // Equal in every field to the first post, so it coalesces: four posts, three entries.
    child.postQLMailMessage(1, QLTHREAD_AUDIO, 2);
    EXPECT_EQ(child.getQueuedMailCount(), 3);
    // Only the priority differs, which is enough for a new entry.
    child.postQLMailMessage(1, QLTHREAD_AUDIO, 1);
    EXPECT_EQ(child.getQueuedMailCount(), 4);
}

struct MailOrderCase
{
    const char* name;
    std::vector<std::pair<int, QLEventPriority>> posts;   // message, priority; all category 4
    std::vector<int> handled;
};

class QLEventHandlerMailOrder : public ::testing::TestWithParam<MailOrderCase>
{};

// A new message goes just on the head side of the first higher-priority message, else at the head,
// and walks take from the tail. Tracing {1,3},{2,2},{3,2}: head-to-tail [1], then [2,1], then 3
// lands before 1 giving [2,3,1], so the walk handles 1, 3, 2.
TEST_P(QLEventHandlerMailOrder, QueuedByPriorityAndHandledOldestFirst)
{
    QLEventManager root;
    RecordingHandler child(&root);
    // Every post is category audio, so one audio walk handles all of them.
    for (const auto& [message, priority] : GetParam().posts)
        child.postQLMailMessage(message, QLTHREAD_AUDIO, priority);
    root.handleAllMessages(QLTHREAD_AUDIO);
    EXPECT_EQ(child.mail, GetParam().handled);
}

// A new message goes just before (on the head side of) the first queued message of a higher
// priority, else at the head; the walk takes from the tail.
INSTANTIATE_TEST_SUITE_P(Cases, QLEventHandlerMailOrder,
                         ::testing::Values(
                             MailOrderCase{"EqualPrioritiesInPostingOrder", {{1, 2}, {2, 2}, {3, 2}}, {1, 2, 3}},
                             MailOrderCase{"HigherPostedLaterComesLast", {{1, 2}, {2, 3}}, {1, 2}},
                             MailOrderCase{"LowerPostedLaterWaitsBehindHigher", {{1, 3}, {2, 2}}, {1, 2}},
                             MailOrderCase{"LowerSlipsBeforeTheFirstHigherFromTheHead", {{1, 3}, {2, 2}, {3, 2}}, {1, 3, 2}},
                             MailOrderCase{"CoalescedRepeatKeepsItsPlace", {{1, 2}, {2, 2}, {1, 2}}, {1, 2}},
                             // The walk stops at the first higher priority, so a repeat queued behind one is kept.
                             MailOrderCase{"RepeatBeyondAHigherPriorityIsQueuedAgain", {{1, 2}, {2, 3}, {1, 2}}, {1, 2, 1}}),
                         [](const ::testing::TestParamInfo<MailOrderCase>& info) { return std::string(info.param.name); });

//==== who handles mail, and when ====

TEST(QLEventHandler, PlainRootHandlesMailAtOnceOnThePostingThread)
{
    ForwardingRoot root;
    RecordingHandler child(&root);
    child.postQLMailMessage(3, QLTHREAD_EVENT, 3);
    // With a plain root, mail is delivered within postQLMailMessage and never stays queued.
    EXPECT_EQ(child.mail, std::vector<int>{3});
    EXPECT_EQ(child.getQueuedMailCount(), 0);
}

TEST(QLEventHandler, UnderTheEventManagerMailWaitsForItsThread)
{
    QLEventManager root;
    // The event category gets a consumer thread before init, so the post waits for processEvents
    // on that category.
    root.addConsumerThread(QLTHREAD_EVENT);
    root.init(1);
    RecordingHandler child(&root);
    child.postQLMailMessage(3, QLTHREAD_EVENT, 3);
    EXPECT_TRUE(child.mail.empty());
    EXPECT_EQ(root.processEvents(QLTHREAD_EVENT, 0), QLRESULT_ACCEPTED);
    EXPECT_EQ(child.mail, std::vector<int>{3});
}

TEST(QLEventHandler, OtherCategoriesArePutBackForTheirThread)
{
    QLEventManager root;
    RecordingHandler child(&root);
    child.postQLMailMessage(7, QLTHREAD_EVENT, 2);
    child.postQLMailMessage(8, QLTHREAD_AUDIO, 2);
    child.postQLMailMessage(9, QLTHREAD_AUDIO, 2);
    // The audio walk handles only 8 and 9; 7 stays queued for the event walk.
    root.handleAllMessages(QLTHREAD_AUDIO);
    EXPECT_EQ(child.mail, (std::vector<int>{8, 9}));
    EXPECT_EQ(child.getQueuedMailCount(), 1);
    root.handleAllMessages(QLTHREAD_EVENT);
    EXPECT_EQ(child.mail, (std::vector<int>{8, 9, 7}));
}

// Walks that find nothing posted pass handlers over; mail posted deep in the tree later, or
// left behind for another category, is still found by the walks of its own category.
TEST(QLEventHandler, QuietWalksDoNotLoseLaterOrOtherCategoryMail)
{
    QLEventManager root;
    RecordingHandler child(&root);
    RecordingHandler grandChild(&child);
    // Quiet walks of both categories first, so the later posts two levels down must still be found
    // after earlier walks found nothing.
    root.handleAllMessages(QLTHREAD_AUDIO);
    root.handleAllMessages(QLTHREAD_EVENT);
    grandChild.postQLMailMessage(1, QLTHREAD_EVENT, 2);
    grandChild.postQLMailMessage(2, QLTHREAD_AUDIO, 2);
    root.handleAllMessages(QLTHREAD_AUDIO);
    root.handleAllMessages(QLTHREAD_AUDIO);
    EXPECT_EQ(grandChild.mail, std::vector<int>{2});
    // Audio mail on the middle handler, which an event walk must leave in place.
    child.postQLMailMessage(3, QLTHREAD_AUDIO, 2);
    root.handleAllMessages(QLTHREAD_EVENT);
    EXPECT_EQ(grandChild.mail, (std::vector<int>{2, 1}));
    EXPECT_TRUE(child.mail.empty());
    root.handleAllMessages(QLTHREAD_AUDIO);
    EXPECT_EQ(child.mail, std::vector<int>{3});
}

TEST(QLEventHandler, MailPostedDuringAWalkWaitsForTheNextWalk)
{
    QLEventManager root;
    RecordingHandler child(&root);
    child.onMail = [&](int message) {
        // Posted during a walk, message 2 is handled by the next walk, not the current one.
        if (message == 1)
            child.postQLMailMessage(2, QLTHREAD_AUDIO, 2);
    };
    child.postQLMailMessage(1, QLTHREAD_AUDIO, 2);
    root.handleAllMessages(QLTHREAD_AUDIO);
    EXPECT_EQ(child.mail, std::vector<int>{1});
    root.handleAllMessages(QLTHREAD_AUDIO);
    EXPECT_EQ(child.mail, (std::vector<int>{1, 2}));
}

TEST(QLEventHandler, MailCanBeRepostedFromItsOwnHandler)
{
    QLEventManager root;
    RecordingHandler child(&root);
    child.onMail = [&](int message) { child.postQLMailMessage(message, QLTHREAD_AUDIO, 2); };   // retry later
    child.postQLMailMessage(4, QLTHREAD_AUDIO, 2);
    root.handleAllMessages(QLTHREAD_AUDIO);
    // Each walk handles the message once and the handler queues it again, so one entry is always
    // left.
    root.handleAllMessages(QLTHREAD_AUDIO);
    EXPECT_EQ(child.mail, (std::vector<int>{4, 4}));
    EXPECT_EQ(child.getQueuedMailCount(), 1);
}

//==== the tree ====

TEST(QLEventHandler, WalksReachOnlyRegisteredChildrenRecursively)
{
    QLEventManager root;
    RecordingHandler child(&root);
    RecordingHandler grandChild(&child);
    class Unregistered : public QLEventHandler
    {
    public:
        using QLEventHandler::QLEventHandler;
        void reset() override {}
        void handleQLMailMessage(int message) override { mail.push_back(message); }
        std::vector<int> mail;
    } stray(&root);
    grandChild.postQLMailMessage(5, QLTHREAD_AUDIO, 2);
    stray.postQLMailMessage(6, QLTHREAD_AUDIO, 2);
    root.handleAllMessages(QLTHREAD_AUDIO);
    EXPECT_EQ(grandChild.mail, std::vector<int>{5});
    EXPECT_TRUE(stray.mail.empty());
    EXPECT_EQ(stray.getQueuedMailCount(), 1);
    // Once registered, its waiting mail is found by the next walk.
    stray.registerParentMessageInterest();
    root.handleAllMessages(QLTHREAD_AUDIO);
    EXPECT_EQ(stray.mail, std::vector<int>{6});
}

TEST(QLEventHandler, DefaultHandleEventForwardsToChildrenAndAnswersRetry)
{
    ForwardingRoot root;
    RecordingHandler first(&root, QLRESULT_OK);
    RecordingHandler second(&root, QLRESULT_RETRY);
    QLEvent event;
    // The default handleEvent offers the event to every registered child, and any child's RETRY
    // becomes the answer.
    EXPECT_EQ(root.handleEvent(&event), QLRESULT_RETRY);
    EXPECT_EQ(first.events.size(), 1u);
    EXPECT_EQ(second.events.size(), 1u);
    second.eventAnswer = QLRESULT_FAILED;
    // A child's FAILED is not passed up; without a retry the answer is OK.
    EXPECT_EQ(root.handleEvent(&event), QLRESULT_OK);
}

TEST(QLEventHandler, DestroyedChildLeavesItsParent)
{
    ForwardingRoot root;
    RecordingHandler kept(&root);
    auto gone = std::make_unique<RecordingHandler>(&root);
    gone->registerParentMessageInterest();   // registered twice: both entries must go
    gone.reset();
    QLEvent event;
    EXPECT_EQ(root.handleEvent(&event), QLRESULT_OK);   // AddressSanitizer: no dangling child reached
    EXPECT_EQ(kept.events.size(), 1u);
    // A plain root still handles mail at once for the child that is left.
    kept.postQLMailMessage(1, QLTHREAD_AUDIO, 2);
    EXPECT_EQ(kept.mail, std::vector<int>{1});
}

TEST(QLEventHandler, DestroyedParentDetachesItsChildren)
{
    auto root = std::make_unique<ForwardingRoot>();
    RecordingHandler child(root.get());
    EXPECT_EQ(child.getParent(), root.get());
    // Destroying the parent clears each child's parent pointer.
    root.reset();
    EXPECT_EQ(child.getParent(), nullptr);
    child.postQLMailMessage(2, QLTHREAD_AUDIO, 2);   // now a root itself: handled at once
    EXPECT_EQ(child.mail, std::vector<int>{2});
}

TEST(QLEventHandler, RemoveChildHandlerRemovesOneOccurrence)
{
    ForwardingRoot root;
    RecordingHandler child(&root);
    // Registered twice, the child is offered every event twice; each removeChildHandler call takes
    // away one entry.
    child.registerParentMessageInterest();
    QLEvent event;
    root.handleEvent(&event);
    EXPECT_EQ(child.events.size(), 2u);
    root.removeChildHandler(&child);
    root.handleEvent(&event);
    EXPECT_EQ(child.events.size(), 3u);
    root.removeChildHandler(&child);
    root.handleEvent(&event);
    EXPECT_EQ(child.events.size(), 3u);
}

}   // namespace event_handler_test
}   // namespace quorlane
