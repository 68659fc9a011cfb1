/*
 * Tests QLMetaData's conversion to and from a 'meta' chunk tree built with QLRiffPacker, plus its
 * lock, tag, search and copy behaviour. Helpers build leaf and string chunks, pack a tree into
 * bytes, parse exact-size heap copies back, and compare trees and records field by field. The
 * chunk tests fix the order and bytes of the children written. They also fix how setRiff reads
 * reordered, duplicated, missing, short or longer children, and which fields keep their earlier
 * values. Two fuzz tests mutate packed bytes or build random trees, and require that every record
 * read back writes bytes that read back to the same record.
 */
#include "core/QLMetaData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/QLRiffPacker.h"
#include "core/QLTypes.h"

namespace quorlane {
namespace meta_data_test {

using Bytes = std::vector<std::uint8_t>;
using Chunk = QLSmartPtr<QLRiffPacker>;

// Uses the stored length rather than a terminating NUL, so embedded NULs survive; a null pointer
// or null storage gives an empty string.
std::string text(const QLSmartPtr<QLString>& s)
{
    return s && s->getStorage() != nullptr ? std::string(s->getStorage(), static_cast<std::size_t>(s->getLength()))
                                           : std::string();
}

// The top byte comes first, so an id made by ql_fourcc("meta") prints as "meta".
std::string idText(std::uint32_t id)
{
    const char c[4] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
    return std::string(c, 4);
}

std::vector<std::string> childIds(const QLRiffPacker& chunk)
{
    std::vector<std::string> ids;
    for (std::int32_t i = 0; i < chunk.getChildCount(); ++i)
        ids.push_back(idText(chunk.getChildAt(static_cast<std::uint32_t>(i))->getId()));
    return ids;
}

Bytes dataOf(const Chunk& chunk)
{
    if (!chunk || chunk->getData() == nullptr)
        return {};
    // Copies getDataByteCount bytes from getData; a null chunk or a chunk without data gives an
    // empty vector.
    return Bytes(chunk->getData(), chunk->getData() + chunk->getDataByteCount());
}

Chunk leaf(const char (&id)[5], const void* bytes, std::uint32_t size)
{
    // The size-5 array reference accepts only a four-character string literal plus its NUL, which
    // ql_fourcc turns into the id.
    return Chunk(new QLRiffPacker(ql_fourcc(id), bytes, size));
}

Chunk leaf(const char (&id)[5], const Bytes& bytes)
{
    return leaf(id, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

Chunk stringChunk(const char (&id)[5], const char* value)
{
    // QLString::getRiff stores a non-empty text in a single 'str ' child under the given id, and
    // writes no child for empty text.
    return QLString(value).getRiff(ql_fourcc(id));
}

Chunk metaWith(std::initializer_list<Chunk> children)
{
    // The 'meta' chunk has no data of its own; children are appended in the order given, and the
    // tests rely on that order.
    Chunk meta(new QLRiffPacker(ql_fourcc("meta")));
    for (const Chunk& child : children)
        meta->addChild(child);
    return meta;
}

Bytes pack(const QLRiffPacker& tree)
{
    // The buffer is sized by getPackedByteCount; packToAddress called with 1 must answer 1, or the
    // test fails here.
    Bytes out(tree.getPackedByteCount());
    EXPECT_EQ(tree.packToAddress(out.data(), 1), 1);
    return out;
}

/** Parses an exact-size heap copy, so AddressSanitizer reports any read past the end. */
Chunk parse(const Bytes& bytes)
{
    // One spare byte keeps the allocation non-empty for empty input; the parser is told only
    // bytes.size().
    const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size() + 1]);
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    return Chunk(new QLRiffPacker(copy.get(), static_cast<std::int32_t>(bytes.size()), 0));
}

// Recursively compares id, data bytes and children; the path label, such as "root/0/1", shows
// which node differed.
void expectSameTree(const QLRiffPacker& expected, const QLRiffPacker& actual, const std::string& path = "root")
{
    SCOPED_TRACE(path);
    EXPECT_EQ(idText(actual.getId()), idText(expected.getId()));
    // Each chunk is wrapped in a copy only so dataOf, which takes a smart pointer, can read its
    // bytes.
    EXPECT_EQ(dataOf(Chunk(new QLRiffPacker(actual))), dataOf(Chunk(new QLRiffPacker(expected))));
    // ASSERT stops this level when the counts differ, so the loop never indexes past the shorter
    // child list.
    ASSERT_EQ(actual.getChildCount(), expected.getChildCount());
    for (std::int32_t i = 0; i < expected.getChildCount(); ++i)
        expectSameTree(*expected.getChildAt(static_cast<std::uint32_t>(i)), *actual.getChildAt(static_cast<std::uint32_t>(i)),
                       path + "/" + std::to_string(i));
}

/** A thumbnail-like chunk: data of its own and one child, under its own id. */
Chunk makeImage()
{
    const Bytes pixels = {0x89, 'P', 'N', 'G', 0x00, 0xFF, 0x10};
    Chunk image = leaf("img ", Bytes{1, 2, 3});
    image->addChild(leaf("png ", pixels));
    return image;
}

Bytes le64(std::uint64_t v)
{
    Bytes b(8);
    // Copies the value's bytes in host order; the tests compare them with the data the record
    // writes for the same field.
    std::memcpy(b.data(), &v, 8);
    return b;
}

Bytes le32(std::int32_t v)
{
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

void expectSameRecord(const QLMetaData& expected, const QLMetaData& actual)
{
    EXPECT_EQ(text(actual.getName()), text(expected.getName()));
    EXPECT_EQ(text(actual.getAuthor()), text(expected.getAuthor()));
    // An empty date is written as an empty 'time' child, which reads back as the current date
    // (a date whose first byte is a NUL reads back as itself and still shows as empty).
    const std::string date = text(actual.getLastModDate());
    if (text(expected.getLastModDate()).empty())
        EXPECT_TRUE(date.empty() || (date.size() == 25u && date.back() == '\n')) << date;
    else
        EXPECT_EQ(date, text(expected.getLastModDate()));
    EXPECT_EQ(text(actual.getDescription()), text(expected.getDescription()));
    EXPECT_EQ(text(actual.getGeoString()), text(expected.getGeoString()));
    EXPECT_EQ(text(actual.getGenre()), text(expected.getGenre()));
    EXPECT_EQ(actual.getLocked(), expected.getLocked());
    EXPECT_EQ(actual.getPasswordHash(), expected.getPasswordHash());
    EXPECT_TRUE(actual.getId().isEqualTo(expected.getId()));
    ASSERT_EQ(actual.getTagCount(), expected.getTagCount());
    for (int i = 0; i < expected.getTagCount(); ++i)
        EXPECT_EQ(actual.getTagAt(i), expected.getTagAt(i));
}

//==== the 'meta' chunk ====

class QLMetaDataChunk : public ::testing::Test
{
protected:
    // Sets every field, two tags, a password lock and an image, so the written chunk contains
    // every optional child.
    QLMetaDataChunk()
    {
        full.setName("Glass Pad");
        full.setAuthor("R. Ostrander");
        full.setLastModDate();
        full.setDescription("A slow, bright pad");
        full.setGeoString("Lyon");
        full.setGenre("Ambient");
        full.addTag(5);
        full.addTag(9);
        full.setLocked(1, "secret");
        full.setImageRiff(image);
    }

    Chunk image = makeImage();
    QLMetaData full;
};

TEST_F(QLMetaDataChunk, FullRecordWritesEveryChildInOrderWithItsBytes)
{
    const Chunk meta = full.getRiff();
    EXPECT_EQ(idText(meta->getId()), "meta");
    EXPECT_EQ(meta->getDataByteCount(), 0);
    // Twelve children: the image comes first as 'ilog', the fixed fields follow in this order, and
    // there is one 'stag' per tag.
    EXPECT_EQ(childIds(*meta), (std::vector<std::string>{"ilog", "name", "auth", "time", "lock", "pswd", "uuid", "desc",
                                                         "geo ", "gnre", "stag", "stag"}));

    const auto child = [&meta](std::uint32_t i) { return meta->getChildAt(i); };
    // The 'ilog' child carries the image's own data bytes; the image itself keeps its 'img ' id.
    EXPECT_EQ(dataOf(child(0)), dataOf(image));
    ASSERT_EQ(child(0)->getChildCount(), 1);
    EXPECT_EQ(child(0)->getChildAt(0), image->getChildAt(0));   // shared, not copied
    // Pairs each text child's index in the list above with the text expected in its single 'str '
    // child.
    const std::pair<std::uint32_t, const char*> strings[] = {{1, "Glass Pad"}, {2, "R. Ostrander"}, {7, "A slow, bright pad"}, {8, "Lyon"}, {9, "Ambient"}};
    for (const auto& [i, expected] : strings)
    {
        SCOPED_TRACE(expected);
        ASSERT_EQ(childIds(*child(i)), std::vector<std::string>{"str "});
        const Bytes bytes = dataOf(child(i)->getChildAt(0));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    }
    // A locked record writes a one-byte 'lock' child holding 1.
    EXPECT_EQ(dataOf(child(4)), Bytes{1});
    // The 'pswd' child holds the 64-bit digest, and the digest is non-zero because the password
    // was not empty.
    EXPECT_EQ(dataOf(child(5)), le64(full.getPasswordHash()));
    EXPECT_NE(full.getPasswordHash(), 0u);
    ASSERT_EQ(childIds(*child(6)), std::vector<std::string>{"uuid"});
    const Bytes uuid = dataOf(child(6)->getChildAt(0));
    // The id is nested: a 'uuid' child holding a 'uuid' leaf with the 16 id bytes.
    EXPECT_EQ(uuid, Bytes(full.getId().getBytes(), full.getId().getBytes() + 16));
    // Each tag is written as a 32-bit int in its own 'stag' child, in tag order.
    EXPECT_EQ(dataOf(child(10)), le32(5));
    EXPECT_EQ(dataOf(child(11)), le32(9));

    // Stored with the id bytes reversed, as every chunk id is.
    const Bytes packed = pack(*meta);
    EXPECT_EQ(std::string(packed.begin() + 8, packed.begin() + 12), "atem");
}

TEST_F(QLMetaDataChunk, PackedRoundTripRestoresEveryFieldAndTheImage)
{
    // Round trip through bytes: pack the written tree, parse it back and check that the parse is
    // valid before reading.
    const Chunk parsed = parse(pack(*full.getRiff()));
    ASSERT_TRUE(parsed->getValid());
    QLMetaData read;
    read.setRiff(parsed);
    expectSameRecord(full, read);
    ASSERT_TRUE(read.getImageRiff());
    EXPECT_EQ(idText(read.getImageRiff()->getId()), "ilog");
    // The read image is compared with the written 'ilog' child, not with the original chunk,
    // because writing gives it the 'ilog' id.
    expectSameTree(*full.getRiff()->getChildAt(0), *read.getImageRiff());
    // The restored record writes the same bytes again.
    EXPECT_EQ(pack(*read.getRiff()), pack(*full.getRiff()));
}

TEST_F(QLMetaDataChunk, WritingLeavesTheCallersImageChunkUnchanged)
{
    full.getRiff();
    EXPECT_EQ(idText(image->getId()), "img ");
    // The stored image pointer is the one passed to setImageRiff, so writing must not have renamed
    // it.
    EXPECT_EQ(full.getImageRiff(), image);
}

TEST(QLMetaData, FreshRecordWritesNeitherImageNorPassword)
{
    const QLMetaData fresh;
    const Chunk meta = fresh.getRiff();
    // A fresh record writes eight children: there is no 'ilog' without an image, no 'pswd' while
    // unlocked, and no 'stag' without tags.
    EXPECT_EQ(childIds(*meta), (std::vector<std::string>{"name", "auth", "time", "lock", "uuid", "desc", "geo ", "gnre"}));
    for (std::uint32_t i : {0u, 1u, 2u, 5u, 6u, 7u})
        EXPECT_EQ(meta->getChildAt(i)->getChildCount(), 0) << i;   // empty texts have no 'str ' child
    // Unlocked is written as a single 0 byte in 'lock'.
    EXPECT_EQ(dataOf(meta->getChildAt(3)), Bytes{0});

    QLMetaData read;
    read.setRiff(parse(pack(*meta)));
    expectSameRecord(fresh, read);
    // The empty date was written as an empty 'time' child, which reads back as a 25-character
    // current date.
    EXPECT_EQ(text(read.getLastModDate()).size(), 25u);
    EXPECT_FALSE(read.getImageRiff());
}

TEST(QLMetaData, UnlockedRecordWithStaleDigestWritesNoPassword)
{
    QLMetaData record;
    record.setLocked(1, "pw");
    // Lock byte 0 unlocks on reading; with no 'pswd' child the old digest stays, but an unlocked
    // record writes no 'pswd'.
    record.setRiff(metaWith({leaf("lock", Bytes{0})}));   // unlocks, keeps the digest
    EXPECT_FALSE(record.getLocked());
    EXPECT_EQ(record.getRiff()->getTaggedChildCount(ql_fourcc("pswd")), 0);
}

//==== reading partial and damaged chunks ====

TEST(QLMetaData, ChunkWithOnlyANameChangesOnlyTheNameAndClearsTags)
{
    QLMetaData record;
    record.setAuthor("Kept");
    record.setGenre("Kept genre");
    record.addTag(3);
    record.setLocked(1, "pw");
    const Chunk image = makeImage();
    record.setImageRiff(image);
    const QLUniqueId id = record.getId();
    const std::uint64_t digest = record.getPasswordHash();

    // Only the name changes; tags are rebuilt from the chunk's 'stag' children, none here, so the
    // list empties. Author, genre, lock, digest, id and image keep their values.
    record.setRiff(metaWith({stringChunk("name", "New name")}));
    EXPECT_EQ(text(record.getName()), "New name");
    EXPECT_EQ(record.getTagCount(), 0);
    EXPECT_EQ(text(record.getAuthor()), "Kept");
    EXPECT_EQ(text(record.getGenre()), "Kept genre");
    // This record never had a date, and the name-only chunk has no 'time' child to set one.
    EXPECT_EQ(text(record.getLastModDate()), "");
    EXPECT_TRUE(record.getLocked());
    EXPECT_EQ(record.getPasswordHash(), digest);
    EXPECT_TRUE(record.getId().isEqualTo(id));
    EXPECT_EQ(record.getImageRiff(), image);
}

TEST(QLMetaData, EmptyTimeChildSetsTheCurrentDate)
{
    QLMetaData record;
    record.setRiff(metaWith({stringChunk("time", "")}));
    const std::string date = text(record.getLastModDate());
    ASSERT_FALSE(date.empty());
    EXPECT_EQ(date.back(), '\n');
    EXPECT_EQ(date.size(), 25u);
}

TEST(QLMetaData, ChildrenAreFoundInAnyOrderAndTheFirstOfEachIdCounts)
{
    const QLUniqueId otherId;
    QLMetaData record;
    // Children arrive out of the written order, with two 'gnre' and two 'stag' children.
    record.setRiff(metaWith({leaf("stag", le32(-7)), stringChunk("gnre", "First"), leaf("pswd", le64(42)),
                             stringChunk("gnre", "Second"), otherId.getRiff(ql_fourcc("uuid")), leaf("lock", Bytes{2}),
                             leaf("stag", le32(11))}));
    // The first 'gnre' wins, lock byte 2 counts as locked, and every 'stag' child is collected in
    // order: -7 then 11.
    EXPECT_EQ(text(record.getGenre()), "First");
    EXPECT_TRUE(record.getLocked());
    EXPECT_EQ(record.getPasswordHash(), 42u);
    EXPECT_TRUE(record.getId().isEqualTo(otherId));
    ASSERT_EQ(record.getTagCount(), 2);
    EXPECT_EQ(record.getTagAt(0), -7);
    EXPECT_EQ(record.getTagAt(1), 11);
}

struct ShortChildCase
{
    const char* name;
    std::function<Chunk()> chunk;
    bool locked;
    std::uint64_t hash;
    std::vector<int> tags;
};

class QLMetaDataShortChild : public ::testing::TestWithParam<ShortChildCase>
{
};

// The record starts locked with the digest 77 and the tags {1}; every child is read only
// within its real length, and one too short keeps the field.
TEST_P(QLMetaDataShortChild, KeepsTheField)
{
    const ShortChildCase& c = GetParam();
    QLMetaData record;
    // The first read puts the record in the locked state with digest 77 before the case's chunk is
    // read over it.
    record.setRiff(metaWith({leaf("lock", Bytes{1}), leaf("pswd", le64(77))}));
    record.addTag(1);
    const QLUniqueId idBefore = record.getId();

    // Tags come only from the case chunk, so the earlier tag 1 is replaced by whatever 'stag'
    // children it has, often none.
    record.setRiff(c.chunk());
    EXPECT_EQ(record.getLocked(), c.locked);
    EXPECT_EQ(record.getPasswordHash(), c.hash);
    std::vector<int> tags;
    for (int i = 0; i < record.getTagCount(); ++i)
        tags.push_back(record.getTagAt(i));
    EXPECT_EQ(tags, c.tags);
    EXPECT_TRUE(record.getId().isEqualTo(idBefore));
}

// Each case builds its chunk in a fresh lambda call, so no chunk is shared between runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLMetaDataShortChild,
    ::testing::Values(
        ShortChildCase{"EmptyLockKeepsLockAndDigest", [] { return metaWith({leaf("lock", Bytes{}), leaf("pswd", le64(5))}); }, true, 77, {}},
        ShortChildCase{"SevenBytePasswordKeepsDigest",
                       [] { return metaWith({leaf("lock", Bytes{1}), leaf("pswd", Bytes{1, 2, 3, 4, 5, 6, 7})}); },
                       true,
                       77,
                       {}},
        ShortChildCase{"MissingPasswordKeepsDigest", [] { return metaWith({leaf("lock", Bytes{1})}); }, true, 77, {}},
        ShortChildCase{"UnlockKeepsDigest", [] { return metaWith({leaf("lock", Bytes{0}), leaf("pswd", le64(5))}); }, false, 77, {}},
        ShortChildCase{"ShortTagIsSkipped",
                       [] { return metaWith({leaf("stag", Bytes{1, 2, 3}), leaf("stag", le32(8)), leaf("stag", Bytes{})}); },
                       true,
                       77,
                       {8}},
        ShortChildCase{"LongerChildrenReadTheirFirstBytes",
                       [] {
                           // Each child is one byte longer than its field, and only the leading
                           // bytes count: lock 1,0 reads as locked, 'pswd' as 99 and 'stag' as 6.
                           Bytes tag = le32(6);
                           tag.push_back(0xEE);
                           Bytes pswd = le64(99);
                           pswd.push_back(0xEE);
                           return metaWith({leaf("lock", Bytes{1, 0}), leaf("pswd", pswd), leaf("stag", tag)});
                       },
                       true,
                       99,
                       {6}}),
    [](const ::testing::TestParamInfo<ShortChildCase>& info) { return std::string(info.param.name); });

TEST(QLMetaData, ShortUuidGivesTheNullIdAndNeverReadsPastIt)
{
    QLMetaData record;
    Chunk uuid(new QLRiffPacker(ql_fourcc("uuid")));
    // Fifteen bytes, one short of the sixteen an id takes; the chunk is packed and parsed so the
    // short data is real.
    uuid->addChild(leaf("uuid", Bytes(15, 0xAB)));
    record.setRiff(parse(pack(*metaWith({uuid}))));
    QLUniqueId none;
    // A nullified id is the value a short 'uuid' child is expected to produce.
    none.nullify();
    EXPECT_TRUE(record.getId().isEqualTo(none));
}

TEST(QLMetaData, EmptyPointerChangesNothing)
{
    QLMetaData record;
    record.setName("Kept");
    record.addTag(4);
    // An empty pointer is ignored outright: even the tag list, which any real chunk rebuilds,
    // keeps its one entry.
    record.setRiff(Chunk());
    EXPECT_EQ(text(record.getName()), "Kept");
    EXPECT_EQ(record.getTagCount(), 1);
}

//==== lock ====

TEST(QLMetaDataLock, WrongPasswordKeepsItLockedAndTheRightOneUnlocks)
{
    QLMetaData record;
    // Locking with a non-empty password stores its digest, which must be non-zero.
    record.setLocked(1, "alpha");
    const std::uint64_t digest = record.getPasswordHash();
    EXPECT_TRUE(record.getLocked());
    EXPECT_NE(digest, 0u);

    // Matching is exact: an empty password, a change of case or a trailing space all fail, and the
    // lock and digest stay as they were.
    for (const char* wrong : {"beta", "", "Alpha", "alpha "})
    {
        record.setLocked(0, wrong);
        EXPECT_TRUE(record.getLocked()) << wrong;
        EXPECT_EQ(record.getPasswordHash(), digest) << wrong;
    }
    record.setLocked(1, "beta");   // already locked: nothing changes
    EXPECT_EQ(record.getPasswordHash(), digest);

    // The right password unlocks and clears the digest to 0.
    record.setLocked(0, "alpha");
    EXPECT_FALSE(record.getLocked());
    EXPECT_EQ(record.getPasswordHash(), 0u);
}

TEST(QLMetaDataLock, LockWithoutPasswordUnlocksWithAnyPassword)
{
    QLMetaData record;
    // An empty password locks with digest 0, and any password then unlocks.
    record.setLocked(1, "");
    EXPECT_TRUE(record.getLocked());
    EXPECT_EQ(record.getPasswordHash(), 0u);
    record.setLocked(0, "anything");
    EXPECT_FALSE(record.getLocked());
}

TEST(QLMetaDataLock, ForceLockIsUndoneOnlyByForceUnlock)
{
    QLMetaData record;
    record.forceLocked(1);
    EXPECT_TRUE(record.getLocked());
    // Force-locking stores kForceLockMarker as the digest, and setLocked(0, ...) cannot clear it
    // with any password tried.
    EXPECT_EQ(record.getPasswordHash(), QLLockDigest::kForceLockMarker);
    for (const char* password : {"", "x", "secret"})
    {
        record.setLocked(0, password);
        EXPECT_TRUE(record.getLocked()) << password;
    }
    record.forceLocked(0);
    EXPECT_FALSE(record.getLocked());
    EXPECT_EQ(record.getPasswordHash(), 0u);
}

TEST(QLMetaDataLock, ForceLockSurvivesTheChunkRoundTrip)
{
    QLMetaData record;
    record.forceLocked(1);
    QLMetaData read;
    // The marker travels in the 'pswd' child, so the lock that is read back still refuses a plain
    // unlock.
    read.setRiff(parse(pack(*record.getRiff())));
    EXPECT_TRUE(read.getLocked());
    read.setLocked(0, "");
    EXPECT_TRUE(read.getLocked());
    read.forceLocked(0);
    EXPECT_FALSE(read.getLocked());
}

TEST(QLMetaDataLock, ForceLockLeavesAPasswordLockAlone)
{
    QLMetaData record;
    record.setLocked(1, "pw");
    const std::uint64_t digest = record.getPasswordHash();
    // On a password lock, forceLocked(1) keeps the digest and forceLocked(0) does not unlock.
    record.forceLocked(1);
    EXPECT_EQ(record.getPasswordHash(), digest);
    record.forceLocked(0);
    EXPECT_TRUE(record.getLocked());
    EXPECT_EQ(record.getPasswordHash(), digest);

    // Locked without a password (digest 0), force-locking takes over the lock.
    QLMetaData open;
    open.setLocked(1, "");
    open.forceLocked(1);
    EXPECT_EQ(open.getPasswordHash(), QLLockDigest::kForceLockMarker);
}

TEST(QLMetaDataLock, CopyOfALockedRecordUnlocksWithTheSamePassword)
{
    QLMetaData record;
    record.setLocked(1, "pw");
    // Both the copy constructor and ptrCopy carry the digest; unlocking a copy leaves the original
    // locked.
    const std::unique_ptr<QLMetaData> copies[] = {std::make_unique<QLMetaData>(record),
                                                  std::unique_ptr<QLMetaData>(record.ptrCopy())};
    for (const auto& copy : copies)
    {
        EXPECT_EQ(copy->getPasswordHash(), record.getPasswordHash());
        copy->setLocked(0, "other");
        EXPECT_TRUE(copy->getLocked());
        copy->setLocked(0, "pw");
        EXPECT_FALSE(copy->getLocked());
    }
    EXPECT_TRUE(record.getLocked());
}

// Digests stored in files must keep matching: these values pin the algorithm and its constants.
TEST(QLMetaDataLock, DigestIsTheStoredFormat)
{
    const std::uint8_t twoBytes[] = {0x01, 0xFF};
    // i = 0: 0 + 1 + salt[0] (0x5a); i = 1: + 1 + (-1 << 1) + (salt[1] (0x13) << 1).
    EXPECT_EQ(ql_hash(twoBytes, 2, 0), 91u + 1u - 2u + 38u);
    const std::uint8_t negative[] = {0x80};
    EXPECT_EQ(ql_hash(negative, 1, 0), QLLockDigest::kModulus - 38u);   // -128 + 90, taken modulo
    const std::uint8_t secret[] = {'s', 'e', 'c', 'r', 'e', 't'};
    EXPECT_EQ(ql_hash(secret, sizeof secret, QLLockDigest::kLockRounds), 0x5493u);
    // A null pointer answers 0 whatever length is passed.
    EXPECT_EQ(ql_hash(nullptr, 5, 0), 0u);
    EXPECT_LT(ql_hash(secret, sizeof secret, 3), QLLockDigest::kModulus);
    // The round count changes the digest, and every result stays below kModulus.
    EXPECT_NE(ql_hash(secret, sizeof secret, 3), ql_hash(secret, sizeof secret, 4));
}

//==== tags, search, copy ====

TEST(QLMetaData, TagsGrowWithZerosAndAnswerMinusOneOutsideTheList)
{
    QLMetaData record;
    EXPECT_EQ(record.getTagAt(0), -1);
    // Setting index 3 on an empty list grows it to four with zeros before it; index -1 changes
    // nothing, so 9 never appears; addTag then appends 2.
    record.setTagAt(3, 7);
    record.setTagAt(-1, 9);
    record.addTag(2);
    ASSERT_EQ(record.getTagCount(), 5);
    const int expected[] = {0, 0, 0, 7, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(record.getTagAt(i), expected[i]);
    // The index equal to the count and -1 both lie outside the list and answer -1.
    EXPECT_EQ(record.getTagAt(record.getTagCount()), -1);
    EXPECT_EQ(record.getTagAt(-1), -1);
}

TEST(QLMetaData, ContainsStringSearchesNameAuthorAndDescriptionIgnoringCase)
{
    QLMetaData record;
    record.setName("Glass Pad");
    record.setAuthor("Mira");
    record.setDescription("a warm evolving texture");
    record.setGenre("Ambient");
    record.setGeoString("Oslo");
    record.addTag(12);
    // Matches are substrings in any letter case, and the empty string matches.
    for (const char* found : {"EVOLVING", "glass", "mIRA", "pad", ""})
        EXPECT_TRUE(record.containsString(found)) << found;
    // Genre, place and tags are not searched, and "warmer" is not a substring of the description.
    for (const char* missing : {"ambient", "oslo", "12", "warmer"})
        EXPECT_FALSE(record.containsString(missing)) << missing;
}

TEST(QLMetaData, CopyDeepCopiesTheImageAndTakesEveryField)
{
    QLMetaData record;
    record.setName("N");
    record.setAuthor("A");
    record.setLastModDate();
    record.setDescription("D");
    record.setGeoString("G");
    record.setGenre("Genre");
    record.addTag(4);
    record.setImageRiff(makeImage());
    // The copy's image and its child are different pointers holding an equal tree.
    const QLMetaData copy(record);
    expectSameRecord(record, copy);
    ASSERT_TRUE(copy.getImageRiff());
    EXPECT_NE(copy.getImageRiff(), record.getImageRiff());
    EXPECT_NE(copy.getImageRiff()->getChildAt(0), record.getImageRiff()->getChildAt(0));
    expectSameTree(*record.getImageRiff(), *copy.getImageRiff());
    EXPECT_STREQ(copy.getClassName(), "QLMetaData");
    // Each copy gets a handle of its own.
    EXPECT_NE(copy.getHandle(), record.getHandle());
}

TEST(QLMetaData, GettersAnswerCopiesAndEmptyImageRemovesIt)
{
    QLMetaData record;
    record.setName("Before");
    const QLSmartPtr<QLString> name = record.getName();
    // Changing the returned string leaves the record's name unchanged, so the getter hands out a
    // copy.
    name->AssignFrom("Changed");
    EXPECT_EQ(text(record.getName()), "Before");
    // Every default-built record gets a new id.
    EXPECT_FALSE(QLMetaData().getId().isEqualTo(record.getId()));
    record.setImageRiff(makeImage());
    // An empty pointer removes the image, so no 'ilog' child is written afterwards.
    record.setImageRiff(Chunk());
    EXPECT_FALSE(record.getImageRiff());
    EXPECT_EQ(record.getRiff()->getTaggedChildCount(ql_fourcc("ilog")), 0);
}

//==== damaged input ====

/** Reads the bytes as a chunk into a record the way a bank reader does; answers the record's
    chunk packed again, which must itself read back to the same record. */
void readAndRewrite(const Bytes& bytes)
{
    // Whatever setRiff accepts from damaged bytes must write a chunk that reads back to an equal
    // record; a fault or a mismatch fails the round.
    const Chunk parsed = parse(bytes);
    QLMetaData record;
    record.setRiff(parsed);
    const Bytes again = pack(*record.getRiff());
    QLMetaData reread;
    reread.setRiff(parse(again));
    expectSameRecord(record, reread);
}

void putU32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    // memcpy stores in host order at any offset, with no alignment needed.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

TEST(QLMetaDataFuzz, MutatedMetaChunksNeverFault)
{
    QLMetaData source;
    source.setName("Name");
    source.setAuthor("Author");
    source.setLastModDate();
    source.setDescription("Description");
    source.addTag(1);
    source.addTag(-2);
    source.setLocked(1, "pw");
    source.setImageRiff(makeImage());
    const Bytes original = pack(*source.getRiff());
    // Values written over whole 4-byte-aligned words, including the two extremes and the chunk's
    // own total size.
    const std::uint32_t interesting[] = {0, 1, 3, 4, 7, 8, 15, 16, 24, 28, 0x7FFFFFFFu, 0xFFFFFFFFu,
                                         static_cast<std::uint32_t>(original.size())};
    // A fixed seed makes every run apply the same edits, so a failing round can be reproduced by
    // its number.
    std::mt19937 rng(1107);
    for (int round = 0; round < 3000; ++round)
    {
        Bytes bytes = original;
        // Each round makes one to four edits.
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !bytes.empty(); ++e)
        {
            const std::size_t at = rng() % bytes.size();
            // The edits are: flip one bit, set a random byte, overwrite the surrounding aligned
            // word, or cut the bytes off at that offset.
            switch (rng() % 4)
            {
            case 0: bytes[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
            case 1: bytes[at] = static_cast<std::uint8_t>(rng()); break;
            case 2:
                // The offset is rounded down to a multiple of 4: for example 13 becomes 12, and
                // the word is written only if 16 bytes exist.
                if ((at & ~std::size_t{3}) + 4 <= bytes.size())
                    putU32(bytes, at & ~std::size_t{3}, interesting[rng() % std::size(interesting)]);
                break;
            // A cut can empty the buffer; the loop condition then stops further edits.
            default: bytes.resize(at); break;
            }
        }
        readAndRewrite(bytes);
        // Stops at the first failing round and reports its number, rather than running on through
        // thousands of rounds.
        if (::testing::Test::HasFailure())
            FAIL() << "round " << round;
    }
}

TEST(QLMetaDataFuzz, RandomMetaTreesNeverFault)
{
    // The record's own child ids, plus 'str ' and one id it does not use, so random trees hit both
    // known and unknown children.
    static constexpr std::uint32_t kIds[] = {ql_fourcc("ilog"), ql_fourcc("name"), ql_fourcc("auth"), ql_fourcc("time"),
                                             ql_fourcc("lock"), ql_fourcc("pswd"), ql_fourcc("uuid"), ql_fourcc("desc"),
                                             ql_fourcc("geo "), ql_fourcc("gnre"), ql_fourcc("stag"), ql_fourcc("str "),
                                             ql_fourcc("zzzz")};
    std::mt19937 rng(2211);
    // A std::function lets the lambda call itself: each chunk gets 0 to 11 random data bytes and,
    // above depth 3, 0 to 3 random children.
    const std::function<Chunk(int)> randomChunk = [&](int depth) {
        const std::uint32_t id = kIds[rng() % std::size(kIds)];
        Bytes data(rng() % 12);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rng());
        Chunk chunk(new QLRiffPacker(id, data.data(), static_cast<std::uint32_t>(data.size())));
        const int children = depth < 3 ? static_cast<int>(rng() % 4) : 0;
        for (int i = 0; i < children; ++i)
            chunk->addChild(randomChunk(depth + 1));
        return chunk;
    };
    for (int round = 0; round < 2000; ++round)
    {
        Chunk meta(new QLRiffPacker(ql_fourcc("meta")));
        // The 'meta' chunk gets 0 to 15 random children, so an empty 'meta' is also tried.
        const int children = static_cast<int>(rng() % 16);
        for (int i = 0; i < children; ++i)
            meta->addChild(randomChunk(1));
        readAndRewrite(pack(*meta));
        if (::testing::Test::HasFailure())
            FAIL() << "round " << round;
    }
}

}   // namespace meta_data_test
}   // namespace quorlane
