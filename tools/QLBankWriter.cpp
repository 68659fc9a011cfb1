/*
 * Builds a bank file from patches made in code, so that the same input always gives the same
 * bytes. addSlot and setBankInfo only collect slots and the bank's own record. write() turns every
 * slot into a record and patch data and feeds them in slot order to a SHA-256 digest; the digest's
 * first 16 bytes become the bank's id. It then writes everything through QLBankFile into a side
 * file, which replaces the target only once whole. Slot record ids come from an FNV-1a hash of
 * text and dates from kFixedDate. demoBank fills a writer from QLDemoPatches with pictures drawn
 * here, and runCommandLine drives it.
 */
#include "tools/QLBankWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <vector>

#include "core/QLException.h"
#include "core/QLMetaData.h"
#include "core/QLString.h"
#include "storage/QLBankFile.h"
#include "storage/QLFileSystem.h"
#include "storage/QLImageChunk.h"
#include "storage/QLOutsideText.h"
#include "tools/QLDemoPatches.h"
#include "tools/QLPatchBuilder.h"

namespace quorlane {

namespace {

constexpr const char* kAuthor = "quorlane";

// Pictures are drawn at the size the librarian's thumbnails use.
constexpr int kPictureWidth = 142;
constexpr int kPictureHeight = 89;

/** The 16 bytes as a record id's chunk, marked as a version-4 id. */
QLSmartPtr<QLRiffPacker> idChunkOf(std::uint8_t (&bytes)[16])
{
    // Sets the version nibble of byte 6 to 4 and the top two bits of byte 8 to 10, the layout of a
    // version-4 UUID; the caller's array is changed in place.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    // The id sits as a 'uuid' leaf inside a 'uuid' parent, the shape that metadataFor and
    // emptySlotMetadata put into a record's 'meta' chunk.
    QLSmartPtr<QLRiffPacker> chunk(new QLRiffPacker(ql_fourcc("uuid")));
    chunk->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("uuid"), bytes, sizeof bytes)));
    return chunk;
}

/** A record id made from text (FNV-1a spread over 16 bytes): the same slot names always give
    the same id. */
QLSmartPtr<QLRiffPacker> idChunk(const std::string& text)
{
    std::uint8_t bytes[16];
    std::uint64_t h = 14695981039346656037ull;
    // Each of the 16 rounds hashes the whole text again on top of the running hash, then the round
    // number, and keeps bits 32 to 39 of the result as byte i.
    for (int i = 0; i < 16; ++i)
    {
        for (const char c : text)
            h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
        h = (h ^ static_cast<std::uint64_t>(i)) * 1099511628211ull;
        bytes[i] = static_cast<std::uint8_t>(h >> 32);
    }
    return idChunkOf(bytes);
}

/** SHA-256 (FIPS 180-4), for the bank's id: a digest of everything the bank holds. */
class Sha256
{
public:
    // Buffers bytes into the 64-byte block and compresses each time it fills; total counts every
    // byte added, padding included, which is why first16 reads it before padding.
    void add(const void* data, std::size_t length)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < length; ++i)
        {
            block[filled++] = bytes[i];
            if (filled == sizeof block)
            {
                compress();
                filled = 0;
            }
        }
        total += length;
    }

    /** add() with the length first (8 bytes, little-endian), so that no two sequences of
        pieces run together into the same stream. */
    void addPiece(const void* data, std::size_t length)
    {
        std::uint8_t size[8];
        for (int i = 0; i < 8; ++i)
            size[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(length) >> (8 * i));
        add(size, sizeof size);
        add(data, length);
    }

    /** The first 16 bytes of the digest; the digest is finished (nothing may be added after). */
    void first16(std::uint8_t (&out)[16])
    {
        // The message length in bits is taken before padding, since the add() calls below raise
        // total.
        const std::uint64_t bits = total * 8;
        const std::uint8_t one = 0x80;
        add(&one, 1);
        const std::uint8_t zero = 0;
        // Pads with zeros until 56 bytes of the block are used, leaving room for the 8-byte
        // length; when fewer than 8 bytes remained after the 0x80, the zeros run through a
        // compress into a new block.
        while (filled != 56)
            add(&zero, 1);
        std::uint8_t length[8];
        for (int i = 0; i < 8; ++i)
            length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
        add(length, sizeof length);
        // Only the first four state words are read, each big-endian, giving 16 of the 32 digest
        // bytes.
        for (int i = 0; i < 16; ++i)
            out[i] = static_cast<std::uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
    }

