/*
 * Runs one writer thread and one reader against a 61-byte QLCircularBuffer, once for each layout
 * chosen by the constructor's second argument.
 */
#include "dsp/QLCircularBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <algorithm>
#include <latch>
#include <string>
#include <thread>

namespace quorlane {
namespace circular_buffer_concurrency_test {

// One producer and one consumer pass a counting byte stream; the consumer must see every byte
// once, in order, whichever spans the two sides get.
class QLCircularBufferConcurrency : public ::testing::TestWithParam<std::uint8_t>
{};

TEST_P(QLCircularBufferConcurrency, ConsumerSeesProducerStreamInOrder)
{
    constexpr int kTotal = 200000;   // small: TSan runs 5-15 times slower
    // With request sizes cycling through 1 to 23 and 1 to 17 against 61 bytes, spans meet the end
    // of storage at ever-changing offsets.
    QLCircularBuffer ring(61, GetParam());
    ring.init(1);
    // Both threads wait here, so reading and writing overlap from the start.
    std::latch go(2);
    std::jthread producer([&] {
        go.arrive_and_wait();
        int written = 0;
        while (written < kTotal)
        {
            int n = std::min(1 + written % 23, kTotal - written);
            // n comes back cut to what fits, even 0, and written advances only by that amount.
            std::uint8_t* p = ring.getWriteBuffer(n);
            for (int i = 0; i < n; ++i)
                p[i] = static_cast<std::uint8_t>(written + i);
            ring.releaseWriteBuffer(n);
            written += n;
            if (n == 0)
                std::this_thread::yield();
        }
    });
    go.arrive_and_wait();
    int read = 0;
    while (read < kTotal)
    {
        int n = 1 + read % 17;
        // n is cut to the bytes available, so an empty ring yields 0 and the loop yields its time
        // slice.
        const std::uint8_t* r = ring.getReadBuffer(n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(r[i], static_cast<std::uint8_t>(read + i)) << read;
        ASSERT_LE(ring.getBytesAvail(), ring.getCapacity());
        ring.releaseReadBuffer(n);
        read += n;
        if (n == 0)
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(ring.getBytesAvail(), 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, QLCircularBufferConcurrency, ::testing::Values(std::uint8_t{0}, std::uint8_t{1}),
                         [](const ::testing::TestParamInfo<std::uint8_t>& info) {
                             return std::string(info.param != 0 ? "Mirrored" : "Plain");
                         });

}   // namespace circular_buffer_concurrency_test
}   // namespace quorlane
