/*
 * Checks QLUniqueId: fresh ids are random version-4 values that differ, and copies compare equal
 * until one is nullified. An id written by getRiff into a chunk reads back the same from the
 * packed bytes. Reading takes the first uuid child and gives sixteen zero bytes when that child is
 * short or missing, or when the chunk pointer is empty.
 */
#include "core/QLUniqueId.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/QLRiffPacker.h"
#include "core/QLTypes.h"

namespace quorlane {
namespace unique_id_test {

using Chunk = QLSmartPtr<QLRiffPacker>;

// Checks all sixteen bytes, because a nullified or unreadable id must be zero throughout, not only
// at its start.
bool isAllZero(const QLUniqueId& id)
{
    for (int i = 0; i < 16; ++i)
        if (id.getBytes()[i] != 0)
            return false;
    return true;
}

TEST(QLUniqueId, NewIdsDifferAndAreRandomVersionFour)
{
    const QLUniqueId a;
    const QLUniqueId b;
    EXPECT_FALSE(a.isEqualTo(b));
    for (const QLUniqueId* id : {&a, &b})
    {
        // The high nibble of byte 6 holds the version; the top two bits of byte 8 hold the
        // variant, binary 10 for the standard layout, hence the mask 0xC0 compared with 0x80.
        EXPECT_EQ(id->getBytes()[6] >> 4, 4);        // version 4: random
        EXPECT_EQ(id->getBytes()[8] & 0xC0, 0x80);   // the standard variant
    }
}

TEST(QLUniqueId, CopyAndNullify)
{
    QLUniqueId a;
    const QLUniqueId copy(a);
    EXPECT_TRUE(copy.isEqualTo(a));
    a.nullify();
    EXPECT_TRUE(isAllZero(a));
    EXPECT_FALSE(copy.isEqualTo(a));
}

TEST(QLUniqueId, ChunkRoundTrip)
{
    const QLUniqueId original;
    const Chunk chunk = original.getRiff(ql_fourcc("bank"));
    EXPECT_EQ(chunk->getId(), ql_fourcc("bank"));
    ASSERT_EQ(chunk->getChildCount(), 1);
    EXPECT_EQ(chunk->getChildAt(0)->getId(), ql_fourcc("uuid"));
    ASSERT_EQ(chunk->getChildAt(0)->getDataByteCount(), 16);
    EXPECT_EQ(std::memcmp(chunk->getChildAt(0)->getData(), original.getBytes(), 16), 0);

    // The tree is packed into a flat buffer of getPackedByteCount bytes and parsed again from
    // offset 0, so the round trip covers the byte layout as well as the in-memory tree.
    std::vector<std::uint8_t> packed(chunk->getPackedByteCount());
    chunk->packToAddress(packed.data(), 0);
    const Chunk parsed(new QLRiffPacker(packed.data(), static_cast<std::int32_t>(packed.size()), 0));
    EXPECT_TRUE(QLUniqueId(parsed).isEqualTo(original));
}

TEST(QLUniqueId, ReadsFirstUuidChild)
{
    const std::uint8_t first[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::uint8_t second[16] = {};
    const Chunk chunk(new QLRiffPacker(ql_fourcc("meta")));
    // The leading name child shows that other children are skipped, and the all-zero second uuid
    // child shows that only the first uuid counts.
    chunk->addChild(Chunk(new QLRiffPacker(ql_fourcc("name"), "x", 1)));
    chunk->addChild(Chunk(new QLRiffPacker(ql_fourcc("uuid"), first, 16)));
    chunk->addChild(Chunk(new QLRiffPacker(ql_fourcc("uuid"), second, 16)));
    EXPECT_EQ(std::memcmp(QLUniqueId(chunk).getBytes(), first, 16), 0);
}

TEST(QLUniqueId, DamagedChunkGivesAllZeros)
{
    // Fifteen bytes are one fewer than an id needs, so the reader must check the data size and
    // give zeros instead of copying.
    const std::uint8_t shortData[15] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Chunk shortChild(new QLRiffPacker(ql_fourcc("bank")));
    shortChild->addChild(Chunk(new QLRiffPacker(ql_fourcc("uuid"), shortData, 15)));   // ASan: never read 16
    EXPECT_TRUE(isAllZero(QLUniqueId(shortChild)));
    // A chunk with no children and an empty smart pointer both give the zero id as well.
    EXPECT_TRUE(isAllZero(QLUniqueId(Chunk(new QLRiffPacker(ql_fourcc("bank"))))));
    EXPECT_TRUE(isAllZero(QLUniqueId(Chunk())));
}

}   // namespace unique_id_test
}   // namespace quorlane
