#pragma once
// The image chunk: the form in which patch and bank thumbnails travel inside metadata records.

#include <cstdint>

#include <juce_graphics/juce_graphics.h>

#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"

namespace quorlane {

/** The image chunk's limits and child ids. Layout (integers little-endian):
        'img '  the root (a metadata record stores the same tree under its own id, 'ilog')
          'widh'  4 bytes: width in pixels, int32
          'heit'  4 bytes: height in pixels, int32
          'data'  width × height × 4 bytes: the pixels column by column (x from 0 to width - 1,
                  within each column y from 0 to height - 1), each as red, green, blue, alpha,
                  not premultiplied. */
struct QLImageChunk
{
    static constexpr std::uint32_t kRootId = ql_fourcc("img ");
    static constexpr std::uint32_t kWidthId = ql_fourcc("widh");
    static constexpr std::uint32_t kHeightId = ql_fourcc("heit");
    static constexpr std::uint32_t kDataId = ql_fourcc("data");
    /** The largest width and height a stored image may have. */
    static constexpr std::int32_t kMaxSide = 4095;
};

/** The image chunk of the picture (colours read unpremultiplied), or an empty pointer for a
    null image or one whose pixel bytes no chunk can hold. Message thread. Allocates. */
QLSmartPtr<QLRiffPacker> ql_riffFromImage(const juce::Image& image);

/** The picture of an image chunk (untrusted): a new cleared ARGB image with every pixel set
    from the data, or a null image unless the tree has 'widh' and 'heit' (the first 4 bytes of
    each, values from 1 to kMaxSide) and a 'data' of at least width × height × 4 bytes (more is
    ignored). The root's id is not examined. An ARGB image stores premultiplied colours, so a
    translucent pixel reads back rounded; opaque and fully transparent pixels come back exactly
    (transparent ones as 0, 0, 0, 0). Message thread. Allocates. */
juce::Image ql_imageFromRiff(const QLSmartPtr<QLRiffPacker>& tree);

}   // namespace quorlane
