/*
 * Tests QLDataBlock as a byte buffer with a capacity, a valid size and a queue of appends that did
 * not fit, which are collapsed into one exactly sized buffer when a data pointer is taken. Reads
 * and writes wrap around the valid bytes as a ring, counted in elements of a given size. The
 * fixture starts each test at capacity 8 with six valid bytes, so any append of more than two
 * bytes is deferred. Further cases cover refused input, truncation, copies, assignment, clearing
 * and a size product that overflows at construction.
 */
#include "core/QLDataBlock.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorlane {
namespace data_block_test {

// n is taken first and already counts pending appends; getDataPtrAt then collapses them, as the
// capacity checks after its calls show, so p..p+n stays inside the buffer. A null pointer, when no
// whole element is left, gives an empty vector.
std::vector<std::uint8_t> validBytes(QLDataBlock& block)
{
    const std::int32_t n = block.getValidDataSize();
    auto* p = static_cast<std::uint8_t*>(block.getDataPtrAt(0, 1));
    return p == nullptr ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(p, p + n);
}

// A block of capacity 8 holding the 6 valid bytes 0..5.
class QLDataBlockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::uint8_t six[6] = {0, 1, 2, 3, 4, 5};
        // Six bytes fit in capacity 8, so they are written at once with nothing pending.
        block.appendDataCopy(six, 6);
    }

    QLDataBlock block{8, 1};
};

TEST_F(QLDataBlockTest, AppendThatFitsIsWrittenAtOnceAndTheRestIsDeferred)
{
    ASSERT_EQ(block.getValidDataSize(), 6);
    const std::uint8_t two[2] = {6, 7};
    block.appendDataCopy(two, 2);
    EXPECT_EQ(block.getValidDataSize(), 8);
    EXPECT_EQ(block.getCapacity(), 8);

    const std::uint8_t one = 8;
    // One byte past the capacity: the valid size counts it at once, but the buffer only grows when
    // a pointer is asked for, and then to exactly 9.
    block.appendDataCopy(&one, 1);
    EXPECT_EQ(block.getValidDataSize(), 9);
    EXPECT_EQ(block.getCapacity(), 8);   // deferred

    auto* data = static_cast<std::uint8_t*>(block.getDataPtr(0));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(block.getCapacity(), 9);
    EXPECT_EQ(block.getValidDataSize(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(data[i], i);
}

TEST_F(QLDataBlockTest, DeferredAppendsCollapseInOrder)
{
    std::uint8_t callers[3] = {20, 21, 22};
    const std::uint8_t copied[2] = {30, 31};
    // 6 + 4 = 10 exceeds 8; the later small appends queue behind it to keep their order, for 6 + 4
    // + 3 + 2 + 1 = 16 bytes after collapse.
    block.appendZeros(4);   // does not fit: deferred, and so is all that follows
    block.appendDataPtr(callers, 3);
    block.appendDataCopy(copied, 2);
    block.appendDataCopy(copied, 1);
    callers[0] = 99;   // the pointer append reads the caller's bytes at collapse
    EXPECT_EQ(block.getValidDataSize(), 16);
    EXPECT_EQ(validBytes(block),
              (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 99, 21, 22, 30, 31, 30}));
    EXPECT_EQ(block.getCapacity(), 16);
}

TEST_F(QLDataBlockTest, RefusedAppendsChangeNothing)
{
    // Null sources and zero or negative counts are each ignored without error.
    block.appendDataCopy(nullptr, 4);
    block.appendDataPtr(nullptr, 4);
    const std::uint8_t byte = 1;
    block.appendDataCopy(&byte, 0);
    block.appendDataCopy(&byte, -1);
    block.appendZeros(-5);
    EXPECT_EQ(block.getValidDataSize(), 6);
}

TEST_F(QLDataBlockTest, ReadDoesNotSeePendingAppends)
{
    // The valid size now counts 16, but read only sees the 6 bytes in the buffer, so index 6 wraps
    // to 0.
    block.appendZeros(10);
    std::uint8_t out[8] = {};
    block.read(out, 0, 8, 1);   // wraps over the 6 valid bytes
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 0, 1}));
}

// One read of the ring; name also names the generated test.
struct RingCase
{
    const char* name;
    std::int32_t index;
    std::int32_t count;
    std::int32_t elementSize;
    std::vector<std::uint8_t> read;   // from the 4 valid bytes 10, 11, 12, 13; 0xEE = untouched
};

