#pragma once
// The part of the fuzz support every target uses, with nothing above core: a check that stops
// the run with a message (libFuzzer and the replay driver both report it), and the input
// parsed as a packed chunk tree.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"

namespace quorlane::fuzz {

/** Stops the run when ok is false: a broken promise of the code under test. */
inline void check(bool ok, const char* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

/** The input parsed as a packed chunk tree without the checksum test (so that mutations are
    not all stopped there); null when it is too long to be a chunk. Allocates. */
inline QLSmartPtr<QLRiffPacker> parseTree(const std::uint8_t* data, std::size_t size, std::uint8_t verify = 0)
{
    if (size > 0x7FFFFFFF)
        return {};
    return QLSmartPtr<QLRiffPacker>(new QLRiffPacker(data, static_cast<std::int32_t>(size), verify));
}

}   // namespace quorlane::fuzz
