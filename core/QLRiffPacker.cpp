/*
 * Builds, writes and reads a tree of tagged chunks, each node holding a 32-bit id, a byte payload
 * and ordered children. In the packed form, each node is a 24-byte header (magic, three version
 * bytes, checksum flag, id, total, data length, child count), then its packed children, then its
 * data, then a 4-byte trailer. Only the root fills the trailer, with a checksum when asked. parse
 * picks the packed or the older reader by the magic and recurses into children with verification
 * off and the depth bounded. Any failure clears the node through makeInvalid. QLString converts to
 * and from a chunk holding one "str " child.
 */
#include "core/QLRiffPacker.h"

#include <cstring>
#include <limits>

#include "core/QLString.h"
#include "core/QLVersionInfo.h"

namespace quorlane {

namespace {

// Header fields of the packed form.
constexpr std::uint64_t kOffsetId = 8;
constexpr std::uint64_t kOffsetTotal = 12;
constexpr std::uint64_t kOffsetDataLength = 16;
constexpr std::uint64_t kOffsetChildCount = 20;
// Magic 4, version 3, flag 1, then id, total, data length and child count at 4 bytes each: 24.
constexpr std::uint64_t kHeaderSize = 24;
constexpr std::uint64_t kTrailerSize = 4;

// The older form: id, total, [checksum], child count.
constexpr std::uint64_t kLegacyHeaderSize = 12;
// Present only when the caller verifies, so the older child-count field sits at offset 8 without
// verification and 12 with it.
constexpr std::uint64_t kLegacyChecksumSize = 4;

// Below this many bytes nothing is parsed, in either form.
constexpr std::uint64_t kMinParseLength = 16;

// The largest data a node may hold: its packed size must still fit the signed 32-bit
// lengths through which callers pass packed trees.
constexpr std::uint64_t kMaxDataBytes = std::uint64_t(std::numeric_limits<std::int32_t>::max()) - 28;

// memcpy reads from any alignment, so fields at arbitrary offsets in the buffer are safe to load.
std::uint32_t readU32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);   // little-endian host: the stored order is the native one
    return v;
}

void writeU32(std::uint8_t* p, std::uint32_t v)
{
    std::memcpy(p, &v, sizeof v);
}

}   // namespace

//==== construction ====

QLRiffPacker::QLRiffPacker(std::uint32_t chunkId) : id(chunkId) {}

QLRiffPacker::QLRiffPacker(std::uint32_t chunkId, const void* bytes, std::uint32_t size) : id(chunkId)
{
    // The packed size is the data plus 28 bytes, so this keeps one node's packed size within a
    // signed 32-bit length; a larger payload leaves an empty node with id 0.
    if (size > kMaxDataBytes)
    {
        makeInvalid();
        return;
    }
    // A null or empty payload leaves the data empty.
    if (bytes != nullptr && size > 0)
    {
        const auto* begin = static_cast<const std::uint8_t*>(bytes);
        data.assign(begin, begin + size);
    }
}

// A nonzero verify checks the root's checksum only; children are always parsed unverified.
QLRiffPacker::QLRiffPacker(const std::uint8_t* bytes, std::int32_t length, std::uint8_t verify)
{
    if (bytes == nullptr || length <= 0)
    {
        makeInvalid();
        return;
    }
    parse(bytes, static_cast<std::uint64_t>(length), verify != 0, 0);
}

// Nodes made here for parsing start invalid and become valid only when parse succeeds.
QLRiffPacker::QLRiffPacker(ParseTag) : valid(false) {}

// Each non-null child is copied recursively, so the copy shares no nodes with the source;
// QLObject's copy gives it a new handle.
QLRiffPacker::QLRiffPacker(const QLRiffPacker& other) : QLObject(other), id(other.id), data(other.data)
{
    const auto& source = other.children.getItems();
    children.getItems().reserve(source.size());
    for (const QLSmartPtr<QLRiffPacker>& child : source)
        if (child)
            children.getItems().emplace_back(new QLRiffPacker(*child));
}

QLRiffPacker::~QLRiffPacker() = default;

//==== overrides of QLObject ====

QLRiffPacker* QLRiffPacker::ptrCopy() const
{
    return new QLRiffPacker(*this);
}

