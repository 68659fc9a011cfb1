/*
 * Tests the conversion between juce::Image and a chunk tree of QLRiffPacker nodes.
 * ql_riffFromImage writes an "img " root with "widh", "heit" and "data" children, and
 * ql_imageFromRiff reads such a tree back. The helpers build trees child by child and read a
 * leaf's bytes. Round trips compare the "data" leaf bytes, because that is the stored form. A
 * parameterised suite feeds malformed trees, and the reader must turn each one into an invalid
 * image.
 */
#include "storage/QLImageChunk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/QLMetaData.h"

namespace quorlane {
namespace image_chunk_test {

using Bytes = std::vector<std::uint8_t>;
using Chunk = QLSmartPtr<QLRiffPacker>;

// Returns an empty vector for a null chunk or a chunk with no buffer, so a missing child fails the
// comparison instead of crashing the test.
Bytes dataOf(const Chunk& chunk)
{
    if (!chunk || chunk->getData() == nullptr)
        return {};
    return Bytes(chunk->getData(), chunk->getData() + chunk->getDataByteCount());
}

// Stores the bytes of value as they lie in memory, so on a little-endian host 2 becomes {2, 0, 0,
// 0}, as the first test expects.
Chunk int32Leaf(const char (&id)[5], std::int32_t value)
{
    return Chunk(new QLRiffPacker(ql_fourcc(id), &value, sizeof value));
}

/** An image chunk put together child by child, so a test can leave any part out or damage it. */
Chunk imageTree(std::int32_t width, std::int32_t height, const Bytes& pixels, bool withWidth = true,
                bool withHeight = true, bool withData = true)
{
    // Children are added in the order widh, heit, data, the same order that ql_riffFromImage is
    // expected to write.
    Chunk root(new QLRiffPacker(ql_fourcc("img ")));
    if (withWidth)
        root->addChild(int32Leaf("widh", width));
    if (withHeight)
        root->addChild(int32Leaf("heit", height));
    if (withData)
        root->addChild(Chunk(new QLRiffPacker(ql_fourcc("data"), pixels.data(), static_cast<std::uint32_t>(pixels.size()))));
    return root;
}

/** width × height opaque pixels of fixed-seed random colours, as the chunk stores them. */
Bytes randomOpaquePixels(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    // Each pixel takes four bytes, and the sides are widened to size_t before multiplying: 7 × 5
    // gives 140 bytes.
    Bytes pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i % 4 == 3) ? 0xFF : static_cast<std::uint8_t>(rng());
    return pixels;
}

std::string childIds(const QLRiffPacker& tree)
{
    std::string ids;
    for (std::int32_t i = 0; i < tree.getChildCount(); ++i)
    {
        const std::uint32_t id = tree.getChildAt(static_cast<std::uint32_t>(i))->getId();
        // Splits the 32-bit id most significant byte first and adds a space, so the three children
        // read as "widh heit data ".
        const char c[5] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id), ' '};
        ids.append(c, 5);
    }
    return ids;
}

TEST(QLImageChunk, TwoByOneImageStoresRedThenBlue)
{
    juce::Image image(juce::Image::ARGB, 2, 1, true);
    image.setPixelAt(0, 0, juce::Colours::red);
    image.setPixelAt(1, 0, juce::Colour(0, 0, 255));
    const Chunk tree = ql_riffFromImage(image);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->getId(), ql_fourcc("img "));
    EXPECT_EQ(childIds(*tree), "widh heit data ");
    EXPECT_EQ(dataOf(tree->getTaggedChild(ql_fourcc("widh"), 0)), (Bytes{2, 0, 0, 0}));
    EXPECT_EQ(dataOf(tree->getTaggedChild(ql_fourcc("heit"), 0)), (Bytes{1, 0, 0, 0}));
    // Two pixels of four bytes each, in R, G, B, A order: red, then blue, both fully opaque.
    EXPECT_EQ(dataOf(tree->getTaggedChild(ql_fourcc("data"), 0)), (Bytes{0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF}));
}

