#pragma once
// The chunk container: one node of a chunk tree in memory, and the packed binary form in
// which every persisted thing (patches, operators, metadata, bank lists) is stored.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/QLObject.h"
#include "core/QLSmartPtr.h"
#include "core/QLTypes.h"
#include "core/QLVector.h"

namespace quorlane {

/** One node of a chunk tree: a four-character id, an ordered list of shared children and the
    node's own data bytes.

    Packed form of one chunk (integers little-endian; total = the chunk's size in bytes):
        0  magic 'QLRF' (bytes "FRLQ")      12  total = 24 + children + data length + 4
        4  version major, minor, patch      16  data length
        7  checksum flag (root only)        20  number of children
        8  id ('meta' is stored "atem")     24  children (packed, flag 0), then the data bytes
        total - 4  the checksum when the flag is 1; left untouched otherwise.
    The checksum (a damage check, not a security measure) covers bytes 0 to total - 5; see
    computeChecksum. An older form without the magic is still read (see the parser), never
    written.

    The parser takes bytes from outside (files, host state) and never trusts them: every size
    is checked in 64-bit arithmetic against the bytes that remain, nesting deeper than
    kMaxParseDepth is refused, and any damage gives an invalid node (id 0, no children, no
    data) instead of a throw or a read past the buffer.

    Threads: not locked. A tree is built and read by one thread at a time; children shared
    between trees are not changed after they were added, so they may be read from several
    trees at once. Building and copying allocate; the read accessors never do. */
class QLRiffPacker : public QLObject
{
public:
    /** The magic of the packed form: 'QLRF'. */
    static constexpr std::uint32_t kMagic = ql_fourcc("QLRF");
    /** Header (24) plus trailer (4): the packed size of an empty chunk. */
    static constexpr std::uint32_t kPackedOverhead = 28;
    /** Levels of nesting the parser accepts (the root is level 1). No real tree comes near;
        the cap keeps the recursion of damaged or hostile input bounded. */
    static constexpr int kMaxParseDepth = 64;
    /** The class id answered by getClassId. */
    static constexpr std::int32_t kClassId = 0xC0000E;

    //==== construction ====
    /** An empty valid node. Allocates nothing but the object. */
    explicit QLRiffPacker(std::uint32_t id);

    /** A valid leaf holding a copy of size bytes from data (no data when size is 0 or data
        is null). A size that no packed chunk can hold (above 2^31 - 1 - 28) gives an invalid,
        empty node. Allocates. */
    QLRiffPacker(std::uint32_t id, const void* data, std::uint32_t size);

    /** The parser: reads the packed form (or, without the magic, the older form) from length
        bytes. With verify non-zero the root's checksum must match. The outcome is told only
        by getValid(); nothing is thrown. A null pointer or a length of 15 or less gives an
        invalid node. Allocates. */
    QLRiffPacker(const std::uint8_t* bytes, std::int32_t length, std::uint8_t verify);

    /** Deep copy: the id, a copy of the data and a deep copy of every child in order. The copy
        is valid and has a handle of its own. Allocates. */
    QLRiffPacker(const QLRiffPacker& other);
    QLRiffPacker& operator=(const QLRiffPacker&) = delete;

    /** Frees the data and releases the children (a child shared with another tree lives on). */
    ~QLRiffPacker() override;

    //==== overrides of QLObject ====
    /** A deep copy (see the copy constructor). Allocates. */
    QLRiffPacker* ptrCopy() const override;
    /** "QLRiffPacker". */
    const char* getClassName() const override;
    /** Does nothing: a tree has no working state. */
    void reset() override;
    /** Does nothing (not even recording the state): a tree has no working storage. */
    void init(std::uint8_t state) override;
    /** 0xC0000E. */
    std::int32_t getClassId() const override;

    //==== reading (never allocates, except the shared pointers' counts are changed) ====
    /** True for every node built in memory and for a successfully parsed one. */
    bool getValid() const { return valid; }
    /** The four-character id (0 for an invalid parsed node). */
    std::uint32_t getId() const { return id; }
    /** Length of the node's own data in bytes. */
    std::int32_t getDataByteCount() const { return static_cast<std::int32_t>(data.size()); }
    /** The node's own data, or null when it has none. Valid while the node lives and no
        data is added. */
    std::uint8_t* getData() { return data.empty() ? nullptr : data.data(); }
    const std::uint8_t* getData() const { return data.empty() ? nullptr : data.data(); }
    /** Number of direct children. */
    std::int32_t getChildCount() const { return children.getCount(); }
    /** Child i, or an empty pointer when i >= the child count. */
    QLSmartPtr<QLRiffPacker> getChildAt(std::uint32_t i) const;
    /** Number of direct children with that id. */
    std::int32_t getTaggedChildCount(std::uint32_t childId) const;
    /** The n-th (from 0) direct child with that id, or an empty pointer. */
    QLSmartPtr<QLRiffPacker> getTaggedChild(std::uint32_t childId, std::int32_t n) const;
    /** The first direct child with that id when there is one; otherwise each child's subtree
        is searched the same way, in child order, and the first hit is answered; an empty
        pointer when the id occurs nowhere. */
    QLSmartPtr<QLRiffPacker> getChildDepthFirst(std::uint32_t childId) const;
    /** 24 + the packed sizes of all children + the data length + 4, recomputed from the tree.
        Trees are far below 4 GiB; a larger tree cannot be packed. */
    std::uint32_t getPackedByteCount() const;

    //==== building and writing ====
    /** Appends the child, shared, not copied; an empty pointer is ignored. Allocates. */
    void addChild(QLSmartPtr<QLRiffPacker> child);

    /** Writes the tree into dest, which must hold exactly getPackedByteCount() bytes, and
        answers 1: the header (version bytes from QLVER_getVersion), each child packed with
        flag 0, the data; then, only when checksumFlag is non-zero, the checksum of the first
        total - 4 bytes into the last four. Without the flag the last four bytes are left as
        dest held them. Never allocates. */
    std::int32_t packToAddress(void* dest, std::uint8_t checksumFlag) const;

    /** The chunk checksum of count bytes: c = 0; for each byte position i, with b the byte as
        a signed 8-bit value: c = (c + i mod 32767 + (b << (i mod 8))) mod 2^32 mod 134217727.
        The packed form sums bytes 0 to total - 5, the older form bytes 12 to total - 1 (i from
        0 there). Any thread. Never allocates. */
    static std::uint32_t computeChecksum(const std::uint8_t* bytes, std::size_t count) noexcept;

private:
    struct ParseTag
    {};
    /** An invalid node to be filled by parse(). */
    explicit QLRiffPacker(ParseTag);

    /** Parses one chunk at bytes, with length bytes left in the buffer; depth counts the
        levels above. Answers the bytes the chunk occupies, or 0 on failure (the node is then
        made invalid and empty). */
    std::uint64_t parse(const std::uint8_t* bytes, std::uint64_t length, bool verify, int depth);
    std::uint64_t parsePacked(const std::uint8_t* bytes, std::uint64_t length, bool verify, int depth);
    std::uint64_t parseLegacy(const std::uint8_t* bytes, std::uint64_t length, bool verify, int depth);
    void makeInvalid();

    std::uint64_t packedSize() const;
    std::uint64_t legacySize() const;
    std::uint8_t* packInto(std::uint8_t* dest, std::uint8_t flag) const;

    std::uint32_t id = 0;
    QLVector<QLSmartPtr<QLRiffPacker>> children;
    std::vector<std::uint8_t> data;
    bool valid = true;
};

}   // namespace quorlane