class QLDataBlockRing : public ::testing::TestWithParam<RingCase>
{
};

TEST_P(QLDataBlockRing, ReadWrapsOverTheValidBytes)
{
    const RingCase& c = GetParam();
    const std::uint8_t bytes[4] = {10, 11, 12, 13};
    const QLDataBlock block(bytes, 4, 1);
    std::vector<std::uint8_t> out(c.read.size(), 0xEE);
    block.read(out.data(), c.index, c.count, c.elementSize);
    EXPECT_EQ(out, c.read);
}

// Indexes wrap modulo the valid element count: FiveFromThree starts at byte 13 and wraps to 10;
// Pairs with element size 2 starts element 1 at byte 12; index 9 is 9 mod 4 = 1, giving 11, 12;
// index -1 wraps back to 13. Zero or negative counts or sizes leave the output untouched.
INSTANTIATE_TEST_SUITE_P(Cases, QLDataBlockRing,
                         ::testing::Values(RingCase{"FiveFromThree", 3, 5, 1, {13, 10, 11, 12, 13}},
                                           RingCase{"Pairs", 1, 3, 2, {12, 13, 10, 11, 12, 13}},
                                           RingCase{"IndexPastTheEndWraps", 9, 2, 1, {11, 12}},
                                           RingCase{"NegativeIndexWrapsBackwards", -1, 2, 1, {13, 10}},
                                           RingCase{"ZeroCount", 0, 0, 1, {0xEE}},
                                           RingCase{"NegativeCount", 0, -2, 1, {0xEE}},
                                           RingCase{"NegativeBothWays", 0, -2, -1, {0xEE, 0xEE}}),
                         [](const ::testing::TestParamInfo<RingCase>& info) { return std::string(info.param.name); });

TEST(QLDataBlock, WriteWrapsAndNeedsValidBytes)
{
    const std::uint8_t bytes[4] = {0, 0, 0, 0};
    QLDataBlock block(bytes, 4, 1);
    const std::uint8_t in[3] = {7, 8, 9};
    // Index 3 takes 7, then 8 and 9 wrap to bytes 0 and 1.
    block.write(in, 3, 3, 1);
    EXPECT_EQ(validBytes(block), (std::vector<std::uint8_t>{8, 9, 0, 7}));
    // Index -2 wraps to 2 of 4, so byte 2 becomes 7.
    block.write(in, -2, 1, 1);
    EXPECT_EQ(validBytes(block), (std::vector<std::uint8_t>{8, 9, 7, 7}));

    // Capacity alone is not enough: with no valid bytes a write has nowhere to wrap and the size
    // stays 0.
    QLDataBlock empty(16, 1);
    empty.write(in, 0, 3, 1);
    EXPECT_EQ(empty.getValidDataSize(), 0);
    QLDataBlock none;
    none.write(in, 0, 3, 1);
    EXPECT_EQ(none.getValidDataSize(), 0);
}

TEST_F(QLDataBlockTest, TruncateSizeTo)
{
    // Asking for a size at or above the valid size, or a negative one, changes nothing; the result
    // is the valid size afterwards.
    EXPECT_EQ(block.truncateSizeTo(block.getCapacity()), 6);
    EXPECT_EQ(block.getValidDataSize(), 6);
    EXPECT_EQ(block.truncateSizeTo(-1), 6);
    EXPECT_EQ(block.truncateSizeTo(2), 2);
    EXPECT_EQ(block.getValidDataSize(), 2);
}

TEST_F(QLDataBlockTest, GetDataPtrSetsTheValidSizeWithinTheCapacity)
{
    // A size above capacity 8 or below zero is refused and leaves the valid size alone; an
    // accepted size becomes the valid size, and 0 means the whole capacity.
    EXPECT_EQ(block.getDataPtr(9), nullptr);
    EXPECT_EQ(block.getDataPtr(-1), nullptr);
    EXPECT_EQ(block.getValidDataSize(), 6);
    EXPECT_NE(block.getDataPtr(3), nullptr);
    EXPECT_EQ(block.getValidDataSize(), 3);
    EXPECT_NE(block.getDataPtr(0), nullptr);
    EXPECT_EQ(block.getValidDataSize(), 8);
}

