/*
 * Keeps the metadata record of a bank or patch, turns it into a 'meta' chunk tree and back, and
 * computes the salted digest behind the edit lock. Getters hand out new string copies and setters
 * copy texts in. setLocked, forceLocked and setRiff share locked and passwordHash, where 0 means
 * no password and the marker means force-locked.
 */
#include "core/QLMetaData.h"

#include <cstring>

#include "core/QLRiffPacker.h"
#include "core/QLTime.h"
#include "core/QLTypes.h"

namespace quorlane {

namespace {

constexpr std::uint32_t kMetaId = ql_fourcc("meta");
constexpr std::uint32_t kImageId = ql_fourcc("ilog");
constexpr std::uint32_t kNameId = ql_fourcc("name");
constexpr std::uint32_t kAuthorId = ql_fourcc("auth");
constexpr std::uint32_t kTimeId = ql_fourcc("time");
constexpr std::uint32_t kLockId = ql_fourcc("lock");
constexpr std::uint32_t kPasswordId = ql_fourcc("pswd");
constexpr std::uint32_t kUuidId = ql_fourcc("uuid");
constexpr std::uint32_t kDescriptionId = ql_fourcc("desc");
constexpr std::uint32_t kLocationId = ql_fourcc("geo ");
constexpr std::uint32_t kGenreId = ql_fourcc("gnre");
constexpr std::uint32_t kTagId = ql_fourcc("stag");

using Chunk = QLSmartPtr<QLRiffPacker>;

Chunk leaf(std::uint32_t chunkId, const void* bytes, std::uint32_t size)
{
    return Chunk(new QLRiffPacker(chunkId, bytes, size));
}

/** One pass of the digest over length bytes. */
std::uint64_t digestPass(const std::uint8_t* bytes, std::size_t length, std::int32_t rounds) noexcept
{
    constexpr std::int64_t kSaltCount = static_cast<std::int64_t>(QLLockDigest::kSalt.size());
    constexpr std::uint64_t modulus = QLLockDigest::kModulus;
    // Maps any round count into 0 to 31 as the non-negative remainder: rounds 16 starts at entry
    // 16, and rounds -1 gives (-1 + 32) mod 32 = 31.
    const std::int64_t start = ((rounds % kSaltCount) + kSaltCount) % kSaltCount;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        const std::int64_t position = static_cast<std::int64_t>(i % QLLockDigest::kPositionModulus);
        // The byte is read as signed, so 0xFF adds -1 times its power of two; negative sums like
        // that go through the else branch below.
        const std::int64_t b = static_cast<std::int8_t>(bytes[i]);
        const std::int64_t s = QLLockDigest::kSalt[static_cast<std::size_t>((start + static_cast<std::int64_t>(i % 32)) % kSaltCount)];
        // The three terms together stay below 2^16 in size, and v below the modulus (< 2^63):
        // the step is taken in unsigned arithmetic without overflow, and the result is the
        // mathematical modulus, never negative.
        const std::int64_t delta = position + b * (std::int64_t{1} << (i % 8)) + s * (std::int64_t{1} << (i % 7));
        // At i = 9, delta is 9 plus the byte times 2 plus the salt entry times 4, since 9 mod 8 =
        // 1 and 9 mod 7 = 2; adding it wraps at most once.
        if (delta >= 0)
        {
            v += static_cast<std::uint64_t>(delta);
            if (v >= modulus)
                v -= modulus;
        }
        else
        {
            const std::uint64_t down = static_cast<std::uint64_t>(-delta);
            // When v is smaller than down, adding modulus - down gives v - down + modulus: v = 3
            // and down = 5 give modulus - 2.
            v = v >= down ? v - down : v + (modulus - down);
        }
    }
    return v;
}

}   // namespace

std::uint64_t ql_hash(const std::uint8_t* bytes, std::size_t length, std::int32_t rounds) noexcept
{
    // Null bytes force length 0, so the first pass reads nothing and answers 0.
    if (bytes == nullptr)
        length = 0;
    // The first pass digests the input; each later pass digests only the previous 8-byte result.
    // Rounds 16 makes 17 passes, and rounds 0 or below makes one.
    std::uint64_t v = digestPass(bytes, length, rounds);
    for (std::int32_t r = rounds - 1; r >= 0; --r)
    {
        std::uint8_t block[8];
        std::memcpy(block, &v, sizeof block);   // little-endian (QLTypes.h)
        v = digestPass(block, sizeof block, r);
    }
    return v;
}

//==== construction ====

QLMetaData::QLMetaData() = default;

