/*
 * Stress tests for the count in QLSmartPtr under concurrent copies and releases. In the first test
 * each thread owns one share of a probe, copies and upcasts it many times, then releases it, and
 * the probe must be deleted exactly once per round. In the second, threads keep assigning from one
 * const source and replacing their own probes, and the count on source must end at 1. A latch
 * starts the threads together.
 */
#include "core/QLSmartPtr.h"

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/QLObject.h"

namespace quorlane {
namespace smart_ptr_concurrency_test {

class QLDeletionProbe : public QLObject
{
public:
    explicit QLDeletionProbe(std::atomic<int>* deletions) : deletions(deletions) {}
    ~QLDeletionProbe() override { deletions->fetch_add(1); }
    int payload = 7;   // read by every thread: a use after deletion shows under the sanitizers

private:
    std::atomic<int>* deletions;
};

constexpr int kThreads = 4;
constexpr int kRounds = 50;   // threads are slow to start under ThreadSanitizer
constexpr int kCopies = 200;

TEST(QLSmartPtrConcurrency, SharesReleasedOnSeveralThreadsDeleteExactlyOnce)
{
    for (int round = 0; round < kRounds; ++round)
    {
        std::atomic<int> deletions{0};
        std::vector<QLSmartPtr<QLDeletionProbe>> shares;
        {
            // original leaves scope at the brace below, so from then on the kThreads shares hold
            // the whole count.
            QLSmartPtr<QLDeletionProbe> original(new QLDeletionProbe(&deletions));
            for (int t = 0; t < kThreads; ++t)
                shares.push_back(original);
        }
        std::latch go(kThreads);
        {
            std::vector<std::jthread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&go, share = std::move(shares[static_cast<std::size_t>(t)])]() mutable {
                    go.arrive_and_wait();
                    for (int k = 0; k < kCopies; ++k)
                    {
                        QLSmartPtr<QLDeletionProbe> copy(share);
                        QLSmartPtr<QLObject> asBase(copy);
                        ASSERT_EQ(copy->payload, 7);
                    }
                    share.checked_delete();
                });
        }
        ASSERT_EQ(deletions.load(), 1) << "round " << round;
    }
}

TEST(QLSmartPtrConcurrency, AssignmentsFromOneSharedSourceKeepTheCountExact)
{
    std::atomic<int> deletions{0};
    const QLSmartPtr<QLDeletionProbe> source(new QLDeletionProbe(&deletions));
    std::latch go(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                std::atomic<int> ownDeletions{0};
                QLSmartPtr<QLDeletionProbe> mine(new QLDeletionProbe(&ownDeletions));
                go.arrive_and_wait();
                for (int k = 0; k < kCopies; ++k)
                {
                    mine = source;   // the source pointer itself is only read
                    mine.reset(new QLDeletionProbe(&ownDeletions));
                }
                mine.checked_delete();
                // Each assignment from source drops the thread's current probe, which gives
                // kCopies deletions, and the final checked_delete drops the last one: 200 + 1 =
                // 201.
                ASSERT_EQ(ownDeletions.load(), kCopies + 1);
            });
    }
    // After the join every thread has released its share, so only source itself is counted and its
    // probe was never deleted.
    EXPECT_EQ(source.getUseCount(), 1);
    EXPECT_EQ(deletions.load(), 0);
}

}   // namespace smart_ptr_concurrency_test
}   // namespace quorlane