TEST(QLImageChunk, PixelsAreStoredColumnByColumnUnpremultiplied)
{
    juce::Image image(juce::Image::ARGB, 2, 2, true);
    image.setPixelAt(0, 0, juce::Colour(10, 20, 30));
    image.setPixelAt(0, 1, juce::Colour(40, 50, 60));
    image.setPixelAt(1, 0, juce::Colour(70, 80, 90));
    image.setPixelAt(1, 1, juce::Colour::fromRGBA(0xFF, 0xFF, 0xFF, 0x80));
    const Bytes data = dataOf(ql_riffFromImage(image)->getTaggedChild(ql_fourcc("data"), 0));
    ASSERT_EQ(data.size(), 16u);
    // (0,0), (0,1), then (1,0), (1,1): y runs fastest.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 12), (Bytes{10, 20, 30, 0xFF, 40, 50, 60, 0xFF, 70, 80, 90, 0xFF}));
    // A half-transparent white comes out as white (within the rounding of the stored form),
    // not as the grey of its premultiplied form.
    for (int i = 12; i < 15; ++i)
        EXPECT_GE(data[static_cast<std::size_t>(i)], 0xF8) << i;
    // Alpha is stored exactly; only the three colour bytes pass through rounding.
    EXPECT_EQ(data[15], 0x80);
}

TEST(QLImageChunk, NullImageGivesNoChunk)
{
    EXPECT_FALSE(ql_riffFromImage(juce::Image()));
}

TEST(QLImageChunk, OpaqueAndClearPixelsRoundTripExactly)
{
    constexpr int kWidth = 7;
    constexpr int kHeight = 5;
    Bytes pixels = randomOpaquePixels(kWidth, kHeight, 24);
    // Bytes 8 to 11 are the third stored pixel. Since y runs fastest and the height is 5, that
    // pixel is (0, 2).
    std::memset(pixels.data() + 8, 0, 4);   // one fully transparent pixel
    const juce::Image image = ql_imageFromRiff(imageTree(kWidth, kHeight, pixels));
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), kWidth);
    EXPECT_EQ(image.getHeight(), kHeight);
    EXPECT_TRUE(image.hasAlphaChannel());
    // A clear pixel must come back as four zero bytes, and opaque pixels must come back unchanged.
    EXPECT_EQ(dataOf(ql_riffFromImage(image)->getTaggedChild(ql_fourcc("data"), 0)), pixels);
}

TEST(QLImageChunk, TranslucentPixelsComeBackWithinRounding)
{
    // Images keep premultiplied colours: a translucent pixel may move by the rounding of one
    // multiply and divide, and never more.
    Bytes pixels;
    // Four alphas times five colours gives 20 pixels, stored as an image 1 wide and 20 high.
    for (int alpha : {1, 17, 128, 254})
        for (int colour : {0, 1, 99, 200, 255})
            pixels.insert(pixels.end(), {std::uint8_t(colour), std::uint8_t(255 - colour), std::uint8_t(colour / 2),
                                         std::uint8_t(alpha)});
    const int count = static_cast<int>(pixels.size() / 4);
    const Bytes back = dataOf(ql_riffFromImage(ql_imageFromRiff(imageTree(1, count, pixels)))->getTaggedChild(ql_fourcc("data"), 0));
    ASSERT_EQ(back.size(), pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i)
    {
        SCOPED_TRACE(i);
        // i - i % 4 is the first byte of the pixel that holds byte i, so +3 reaches its alpha: for
        // i = 6 that is byte 7.
        const int alpha = pixels[i - i % 4 + 3];
        if (i % 4 == 3)
            EXPECT_EQ(back[i], pixels[i]);
        else
            EXPECT_LE(std::abs(int(back[i]) - int(pixels[i])), 255 / alpha + 1);
    }
}

TEST(QLImageChunk, DataLongerThanNeededIsIgnored)
{
    Bytes pixels = randomOpaquePixels(3, 2, 5);
    const Bytes exact = pixels;
    // Five spare bytes follow the 3 × 2 × 4 = 24 bytes the image needs.
    pixels.insert(pixels.end(), {1, 2, 3, 4, 5});
    const juce::Image image = ql_imageFromRiff(imageTree(3, 2, pixels));
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(dataOf(ql_riffFromImage(image)->getTaggedChild(ql_fourcc("data"), 0)), exact);
}

