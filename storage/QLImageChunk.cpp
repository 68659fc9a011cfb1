/*
 * Converts between a juce::Image and a RIFF tree of three children (width, height, pixel bytes),
 * in both directions. ql_riffFromImage walks the image column by column and writes red, green,
 * blue and alpha bytes. ql_imageFromRiff checks the tree's sizes before it allocates anything,
 * then walks the data in the same column order. readSide is the one place a side is read and
 * checked for its length.
 */
#include "storage/QLImageChunk.h"

#include <cstring>
#include <limits>
#include <vector>

namespace quorlane {

namespace {

using Chunk = QLSmartPtr<QLRiffPacker>;

Chunk int32Leaf(std::uint32_t id, std::int32_t value)
{
    return Chunk(new QLRiffPacker(id, &value, sizeof value));
}

/** The int32 at the start of a leaf; false when the child is missing or shorter than 4 bytes. */
bool readSide(const QLRiffPacker& tree, std::uint32_t id, std::int32_t& value)
{
    const Chunk leaf = tree.getTaggedChild(id, 0);
    // A leaf shorter than 4 bytes is refused before the memcpy, so reading a side never goes past
    // the leaf's data.
    if (!leaf || leaf->getDataByteCount() < static_cast<std::int32_t>(sizeof value))
        return false;
    std::memcpy(&value, leaf->getData(), sizeof value);
    return true;
}

}   // namespace

Chunk ql_riffFromImage(const juce::Image& image)
{
    if (!image.isValid())
        return {};
    const auto width = static_cast<std::uint64_t>(image.getWidth());
    const auto height = static_cast<std::uint64_t>(image.getHeight());
    // The product is taken in 64 bits so that it cannot wrap. For example, a 100 × 50 image needs
    // 100 × 50 × 4 = 20000 bytes.
    const std::uint64_t byteCount = width * height * 4;
    // The packed tree (three children beside the pixels) must still fit a signed 32-bit size.
    if (byteCount > std::uint64_t(std::numeric_limits<std::int32_t>::max()) - 4 * QLRiffPacker::kPackedOverhead - 8)
        return {};

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(byteCount));
    {
        const juce::Image::BitmapData bits(image, juce::Image::BitmapData::readOnly);
        std::uint8_t* p = pixels.data();
        // x outside and y inside gives the column-by-column order that ql_imageFromRiff reads
        // back; swapping the loops would transpose every stored image.
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
            {
                const juce::Colour c = bits.getPixelColour(x, y);   // unpremultiplied
                *p++ = c.getRed();
                *p++ = c.getGreen();
                *p++ = c.getBlue();
                *p++ = c.getAlpha();
            }
    }

    Chunk root(new QLRiffPacker(QLImageChunk::kRootId));
    root->addChild(int32Leaf(QLImageChunk::kWidthId, image.getWidth()));
    root->addChild(int32Leaf(QLImageChunk::kHeightId, image.getHeight()));
    // The limit checked above keeps byteCount below the int32 maximum, so this narrowing to uint32
    // loses nothing.
    root->addChild(Chunk(new QLRiffPacker(QLImageChunk::kDataId, pixels.data(), static_cast<std::uint32_t>(byteCount))));
    return root;
}

juce::Image ql_imageFromRiff(const Chunk& tree)
{
    if (!tree)
        return {};
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Both sides are checked against 1..kMaxSide before anything is allocated, so a hostile chunk
    // cannot ask for a huge image.
    if (!readSide(*tree, QLImageChunk::kWidthId, width) || !readSide(*tree, QLImageChunk::kHeightId, height)
        || width < 1 || width > QLImageChunk::kMaxSide || height < 1 || height > QLImageChunk::kMaxSide)
        return {};
    const Chunk data = tree->getTaggedChild(QLImageChunk::kDataId, 0);
    // At most 4095 × 4095 × 4 = 67076100, computed in 64 bits; extra data bytes beyond this are
    // ignored.
    const std::int64_t needed = std::int64_t{width} * height * 4;
    if (!data || data->getDataByteCount() < needed)
        return {};

    juce::Image image(juce::Image::ARGB, width, height, true);
    {
        const juce::Image::BitmapData bits(image, juce::Image::BitmapData::writeOnly);
        const std::uint8_t* p = data->getData();
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y, p += 4)
                bits.setPixelColour(x, y, juce::Colour(p[0], p[1], p[2], p[3]));   // premultiplies
    }
    return image;
}

}   // namespace quorlane
