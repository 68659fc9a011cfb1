#include "dsp/QLWaveforms.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace quorlane {
namespace waveforms_concurrency_test {

// Two threads ask for the store first at the same moment: one store is built and both read
// the same finished tables.
TEST(QLWaveformsConcurrency, TwoFirstRequestsShareOneStore)
{
    std::latch go(2);
    const double* seen[2] = {nullptr, nullptr};
    double firstSine[2] = {0.0, 0.0};
    auto ask = [&](int who) {
        go.arrive_and_wait();
        int length = 0;
        seen[who] = QLWaveforms::getInstance()->getWavetable(length, kWaveSine);
        firstSine[who] = seen[who][8192];
    };
    {
        std::jthread a(ask, 0), b(ask, 1);
    }
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(firstSine[0], firstSine[1]);
}

}   // namespace waveforms_concurrency_test
}   // namespace quorlane
