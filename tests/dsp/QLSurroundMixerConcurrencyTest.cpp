#include "dsp/QLSurroundMixer.h"

#include <cmath>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorlane {
namespace surround_mixer_concurrency_test {

// Several threads ask for the mixer at once (the first creation included) and then mix into
// their own buffers: all get the one mixer, and all read the same finished table.
TEST(QLSurroundMixerConcurrency, FirstCreationAndMixingFromManyThreads)
{
    constexpr int kThreads = 4;
    constexpr int kFrames = 256;
    constexpr int kBlocks = 200;   // small: TSan runs 5-15 times slower
    std::latch go(kThreads);
    QLSurroundMixer* seen[kThreads] = {};
    bool correct[kThreads] = {};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                const std::vector<double> in(kFrames, 1.0), pan(kFrames, 0.125 * (t + 1));
                std::vector<double> left(kFrames), right(kFrames);
                double* outputs[2] = {left.data(), right.data()};
                go.arrive_and_wait();
                QLSurroundMixer* mixer = QLSurroundMixer::getInstance();
                seen[t] = mixer;
                bool ok = true;
                for (int b = 0; b < kBlocks; ++b)
                {
                    std::fill(left.begin(), left.end(), 0.0);
                    std::fill(right.begin(), right.end(), 0.0);
                    mixer->mixSurroundSound(outputs, 2, in.data(), kFrames, pan.data(), 1.0, 1.0, nullptr,
                                            1.0, 1.0, 1.0, 1.0);
                    ok = ok && std::fabs(left[17] - std::sqrt(1.0 - 0.125 * (t + 1))) < 1e-12
                         && std::fabs(right[17] - std::sqrt(0.125 * (t + 1))) < 1e-12;
                }
                correct[t] = ok;
            });
    }
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_EQ(seen[t], seen[0]) << t;
        EXPECT_TRUE(correct[t]) << t;
    }
    EXPECT_NE(seen[0], nullptr);
}

}   // namespace surround_mixer_concurrency_test
}   // namespace quorlane