private:
    static std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    void compress()
    {
        static constexpr std::uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        // The message schedule: 16 words read big-endian from the block, expanded to 64 by the
        // loop below.
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 | static_cast<std::uint32_t>(block[4 * i + 1]) << 16
                   | static_cast<std::uint32_t>(block[4 * i + 2]) << 8 | static_cast<std::uint32_t>(block[4 * i + 3]);
        for (int i = 16; i < 64; ++i)
        {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t v[8];
        std::copy(std::begin(state), std::end(state), v);
        for (int i = 0; i < 64; ++i)
        {
            const std::uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
            const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const std::uint32_t t1 = v[7] + s1 + choice + k[i] + w[i];
            const std::uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
            const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            const std::uint32_t t2 = s0 + majority;
            // Shifts v[0..6] up one place, so v[4] now holds the old v[3] and becomes old v[3]
            // plus t1, and v[0] takes t1 plus t2: the round's rotation of the eight working
            // variables.
            std::copy_backward(v, v + 7, v + 8);
            v[4] += t1;
            v[0] = t1 + t2;
        }
        // Adds the block's result into state, so each block builds on every earlier one.
        for (int i = 0; i < 8; ++i)
            state[i] += v[i];
    }

    std::uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // block and filled hold the bytes of the current 64-byte block not yet compressed; total is
    // the byte count for the final length.
    std::uint8_t block[64] = {};
    std::size_t filled = 0;
    std::uint64_t total = 0;
};

// Builds a slot's or the bank's record. The description "Deep bass" with keywords "bass, lead"
// becomes "Deep bass", a newline, then "Keywords: bass, lead"; an empty description leaves only
// the Keywords line, and empty keywords leave the description unchanged.
QLSmartPtr<QLMetaData> metadataFor(const QLSmartPtr<QLRiffPacker>& id, const std::string& name, const std::string& author,
                                   const std::string& description, const std::string& keywords,
                                   const QLSmartPtr<QLRiffPacker>& picture)
{
    QLSmartPtr<QLMetaData> metadata(new QLMetaData());
    metadata->setName(QLString(name.c_str()));
    metadata->setAuthor(QLString(author.c_str()));
    const std::string text = keywords.empty() ? description : description + (description.empty() ? "" : "\n") + "Keywords: " + keywords;
    metadata->setDescription(QLString(text.c_str()));
    metadata->setGenre(QLString(keywords.c_str()));
    if (picture)
        metadata->setImageRiff(QLSmartPtr<QLRiffPacker>(picture->ptrCopy()));
    // The id and the date are read in from fixed values: the record itself would draw a
    // random id and take the clock's date, and the bank would differ on every build.
    QLSmartPtr<QLRiffPacker> fixed(new QLRiffPacker(ql_fourcc("meta")));
    fixed->addChild(QLString(QLBankWriter::kFixedDate).getRiff(ql_fourcc("time")));
    fixed->addChild(id);
    metadata->setRiff(fixed);
    return metadata;
}

/** The record of a slot without a patch: the bank file's default, with an id made from the
    bank's name and the slot instead of a random one. */
