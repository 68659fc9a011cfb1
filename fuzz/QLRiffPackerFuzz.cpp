// Fuzz target "chunk": the chunk container's parser (packed and older form, with and without the
// checksum test). A tree it accepts packs again into bytes that parse into the same bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/QLFuzzSupport.h"

using namespace quorlane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const std::uint8_t verify : {std::uint8_t{0}, std::uint8_t{1}})
    {
        const QLSmartPtr<QLRiffPacker> tree = fuzz::parseTree(data, size, verify);
        if (!tree || !tree->getValid())
            continue;
        std::vector<std::uint8_t> once(tree->getPackedByteCount());
        fuzz::check(tree->packToAddress(once.data(), 1) == 1, "a parsed tree packs");
        const QLSmartPtr<QLRiffPacker> again = fuzz::parseTree(once.data(), once.size(), 1);
        fuzz::check(again->getValid(), "a packed tree parses with its checksum");
        std::vector<std::uint8_t> twice(again->getPackedByteCount());
        fuzz::check(again->packToAddress(twice.data(), 1) == 1, "a reparsed tree packs");
        fuzz::check(once == twice, "packing is stable");
        const QLRiffPacker copy(*again);
        fuzz::check(copy.getPackedByteCount() == again->getPackedByteCount(), "a deep copy packs alike");
    }
    return 0;
}
