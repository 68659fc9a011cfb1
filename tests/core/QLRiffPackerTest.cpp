/*
 * Exercises QLRiffPacker, a tree of chunks that each hold a four-character id, optional data and
 * ordered children, through its packed byte form and its parser. Small helpers build trees and
 * pack them with packToAddress into a buffer of exactly getPackedByteCount bytes. They parse
 * exact-size heap copies, so any out-of-bounds read shows up under AddressSanitizer. The tests fix
 * the packed layout and checksum byte for byte, and they check that pack-then-parse reproduces
 * both the tree and its bytes. Damaged, truncated, random and mutated buffers must give an invalid
 * empty node without faulting. Other tests read the older legacy form and cover lookup, copying
 * and QLString's chunk conversion.
 */
#include "core/QLRiffPacker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/QLString.h"
#include "core/QLTypes.h"
#include "core/QLVersionInfo.h"

namespace quorlane {
namespace riff_packer_test {

using Bytes = std::vector<std::uint8_t>;
using Chunk = QLSmartPtr<QLRiffPacker>;

// Wraps a new chunk that has an id only; the literal's fifth element is its terminating NUL, so
// ql_fourcc sees exactly four characters.
Chunk node(const char (&id)[5])
{
    return Chunk(new QLRiffPacker(ql_fourcc(id)));
}

// Builds a chunk whose data copies the bytes of text; DataConstructorCopiesAndHandlesEmpty shows
// that a zero length leaves the chunk with no data.
Chunk leaf(const char (&id)[5], const std::string& text)
{
    return Chunk(new QLRiffPacker(ql_fourcc(id), text.data(), static_cast<std::uint32_t>(text.size())));
}

// Adds each kid in order and returns the same parent pointer, so calls can nest to build a whole
// tree in one expression; a pointer passed twice is added twice.
Chunk withChildren(Chunk parent, std::initializer_list<Chunk> kids)
{
    for (const Chunk& kid : kids)
        parent->addChild(kid);
    return parent;
}

/** Packs with the system's own writer into a buffer of exactly the packed size. */
Bytes pack(const QLRiffPacker& tree, std::uint8_t checksumFlag, std::uint8_t fill = 0)
{
    // Pre-filling with fill shows which bytes packToAddress leaves untouched, such as the trailer
    // when checksumFlag is 0 and every child's trailer. A successful pack returns 1.
    Bytes out(tree.getPackedByteCount(), fill);
    EXPECT_EQ(tree.packToAddress(out.data(), checksumFlag), 1);
    return out;
}

/** Parses an exact-size heap copy, so AddressSanitizer reports any read past the end. */
Chunk parse(const Bytes& bytes, std::uint8_t verify)
{
    // An empty input still gets a one-byte allocation, so the parser receives a real address while
    // the length passed stays zero.
    const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    return Chunk(new QLRiffPacker(copy.get(), static_cast<std::int32_t>(bytes.size()), verify));
}

std::string dataOf(const QLRiffPacker& chunk)
{
    // A chunk without data reads as the empty string, so null data and zero-length data compare
    // equal here.
    if (chunk.getData() == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(chunk.getData()), static_cast<std::size_t>(chunk.getDataByteCount()));
}

/** Ids, data and child order, recursively. */
void expectSameTree(const QLRiffPacker& expected, const QLRiffPacker& actual, const std::string& path = "root")
{
    // Labels any failure with the slash-separated child indices that lead to it, such as root/1/0.
    // The child-count check is an ASSERT so the loop never indexes past the shorter list.
    SCOPED_TRACE(path);
    EXPECT_TRUE(actual.getValid());
    EXPECT_EQ(actual.getId(), expected.getId());
    EXPECT_EQ(actual.getDataByteCount(), expected.getDataByteCount());
    EXPECT_EQ(dataOf(actual), dataOf(expected));
    ASSERT_EQ(actual.getChildCount(), expected.getChildCount());
    for (std::int32_t i = 0; i < expected.getChildCount(); ++i)
        expectSameTree(*expected.getChildAt(static_cast<std::uint32_t>(i)), *actual.getChildAt(static_cast<std::uint32_t>(i)),
                       path + "/" + std::to_string(i));
}

void putU32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    // memcpy writes in host byte order; the expected byte arrays in these tests are little-endian.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

std::uint32_t getU32(const Bytes& bytes, std::size_t offset)
{
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

/** The older chunk form, which the system reads but never writes: id, total, [checksum],
    child count, children, data. */
Bytes legacy(std::uint32_t id, const std::vector<Bytes>& kids, const std::string& data, bool withChecksum)
{
    // The header is 12 bytes (id, total, child count), or 16 with a checksum word at offset 8.
    // That puts the child count at header - 4, which is offset 8 or 12.
    const std::size_t header = withChecksum ? 16 : 12;
    Bytes out(header);
    putU32(out, 0, id);
    putU32(out, header - 4, static_cast<std::uint32_t>(kids.size()));
    for (const Bytes& kid : kids)
        out.insert(out.end(), kid.begin(), kid.end());
    out.insert(out.end(), data.begin(), data.end());
    // The total is written only after children and data are appended, so it counts the whole
    // chunk, header included.
    putU32(out, 4, static_cast<std::uint32_t>(out.size()));
    // The checksum is computed last over everything from offset 12 on: child count, children and
    // data. Example: data "abcdefgh" with no children gives total 16 + 8 = 24, and bytes 12
    // through 23 are checksummed.
    if (withChecksum)
        putU32(out, 8, QLRiffPacker::computeChecksum(out.data() + 12, out.size() - 12));
    return out;
}

//==== the packed form, byte for byte ====

TEST(QLRiffPacker, WorkedChecksumExampleIsExactToTheByte)
{
    // A flagged top-level chunk is a 24-byte header (magic, three version bytes, flag, id, total,
    // data length, child count), then data, then a four-byte checksum trailer. For "abc" the total
    // is 24 + 3 + 4 = 31, and the trailer sits at offset 27.
    const Chunk str = leaf("str ", "abc");
    const Bytes packed = pack(*str, 1);
    const Bytes expected = {'F', 'R', 'L', 'Q', 1, 4, 0, 1,     // magic, version 1.4.0, flag
                            ' ', 'r', 't', 's', 31, 0, 0, 0,    // id 'str ', total 31
                            3, 0, 0, 0, 0, 0, 0, 0,             // data length, no children
                            'a', 'b', 'c', 0x21, 0x12, 0, 0};   // data, checksum 4641
    EXPECT_EQ(packed, expected);
    EXPECT_EQ(getU32(packed, 27), 4641u);
    EXPECT_TRUE(parse(packed, 1)->getValid());
    // The same bytes parse with or without verification when the trailer matches.
    EXPECT_TRUE(parse(packed, 0)->getValid());
}

TEST(QLRiffPacker, ChangedDataByteFailsVerificationButStillParses)
{
    Bytes packed = pack(*leaf("str ", "abc"), 1);
    packed[26] = 'd';
    // Changing byte 26 from 'c' to 'd' adds 1 shifted left by 26 % 8 = 2. The sum over the 27
    // bytes before the trailer therefore moves from 4641 to 4645, and the stored 4641 no longer
    // matches.
    EXPECT_EQ(QLRiffPacker::computeChecksum(packed.data(), 27), 4645u);
    EXPECT_FALSE(parse(packed, 1)->getValid());
    const Chunk unverified = parse(packed, 0);
    ASSERT_TRUE(unverified->getValid());
    // Unverified parsing keeps the altered byte in the data.
    EXPECT_EQ(dataOf(*unverified), "abd");
}

TEST(QLRiffPacker, ChecksumCoversVersionAndFlagBytes)
{
    // Offsets 4 to 7 hold the version bytes and the flag. Flipping bit 0x40 in any of them breaks
    // verification, so the checksum covers these bytes too.
    for (std::size_t offset : {4u, 5u, 6u, 7u})
    {
        SCOPED_TRACE(offset);
        Bytes packed = pack(*leaf("str ", "abc"), 1);
        packed[offset] ^= 0x40;
        EXPECT_FALSE(parse(packed, 1)->getValid());
        EXPECT_TRUE(parse(packed, 0)->getValid());   // readers never look at these bytes
    }
}

TEST(QLRiffPacker, ChecksumUsesSignedBytesAndWrapsUnsigned)
{
    // Byte 0xFF is -1: shifted left it is a 32-bit pattern near 2^32, and the sum wraps.
    const Bytes bytes(40, 0xFF);
    // Reference model of computeChecksum. For byte i it adds i % 32767 plus the byte read as
    // signed and shifted left by i % 8, keeps the low 32 bits, then reduces modulo 134217727. The
    // 64-bit accumulator makes the 32-bit wrap explicit.
    std::uint64_t c = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        const std::uint32_t t = static_cast<std::uint32_t>(-1) << (i % 8);
        c = ((c + i % 32767 + t) & 0xFFFFFFFFu) % 134217727u;
    }
    EXPECT_EQ(QLRiffPacker::computeChecksum(bytes.data(), bytes.size()), static_cast<std::uint32_t>(c));
    // A zero length gives a checksum of 0.
    EXPECT_EQ(QLRiffPacker::computeChecksum(bytes.data(), 0), 0u);
}

TEST(QLRiffPacker, UnflaggedPackLeavesTrailerAndFailsVerification)
{
    const Chunk str = leaf("str ", "abc");
    // With flag 0 the flag byte is written as 0 and the trailer is not written at all.
    // Verification therefore fails against whatever the buffer held, and a 0xA5 fill shows the
    // four bytes stay untouched.
    const Bytes zeroFilled = pack(*str, 0, 0x00);
    EXPECT_EQ(zeroFilled[7], 0);
    EXPECT_EQ(getU32(zeroFilled, 27), 0u);   // trailer left as the destination held it
    EXPECT_FALSE(parse(zeroFilled, 1)->getValid());
    EXPECT_TRUE(parse(zeroFilled, 0)->getValid());
    const Bytes patterned = pack(*str, 0, 0xA5);
    EXPECT_EQ(getU32(patterned, 27), 0xA5A5A5A5u);
}

TEST(QLRiffPacker, ChildrenArePackedWithoutFlagOrTrailerChecksum)
{
    // The 'name' child with one data byte packs to 24 + 1 + 4 = 29 bytes and starts right after
    // the root's 24-byte header, so the root total is 24 + 29 + 4 = 57. Only the top-level chunk
    // gets the flag and trailer, yet the root still verifies with its child's trailer left as zero
    // fill.
    const Chunk root = withChildren(node("ptch"), {leaf("name", "x")});
    const Bytes packed = pack(*root, 1, 0x00);
    ASSERT_EQ(packed.size(), 24u + 29u + 4u);
    EXPECT_EQ(packed[7], 1);
    EXPECT_EQ(packed[24 + 7], 0);             // the child's flag
    EXPECT_EQ(getU32(packed, 24 + 25), 0u);   // the child's trailer is not written
    // Offset 20 holds the child count and offset 12 the total, which covers the whole buffer.
    EXPECT_EQ(getU32(packed, 20), 1u);
    EXPECT_EQ(getU32(packed, 12), packed.size());
    EXPECT_TRUE(parse(packed, 1)->getValid());
}

TEST(QLRiffPacker, HeaderCarriesProgramVersion)
{
    // These values match the version bytes 1, 4, 0 at offsets 4 to 6 of the worked example;
    // ql_versionNumber combines major, minor and patch into 104000.
    const QLVersion version = QLVER_getVersion();
    EXPECT_EQ(version.major, 1);
    EXPECT_EQ(version.minor, 4);
    EXPECT_EQ(version.patch, 0);
    EXPECT_EQ(version.build, 1);
    EXPECT_EQ(ql_versionNumber(version.major, version.minor, version.patch), 104000);
    // The 'ver ' child stores the record as four little-endian int32, major first.
    const Chunk ver(new QLRiffPacker(ql_fourcc("ver "), &version, sizeof version));
    const Bytes expected = {1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(Bytes(ver->getData(), ver->getData() + ver->getDataByteCount()), expected);
}

//==== round trips ====

struct TreeCase
{
    // name becomes the gtest parameter name; build makes a fresh tree on each call.
    const char* name;
    std::function<Chunk()> build;
};

class QLRiffPackerRoundTrip : public ::testing::TestWithParam<TreeCase>
{};

TEST_P(QLRiffPackerRoundTrip, PackThenParseGivesTheSameTree)
{
    // Each case is packed and parsed for every flag and verify pair. The parsed tree must be
    // valid, equal in ids, data and child order, report the input's size, and pack back to
    // identical bytes.
    const Chunk tree = GetParam().build();
    for (std::uint8_t flag : {0, 1})
        for (std::uint8_t verify : {0, 1})
        {
            // Verifying an unflagged pack is skipped, because its trailer holds only the zero
            // fill.
            if (verify != 0 && flag == 0)
                continue;
            SCOPED_TRACE(testing::Message() << "flag " << int(flag) << " verify " << int(verify));
            const Bytes packed = pack(*tree, flag);
            const Chunk parsed = parse(packed, verify);
            ASSERT_TRUE(parsed->getValid());
            expectSameTree(*tree, *parsed);
            EXPECT_EQ(parsed->getPackedByteCount(), packed.size());
            EXPECT_EQ(pack(*parsed, flag), packed);   // and packs back to the same bytes
        }
}

INSTANTIATE_TEST_SUITE_P(Trees, QLRiffPackerRoundTrip,
                         ::testing::Values(
                             TreeCase{"EmptyNode", [] { return node("meta"); }},
                             TreeCase{"Leaf", [] { return leaf("str ", "hello"); }},
                             TreeCase{"LeafWithBinaryData", [] { return leaf("data", std::string("\0\xff\x80\x7f zero", 9)); }},
                             TreeCase{"ThreeLevels", [] {
                                          // Three levels that mix leaves, nested nodes and a
                                          // 16-byte data block.
                                          return withChildren(node("ptch"),
                                                              {leaf("ver ", std::string(16, '\1')),
                                                               withChildren(node("op  "), {leaf("clas", "abcd"), withChildren(node("attr"), {leaf("x   ", "1")})}),
                                                               leaf("name", "Lead")});
                                      }},
                             TreeCase{"SeveralChildrenWithOneId", [] {
                                          // Children that share one id, one of them empty, must
                                          // keep their order.
                                          return withChildren(node("meta"), {leaf("name", "a"), leaf("name", "bb"), leaf("name", ""), leaf("name", "ccc")});
                                      }},
                             TreeCase{"ChildrenAndData", [] {
                                          // A chunk that carries both its own data and children.
                                          return withChildren(leaf("mixd", "own data"), {leaf("kid1", "k"), node("kid2")});
                                      }},
                             TreeCase{"SharedChildTwice", [] {
                                          // One object added twice packs as two identical child
                                          // chunks.
                                          const Chunk shared = leaf("shrd", "same");
                                          return withChildren(node("root"), {shared, shared});
                                      }}),
                         [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

//==== the parser refuses damage ====

struct DamageCase
{
    const char* name;
    std::function<Bytes()> bytes;
    // Passed to parse as its verify argument.
    std::uint8_t verify;
};

class QLRiffPackerDamage : public ::testing::TestWithParam<DamageCase>
{};

TEST_P(QLRiffPackerDamage, GivesAnInvalidEmptyNode)
{
    // Every refused buffer must give the same invalid empty node: id 0, no children and null data.
    const Chunk parsed = parse(GetParam().bytes(), GetParam().verify);
    EXPECT_FALSE(parsed->getValid());
    EXPECT_EQ(parsed->getId(), 0u);
    EXPECT_EQ(parsed->getChildCount(), 0);
    EXPECT_EQ(parsed->getData(), nullptr);
}

Bytes twoChildTree()
{
    // A root with data "rd" and two leaf children, packed with a checksum; the root's child count
    // is at offset 20 and its first child begins at offset 24.
    return pack(*withChildren(leaf("root", "rd"), {leaf("kid1", "abc"), leaf("kid2", "de")}), 1);
}

Bytes nested(int levels)
{
    // nested(n) is a chain of n chunks: the 'deep' leaf at the bottom with n - 1 'nest' nodes
    // above it. So nested(kMaxParseDepth) sits exactly at the cap.
    Chunk tree = leaf("deep", "x");
    for (int k = 1; k < levels; ++k)
        tree = withChildren(node("nest"), {tree});
    return pack(*tree, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLRiffPackerDamage,
                         ::testing::Values(
                             DamageCase{"Empty", [] { return Bytes{}; }, 0},
                             DamageCase{"FifteenBytes", [] { return Bytes(15, 0); }, 0},
                             DamageCase{"TotalBeyondLengthWithoutChildren", [] {
                                            // The leaf packs to 31 bytes, so a total of 32 claims
                                            // one byte more than the buffer holds.
                                            Bytes b = pack(*leaf("str ", "abc"), 0);
                                            putU32(b, 12, 32);
                                            return b;
                                        },
                                        0},
                             DamageCase{"TotalBelowHeaderAndTrailer", [] {
                                            // A node without data has total 28, the 24-byte header
                                            // plus the 4-byte trailer; 27 cannot hold both.
                                            Bytes b = pack(*node("str "), 0);
                                            putU32(b, 12, 27);
                                            return b;
                                        },
                                        0},
                             DamageCase{"TotalHuge", [] {
                                            // A total near 2^32, far beyond the 31-byte buffer.
                                            Bytes b = pack(*leaf("str ", "abc"), 0);
                                            putU32(b, 12, 0xFFFFFFFFu);
                                            return b;
                                        },
                                        0},
                             DamageCase{"DataLengthBeyondTotal", [] {
                                            // A data length of 4 with total 31 would end the data
                                            // at 28, overlapping the trailer at 27.
                                            Bytes b = pack(*leaf("str ", "abc"), 0);
                                            putU32(b, 16, 4);
                                            return b;
                                        },
                                        0},
                             DamageCase{"DataLengthHuge", [] {
                                            // A data length near 2^32, which wraps if added to an
                                            // offset in 32 bits.
                                            Bytes b = pack(*leaf("str ", "abc"), 0);
                                            putU32(b, 16, 0xFFFFFFF0u);
                                            return b;
                                        },
                                        0},
                             DamageCase{"DataLengthShort", [] {
                                            Bytes b = pack(*leaf("str ", "abc"), 0);
                                            // 24 + 2 + 4 = 30 against a stored total of 31.
                                            putU32(b, 16, 2);   // the sizes no longer add up to total
                                            return b;
                                        },
                                        0},
                             DamageCase{"ChildCountTooHigh", [] {
                                            // Claims a third child where only two exist, so a
                                            // third child would have to be read from the root's
                                            // data and trailer.
                                            Bytes b = twoChildTree();
                                            putU32(b, 20, 3);
                                            return b;
                                        },
                                        0},
                             DamageCase{"ChildCountHuge", [] {
                                            // A child count near 2^32.
                                            Bytes b = twoChildTree();
                                            putU32(b, 20, 0xFFFFFFFFu);
                                            return b;
                                        },
                                        0},
                             DamageCase{"ChildCountTooLow", [] {
                                            // Claiming one child leaves the second child's bytes
                                            // unaccounted for, so the parts no longer sum to the
                                            // total.
                                            Bytes b = twoChildTree();
                                            putU32(b, 20, 1);
                                            return b;
                                        },
                                        0},
                             DamageCase{"ChildEndsBeyondParent", [] {
                                            Bytes b = twoChildTree();
                                            putU32(b, 12, getU32(b, 12) - 8);   // the parent claims less than its children hold
                                            return b;
                                        },
                                        0},
                             DamageCase{"ChildTotalBroken", [] {
                                            Bytes b = twoChildTree();
                                            // Offset 24 + 12 is the first child's total; 5 is
                                            // below the 28 bytes of any chunk.
                                            putU32(b, 24 + 12, 5);
                                            return b;
                                        },
                                        0},
                             DamageCase{"ChecksumMismatch", [] {
                                            Bytes b = twoChildTree();
                                            // Flips a bit in the root's trailer, which only
                                            // verification detects.
                                            b[b.size() - 1] ^= 1;
                                            return b;
                                        },
                                        1},
                             DamageCase{"NestedBeyondDepthCap", [] { return nested(QLRiffPacker::kMaxParseDepth + 1); }, 0}, DamageCase{"LegacyTotalBelowHeader", [] {
                                                                                                                                            // A legacy chunk with "abcdefgh" has total 12 + 8 =
                                                                                                                                            // 20; 11 is below its 12-byte header.
                                                                                                                                            Bytes b = legacy(ql_fourcc("leg "), {}, "abcdefgh", false);
                                                                                                                                            putU32(b, 4, 11);
                                                                                                                                            return b;
                                                                                                                                        },
                                                                                                                                        0},
                             DamageCase{"LegacyTotalNegative", [] {
                                            // A total with the top bit set, negative if read as
                                            // signed.
                                            Bytes b = legacy(ql_fourcc("leg "), {}, "abcdefgh", false);
                                            putU32(b, 4, 0x80000010u);
                                            return b;
                                        },
                                        0},
                             DamageCase{"LegacyTotalBeyondLength", [] {
                                            Bytes b = legacy(ql_fourcc("leg "), {}, "abcdefgh", false);
                                            // 21 is one more than the 20 bytes present.
                                            putU32(b, 4, 21);
                                            return b;
                                        },
                                        0},
                             DamageCase{"LegacyNegativeChildCount", [] {
                                            Bytes b = legacy(ql_fourcc("leg "), {}, "abcdefgh", false);
                                            putU32(b, 8, 0xFFFFFFFFu);   // read unsigned: far too many children
                                            return b;
                                        },
                                        0},
                             DamageCase{"LegacyChildCountTimesFourNotBelowTotal", [] {
                                            Bytes b = legacy(ql_fourcc("leg "), {}, "abcdefgh", false);
                                            putU32(b, 8, 5);   // 5 * 4 = 20 = total
                                            return b;
                                        },
                                        0},
                             DamageCase{"LegacyChildBeyondParent", [] {
                                            // The kid is 12 + 10 = 22 bytes, ending at offset 34.
                                            // After padding the buffer has 42 bytes, but the
                                            // parent's total of 28 ends before the kid does.
                                            const Bytes kid = legacy(ql_fourcc("kid "), {}, "0123456789", false);
                                            Bytes b = legacy(ql_fourcc("leg "), {kid}, "", false);
                                            b.insert(b.end(), 8, 0);   // room in the buffer, but not within the parent's total
                                            putU32(b, 4, 12 + 16);
                                            return b;
                                        },
                                        0},
                             DamageCase{"LegacyChecksumMismatch", [] {
                                            Bytes b = legacy(ql_fourcc("leg "), {}, "abcdefgh", true);
                                            // With a checksum the header is 16 bytes, so offset 20
                                            // lies within the range from 12 on that the checksum
                                            // covers.
                                            b[20] ^= 1;   // a data byte
                                            return b;
                                        },
                                        1},
                             DamageCase{"LegacyVerifiedBelowSixteen", [] {
                                            // With verify set, a legacy total of 15 is refused,
                                            // short of the 16-byte header that includes the
                                            // checksum word.
                                            Bytes b = legacy(ql_fourcc("leg "), {}, "abcd", false);   // total 16 ...
                                            putU32(b, 4, 15);                                         // ... claimed 15
                                            return b;
                                        },
                                        1}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(QLRiffPacker, NestingUpToTheCapParses)
{
    // Exactly kMaxParseDepth levels parse, and depth-first lookup still reaches the bottom leaf
    // with its one data byte.
    const Bytes packed = nested(QLRiffPacker::kMaxParseDepth);
    const Chunk parsed = parse(packed, 0);
    ASSERT_TRUE(parsed->getValid());
    EXPECT_EQ(parsed->getChildDepthFirst(ql_fourcc("deep"))->getDataByteCount(), 1);
}

TEST(QLRiffPacker, InvalidNodeCopiesAsValidEmptyNode)
{
    // Ten bytes cannot hold a chunk, so parsing fails; ptrCopy of the failed node still yields a
    // valid node with no children.
    const Chunk broken = parse(Bytes(10, 1), 0);
    ASSERT_FALSE(broken->getValid());
    const std::unique_ptr<QLRiffPacker> copy(broken->ptrCopy());
    EXPECT_TRUE(copy->getValid());
    EXPECT_EQ(copy->getChildCount(), 0);
}

//==== truncation and fuzzing (run under AddressSanitizer) ====

class QLRiffPackerTruncation : public ::testing::Test
{
protected:
    // Fixture tree packed with a checksum: a root with data, an 'op  ' node with two leaves, and a
    // 'name' leaf.
    Bytes whole = pack(*withChildren(leaf("root", "data"),
                                     {withChildren(node("op  "), {leaf("clas", "1234"), leaf("attr", "abcdefgh")}),
                                      leaf("name", "Bass")}),
                       1);
};

TEST_F(QLRiffPackerTruncation, EveryShorterPrefixIsRefused)
{
    // The whole buffer parses, so every failure in the loop comes from the missing tail alone.
    ASSERT_TRUE(parse(whole, 1)->getValid());
    for (std::size_t len = 0; len < whole.size(); ++len)
    {
        SCOPED_TRACE(len);
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(len));
        // Each prefix, from empty up to one byte short, must fail both with and without
        // verification.
        EXPECT_FALSE(parse(cut, 0)->getValid());
        EXPECT_FALSE(parse(cut, 1)->getValid());
    }
}

TEST_F(QLRiffPackerTruncation, TrailingBytesBeyondTotalAreIgnored)
{
    Bytes longer = whole;
    // Seven extra bytes after the root's total change nothing, even with verification, and the
    // parsed size stays that of the original.
    longer.insert(longer.end(), 7, 0xEE);
    const Chunk parsed = parse(longer, 1);
    ASSERT_TRUE(parsed->getValid());
    EXPECT_EQ(parsed->getPackedByteCount(), whole.size());
}

/** A parsed tree, whatever it came from, must hold together: it packs to its own packed size
    and parses back to itself. */
void expectSelfConsistent(const Chunk& parsed)
{
    // A buffer the parser refused has nothing further to check.
    if (!parsed->getValid())
        return;
    // Packing with flag 1 and then verifying also checks that getPackedByteCount on the parsed
    // tree agrees with what packToAddress writes, because pack sizes its buffer from it.
    const Bytes repacked = pack(*parsed, 1);
    const Chunk again = parse(repacked, 1);
    ASSERT_TRUE(again->getValid());
    expectSameTree(*parsed, *again);
}

TEST(QLRiffPackerFuzz, RandomBuffersNeverFault)
{
    // The fixed seed makes every run see the same 4000 buffers.
    std::mt19937 rng(20261213);
    for (int round = 0; round < 4000; ++round)
    {
        const std::size_t len = std::uniform_int_distribution<std::size_t>(0, 200)(rng);
        Bytes bytes(len);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng());
        // Half of them start like a chunk, so the parser gets past the first checks.
        if (len >= 24 && (round & 1) != 0)
        {
            // Odd rounds of at least 24 bytes get the magic, a total up to eight past the buffer,
            // a small data length and a small child count, so parsing gets past the first checks.
            putU32(bytes, 0, QLRiffPacker::kMagic);
            putU32(bytes, 12, static_cast<std::uint32_t>(std::uniform_int_distribution<std::size_t>(0, len + 8)(rng)));
            putU32(bytes, 16, static_cast<std::uint32_t>(rng() % 64));
            putU32(bytes, 20, static_cast<std::uint32_t>(rng() % 4));
        }
        else if (len >= 16 && (round & 3) == 2)
        {
            // Rounds where round % 4 == 2 and the buffer has at least 16 bytes get a legacy-style
            // total at offset 4 and a small child count at offset 8.
            putU32(bytes, 4, static_cast<std::uint32_t>(std::uniform_int_distribution<std::size_t>(0, len + 8)(rng)));
            putU32(bytes, 8, static_cast<std::uint32_t>(rng() % 4));
        }
        // round & 2 is 0 or 2, so the verify argument alternates in pairs of rounds.
        expectSelfConsistent(parse(bytes, static_cast<std::uint8_t>(round & 2)));
    }
}

TEST(QLRiffPackerFuzz, MutatedPackedTreesNeverFault)
{
    // Source tree for mutation: four levels deep through 'op  ' and 'attr', two 'name' siblings
    // and an empty node.
    const Chunk tree = withChildren(leaf("root", "rootdata"),
                                    {withChildren(node("op  "), {leaf("clas", "1234"), withChildren(node("attr"), {leaf("x   ", "42")})}),
                                     leaf("name", "Pad"), leaf("name", "Pad 2"), node("empt")});
    const Bytes original = pack(*tree, 1);
    // Replacement words for aligned edits: small sizes at and around the header and trailer
    // bounds, the sign boundary, the all-ones word, the buffer's own length and the magic.
    const std::uint32_t interesting[] = {0, 1, 4, 12, 15, 16, 23, 24, 27, 28, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu,
                                         static_cast<std::uint32_t>(original.size()), QLRiffPacker::kMagic};
    std::mt19937 rng(7);
    int stillValid = 0;
    for (int round = 0; round < 6000; ++round)
    {
        Bytes bytes = original;
        // Each round applies one to four edits.
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e)
        {
            // at is drawn from the current size, which an earlier truncation may have shrunk.
            const std::size_t at = rng() % bytes.size();
            switch (rng() % 4)
            {
            case 0: bytes[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
            case 1: bytes[at] = static_cast<std::uint8_t>(rng()); break;
            case 2:
                // at & ~3 rounds down to a multiple of four, so whenever at + 4 fits, the aligned
                // word fits too.
                if (at + 4 <= bytes.size())
                    putU32(bytes, at & ~std::size_t{3}, interesting[rng() % std::size(interesting)]);
                break;
            default: bytes.resize(at); break;   // truncate
            }
            // Editing stops once truncation empties the buffer, since rng() % bytes.size() would
            // then divide by zero.
            if (bytes.empty())
                break;
        }
        for (std::uint8_t verify : {0, 1})
        {
            // Every mutated buffer is parsed both unverified and verified.
            const Chunk parsed = parse(bytes, verify);
            stillValid += parsed->getValid() ? 1 : 0;
            expectSelfConsistent(parsed);
        }
    }
    EXPECT_GT(stillValid, 0);   // some edits (data bytes, unverified) leave a readable tree
}

//==== the older form ====

TEST(QLRiffPacker, LegacyFormIsRead)
{
    // Legacy children are built first and spliced into the parent after its header, ahead of its
    // data.
    const Bytes kid1 = legacy(ql_fourcc("kid1"), {}, "one", false);
    const Bytes kid2 = legacy(ql_fourcc("kid2"), {legacy(ql_fourcc("gkid"), {}, "grand", false)}, "two", false);
    const Bytes root = legacy(ql_fourcc("root"), {kid1, kid2}, "rootdata", false);
    const Chunk parsed = parse(root, 0);
    ASSERT_TRUE(parsed->getValid());
    EXPECT_EQ(parsed->getId(), ql_fourcc("root"));
    EXPECT_EQ(dataOf(*parsed), "rootdata");
    ASSERT_EQ(parsed->getChildCount(), 2);
    EXPECT_EQ(dataOf(*parsed->getChildAt(0)), "one");
    EXPECT_EQ(dataOf(*parsed->getChildAt(1)), "two");
    // The grandchild is reached through the second child, so nesting survives in the legacy form.
    EXPECT_EQ(dataOf(*parsed->getChildAt(1)->getChildAt(0)), "grand");
}

TEST(QLRiffPacker, LegacyFormWithChecksumIsVerified)
{
    // A checksummed legacy root holds an unchecksummed child; verifying the root is enough for the
    // whole tree to parse.
    const Bytes root = legacy(ql_fourcc("root"), {legacy(ql_fourcc("kid1"), {}, "child data", false)}, "xyz", true);
    const Chunk parsed = parse(root, 1);
    ASSERT_TRUE(parsed->getValid());
    EXPECT_EQ(dataOf(*parsed), "xyz");
    ASSERT_EQ(parsed->getChildCount(), 1);
    EXPECT_EQ(dataOf(*parsed->getChildAt(0)), "child data");
}

TEST(QLRiffPacker, SixteenBytesWithoutMagicAreReadAsLegacy)
{
    // A 12-byte header plus 4 data bytes makes 16. Without the magic these are read as legacy,
    // while fifteen zero bytes are refused.
    const Bytes b = legacy(ql_fourcc("abcd"), {}, "wxyz", false);
    ASSERT_EQ(b.size(), 16u);
    const Chunk parsed = parse(b, 0);
    ASSERT_TRUE(parsed->getValid());
    EXPECT_EQ(parsed->getId(), ql_fourcc("abcd"));
    EXPECT_EQ(dataOf(*parsed), "wxyz");
}

TEST(QLRiffPacker, LegacyNodeWithoutDataHasNone)
{
    // A legacy node whose only content is a child has null data and a data length of 0.
    const Bytes b = legacy(ql_fourcc("abcd"), {legacy(ql_fourcc("kid "), {}, "abcd", false)}, "", false);
    const Chunk parsed = parse(b, 0);
    ASSERT_TRUE(parsed->getValid());
    EXPECT_EQ(parsed->getData(), nullptr);
    EXPECT_EQ(parsed->getDataByteCount(), 0);
}

//==== lookup, building and copying ====

class QLRiffPackerLookup : public ::testing::Test
{
protected:
    // 'auth' comes first, so the 'name' chunk at tagged index 1 is the child at position 2.
    Chunk meta = withChildren(node("meta"), {leaf("auth", "me"), leaf("name", "first"), leaf("name", "second")});
};

TEST_F(QLRiffPackerLookup, TaggedChildCountsFromZero)
{
    EXPECT_EQ(meta->getTaggedChildCount(ql_fourcc("name")), 2);
    EXPECT_EQ(meta->getTaggedChildCount(ql_fourcc("none")), 0);
    EXPECT_EQ(meta->getTaggedChild(ql_fourcc("name"), 1), meta->getChildAt(2));
    EXPECT_EQ(dataOf(*meta->getTaggedChild(ql_fourcc("name"), 0)), "first");
    EXPECT_FALSE(meta->getTaggedChild(ql_fourcc("name"), 2));
    // A negative tagged index gives null, as do getChildAt(3), one past the three children, and
    // 0xFFFFFFFF.
    EXPECT_FALSE(meta->getTaggedChild(ql_fourcc("name"), -1));
    EXPECT_FALSE(meta->getChildAt(3));
    EXPECT_FALSE(meta->getChildAt(0xFFFFFFFFu));
}

TEST_F(QLRiffPackerLookup, DepthFirstPrefersDirectChild)
{
    // deepName is the first child but holds 'targ' only as a grandchild. The direct 'targ' comes
    // second and is the one returned, so direct children are searched before descending.
    const Chunk deepName = withChildren(node("grp "), {leaf("targ", "deep")});
    const Chunk root = withChildren(node("root"), {deepName, leaf("targ", "direct")});
    EXPECT_EQ(dataOf(*root->getChildDepthFirst(ql_fourcc("targ"))), "direct");
    const Chunk onlyDeep = withChildren(node("root"), {node("a   "), withChildren(node("b   "), {deepName})});
    // With no direct match the search descends, passes 'a   ', and finds 'targ' two levels down
    // under 'b   '.
    EXPECT_EQ(dataOf(*onlyDeep->getChildDepthFirst(ql_fourcc("targ"))), "deep");
    EXPECT_FALSE(onlyDeep->getChildDepthFirst(ql_fourcc("none")));
}

TEST(QLRiffPacker, AddChildIgnoresEmptyPointerAndShares)
{
    const Chunk root = node("root");
    // A null pointer adds nothing; the next addChild stores the given object itself, not a copy.
    root->addChild(Chunk());
    EXPECT_EQ(root->getChildCount(), 0);
    const Chunk kid = leaf("kid ", "k");
    root->addChild(kid);
    EXPECT_EQ(root->getChildAt(0).get(), kid.get());
}

TEST(QLRiffPacker, DeepCopyKeepsDataAndCopiesChildren)
{
    const Chunk kid = leaf("kid ", "kd");
    const Chunk original = withChildren(leaf("root", "rd"), {kid, withChildren(node("grp "), {leaf("gk  ", "g")})});
    // ptrCopy returns a heap object owned here. It matches the original in content but has its own
    // handle, child objects and data buffer.
    const std::unique_ptr<QLRiffPacker> copy(original->ptrCopy());
    expectSameTree(*original, *copy);
    EXPECT_NE(copy->getHandle(), original->getHandle());
    EXPECT_NE(copy->getChildAt(0).get(), kid.get());   // deep: a child of its own
    EXPECT_NE(copy->getData(), original->getData());
}

TEST(QLRiffPacker, DataConstructorCopiesAndHandlesEmpty)
{
    // Changing source after construction leaves the chunk's data as it was, so the constructor
    // copies. Zero length gives null data and a 28-byte pack (header plus trailer), and a null
    // source with length 5 gives no data.
    char source[3] = {'x', 'y', 'z'};
    const QLRiffPacker copy(ql_fourcc("data"), source, 3);
    source[0] = 'q';
    EXPECT_EQ(dataOf(copy), "xyz");
    EXPECT_TRUE(copy.getValid());
    const QLRiffPacker none(ql_fourcc("data"), source, 0);
    EXPECT_EQ(none.getData(), nullptr);
    EXPECT_EQ(none.getPackedByteCount(), 28u);
    const QLRiffPacker nullSource(ql_fourcc("data"), nullptr, 5);
    EXPECT_EQ(nullSource.getDataByteCount(), 0);
}

TEST(QLRiffPacker, IdentityAndDefaults)
{
    // ql_fourcc puts the first character in the top byte, 'm' being 0x6D, so the little-endian id
    // at offset 8 reads a, t, e, m.
    QLRiffPacker chunk(ql_fourcc("meta"));
    EXPECT_STREQ(chunk.getClassName(), "QLRiffPacker");
    EXPECT_EQ(chunk.getClassId(), 0xC0000E);
    EXPECT_TRUE(chunk.getValid());
    EXPECT_EQ(chunk.getId(), 0x6D657461u);
    const Bytes packed = pack(chunk, 0);
    EXPECT_EQ(Bytes(packed.begin() + 8, packed.begin() + 12), (Bytes{'a', 't', 'e', 'm'}));
}

//==== the chunk form of QLString ====

TEST(QLRiffPackerString, NonEmptyTextIsOneStrChild)
{
    // getRiff wraps the text in a chunk with the given id and one 'str ' child holding its bytes.
    // A QLString built from the packed-and-parsed chunk recovers both the length and the text.
    const QLString text("Warm Pad");
    const Chunk chunk = text.getRiff(ql_fourcc("name"));
    EXPECT_EQ(chunk->getId(), ql_fourcc("name"));
    ASSERT_EQ(chunk->getChildCount(), 1);
    EXPECT_EQ(chunk->getChildAt(0)->getId(), ql_fourcc("str "));
    EXPECT_EQ(dataOf(*chunk->getChildAt(0)), "Warm Pad");   // no NUL
    const QLString back(parse(pack(*chunk, 0), 0));
    EXPECT_EQ(back.getLength(), 8);
    EXPECT_EQ(std::string(back.getStorage()), "Warm Pad");
}

TEST(QLRiffPackerString, EmptyTextHasNoChildrenAndReadsBackEmpty)
{
    // Empty text produces no 'str ' child. setRiff with such a chunk, or with a null pointer,
    // clears earlier text to length 0.
    const QLString empty("");
    const Chunk chunk = empty.getRiff(ql_fourcc("desc"));
    EXPECT_EQ(chunk->getChildCount(), 0);
    QLString back("previous");
    back.setRiff(chunk);
    EXPECT_EQ(back.getLength(), 0);
    QLString fromNull("previous");
    fromNull.setRiff(Chunk());
    EXPECT_EQ(fromNull.getLength(), 0);
}

TEST(QLRiffPackerString, TextWithNulKeepsAllBytes)
{
    // AssignFrom with an explicit length keeps the embedded NUL; the 'str ' data holds all 5
    // bytes, and setRiff restores them exactly.
    QLString text;
    text.AssignFrom("ab\0cd", 5);
    const Chunk chunk = text.getRiff(ql_fourcc("name"));
    ASSERT_EQ(chunk->getChildCount(), 1);
    EXPECT_EQ(chunk->getChildAt(0)->getDataByteCount(), 5);
    QLString back;
    back.setRiff(chunk);
    EXPECT_EQ(back.getLength(), 5);
    EXPECT_EQ(std::memcmp(back.getStorage(), "ab\0cd", 5), 0);
}

TEST(QLRiffPackerString, ReadsFirstStrChildAmongOthers)
{
    // Only the first 'str ' child is read: 'othr' is skipped and the later 'str ' is ignored.
    const Chunk chunk = withChildren(node("name"), {leaf("othr", "no"), leaf("str ", "yes"), leaf("str ", "later")});
    EXPECT_EQ(std::string(QLString(chunk).getStorage()), "yes");
}

}   // namespace riff_packer_test
}   // namespace quorlane
