#pragma once
// A patch image: the chunk tree a bank slot gives for the engine, checked before its patch
// description is handed to QLRenderEngine::loadPatchDesc.

#include <cstddef>
#include <cstdint>

#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "core/QLTypes.h"

namespace quorlane {

/** The checks a patch image passes before the engine sees it, and what they leave: an image
    of at least kMinBytes that parses as a chunk tree, whose 'ver ' chunk (optional: three
    unsigned 32-bit numbers, missing ones 0) is kFirstVersion or newer, and which holds a
    'data' chunk with bytes, the patch description. Both chunks are found depth-first.

    Threads: any. Allocates (the tree). */
class QLPatchImage
{
public:
    static constexpr std::size_t kMinBytes = 32;
    /** The oldest 'ver ' value (ql_versionNumber) that loads: 0.9.3. */
    static constexpr std::int64_t kFirstVersion = ql_versionNumber(0, 9, 3);
    static constexpr std::uint32_t kChunkVersion = ql_fourcc("ver ");
    static constexpr std::uint32_t kChunkDescription = ql_fourcc("data");

    /** The failures, as the user is told them. */
    static constexpr const char* kErrorCorrupt = "Error:  Invalid or corrupt patch.";
    static constexpr const char* kErrorInvalid = "Error:  Invalid patch data.";

    /** Reads size bytes at bytes (verify: the chunk tree's checksum flag). Never reads past
        size. */
    static QLPatchImage read(const void* bytes, std::size_t size, std::uint8_t verify);

    /** The failure's message (kErrorCorrupt or kErrorInvalid); null when the image passed. */
    const char* getFailure() const noexcept { return failure; }
    /** The patch description's bytes and their count; valid while this image lives, null and 0
        after a failure. */
    const std::uint8_t* getDescription() const noexcept;
    std::int32_t getDescriptionSize() const noexcept;

private:
    QLSmartPtr<QLRiffPacker> tree;
    QLSmartPtr<QLRiffPacker> description;
    const char* failure = nullptr;
};

}   // namespace quorlane