TEST_F(QLDataBlockTest, GetDataPtrAtCountsTheRemainingElements)
{
    auto* base = static_cast<std::uint8_t*>(block.getDataPtrAt(0, 1));
    std::int32_t remaining = -1;
    // Counted in 2-byte elements of the 6 valid bytes: element 1 starts at byte 2 and leaves
    // elements 1 and 2, so remaining is 2.
    EXPECT_EQ(block.getDataPtrAt(1, 2, &remaining), base + 2);
    EXPECT_EQ(remaining, 2);
    EXPECT_EQ(block.getDataPtrAt(3, 2, &remaining), nullptr);   // no element left
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(block.getDataPtrAt(1, 0, &remaining), nullptr);
    EXPECT_EQ(block.getDataPtrAt(-1, 1, &remaining), nullptr);
    // Without a remaining count the bound is the capacity, not the valid size, so byte 7 is
    // reachable while byte 9 is not.
    EXPECT_EQ(block.getDataPtrAt(9, 1), nullptr);    // past the capacity
    EXPECT_EQ(block.getDataPtrAt(7, 1), base + 7);   // inside the capacity
}

TEST_F(QLDataBlockTest, CopyTakesOnlyTheValidBytes)
{
    block.appendZeros(10);   // pending: not carried over
    // Sets the init state that the copy must carry, checked below.
    block.init(1);
    const QLDataBlock copy(block);
    EXPECT_EQ(copy.getValidDataSize(), 6);
    // The copy is sized to the valid bytes, not to the source's capacity of 8.
    EXPECT_EQ(copy.getCapacity(), 6);
    EXPECT_NE(copy.getHandle(), block.getHandle());
    EXPECT_EQ(copy.getInitState(), 1);

    // ptrCopy returns a new heap object owned by the caller, seen through its QLObject base.
    std::unique_ptr<QLObject> heap(block.ptrCopy());
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->getClassId(), 0xC00003);
    EXPECT_TRUE(heap->isa("QLDataBlock"));
    EXPECT_EQ(static_cast<QLDataBlock*>(heap.get())->getValidDataSize(), 6);
}

TEST_F(QLDataBlockTest, AssignmentDropsOwnPendingAppends)
{
    QLDataBlock target(2, 1);
    // Five bytes exceed capacity 2, so target enters the assignment with a pending append.
    target.appendZeros(5);
    target = block;
    EXPECT_EQ(target.getValidDataSize(), 6);
    EXPECT_EQ(validBytes(target), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(QLDataBlockTest, ClearKeepsOrFreesTheBuffer)
{
    block.appendZeros(10);
    // clear(0) drops valid and pending bytes but keeps the 8-byte buffer; clear(1) frees it.
    block.clear(0);
    EXPECT_EQ(block.getValidDataSize(), 0);
    EXPECT_EQ(block.getCapacity(), 8);
    block.clear(1);
    EXPECT_EQ(block.getCapacity(), 0);
    EXPECT_EQ(block.getDataPtr(0), nullptr);
}

TEST_F(QLDataBlockTest, SetZerosMakesTheWholeCapacityValid)
{
    // Fills and validates the whole capacity of 8, not just the six bytes already valid.
    block.setZeros();
    EXPECT_EQ(validBytes(block), std::vector<std::uint8_t>(8, 0));
}

TEST(QLDataBlock, ConstructionFromElements)
{
    const std::int16_t values[3] = {1, 2, 3};
    QLDataBlock block(values, 3, 2);
    EXPECT_EQ(block.getCapacity(), 6);
    EXPECT_EQ(block.getValidDataSize(), 6);
    EXPECT_EQ(std::memcmp(block.getDataPtr(0), values, 6), 0);

    const QLDataBlock sized(4, 8);
    EXPECT_EQ(sized.getCapacity(), 32);
    EXPECT_EQ(sized.getValidDataSize(), 0);

    // 65536 * 65536 is 2^32, beyond int32.
    const QLDataBlock tooLarge(65536, 65536);   // the product leaves int32: an empty block
    EXPECT_EQ(tooLarge.getCapacity(), 0);
    const QLDataBlock negative(values, -3, 2);
    EXPECT_EQ(negative.getCapacity(), 0);
}

}   // namespace data_block_test
}   // namespace quorlane