// QLObject's copy constructor draws a fresh handle, so the copy has its own handle while id and
// the digest stay equal.
QLMetaData::QLMetaData(const QLMetaData& other)
    : QLObject(other),
      name(other.name),
      author(other.author),
      locked(other.locked),
      passwordHash(other.passwordHash),
      lastModDate(other.lastModDate),
      id(other.id),
      description(other.description),
      tags(other.tags),
      location(other.location),
      genre(other.genre),
      imageRiff(other.imageRiff ? other.imageRiff->ptrCopy() : nullptr)
{
}

QLMetaData::~QLMetaData() = default;

QLMetaData* QLMetaData::ptrCopy() const
{
    return new QLMetaData(*this);
}

const char* QLMetaData::getClassName() const
{
    return "QLMetaData";
}

//==== fields ====

QLSmartPtr<QLString> QLMetaData::getName() const
{
    return QLSmartPtr<QLString>(new QLString(name));
}

void QLMetaData::setName(const QLString& text)
{
    name.AssignFrom(text);
}

QLSmartPtr<QLString> QLMetaData::getAuthor() const
{
    return QLSmartPtr<QLString>(new QLString(author));
}

void QLMetaData::setAuthor(const QLString& text)
{
    author.AssignFrom(text);
}

bool QLMetaData::getLocked() const
{
    return locked;
}

std::uint64_t QLMetaData::digestOf(const QLString& password)
{
    const int n = password.getLength();
    // An empty password yields 0, the value that means no password, so a lock set with it opens
    // with any password.
    if (n <= 0 || password.getStorage() == nullptr)
        return 0;
    return ql_hash(reinterpret_cast<const std::uint8_t*>(password.getStorage()), static_cast<std::size_t>(n),
                   QLLockDigest::kLockRounds);
}

void QLMetaData::setLocked(std::uint8_t lock, const QLString& password)
{
    if (lock != 0)
    {
        // A second lock returns here, so it cannot replace the digest stored by the first.
        if (locked)
            return;
        passwordHash = digestOf(password);
        locked = true;
        return;
    }
    // A stored 0 lets any password through. The force-lock marker is at or above kModulus, which
    // no digest reaches, so this test always refuses it.
    if (passwordHash != 0 && digestOf(password) != passwordHash)
        return;
    passwordHash = 0;
    locked = false;
}

void QLMetaData::forceLocked(std::uint8_t lock)
{
    if (lock != 0)
    {
        // Digest 0 covers both an unlocked record and one locked without a password; either
        // becomes force-locked, while a password lock is left alone.
        if (passwordHash == 0)
        {
            locked = true;
            passwordHash = QLLockDigest::kForceLockMarker;
        }
        return;
    }
    // Only the marker unlocks here, so forceLocked(0) opens neither a password lock nor a lock set
    // without one.
    if (passwordHash == QLLockDigest::kForceLockMarker)
    {
        locked = false;
        passwordHash = 0;
    }
}

QLSmartPtr<QLString> QLMetaData::getDescription() const
{
    return QLSmartPtr<QLString>(new QLString(description));
}

void QLMetaData::setDescription(const QLString& text)
{
    description.AssignFrom(text);
}

int QLMetaData::getTagCount() const
{
    return tags.getCount();
}

int QLMetaData::getTagAt(int i) const
{
    if (i < 0 || i >= tags.getCount())
        return -1;
    return tags.itemAt(i);
}

void QLMetaData::setTagAt(int i, int v)
{
    tags.setItemAt(i, v);
}

void QLMetaData::addTag(int v)
{
    tags.getItems().push_back(v);
}

QLSmartPtr<QLString> QLMetaData::getGeoString() const
{
    return QLSmartPtr<QLString>(new QLString(location));
}

void QLMetaData::setGeoString(const QLString& text)
{
    location.AssignFrom(text);
}

QLSmartPtr<QLString> QLMetaData::getGenre() const
{
    return QLSmartPtr<QLString>(new QLString(genre));
}

void QLMetaData::setGenre(const QLString& text)
{
    genre.AssignFrom(text);
}

QLSmartPtr<QLString> QLMetaData::getLastModDate() const
{
    return QLSmartPtr<QLString>(new QLString(lastModDate));
}

void QLMetaData::setLastModDate()
{
    lastModDate.AssignFrom(*QLTime::getInstance()->getDateString());
}

bool QLMetaData::containsString(const QLString& text) const
{
    return name.containsSubstringNoCase(&text) >= 0 || author.containsSubstringNoCase(&text) >= 0
           || description.containsSubstringNoCase(&text) >= 0;
}

//==== chunk form ====