QLSmartPtr<QLMetaData> emptySlotMetadata(const std::string& idText)
{
    QLSmartPtr<QLMetaData> metadata(new QLMetaData());
    QLSmartPtr<QLRiffPacker> fixed(new QLRiffPacker(ql_fourcc("meta")));
    // Unlike metadataFor, no 'time' chunk is added; the record carries only the id, made for
    // example from Demo/5 for slot 5 of a bank named Demo.
    fixed->addChild(idChunk(idText));
    metadata->setRiff(fixed);
    return metadata;
}

/** A waveform across the picture: harmonics 1 to partials at falling levels, under an
    envelope that decays when decay is set. */
juce::Path wave(float top, float height, int partials, float cycles, bool decay)
{
    juce::Path path;
    const float mid = top + height / 2;
    for (int x = 0; x <= kPictureWidth; ++x)
    {
        const float t = static_cast<float>(x) / kPictureWidth;
        float y = 0.0f;
        for (int h = 1; h <= partials; ++h)
            y += std::sin(juce::MathConstants<float>::twoPi * cycles * t * static_cast<float>(h)) / static_cast<float>(h);
        // Scales the sum by 0.8 over the square root of partials; with one partial the peak is
        // 0.8, so the wave spans 80 percent of height about mid.
        y *= 0.8f / std::sqrt(static_cast<float>(partials));
        if (decay)
            y *= std::min(1.0f, t * 12.0f) * std::exp(-2.5f * t);
        const float py = mid - y * height / 2;
        // x runs from 0 to kPictureWidth inclusive, 143 points, so the path reaches both edges.
        if (x == 0)
            path.startNewSubPath(0.0f, py);
        else
            path.lineTo(static_cast<float>(x), py);
    }
    return path;
}

/** The picture of a demo patch: its colour as a gradient, a waveform that tells its kind (a
    steady wave, a note that starts and decays above a row of keys, or a thin input wave
    turned into a bold output), drawn the same way every time. */
QLSmartPtr<QLRiffPacker> drawPatchPicture(const QLDemoPatches::Recipe& recipe)
{
    // The image starts cleared to transparent, then the gradient covers all of it.
    juce::Image image(juce::Image::ARGB, kPictureWidth, kPictureHeight, true, juce::SoftwareImageType());
    {
        // The Graphics lives in its own scope, so it is gone before the image is packed into a
        // chunk.
        juce::Graphics g(image);
        // Recipe colours are taken as RGB; OR-ing in 0xff000000 makes them fully opaque.
        const juce::Colour colour(static_cast<juce::uint32>(0xff000000u | recipe.colour));
        g.setGradientFill(juce::ColourGradient(colour.darker(0.6f), 0.0f, 0.0f, colour.darker(2.5f), 0.0f,
                                               static_cast<float>(kPictureHeight), false));
        g.fillAll();
        // The slot number varies the wave so that neighbouring patches look different: slot 7
        // gives 3 partials and 5 cycles, slot 8 gives 4 partials and 2 cycles.
        const int partials = 1 + recipe.slot % 5;
        const float cycles = 2.0f + static_cast<float>(recipe.slot % 4);
        switch (recipe.kind)
        {
        case QLDemoPatches::Kind::tone:
            g.setColour(colour.brighter(0.8f));
            g.strokePath(wave(14.0f, 60.0f, partials, cycles, false), juce::PathStrokeType(2.5f));
            break;
        case QLDemoPatches::Kind::keys:
        {
            g.setColour(colour.brighter(0.8f));
            g.strokePath(wave(6.0f, 54.0f, partials, cycles * 2, true), juce::PathStrokeType(2.0f));
            // Fourteen white keys, two octaves, each about 10.1 pixels wide, along the bottom 22
            // pixels.
            const float keyWidth = static_cast<float>(kPictureWidth) / 14;
            for (int k = 0; k < 14; ++k)
            {
                g.setColour(juce::Colours::white.withAlpha(0.85f));
                g.fillRect(k * keyWidth + 0.5f, 66.0f, keyWidth - 1.0f, 22.0f);
                const int inOctave = k % 7;
                // No black key follows the third and seventh white key of each octave (inOctave 2
                // and 6), which gives the groups of two and three. Each black key starts 0.65 of
                // the way along its white key and is 0.7 wide, so it straddles the boundary to the
                // next.
                if (inOctave != 2 && inOctave != 6)
                {
                    g.setColour(juce::Colours::black);
                    g.fillRect((k + 0.65f) * keyWidth, 66.0f, keyWidth * 0.7f, 13.0f);
                }
            }
            break;
        }
        case QLDemoPatches::Kind::effect:
            // A faint single-harmonic input wave in the top band, a bolder output wave with two
            // more harmonics below it, and a downward arrow near the right edge between them.
            g.setColour(juce::Colours::white.withAlpha(0.5f));
            g.strokePath(wave(8.0f, 30.0f, 1, cycles, false), juce::PathStrokeType(1.0f));
            g.setColour(colour.brighter(0.8f));
            g.strokePath(wave(44.0f, 40.0f, partials + 2, cycles, false), juce::PathStrokeType(2.5f));
            {
                juce::Path arrow;
                arrow.addArrow(juce::Line<float>(kPictureWidth - 14.0f, 30.0f, kPictureWidth - 14.0f, 48.0f), 3.0f, 8.0f, 7.0f);
                g.fillPath(arrow);
            }
            break;
        }
    }
    return ql_riffFromImage(image);
}