const char* QLRiffPacker::getClassName() const
{
    return "QLRiffPacker";
}

void QLRiffPacker::reset() {}

void QLRiffPacker::init(std::uint8_t) {}

std::int32_t QLRiffPacker::getClassId() const
{
    return kClassId;
}

//==== reading ====

QLSmartPtr<QLRiffPacker> QLRiffPacker::getChildAt(std::uint32_t i) const
{
    const auto& items = children.getItems();
    // Out of range answers an empty pointer.
    if (i >= items.size())
        return {};
    return items[i];
}

std::int32_t QLRiffPacker::getTaggedChildCount(std::uint32_t childId) const
{
    std::int32_t n = 0;
    for (const QLSmartPtr<QLRiffPacker>& child : children.getItems())
        if (child->id == childId)
            ++n;
    return n;
}

// n counts from 0 among children with that id: for children tagged A, B, A, n = 1 answers the
// second A.
QLSmartPtr<QLRiffPacker> QLRiffPacker::getTaggedChild(std::uint32_t childId, std::int32_t n) const
{
    if (n < 0)
        return {};
    for (const QLSmartPtr<QLRiffPacker>& child : children.getItems())
        if (child->id == childId && n-- == 0)
            return child;
    return {};
}

QLSmartPtr<QLRiffPacker> QLRiffPacker::getChildDepthFirst(std::uint32_t childId) const
{
    // Every direct child is checked before any subtree, so a direct match wins over a deeper one
    // in an earlier subtree.
    const auto& items = children.getItems();
    for (const QLSmartPtr<QLRiffPacker>& child : items)
        if (child->id == childId)
            return child;
    for (const QLSmartPtr<QLRiffPacker>& child : items)
        if (QLSmartPtr<QLRiffPacker> hit = child->getChildDepthFirst(childId))
            return hit;
    return {};
}

std::uint32_t QLRiffPacker::getPackedByteCount() const
{
    return static_cast<std::uint32_t>(packedSize());
}

std::uint64_t QLRiffPacker::packedSize() const
{
    // 28 bytes per node plus its data, summed down the tree: a node with 5 data bytes and one
    // empty child packs to 24 + 5 + 4 + 28 = 61.
    std::uint64_t size = kHeaderSize + data.size() + kTrailerSize;
    for (const QLSmartPtr<QLRiffPacker>& child : children.getItems())
        size += child->packedSize();
    return size;
}

std::uint64_t QLRiffPacker::legacySize() const
{
    // The older form has no data-length field or trailer, and its children are read unverified
    // without a checksum field, so each node costs 12 bytes plus its data.
    std::uint64_t size = kLegacyHeaderSize + data.size();
    for (const QLSmartPtr<QLRiffPacker>& child : children.getItems())
        size += child->legacySize();
    return size;
}

//==== building and writing ====

void QLRiffPacker::addChild(QLSmartPtr<QLRiffPacker> child)
{
    // A null child is ignored.
    if (child)
        children.getItems().push_back(std::move(child));
}

// dest must hold packedSize() bytes. The checksum is written after packing because it covers every
// byte before the trailer, the children's included; without the flag the trailer bytes are left as
// they were.
std::int32_t QLRiffPacker::packToAddress(void* dest, std::uint8_t checksumFlag) const
{
    auto* start = static_cast<std::uint8_t*>(dest);
    const std::uint8_t flag = checksumFlag != 0 ? 1 : 0;
    packInto(start, flag);
    if (flag != 0)
    {
        const std::uint64_t total = packedSize();
        writeU32(start + total - kTrailerSize, computeChecksum(start, total - kTrailerSize));
    }
    return 1;
}

