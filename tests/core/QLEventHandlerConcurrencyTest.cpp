#include "core/QLEventHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace quorlane {
namespace event_handler_concurrency_test {

/** A root whose mail waits for an explicit walk, as the event thread's would. */
class QuietRoot : public QLEventHandler
{
public:
    QuietRoot() : QLEventHandler(nullptr) {}
    void reset() override {}
    void activateMailService(QLThreadCategory) override {}
    void handleQLMailMessage(int) override {}
};

/** Counts the mail it handles; registers with its parent only when asked. */
class CountingChild : public QLEventHandler
{
public:
    explicit CountingChild(QLEventHandler* parent) : QLEventHandler(parent) {}
    void reset() override {}
    void handleQLMailMessage(int) override { handled.fetch_add(1); }
    void join() { registerParentMessageInterest(); }
    std::atomic<int> handled{0};
};

// One thread registers new children (as the engine adds a renderer from the message thread)
// while another walks the children for mail (as the event thread does without the engine
// lock). The list grows, and its storage moves, under the walk; ThreadSanitizer and
// AddressSanitizer see any unguarded read. Every posted message is handled exactly once by
// the walks, the last one after the registrations.
TEST(QLEventHandlerConcurrency, ChildrenRegisteredWhileAnotherThreadWalksTheMail)
{
    constexpr int kChildren = 300;   // small: ThreadSanitizer runs 5 to 15 times slower
    QuietRoot root;
    std::vector<std::unique_ptr<CountingChild>> children;
    for (int i = 0; i < kChildren; ++i)
        children.push_back(std::make_unique<CountingChild>(&root));

    std::latch go(2);
    std::atomic<bool> registering{true};
    std::jthread walker([&] {
        go.arrive_and_wait();
        while (registering.load())
            root.handleAllMessages(QLTHREAD_EVENT);
    });
    go.arrive_and_wait();
    for (auto& child : children)
    {
        child->join();
        child->postQLMailMessage(1, QLTHREAD_EVENT, 3);
    }
    registering.store(false);
    walker.join();
    root.handleAllMessages(QLTHREAD_EVENT);

    for (int i = 0; i < kChildren; ++i)
        EXPECT_EQ(children[static_cast<std::size_t>(i)]->handled.load(), 1) << i;
}

// Threads post distinct messages to handlers two levels down while another thread walks, as
// the audio thread does each block: a walk passes over handlers with nothing marked, so a mark
// cleared while a post is under way must still leave the message to a later walk. After the
// posters finish, one more walk has handled every message exactly once.
TEST(QLEventHandlerConcurrency, MailPostedWhileAnotherThreadWalksIsNeverLost)
{
    constexpr int kPosters = 3;
    constexpr int kPostsEach = 2000;
    QuietRoot root;
    CountingChild middle(&root);
    middle.join();
    std::vector<std::unique_ptr<CountingChild>> leaves;
    for (int i = 0; i < kPosters; ++i)
    {
        leaves.push_back(std::make_unique<CountingChild>(&middle));
        leaves.back()->join();
    }

    std::latch go(kPosters + 1);
    std::atomic<int> posting{kPosters};
    std::jthread walker([&] {
        while (posting.load() > 0)
            root.handleAllMessages(QLTHREAD_AUDIO);
    });
    std::vector<std::jthread> posters;
    for (int t = 0; t < kPosters; ++t)
        posters.emplace_back([&, t] {
            go.arrive_and_wait();
            for (int i = 0; i < kPostsEach; ++i)
                leaves[static_cast<std::size_t>(t)]->postQLMailMessage(i, QLTHREAD_AUDIO, 2);
            posting.fetch_sub(1);
        });
    go.arrive_and_wait();
    for (auto& poster : posters)
        poster.join();
    walker.join();
    root.handleAllMessages(QLTHREAD_AUDIO);

    for (int t = 0; t < kPosters; ++t)
    {
        EXPECT_EQ(leaves[static_cast<std::size_t>(t)]->handled.load(), kPostsEach) << t;
        EXPECT_EQ(leaves[static_cast<std::size_t>(t)]->getQueuedMailCount(), 0) << t;
    }
}

}   // namespace event_handler_concurrency_test
}   // namespace quorlane