/** The bank's picture: a tile in each patch's colour, in slot order. */
QLSmartPtr<QLRiffPacker> drawBankPicture(const std::vector<QLDemoPatches::Recipe>& recipes)
{
    juce::Image image(juce::Image::ARGB, kPictureWidth, kPictureHeight, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xff202428));
        constexpr int columns = 8;
        // Tiles go eight to a row, and rows is the count rounded up: 16 recipes give 2 rows, 17
        // give 3. w is 138/8 = 17.25 pixels, and with 2 rows h is 85/2 = 42.5; max(rows, 1) keeps
        // h finite when there are no recipes.
        const int rows = (static_cast<int>(recipes.size()) + columns - 1) / columns;
        const float w = static_cast<float>(kPictureWidth - 4) / columns;
        const float h = static_cast<float>(kPictureHeight - 4) / std::max(rows, 1);
        for (std::size_t i = 0; i < recipes.size(); ++i)
        {
            const juce::Colour colour(static_cast<juce::uint32>(0xff000000u | recipes[i].colour));
            const float x = 2.0f + w * static_cast<float>(static_cast<int>(i) % columns);
            const float y = 2.0f + h * static_cast<float>(static_cast<int>(i) / columns);
            g.setColour(colour);
            // Each tile is inset 2 pixels on every side of its cell, leaving gaps between
            // neighbours.
            g.fillRoundedRectangle(x + 2.0f, y + 2.0f, w - 4.0f, h - 4.0f, 4.0f);
        }
    }
    return ql_riffFromImage(image);
}

}   // namespace

QLBankWriter::QLBankWriter(std::string name, std::string writtenBy)
    : bankName(std::move(name)), author(std::move(writtenBy))
{
}

bool QLBankWriter::addSlot(int index, std::string name, std::string description, QLSmartPtr<QLRiffPacker> patch,
                           std::string keywords, QLSmartPtr<QLRiffPacker> picture)
{
    // An index outside 0 to kPatchCount - 1, an index already used or a null patch is rejected
    // before anything is stored, so a false return leaves the writer as it was.
    const bool taken = std::any_of(slots.begin(), slots.end(), [index](const Slot& s) { return s.index == index; });
    if (index < 0 || index >= QLBankFile::kPatchCount || taken || !patch)
        return false;
    // Slots are kept in the order added; write() places each by its index, so that order does not
    // affect the file.
    slots.push_back(Slot{index, std::move(name), std::move(description), std::move(patch), std::move(keywords),
                         std::move(picture)});
    return true;
}