// Children are written before the data because parsePacked expects the data right after the last
// child. The pointer returned lies past this node's trailer so the parent continues there.
std::uint8_t* QLRiffPacker::packInto(std::uint8_t* dest, std::uint8_t flag) const
{
    const QLVersion version = QLVER_getVersion();
    writeU32(dest, kMagic);
    dest[4] = static_cast<std::uint8_t>(version.major);
    dest[5] = static_cast<std::uint8_t>(version.minor);
    dest[6] = static_cast<std::uint8_t>(version.patch);
    dest[7] = flag;
    writeU32(dest + kOffsetId, id);
    writeU32(dest + kOffsetTotal, static_cast<std::uint32_t>(packedSize()));
    writeU32(dest + kOffsetDataLength, static_cast<std::uint32_t>(data.size()));
    writeU32(dest + kOffsetChildCount, static_cast<std::uint32_t>(children.getItems().size()));
    std::uint8_t* p = dest + kHeaderSize;
    for (const QLSmartPtr<QLRiffPacker>& child : children.getItems())
        p = child->packInto(p, 0);
    if (!data.empty())
        std::memcpy(p, data.data(), data.size());
    return p + data.size() + kTrailerSize;   // the trailer is written (or not) by the root only
}

std::uint32_t QLRiffPacker::computeChecksum(const std::uint8_t* bytes, std::size_t count) noexcept
{
    // Unsigned arithmetic throughout: the sum wraps modulo 2^32 and the shifted byte is taken
    // as a 32-bit pattern, exactly as stored files expect.
    std::uint32_t c = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        // The byte is sign-extended: 0xFF becomes 0xFFFFFFFF. Tracing bytes 01 FF: c = 0 + 0 + 1 =
        // 1, then t = 0xFFFFFFFE and s = 1 + 1 + 0xFFFFFFFE wraps to 0, so c = 0.
        const auto widened = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(bytes[i])));
        const std::uint32_t t = widened << (i % 8);
        const std::uint32_t s = c + static_cast<std::uint32_t>(i % 32767) + t;
        // s mod (2^27 - 1) without a division: 2^27 is 1 modulo that, so the bits above the
        // 27th add to those below, which gives less than twice the modulus. Each byte waits
        // for the last one's result, so this step sets the speed of every verified read.
        const std::uint32_t folded = (s & 134217727u) + (s >> 27);
        c = folded >= 134217727u ? folded - 134217727u : folded;
    }
    return c;
}

//==== the parser ====

void QLRiffPacker::makeInvalid()
{
    // Clears children pushed by a failed parse as well as the id and data.
    valid = false;
    id = 0;
    children.getItems().clear();
    data.clear();
}

std::uint64_t QLRiffPacker::parse(const std::uint8_t* bytes, std::uint64_t length, bool verify, int depth)
{
    // Marked invalid up front so any early return leaves the node flagged.
    valid = false;
    // The depth bound stops deeply nested input from recursing without limit.
    if (length < kMinParseLength || depth >= kMaxParseDepth)
    {
        makeInvalid();
        return 0;
    }
    const std::uint64_t used = readU32(bytes) == kMagic ? parsePacked(bytes, length, verify, depth)
                                                        : parseLegacy(bytes, length, verify, depth);
    if (used == 0)
    {
        makeInvalid();
        return 0;
    }
    valid = true;
    return used;
}

std::uint64_t QLRiffPacker::parsePacked(const std::uint8_t* bytes, std::uint64_t length, bool verify, int depth)
{
    const std::uint64_t total = readU32(bytes + kOffsetTotal);
    if (total < kHeaderSize + kTrailerSize || total > length)
        return 0;
    // total was checked against length first, so the trailer read stays inside the buffer.
    if (verify && computeChecksum(bytes, total - kTrailerSize) != readU32(bytes + total - kTrailerSize))
        return 0;
    const std::uint64_t dataLength = readU32(bytes + kOffsetDataLength);
    if (dataLength > total - kHeaderSize - kTrailerSize)
        return 0;
    const std::uint32_t chunkId = readU32(bytes + kOffsetId);
    const std::uint64_t childCount = readU32(bytes + kOffsetChildCount);
    // Every child packs to at least 28 bytes, so a count that cannot fit is refused before
    // any child is built.
    if (childCount * (kHeaderSize + kTrailerSize) > total - kHeaderSize - kTrailerSize - dataLength)
        return 0;

    std::uint64_t offset = kHeaderSize;
    for (std::uint64_t k = 0; k < childCount; ++k)
    {
        QLSmartPtr<QLRiffPacker> child(new QLRiffPacker(ParseTag{}));
        // The child may read up to the buffer's end; the check below then keeps its size inside
        // this node's total.
        if (child->parse(bytes + offset, length - offset, false, depth + 1) == 0)
            return 0;
        // The child's packed size as recomputed from the tree (equal to its total for a packed
        // child; an older-form child counts as what it would pack to).
        const std::uint64_t childSize = child->packedSize();
        if (childSize > total - offset)
            return 0;
        offset += childSize;
        children.getItems().push_back(std::move(child));
    }
    // Children, data and trailer must fill the total exactly; a gap or overlap refuses the node.
    if (offset + dataLength + kTrailerSize != total)
        return 0;

    id = chunkId;
    if (dataLength > 0)
        data.assign(bytes + offset, bytes + offset + dataLength);
    return total;
}

