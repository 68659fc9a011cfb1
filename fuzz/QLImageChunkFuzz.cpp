// Fuzz target "image": the image chunk reader. An accepted chunk gives an image of its stated
// size, which writes a chunk of that size again: every alpha byte as read, opaque pixels exact,
// fully transparent ones as zeros (translucent colours go through premultiplied storage, which
// may round them).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/QLFuzzSupport.h"
#include "storage/QLImageChunk.h"

using namespace quorlane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QLSmartPtr<QLRiffPacker> tree = fuzz::parseTree(data, size);
    const juce::Image image = ql_imageFromRiff(tree);
    if (!image.isValid())
        return 0;
    const int width = image.getWidth();
    const int height = image.getHeight();
    fuzz::check(width >= 1 && width <= QLImageChunk::kMaxSide && height >= 1 && height <= QLImageChunk::kMaxSide,
                "an image has a size the chunk allows");
    const QLSmartPtr<QLRiffPacker> once = ql_riffFromImage(image);
    fuzz::check(once && once->getId() == QLImageChunk::kRootId, "an image writes a chunk");
    const QLSmartPtr<QLRiffPacker> stored = tree->getTaggedChild(QLImageChunk::kDataId, 0);
    const QLSmartPtr<QLRiffPacker> written = once->getTaggedChild(QLImageChunk::kDataId, 0);
    const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    fuzz::check(written && static_cast<std::size_t>(written->getDataByteCount()) == bytes,
                "the written pixels fill the stated size");
    for (std::size_t at = 0; at < bytes; at += 4)
    {
        const std::uint8_t* in = stored->getData() + at;
        const std::uint8_t* out = written->getData() + at;
        fuzz::check(out[3] == in[3], "alpha is kept");
        if (in[3] == 0xFF)
            fuzz::check(std::memcmp(in, out, 3) == 0, "an opaque pixel is kept");
        if (in[3] == 0)
            fuzz::check(out[0] == 0 && out[1] == 0 && out[2] == 0, "a transparent pixel is zero");
    }
    const juce::Image back = ql_imageFromRiff(once);
    fuzz::check(back.isValid() && back.getWidth() == width && back.getHeight() == height,
                "a written chunk reads back at its size");
    return 0;
}