void QLBankWriter::setBankInfo(std::string description, std::string keywords, QLSmartPtr<QLRiffPacker> picture)
{
    bankDescription = std::move(description);
    bankKeywords = std::move(keywords);
    bankPicture = std::move(picture);
}

juce::MemoryBlock QLBankWriter::slotData(const QLSmartPtr<QLRiffPacker>& patch)
{
    // The patch tree is packed to raw bytes, and those bytes become the payload of one
    // kSlotPatchDescription child under a kSlotDataRoot root, which packRiff packs again.
    juce::MemoryBlock description(patch->getPackedByteCount(), true);
    patch->packToAddress(description.getData(), 1);
    QLSmartPtr<QLRiffPacker> root(new QLRiffPacker(kSlotDataRoot));
    root->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(kSlotPatchDescription, description.getData(),
                                                             static_cast<std::uint32_t>(description.getSize()))));
    return QLFilePacker::packRiff(root);
}

bool QLBankWriter::write(const juce::File& file, std::string& error) const
{
    // Every slot's record and data first: the bank's id is a digest of them and of the bank's
    // own record, so a bank whose content changes gets a new id, and the same content always
    // the same one.
    std::vector<QLSmartPtr<QLMetaData>> records(QLBankFile::kPatchCount);
    // Every slot starts with a one-byte zeroed block; only a block longer than one byte later
    // makes the writing loop store patch data.
    std::vector<juce::MemoryBlock> data(QLBankFile::kPatchCount, juce::MemoryBlock(1, true));
    for (int index = 0; index < QLBankFile::kPatchCount; ++index)
        records[static_cast<std::size_t>(index)] = emptySlotMetadata(bankName + "/" + std::to_string(index));
    for (const Slot& slot : slots)
    {
        const auto at = static_cast<std::size_t>(slot.index);
        // A filled slot's id text adds the slot's name, e.g. Demo/3/Bass, so renaming a patch
        // changes its record id, while an empty slot 3 keeps Demo/3.
        records[at] = metadataFor(idChunk(bankName + "/" + std::to_string(slot.index) + "/" + slot.name), slot.name,
                                  author, slot.description, slot.keywords, slot.picture);
        data[at] = slotData(slot.patch);
    }
    Sha256 digest;
    // Each slot's record and data go in as length-prefixed pieces in slot order, so moving a patch
    // to another slot changes the digest.
    for (std::size_t index = 0; index < records.size(); ++index)
    {
        const juce::MemoryBlock record = QLFilePacker::packRiff(records[index]->getRiff());
        digest.addPiece(record.getData(), record.getSize());
        digest.addPiece(data[index].getData(), data[index].getSize());
    }
    // The bank's own record is digested with a placeholder id, since its real id is the result of
    // this digest; bankRecord is packed before first16 overwrites id.
    std::uint8_t id[16] = {};
    QLSmartPtr<QLRiffPacker> none(new QLRiffPacker(ql_fourcc("uuid")));
    none->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("uuid"), id, sizeof id)));
    const juce::MemoryBlock bankRecord = QLFilePacker::packRiff(
        metadataFor(none, bankName, author, bankDescription, bankKeywords, bankPicture)->getRiff());
    digest.addPiece(bankRecord.getData(), bankRecord.getSize());
    // The final id is the first 16 digest bytes, which idChunkOf below marks as version 4 in
    // place.
    digest.first16(id);

    // The bank is built beside the file under another name and renamed into place once whole.
    const juce::File building(file.getFullPathName() + "_ql_writing");
    try
    {
        QLBankFile bank;
        bank.createFile(building);
        if (!bank.setBankMetadata(metadataFor(idChunkOf(id), bankName, author, bankDescription, bankKeywords, bankPicture)))
            throw QLException(QLERROR_BAD_DATA, "the bank's metadata could not be written");
        for (int index = 0; index < QLBankFile::kPatchCount; ++index)
        {
            const auto at = static_cast<std::size_t>(index);
            // Patch data is stored only for slots whose block is longer than one byte; every
            // slot's record is written either way, and the first failure abandons the whole bank.
            if ((data[at].getSize() > 1
                 && bank.changeCompartment(QLBankFile::kKeyPatchData, index, QL_COMPARTMENT_RIFF, data[at], 0) != QLRESULT_OK)
                || !bank.setPatchMetadata(index, records[at]))
                throw QLException(QLERROR_BAD_DATA, "a slot could not be written");
        }
        // unloadFile comes before replaceFile, so the bank is done with the side file before it is
        // moved.
        bank.unloadFile();
        if (!QLFileSystem::getDefault().replaceFile(building, file))
            throw QLException(QLERROR_BAD_DATA, "the bank could not be moved into place");
    }
    catch (const QLException& e)
    {
        // Any QLException, from the bank or thrown above, removes the side file and leaves the
        // target untouched, with the message in error.
        QLFileSystem::getDefault().deleteFile(building);
        error = e.getMessageText();
        return false;
    }
    return true;
}

