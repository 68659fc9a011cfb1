#pragma once
// The metadata record of a bank or a patch, and its 'meta' chunk.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/QLObject.h"
#include "core/QLSmartPtr.h"
#include "core/QLString.h"
#include "core/QLUniqueId.h"
#include "core/QLVector.h"

namespace quorlane {

class QLRiffPacker;

/** The constants of the lock digest, kept in this one place. Every 'pswd' child ever stored
    was made with them: changing any value makes every stored lock password fail. The salt is
    not a secret and the digest is not a password hash in the security sense: the lock is an
    edit lock that keeps a record from being changed by mistake, not a protection. */
struct QLLockDigest
{
    /** The salt table, used cyclically from the entry given by the round count mod 32. */
    static constexpr std::array<std::uint8_t, 32> kSalt = {
        0x5a, 0x13, 0xc7, 0x2e, 0x91, 0x4b, 0xf0, 0x38, 0x6d, 0xa4, 0x07, 0xe9, 0x52, 0xbd, 0x1f, 0x86,
        0x3c, 0xd8, 0x75, 0x0a, 0xef, 0x61, 0x9e, 0x24, 0xb3, 0x48, 0xfa, 0x17, 0x8c, 0x5d, 0xc2, 0x69};
    /** The byte position is reduced by this modulus before it is added. */
    static constexpr std::uint64_t kPositionModulus = 32749;
    /** Every sum is reduced by this modulus (2^63 - 25, a prime), so a digest is below it. */
    static constexpr std::uint64_t kModulus = 0x7FFFFFFFFFFFFFE7ull;
    /** The round count with which setLocked makes and checks digests. */
    static constexpr std::int32_t kLockRounds = 16;
    /** The digest that marks a force-locked record. It is not below kModulus, so no password's
        digest equals it and no password unlocks a force-locked record. */
    static constexpr std::uint64_t kForceLockMarker = 0xFFFFFFFFFFFFFFFFull;
};

/** The 64-bit salted digest of length bytes: v = 0; for each byte position i, with b the byte
    as a signed 8-bit value and s = kSalt[(rounds + i) mod 32]:
        v = (v + i mod kPositionModulus + b * 2^(i mod 8) + s * 2^(i mod 7)) mod kModulus
    (the mathematical modulus, so v stays in [0, kModulus)). While rounds > 0 the 8 bytes of v
    (little-endian) are digested again with rounds - 1. A negative round count digests once,
    starting at salt entry rounds mod 32 taken as non-negative. Null bytes digest as no bytes.
    Any thread. Never allocates. */
std::uint64_t ql_hash(const std::uint8_t* bytes, std::size_t length, std::int32_t rounds) noexcept;

/** Describes one bank or one patch: name, author, lock state with password digest,
    last-modified date, unique id, description, location, genre, numeric tags and thumbnail
    image. Persists as the chunk 'meta':
        'ilog'  only when an image is set: the image chunk, written under the id 'ilog'
        'name' 'auth' 'time'  string chunks
        'lock'  leaf, 1 byte: 1 when locked, else 0
        'pswd'  only when locked: leaf, 8 bytes, the digest little-endian
        'uuid'  the id's chunk (a 'uuid' chunk holding the 16-byte 'uuid' leaf)
        'desc' 'geo ' 'gnre'  string chunks
        'stag'  one per tag, in tag order: leaf, 4 bytes, little-endian int32
    setRiff reads children by id and in any order, each within its real length; a missing or
    short child keeps the field's value. The record reports no errors: checking that a chunk
    is a 'meta' chunk is the reader's business.

    The lock: setLocked with a password stores its digest (QLLockDigest), and only the same
    password unlocks; a lock without a password unlocks with any password; forceLocked locks
    without a password so that only forceLocked(0) unlocks.

    The virtual operations keep this order. Threads: not locked; the bank list and the
    interface use a record on the message thread, one thread at a time. Getters of texts and
    everything that builds chunks allocate. */
class QLMetaData : public QLObject
{
public:
    /** Empty texts, unlocked, digest 0, a new random id, no tags, no image. Allocates. */
    QLMetaData();
    /** Every field copied, the digest included; the image chunk is deep-copied, so the copy
        does not share it. Allocates. */
    QLMetaData(const QLMetaData& other);
    QLMetaData& operator=(const QLMetaData&) = delete;
    ~QLMetaData() override;

    //==== overrides of QLObject ====
    /** A copy as the copy constructor makes it. Allocates. */
    QLMetaData* ptrCopy() const override;
    /** "QLMetaData". */
    const char* getClassName() const override;

