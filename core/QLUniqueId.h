#pragma once
// The random 16-byte identifier of banks and metadata records.

#include <cstdint>
#include <type_traits>

#include "core/QLSmartPtr.h"

namespace quorlane {

class QLRiffPacker;

/** A random version-4 UUID: 16 bytes, no virtual table, copied and stored byte for byte
    (the host state block holds a bank's id as these 16 bytes in memory order).
    Chunk form: a chunk with the caller's id holding one child 'uuid' whose data are the 16
    bytes. Threads: a value; one thread at a time. */
class QLUniqueId
{
public:
    /** A new random version-4 id from the operating system's entropy (one generator per id).
        Any thread. */
    QLUniqueId();
    /** The same 16 bytes. */
    QLUniqueId(const QLUniqueId& other) = default;
    QLUniqueId& operator=(const QLUniqueId& other) = default;

    /** The first 16 data bytes of the chunk's first 'uuid' child. A missing chunk or child,
        or a child with fewer than 16 data bytes, gives the all-zero id: a damaged chunk is
        never read past its data. Never allocates. */
    explicit QLUniqueId(const QLSmartPtr<QLRiffPacker>& chunk);

    /** A new chunk with the given id holding the child 'uuid' with the 16 bytes. Allocates. */
    QLSmartPtr<QLRiffPacker> getRiff(std::uint32_t id) const;

    /** True when all 16 bytes are equal. Never allocates. */
    bool isEqualTo(const QLUniqueId& other) const;

    /** Sets all 16 bytes to 0 (the id of "none"). Never allocates. */
    void nullify();

    /** The 16 bytes, in stored order. */
    const std::uint8_t* getBytes() const { return bytes; }

private:
    std::uint8_t bytes[16];
};
static_assert(sizeof(QLUniqueId) == 16 && std::is_trivially_copyable_v<QLUniqueId>,
              "a QLUniqueId is stored as its 16 bytes");

}   // namespace quorlane
