/*
 * Checks QLCircularBuffer one thread at a time, in both layouts chosen by the constructor's second
 * argument. In the plain layout a write or read span stops at the end of storage. In the mirrored
 * layout a span may run past the end: bytes written there are copied to the start on release, and
 * a read crossing the end stays contiguous. advanceTo moves both positions to a chosen offset
 * first, so each test starts right where a span meets the end of storage.
 */
#include "dsp/QLCircularBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace quorlane {
namespace circular_buffer_test {

// Writes count bytes counting up from first, through one write span; answers the bytes taken.
int writeBytes(QLCircularBuffer& ring, int count, std::uint8_t first)
{
    int n = count;
    std::uint8_t* p = ring.getWriteBuffer(n);
    for (int i = 0; i < n; ++i)
        p[i] = static_cast<std::uint8_t>(first + i);
    ring.releaseWriteBuffer(n);
    return n;
}

// Moves the ring's positions to offset by writing and reading offset bytes.
void advanceTo(QLCircularBuffer& ring, int offset)
{
    ASSERT_EQ(writeBytes(ring, offset, 0), offset);
    int n = offset;
    ring.getReadBuffer(n);
    ASSERT_EQ(n, offset);
    ring.releaseReadBuffer(n);
}

TEST(QLCircularBuffer, PlainWriteSpanStopsAtEndOfStorage)
{
    QLCircularBuffer ring(16, 0);
    ring.init(1);
    advanceTo(ring, 12);
    int n = 8;
    // From offset 12 of 16 only 4 bytes remain before the end, so the request for 8 is cut to 4.
    ring.getWriteBuffer(n);
    EXPECT_EQ(n, 4);
}

TEST(QLCircularBuffer, MirroredWriteSpanWrapsAndCopiesToStart)
{
    QLCircularBuffer ring(16, 1);
    ring.init(1);
    advanceTo(ring, 12);
    ASSERT_EQ(writeBytes(ring, 8, 100), 8);
    EXPECT_EQ(ring.getBytesAvail(), 8);
    int n = 8;
    const std::uint8_t* r = ring.getReadBuffer(n);
    ASSERT_EQ(n, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(r[i], 100 + i) << i;
    ring.releaseReadBuffer(n);
    // The 4 bytes past the end went to the start, where the next write continues.
    ASSERT_EQ(writeBytes(ring, 12, 0), 12);
    n = 12;
    r = ring.getReadBuffer(n);
    ASSERT_EQ(n, 12);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[11], 11);
}

TEST(QLCircularBuffer, MirroredReadSpanOverTheEndIsContiguous)
{
    QLCircularBuffer ring(16, 1);
    ring.init(1);
    advanceTo(ring, 10);
    // 10 + 14 = 24 crosses the end at 16, yet a single span returns all 14 bytes in order.
    ASSERT_EQ(writeBytes(ring, 14, 50), 14);
    int n = 14;
    const std::uint8_t* r = ring.getReadBuffer(n);
    ASSERT_EQ(n, 14);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(r[i], 50 + i) << i;
}

TEST(QLCircularBuffer, PlainReadSpanStopsAtEndOfStorage)
{
    QLCircularBuffer ring(16, 0);
    ring.init(1);
    advanceTo(ring, 12);
    ASSERT_EQ(writeBytes(ring, 4, 1), 4);
    // This write starts at offset 0, so the first read below stops at the end with 4 bytes and the
    // second starts at the front.
    ASSERT_EQ(writeBytes(ring, 6, 5), 6);
    int n = 10;
    const std::uint8_t* r = ring.getReadBuffer(n);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(r[3], 4);
    ring.releaseReadBuffer(n);
    n = 10;
    r = ring.getReadBuffer(n);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(r[0], 5);
}

TEST(QLCircularBuffer, WriteIsCutToFreeBytes)
{
    for (std::uint8_t mirrored : {0, 1})
    {
        SCOPED_TRACE(int(mirrored));
        QLCircularBuffer ring(16, mirrored);
        ring.init(1);
        EXPECT_EQ(writeBytes(ring, 10, 0), 10);
        // 16 - 10 leaves 6 free bytes, so the second write is cut to 6.
        EXPECT_EQ(writeBytes(ring, 10, 0), 6);
        EXPECT_EQ(ring.getBytesAvail(), 16);
        EXPECT_EQ(ring.getBytesFree(), 0);
        EXPECT_EQ(writeBytes(ring, 1, 0), 0);
        // A release larger than the span handed out cannot push the count past the capacity.
        ring.releaseWriteBuffer(5);
        EXPECT_EQ(ring.getBytesAvail(), 16);
    }
}

TEST(QLCircularBuffer, ZeroFillPrimesSilence)
{
    QLCircularBuffer ring(64, 0);
    ring.init(1);
    ASSERT_EQ(writeBytes(ring, 40, 1), 40);
    // The 40 written bytes are dropped; what remains is exactly 24 zero bytes.
    ring.zeroFill(24);
    EXPECT_EQ(ring.getBytesAvail(), 24);
    int n = 64;
    const std::uint8_t* r = ring.getReadBuffer(n);
    ASSERT_EQ(n, 24);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(r[i], 0) << i;
    ring.releaseReadBuffer(n);
    EXPECT_EQ(writeBytes(ring, 8, 7), 8);   // the write position followed the silence
    n = 8;
    EXPECT_EQ(ring.getReadBuffer(n)[0], 7);
}

TEST(QLCircularBuffer, ZeroFillOfWholeCapacityKeepsPositionsInRange)
{
    QLCircularBuffer ring(32, 0);
    ring.init(1);
    // The count is capped at the 32-byte capacity, and a full read and write afterwards show both
    // positions still line up.
    ring.zeroFill(1000);
    EXPECT_EQ(ring.getBytesAvail(), 32);
    EXPECT_EQ(ring.getBytesFree(), 0);
    int n = 32;
    ring.getReadBuffer(n);
    ring.releaseReadBuffer(n);
    EXPECT_EQ(writeBytes(ring, 32, 0), 32);
}

TEST(QLCircularBuffer, ResetEmptiesAndZeroFillWithoutArgumentKeepsCount)
{
    QLCircularBuffer ring(16, 0);
    ring.init(1);
    writeBytes(ring, 5, 9);
    // Without an argument the 5 waiting bytes are zeroed in place and stay readable.
    ring.zeroFill();
    EXPECT_EQ(ring.getBytesAvail(), 5);
    int n = 5;
    EXPECT_EQ(ring.getReadBuffer(n)[4], 0);
    ring.reset();
    EXPECT_EQ(ring.getBytesAvail(), 0);
    EXPECT_EQ(ring.getBytesFree(), 16);
}

TEST(QLCircularBuffer, WithoutStorageHandsOutNothing)
{
    QLCircularBuffer ring(16, 1);
    int n = 8;
    EXPECT_EQ(ring.getWriteBuffer(n), nullptr);
    EXPECT_EQ(n, 0);
    ring.releaseWriteBuffer(8);
    // Before init there is no storage, so releases and fills leave the count at 0.
    ring.zeroFill(8);
    EXPECT_EQ(ring.getBytesAvail(), 0);
    ring.init(1);
    // init(0) after init(1) leaves the ring without storage again: reads hand out a null span of 0
    // bytes.
    ring.init(0);
    n = 8;
    EXPECT_EQ(ring.getReadBuffer(n), nullptr);
    EXPECT_EQ(n, 0);
}

// A capacity that is not a multiple of 8 (the engine's rings are sized from the host block):
// every byte up to the capacity is storage, so filling the last span stays inside it (ASan).
TEST(QLCircularBuffer, PlainStorageHoldsWholeOddCapacity)
{
    constexpr int kCapacity = 8467;
    QLCircularBuffer ring(kCapacity, 0);
    ring.init(1);
    advanceTo(ring, kCapacity - 3);
    int n = 100;
    std::uint8_t* p = ring.getWriteBuffer(n);
    ASSERT_EQ(n, 3);
    std::memset(p, 0xAB, static_cast<std::size_t>(n));
    ring.releaseWriteBuffer(n);
    n = 3;
    EXPECT_EQ(ring.getReadBuffer(n)[2], 0xAB);
}

TEST(QLCircularBuffer, BytesPassInOrderAcrossManyWraps)
{
    for (std::uint8_t mirrored : {0, 1})
    {
        SCOPED_TRACE(int(mirrored));
        // 37 bytes with writes of up to 30 per round wrap the positions many times, and writes are
        // cut whenever the ring is nearly full.
        QLCircularBuffer ring(37, mirrored);
        ring.init(1);
        std::uint8_t next = 0, expected = 0;
        for (int round = 0; round < 200; ++round)
        {
            const int want = 1 + (round * 7) % 30;
            next = static_cast<std::uint8_t>(next + writeBytes(ring, want, next));
            int n = 1 + (round * 5) % 30;
            const std::uint8_t* r = ring.getReadBuffer(n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(r[i], static_cast<std::uint8_t>(expected + i)) << round;
            expected = static_cast<std::uint8_t>(expected + n);
            ring.releaseReadBuffer(n);
        }
    }
}

}   // namespace circular_buffer_test
}   // namespace quorlane