    //==== virtual operations, in slot order ====
    /** A copy of the name. Allocates. */
    virtual QLSmartPtr<QLString> getName() const;
    /** Copies the text. Allocates. */
    virtual void setName(const QLString& text);
    /** A copy of the author. Allocates. */
    virtual QLSmartPtr<QLString> getAuthor() const;
    /** Copies the text. Allocates. */
    virtual void setAuthor(const QLString& text);
    /** True while locked (with or without password, or force-locked). Never allocates. */
    virtual bool getLocked() const;
    /** lock non-zero: when not yet locked, locks and stores the password's digest (0 for an
        empty password); when already locked, nothing changes. lock zero: when the record holds
        a digest and the password's digest differs, nothing changes; otherwise unlocks and
        clears the digest. Never allocates. */
    virtual void setLocked(std::uint8_t lock, const QLString& password);
    /** lock non-zero and digest 0: locks with the force-lock marker as digest. lock zero and
        the marker as digest: unlocks and clears it. Otherwise nothing changes. Never allocates. */
    virtual void forceLocked(std::uint8_t lock);
    /** A copy of the description. Allocates. */
    virtual QLSmartPtr<QLString> getDescription() const;
    /** Copies the text. Allocates. */
    virtual void setDescription(const QLString& text);
    /** Number of tags. Never allocates. */
    virtual int getTagCount() const;
    /** Tag i, or -1 when i is outside 0 to count - 1. Never allocates. */
    virtual int getTagAt(int i) const;
    /** Tag i = v, growing the list with zeros when i >= count; a negative i changes nothing.
        Allocates when it grows. */
    virtual void setTagAt(int i, int v);
    /** Appends a tag. Allocates when it grows. */
    virtual void addTag(int v);
    /** A copy of the location text. Allocates. */
    virtual QLSmartPtr<QLString> getGeoString() const;
    /** Copies the text. Allocates. */
    virtual void setGeoString(const QLString& text);
    /** A copy of the genre. Allocates. */
    virtual QLSmartPtr<QLString> getGenre() const;
    /** Copies the text. Allocates. */
    virtual void setGenre(const QLString& text);
    /** A copy of the last-modified date (asctime form, newline included; empty when never
        set). Allocates. */
    virtual QLSmartPtr<QLString> getLastModDate() const;
    /** The date becomes the current local time (QLTime::getDateString). Allocates. */
    virtual void setLastModDate();
    /** True when the name, the author or the description contains text, ignoring the case of
        A to Z (an empty text is in every record). Location, genre and tags are not searched.
        Allocates (the lowered text). */
    virtual bool containsString(const QLString& text) const;

    //==== chunk form and image ====
    /** A new 'meta' chunk, children as in the class comment. The image chunk itself is not
        changed: the 'ilog' child is a new node with the image's data and shares its children.
        Allocates. */
    QLSmartPtr<QLRiffPacker> getRiff() const;
    /** Reads the children of chunk (the chunk's own id is not examined); an empty pointer
        changes nothing. 'ilog' becomes the image (shared). Texts are read from their string
        chunks; an empty 'time' sets the current date. 'lock' with a data byte sets the lock;
        when that locks the record, an 8-byte 'pswd' gives the digest. 'uuid' gives the id.
        The tags are cleared, then every 'stag' with 4 data bytes appends one. Absent or
        shorter children keep the field. Allocates. */
    void setRiff(QLSmartPtr<QLRiffPacker> chunk);
    /** The image chunk (shared), or an empty pointer. Never allocates. */
    QLSmartPtr<QLRiffPacker> getImageRiff() const;
    /** Shares the chunk as the image; an empty pointer removes it. Never allocates. */
    void setImageRiff(QLSmartPtr<QLRiffPacker> chunk);

    /** The stored digest: 0 without a password, the force-lock marker when force-locked.
        Never allocates. */
    std::uint64_t getPasswordHash() const { return passwordHash; }
    /** The record's id. Never allocates. */
    const QLUniqueId& getId() const { return id; }

private:
    /** The digest setLocked compares: 0 for an empty password. */
    static std::uint64_t digestOf(const QLString& password);

    QLString name;
    QLString author;
    bool locked = false;
    std::uint64_t passwordHash = 0;
    QLString lastModDate;
    QLUniqueId id;
    QLString description;
    QLVector<int> tags;
    QLString location;
    QLString genre;
    QLSmartPtr<QLRiffPacker> imageRiff;
};

}   // namespace quorlane
