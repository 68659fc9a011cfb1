#include "core/QLRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

#include "core/QLTime.h"

namespace quorlane {
namespace random_concurrency_test {

TEST(QLRandomConcurrency, SharedGeneratorHandsOutEachValueOnce)
{
    constexpr int kThreads = 4;
    constexpr int kDraws = 5000;
    QLRandom shared;
    shared.setSeed(42);
    std::vector<std::vector<std::int32_t>> drawn(kThreads);
    std::latch go(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                go.arrive_and_wait();
                for (int i = 0; i < kDraws; ++i)
                    drawn[static_cast<std::size_t>(t)].push_back(shared.getInt32());
            });
    }
    // Together the threads drew exactly the single-threaded sequence, in some interleaving.
    QLRandom reference;
    reference.setSeed(42);
    std::vector<std::int32_t> expected;
    for (int i = 0; i < kThreads * kDraws; ++i)
        expected.push_back(reference.getInt32());
    std::vector<std::int32_t> all;
    for (const auto& part : drawn)
        all.insert(all.end(), part.begin(), part.end());
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
    EXPECT_EQ(shared.getSeed(), reference.getSeed());
}

// Runs of draws beside single draws: each run is one stretch of the sequence (no other thread's
// draw inside it), and together the threads took exactly the single-threaded sequence.
TEST(QLRandomConcurrency, RunsAreStretchesOfTheSequence)
{
    constexpr int kThreads = 4;
    constexpr int kRuns = 400;
    constexpr int kRun = 37;
    const QLFRange range(0.0, 1.0);
    QLRandom shared;
    shared.setSeed(7);
    std::vector<std::vector<std::vector<double>>> runs(kThreads);
    std::latch go(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                go.arrive_and_wait();
                for (int i = 0; i < kRuns; ++i)
                {
                    std::vector<double> run(t % 2 == 0 ? kRun : 1);
                    if (t % 2 == 0)
                        shared.getFloats(run.data(), kRun, range);
                    else
                        run[0] = shared.getFloat(range);
                    runs[static_cast<std::size_t>(t)].push_back(run);
                }
            });
    }
    QLRandom reference;
    reference.setSeed(7);
    const int total = kThreads / 2 * kRuns * kRun + kThreads / 2 * kRuns;
    std::vector<double> sequence;
    for (int i = 0; i < total; ++i)
        sequence.push_back(reference.getFloat(range));
    std::vector<double> all;
    for (const auto& perThread : runs)
        for (const auto& run : perThread)
        {
            // Somewhere in the sequence the whole run stands as one stretch (a value may come
            // twice in the sequence: any place where the run fits will do).
            bool stretch = false;
            for (auto at = std::find(sequence.begin(), sequence.end(), run[0]); at != sequence.end() && !stretch;
                 at = std::find(at + 1, sequence.end(), run[0]))
                stretch = static_cast<std::size_t>(sequence.end() - at) >= run.size() && std::equal(run.begin(), run.end(), at);
            ASSERT_TRUE(stretch);
            all.insert(all.end(), run.begin(), run.end());
        }
    std::sort(all.begin(), all.end());
    std::sort(sequence.begin(), sequence.end());
    EXPECT_EQ(all, sequence);
    EXPECT_EQ(shared.getSeed(), reference.getSeed());
}

// Runs the body in a fresh process (re-executing this test alone), so that these really are
// the first calls of getInstance in the process.
void expectOneInstanceFromFirstCalls()
{
    constexpr int kThreads = 8;
    std::vector<QLTime*> clocks(kThreads);
    std::vector<QLRandom*> generators(kThreads);
    std::latch go(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                go.arrive_and_wait();
                generators[static_cast<std::size_t>(t)] = QLRandom::getInstance();
                clocks[static_cast<std::size_t>(t)] = QLTime::getInstance();
            });
    }
    const bool oneClock = std::all_of(clocks.begin(), clocks.end(), [&](QLTime* c) { return c == clocks[0]; });
    const bool oneGenerator =
        std::all_of(generators.begin(), generators.end(), [&](QLRandom* g) { return g == generators[0]; });
    std::exit(oneClock && oneGenerator && clocks[0] != nullptr && generators[0] != nullptr ? 0 : 1);
}

TEST(QLRandomConcurrency, FirstGetInstanceFromManyThreadsMakesOneObject)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(expectOneInstanceFromFirstCalls(), ::testing::ExitedWithCode(0), "");
}

}   // namespace random_concurrency_test
}   // namespace quorlane