QLSmartPtr<QLRiffPacker> QLMetaData::getRiff() const
{
    Chunk meta(new QLRiffPacker(kMetaId));
    if (imageRiff)
    {
        // The stored form wants the image under the id 'ilog'. Renaming the caller's chunk in
        // place would change a tree it may still write elsewhere, so a new node carries the
        // image's data under that id and shares its children.
        Chunk image = leaf(kImageId, imageRiff->getData(), static_cast<std::uint32_t>(imageRiff->getDataByteCount()));
        for (std::int32_t i = 0; i < imageRiff->getChildCount(); ++i)
            image->addChild(imageRiff->getChildAt(static_cast<std::uint32_t>(i)));
        meta->addChild(image);
    }
    // Children follow the order in the class comment; setRiff finds them by id, so a different
    // order also reads back.
    meta->addChild(name.getRiff(kNameId));
    meta->addChild(author.getRiff(kAuthorId));
    meta->addChild(lastModDate.getRiff(kTimeId));
    const std::uint8_t lockByte = locked ? 1 : 0;
    meta->addChild(leaf(kLockId, &lockByte, sizeof lockByte));
    // The digest is written only while locked, so a force-locked record stores the marker and
    // reads back force-locked.
    if (locked)
        meta->addChild(leaf(kPasswordId, &passwordHash, sizeof passwordHash));   // little-endian (QLTypes.h)
    meta->addChild(id.getRiff(kUuidId));
    meta->addChild(description.getRiff(kDescriptionId));
    meta->addChild(location.getRiff(kLocationId));
    meta->addChild(genre.getRiff(kGenreId));
    for (const int tag : tags.getItems())
    {
        const std::int32_t value = tag;
        meta->addChild(leaf(kTagId, &value, sizeof value));
    }
    return meta;
}

void QLMetaData::setRiff(QLSmartPtr<QLRiffPacker> chunk)
{
    if (!chunk)
        return;
    // Looks up a child through getTaggedChild at index 0. An empty pointer means absent, so each
    // field below changes only when its child is there.
    const auto first = [&chunk](std::uint32_t childId) { return chunk->getTaggedChild(childId, 0); };

    if (Chunk image = first(kImageId))
        imageRiff = image;

    // Pointers to the six string fields let one loop read them all; a missing child leaves its
    // field as it was.
    const struct
    {
        std::uint32_t childId;
        QLString* field;
    } texts[] = {{kNameId, &name}, {kAuthorId, &author}, {kTimeId, &lastModDate}, {kDescriptionId, &description}, {kLocationId, &location}, {kGenreId, &genre}};
    for (const auto& text : texts)
        if (Chunk child = first(text.childId))
            text.field->setRiff(child);
    // A 'time' child that reads back empty gets the current date; with no 'time' child at all, the
    // old date stays.
    if (first(kTimeId) && lastModDate.getLength() == 0)
        setLastModDate();

    const Chunk lockChild = first(kLockId);
    if (lockChild && lockChild->getDataByteCount() >= 1)
    {
        locked = lockChild->getData()[0] != 0;
        const Chunk password = first(kPasswordId);
        // The digest is read only when the child says locked and 'pswd' holds 8 bytes; otherwise
        // passwordHash keeps its previous value, including when the chunk says unlocked.
        if (locked && password && password->getDataByteCount() >= static_cast<std::int32_t>(sizeof passwordHash))
            std::memcpy(&passwordHash, password->getData(), sizeof passwordHash);
    }

    if (Chunk uuid = first(kUuidId))
        id = QLUniqueId(uuid);

    // One walk over the children: asking for the n-th 'stag' each time would walk them again
    // for every tag of a chunk that may hold any number.
    tags.getItems().clear();
    // Tags are replaced, never merged, so a chunk with no 'stag' leaves the list empty. A leaf
    // longer than 4 bytes gives its first 4, and a shorter one is skipped.
    for (std::int32_t i = 0; i < chunk->getChildCount(); ++i)
    {
        const Chunk tag = chunk->getChildAt(static_cast<std::uint32_t>(i));
        if (tag->getId() != kTagId || tag->getDataByteCount() < static_cast<std::int32_t>(sizeof(std::int32_t)))
            continue;
        std::int32_t value = 0;
        std::memcpy(&value, tag->getData(), sizeof value);
        tags.getItems().push_back(value);
    }
}

QLSmartPtr<QLRiffPacker> QLMetaData::getImageRiff() const
{
    return imageRiff;
}

void QLMetaData::setImageRiff(QLSmartPtr<QLRiffPacker> chunk)
{
    imageRiff = std::move(chunk);
}

}   // namespace quorlane