TEST(QLImageChunk, MetadataCarriesTheImageUnderItsOwnId)
{
    // A record stores the tree as 'ilog': the reader must not insist on the root id.
    const Bytes pixels = randomOpaquePixels(4, 3, 9);
    QLMetaData record;
    record.setImageRiff(imageTree(4, 3, pixels));
    QLMetaData back;
    // Rebuilds a second record from the first record's serialized tree, so the image child is read
    // back from stored form.
    back.setRiff(record.getRiff());
    ASSERT_TRUE(back.getImageRiff());
    EXPECT_EQ(back.getImageRiff()->getId(), ql_fourcc("ilog"));
    const juce::Image image = ql_imageFromRiff(back.getImageRiff());
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(dataOf(ql_riffFromImage(image)->getTaggedChild(ql_fourcc("data"), 0)), pixels);
}

// One refused input. name becomes the test's name through the generator at the end of the
// instantiation.
struct BadImageCase
{
    const char* name;
    Chunk tree;
};

class QLImageChunkRefused : public ::testing::TestWithParam<BadImageCase>
{
};

TEST_P(QLImageChunkRefused, GivesNullImage)
{
    EXPECT_FALSE(ql_imageFromRiff(GetParam().tree).isValid());
}

// Only the width leaf is damaged, at three bytes. The height and the 8-byte data would fit a 2 × 1
// image.
Chunk shortSide()
{
    Chunk root(new QLRiffPacker(ql_fourcc("img ")));
    const std::uint8_t two[3] = {2, 0, 0};
    root->addChild(Chunk(new QLRiffPacker(ql_fourcc("widh"), two, 3)));
    root->addChild(int32Leaf("heit", 1));
    root->addChild(Chunk(new QLRiffPacker(ql_fourcc("data"), Bytes(8).data(), 8)));
    return root;
}

// 4096 is refused on either side, while 4095 is accepted below. 0x40000000 squared overflows 32
// bits. 3 × 2 × 4 needs 24 bytes, so 23 are too few.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLImageChunkRefused,
    ::testing::Values(BadImageCase{"EmptyPointer", Chunk()},
                      BadImageCase{"WidthZero", imageTree(0, 1, Bytes(4))},
                      BadImageCase{"HeightZero", imageTree(1, 0, Bytes(4))},
                      BadImageCase{"WidthNegative", imageTree(-1, 1, Bytes(4))},
                      BadImageCase{"Width4096", imageTree(4096, 1, Bytes(4096 * 4))},
                      BadImageCase{"Height4096", imageTree(1, 4096, Bytes(4096 * 4))},
                      BadImageCase{"HugeSidesOverflowingAProduct", imageTree(0x40000000, 0x40000000, Bytes(16))},
                      BadImageCase{"NoWidth", imageTree(1, 1, Bytes(4), false)},
                      BadImageCase{"NoHeight", imageTree(1, 1, Bytes(4), true, false)},
                      BadImageCase{"NoData", imageTree(1, 1, Bytes(4), true, true, false)},
                      BadImageCase{"DataOneByteShort", imageTree(3, 2, Bytes(23))},
                      BadImageCase{"WidthLeafShorterThanFourBytes", shortSide()},
                      BadImageCase{"NoChildren", Chunk(new QLRiffPacker(ql_fourcc("img ")))}),
    [](const ::testing::TestParamInfo<BadImageCase>& info) { return std::string(info.param.name); });

TEST(QLImageChunk, LargestSidesAreAccepted)
{
    // 4095 × 2 × 4 = 32760 bytes, all 0xFF, so every pixel is opaque white and the far corner can
    // be checked.
    const juce::Image image = ql_imageFromRiff(imageTree(4095, 2, Bytes(4095 * 2 * 4, 0xFF)));
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 4095);
    EXPECT_EQ(image.getPixelAt(4094, 1), juce::Colours::white);
}

}   // namespace image_chunk_test
}   // namespace quorlane
