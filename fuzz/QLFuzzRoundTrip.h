#pragma once
// The round trip the targets check once a reader has taken an input: what the code under test
// writes is read back into it and written again, and the two writings must agree. Nothing above
// core, so the targets that link only storage use it too.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "core/QLString.h"
#include "core/QLTypes.h"
#include "fuzz/QLFuzzCheck.h"

namespace quorlane::fuzz {

/** A written tree packed with its checksum, as the stored chunks are; checks that there is a
    tree and that it packs. Allocates. */
inline std::vector<std::uint8_t> packed(const QLSmartPtr<QLRiffPacker>& tree)
{
    check(static_cast<bool>(tree), "a tree is written");
    std::vector<std::uint8_t> bytes(tree->getPackedByteCount());
    check(tree->packToAddress(bytes.data(), 1) == 1, "a written tree packs");
    return bytes;
}

/** Written bytes parsed again with the checksum test, which everything written must pass.
    Allocates. */
inline QLSmartPtr<QLRiffPacker> reparse(const std::vector<std::uint8_t>& bytes)
{
    return parseTree(bytes.data(), bytes.size(), 1);
}

/** A text's bytes; empty for a null text or one without storage. Allocates. */
inline std::string textOf(const QLSmartPtr<QLString>& s)
{
    return s && s->getStorage() != nullptr ? std::string(s->getStorage(), static_cast<std::size_t>(s->getLength()))
                                           : std::string();
}

/** Write, read back, write again, compare. write() answers what the code under test writes
    now (bytes, a text: any value); read(first) reads the first writing back into the code
    under test and answers whether it was taken (readBack names that check); then write() must
    give what same(second, first) accepts, equality by default (survives names that check).
    Answers the first writing. Allocates. */
template <class Write, class Read, class Same = std::equal_to<>>
auto checkRoundTrip(Write&& write, Read&& read, const char* readBack, const char* survives, Same same = {})
{
    const auto first = write();
    check(read(first), readBack);
    check(same(write(), first), survives);
    return first;
}

/** The round trip of a chunk store such as the MIDI and host-parameter maps (getAllRiff and
    setAllFromRiff): the written chunk reads back and writes the same bytes. Allocates. */
template <class Store>
void checkChunkRoundTrip(Store& store)
{
    checkRoundTrip([&] { return packed(store.getAllRiff()); },
                   [&](const std::vector<std::uint8_t>& bytes) {
                       return store.setAllFromRiff(reparse(bytes)) == QLRESULT_OK;
                   },
                   "written maps read back", "maps survive a round trip");
}

}   // namespace quorlane::fuzz