QLBankWriter QLBankWriter::demoBank(const QLRenderEngineAttributes* engine)
{
    QLBankWriter bank("Demo", kAuthor);
    const std::vector<QLDemoPatches::Recipe>& recipes = QLDemoPatches::recipes();
    bank.setBankInfo("Patches to start with: voices to play from keys, one note at a time (bass, leads, a pad, soft "
                     "keys, a bell, a drum kit, a sampled mandolin, a singing vowel, an arpeggio, a random melody) "
                     "and stereo effects for the host's audio (envelope filter, echo, gate, formant follower, step "
                     "filter, spectral blur). Every patch has knobs; its description says what to play and what each "
                     "knob does.",
                     "demo, starter, keys, effect, bass, lead, pad, drums", drawBankPicture(recipes));
    // Each recipe goes into its own slot with a patch built by recipe.build from engine and a
    // picture drawn from its colour, kind and slot number.
    for (const QLDemoPatches::Recipe& recipe : recipes)
        bank.addSlot(recipe.slot, recipe.name, recipe.description, recipe.build(engine), recipe.keywords,
                     drawPatchPicture(recipe));
    return bank;
}

int QLBankWriter::runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Falls back to a fixed program name for the usage text when args is empty.
    const std::string program = args.empty() ? "ql_bank_writer" : args[0];
    // Exactly one or two arguments must follow the program; a path that is empty or starts with
    // '-' gets the usage text.
    if (args.size() < 2 || args.size() > 3 || args[1].empty() || args[1][0] == '-')
    {
        err << "usage: " << program << " BANK_FILE [BANK_NAME]\n"
            << "Writes the demo bank (voices played from keys and effects for the host's audio) to BANK_FILE\n"
            << "(conventionally *.ql_bnbank), named BANK_NAME (default \"Demo\").\n";
        return 1;
    }
    QLPatchBuilderSettings settings;
    QLBankWriter bank = demoBank(settings.get());
    // The name is changed after demoBank builds the slots; write() derives every id from bankName,
    // so a bank named Mine gets different ids from Demo with the same patches.
    if (args.size() == 3)
        bank.bankName = args[2];

    // A relative path is taken from the current folder, as any command-line tool takes it.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(ql_textFromBytes(args[1].c_str()));
    std::string error;
    if (!bank.write(file, error))
    {
        err << program << ": could not write " << file.getFullPathName() << ": " << error << "\n";
        return 2;
    }
    // The count printed is the number of filled slots, not kPatchCount.
    out << "wrote " << file.getFullPathName() << " (" << bank.slots.size() << " patches)\n";
    return 0;
}

}   // namespace quorlane
