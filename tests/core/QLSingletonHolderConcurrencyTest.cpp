/*
 * Checks that QLSingletonHolder runs its factory once when eight threads call getOrCreate
 * together, over twenty rounds with a fresh holder and counter each. A latch releases the threads
 * at the same moment. Each thread stores the pointer it got in its own slot of seen. After the
 * join, the round requires exactly one construction and every stored pointer to equal
 * holder.get().
 */
#include "core/QLSingletonHolder.h"

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorlane {
namespace singleton_holder_concurrency_test {

struct QLServiceProbe
{
    explicit QLServiceProbe(std::atomic<int>* made) { made->fetch_add(1); }
    virtual ~QLServiceProbe() = default;
    int value = 11;
};

TEST(QLSingletonHolderConcurrency, ThreadsAskingFirstTogetherGetOneObject)
{
    constexpr int kThreads = 8;
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<int> made{0};
        QLSingletonHolder<QLServiceProbe> holder;
        std::vector<QLServiceProbe*> seen(kThreads, nullptr);
        std::latch go(kThreads);
        {
            // The jthreads join as this block closes, so the checks below see every thread's
            // writes to made and seen.
            std::vector<std::jthread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    go.arrive_and_wait();
                    QLServiceProbe* instance = holder.getOrCreate([&] { return new QLServiceProbe(&made); });
                    EXPECT_EQ(instance->value, 11);
                    seen[static_cast<std::size_t>(t)] = instance;
                });
        }
        ASSERT_EQ(made.load(), 1) << "round " << round;
        for (QLServiceProbe* instance : seen)
            EXPECT_EQ(instance, holder.get());
    }
}

}   // namespace singleton_holder_concurrency_test
}   // namespace quorlane
