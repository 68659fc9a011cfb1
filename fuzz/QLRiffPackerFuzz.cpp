// Fuzz target "chunk": the chunk container's parser (packed and older form, with and without the
// checksum test). A tree it accepts packs again into bytes that parse into the same bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/QLFuzzRoundTrip.h"

using namespace quorlane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const std::uint8_t verify : {std::uint8_t{0}, std::uint8_t{1}})
    {
        QLSmartPtr<QLRiffPacker> tree = fuzz::parseTree(data, size, verify);
        if (!tree || !tree->getValid())
            continue;
        // The tree parsed last is the one written: first the input's, then the packed bytes'.
        fuzz::checkRoundTrip([&] { return fuzz::packed(tree); },
                             [&](const std::vector<std::uint8_t>& bytes) {
                                 tree = fuzz::reparse(bytes);
                                 return tree->getValid();
                             },
                             "a packed tree parses with its checksum", "packing is stable");
        const QLRiffPacker copy(*tree);
        fuzz::check(copy.getPackedByteCount() == tree->getPackedByteCount(), "a deep copy packs alike");
    }
    return 0;
}
