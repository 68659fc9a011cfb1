/*
 * Checks a patch image in a fixed order: byte bounds, then the chunk-tree parse, then the optional
 * version floor, then a non-empty description chunk. Only the first failing check sets the
 * message. The image keeps the parsed tree alive, so the description chunk's bytes stay valid for
 * the image's lifetime. A failed image drops its description pointer, so both getters give null
 * and 0.
 */
#include "engine/QLPatchImage.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace quorlane {

namespace {

/** The 'ver ' chunk's value; words it does not hold count 0. */
std::int64_t versionOf(const QLRiffPacker& version)
{
    // Version words default to 0, and at most 12 bytes are copied. An 8-byte chunk fills the first
    // two words and leaves the third 0, so 0, 9 with no third word reads as 0.9.0.
    std::uint32_t parts[3] = {0, 0, 0};
    const std::int32_t count = version.getDataByteCount();
    if (version.getData() != nullptr && count > 0)
        std::memcpy(parts, version.getData(), std::min(sizeof parts, static_cast<std::size_t>(count)));
    return ql_versionNumber(parts[0], parts[1], parts[2]);
}

}   // namespace

QLPatchImage QLPatchImage::read(const void* bytes, std::size_t size, std::uint8_t verify)
{
    QLPatchImage image;
    // The upper bound is there because QLRiffPacker takes its size as an int32. Anything larger,
    // or shorter than kMinBytes, counts as corrupt before any parsing.
    if (bytes == nullptr || size < kMinBytes || size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    {
        image.failure = kErrorCorrupt;
        return image;
    }
    image.tree = QLSmartPtr<QLRiffPacker>(
        new QLRiffPacker(static_cast<const std::uint8_t*>(bytes), static_cast<std::int32_t>(size), verify));
    // A tree that fails to parse is invalid. A 'ver ' chunk older than kFirstVersion is corrupt.
    // An image with no 'ver ' chunk at all passes this step.
    if (!image.tree->getValid())
        image.failure = kErrorInvalid;
    else if (const QLSmartPtr<QLRiffPacker> version = image.tree->getChildDepthFirst(kChunkVersion);
             version && versionOf(*version) < kFirstVersion)
        image.failure = kErrorCorrupt;
    else
    {
        // An image without a patch description loads nothing.
        image.description = image.tree->getChildDepthFirst(kChunkDescription);
        // The chunk must exist and have data and a positive byte count. An empty 'data' chunk
        // fails like a missing one.
        if (!image.description || image.description->getData() == nullptr || image.description->getDataByteCount() <= 0)
            image.failure = kErrorInvalid;
    }
    // Every failure path ends here. Clearing the description makes the getters report nothing even
    // when the chunk was found before a later check failed.
    if (image.failure != nullptr)
        image.description = QLSmartPtr<QLRiffPacker>();
    return image;
}

const std::uint8_t* QLPatchImage::getDescription() const noexcept
{
    return description ? description->getData() : nullptr;
}

std::int32_t QLPatchImage::getDescriptionSize() const noexcept
{
    return description ? description->getDataByteCount() : 0;
}

}   // namespace quorlane
