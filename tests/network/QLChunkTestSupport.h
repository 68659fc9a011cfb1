#pragma once
// Chunk helpers shared by the tests of the managers that store 'midm' and 'pmgr' chunks:
// fixtures are built with the system's own chunk writer and read back through its parser.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "core/QLVersionInfo.h"

namespace quorlane::testing {

using Bytes = std::vector<std::uint8_t>;
using Chunk = QLSmartPtr<QLRiffPacker>;

/** The packed bytes of a chunk tree. */
inline Bytes pack(const Chunk& chunk)
{
    Bytes bytes(chunk->getPackedByteCount());
    chunk->packToAddress(bytes.data(), 1);
    return bytes;
}

/** A chunk tree parsed from bytes; verify is passed to the parser as it stands. */
inline Chunk parse(const Bytes& bytes, std::uint8_t verify = 0)
{
    return Chunk(new QLRiffPacker(bytes.data(), static_cast<std::int32_t>(bytes.size()), verify));
}

/** A leaf chunk holding a copy of size bytes. */
inline Chunk leaf(std::uint32_t id, const void* data, std::size_t size)
{
    return Chunk(new QLRiffPacker(id, data, static_cast<std::uint32_t>(size)));
}

/** This program's version as the four numbers of a 'ver ' record. */
inline std::vector<std::int32_t> ownVersion()
{
    const QLVersion v = QLVER_getVersion();
    return {v.major, v.minor, v.patch, v.build};
}

}   // namespace quorlane::testing