std::uint64_t QLRiffPacker::parseLegacy(const std::uint8_t* bytes, std::uint64_t length, bool verify, int depth)
{
    // The older total is read as signed, so values at or above 2^31 are refused as negative.
    const auto signedTotal = static_cast<std::int32_t>(readU32(bytes + 4));
    const std::uint64_t header = kLegacyHeaderSize + (verify ? kLegacyChecksumSize : 0);
    if (signedTotal < 0 || static_cast<std::uint64_t>(signedTotal) < header
        || static_cast<std::uint64_t>(signedTotal) > length)
        return 0;
    const auto total = static_cast<std::uint64_t>(signedTotal);
    // The older checksum covers everything after the first 12 bytes, child count included, and is
    // stored at offset 8.
    if (verify
        && computeChecksum(bytes + kLegacyHeaderSize, total - kLegacyHeaderSize) != readU32(bytes + 8))
        return 0;
    // Read unsigned and multiplied in 64 bits: a huge or "negative" count is refused here.
    const std::uint64_t childCount = readU32(bytes + header - 4);
    // Each child field needs at least 4 bytes, so a count whose 4-byte multiple reaches the total
    // cannot fit.
    if (childCount * 4 >= total)
        return 0;
    const std::uint32_t chunkId = readU32(bytes);

    std::uint64_t offset = header;
    for (std::uint64_t k = 0; k < childCount; ++k)
    {
        // A child cannot start at or past the end of this node.
        if (offset >= total)
            return 0;
        QLSmartPtr<QLRiffPacker> child(new QLRiffPacker(ParseTag{}));
        if (child->parse(bytes + offset, length - offset, false, depth + 1) == 0)
            return 0;
        const std::uint64_t childSize = child->legacySize();
        if (childSize > total - offset)
            return 0;
        offset += childSize;
        children.getItems().push_back(std::move(child));
    }

    id = chunkId;
    // The older form stores no data length: whatever follows the last child up to the total is the
    // data.
    if (offset < total)
        data.assign(bytes + offset, bytes + total);
    return total;
}

//==== the chunk form of QLString ====

QLString::QLString(QLSmartPtr<QLRiffPacker> chunk) : QLString()
{
    QLString::setRiff(std::move(chunk));
}

QLSmartPtr<QLRiffPacker> QLString::getRiff(std::uint32_t chunkId) const
{
    // The string's bytes go into a "str " child; an empty string yields a chunk with no children.
    QLSmartPtr<QLRiffPacker> chunk(new QLRiffPacker(chunkId));
    const int n = getLength();
    if (n > 0 && getStorage() != nullptr)
        chunk->addChild(QLSmartPtr<QLRiffPacker>(
            new QLRiffPacker(ql_fourcc("str "), getStorage(), static_cast<std::uint32_t>(n))));
    return chunk;
}

void QLString::setRiff(QLSmartPtr<QLRiffPacker> chunk)
{
    // A null chunk, or a missing or empty "str " child, makes the string empty.
    const QLSmartPtr<QLRiffPacker> text = chunk ? chunk->getTaggedChild(ql_fourcc("str "), 0)
                                                : QLSmartPtr<QLRiffPacker>();
    if (!text || text->getDataByteCount() <= 0)
    {
        AssignFrom(static_cast<const char*>(nullptr));
        return;
    }
    // The length is passed explicitly, so the text needs no terminator in the chunk.
    AssignFrom(reinterpret_cast<const char*>(text->getData()), text->getDataByteCount());
}

}   // namespace quorlane
