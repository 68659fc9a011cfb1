/*
 * Draws object handles on four threads at once and checks that no value appears twice among all
 * 8000 handles.
 */
#include "core/QLObject.h"

#include <algorithm>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorlane {
namespace object_concurrency_test {

TEST(QLObjectConcurrency, HandlesDrawnOnSeveralThreadsAreDistinct)
{
    constexpr int kThreads = 4;
    constexpr int kObjects = 2000;
    std::vector<std::vector<std::int64_t>> handles(kThreads);
    // The latch releases all four threads together, so their handle draws overlap instead of
    // running one after another.
    std::latch go(kThreads);
    {
        // The jthreads join as this scope ends, so every thread's vector in handles is complete
        // before it is read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                auto& mine = handles[static_cast<std::size_t>(t)];
                go.arrive_and_wait();
                for (int k = 0; k < kObjects; ++k)
                    mine.push_back(QLObject().getHandle());
            });
    }
    std::vector<std::int64_t> all;
    for (const auto& mine : handles)
        all.insert(all.end(), mine.begin(), mine.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}   // namespace object_concurrency_test
}   // namespace quorlane
