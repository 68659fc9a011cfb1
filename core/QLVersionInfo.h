#pragma once
// The program version record: written into every chunk header (first three numbers) and
// as the 16-byte 'ver ' child of operator, patch, preset and control-map chunks.

#include <cstdint>
#include <type_traits>

#include "core/QLTypes.h"

namespace quorlane {

/** Four int32 version numbers, major first. Stored as-is (16 bytes, little-endian) as the
    data of a 'ver ' chunk, so the layout is fixed. Readers compare versions with
    ql_versionNumber(major, minor, patch); the build takes no part. */
struct QLVersion
{
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
    std::int32_t build = 0;
};
static_assert(sizeof(QLVersion) == 16 && std::is_standard_layout_v<QLVersion> && std::is_trivially_copyable_v<QLVersion>,
              "QLVersion is stored byte for byte as the data of a 'ver ' chunk");

/** The version of this program: 1.4.0.1. Any thread. Never allocates. */
QLVersion QLVER_getVersion() noexcept;

}   // namespace quorlane
