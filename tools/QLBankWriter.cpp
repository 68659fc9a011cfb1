#include "tools/QLBankWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>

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

/** A record id made from text (FNV-1a spread over 16 bytes, marked as a version-4 id): the
    same bank and slot names always give the same id. */
QLSmartPtr<QLRiffPacker> idChunk(const std::string& text)
{
    std::uint8_t bytes[16];
    std::uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < 16; ++i)
    {
        for (const char c : text)
            h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
        h = (h ^ static_cast<std::uint64_t>(i)) * 1099511628211ull;
        bytes[i] = static_cast<std::uint8_t>(h >> 32);
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    QLSmartPtr<QLRiffPacker> chunk(new QLRiffPacker(ql_fourcc("uuid")));
    chunk->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("uuid"), bytes, sizeof bytes)));
    return chunk;
}

QLSmartPtr<QLMetaData> metadataFor(const std::string& idText, const std::string& name, const std::string& author,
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
    fixed->addChild(idChunk(idText));
    metadata->setRiff(fixed);
    return metadata;
}

/** The record of a slot without a patch: the bank file's default, with an id made from the
    bank's name and the slot instead of a random one. */
QLSmartPtr<QLMetaData> emptySlotMetadata(const std::string& idText)
{
    QLSmartPtr<QLMetaData> metadata(new QLMetaData());
    QLSmartPtr<QLRiffPacker> fixed(new QLRiffPacker(ql_fourcc("meta")));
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
        y *= 0.8f / std::sqrt(static_cast<float>(partials));
        if (decay)
            y *= std::min(1.0f, t * 12.0f) * std::exp(-2.5f * t);
        const float py = mid - y * height / 2;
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
    juce::Image image(juce::Image::ARGB, kPictureWidth, kPictureHeight, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        const juce::Colour colour(static_cast<juce::uint32>(0xff000000u | recipe.colour));
        g.setGradientFill(juce::ColourGradient(colour.darker(0.6f), 0.0f, 0.0f, colour.darker(2.5f), 0.0f,
                                               static_cast<float>(kPictureHeight), false));
        g.fillAll();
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
            const float keyWidth = static_cast<float>(kPictureWidth) / 14;
            for (int k = 0; k < 14; ++k)
            {
                g.setColour(juce::Colours::white.withAlpha(0.85f));
                g.fillRect(k * keyWidth + 0.5f, 66.0f, keyWidth - 1.0f, 22.0f);
                const int inOctave = k % 7;
                if (inOctave != 2 && inOctave != 6)
                {
                    g.setColour(juce::Colours::black);
                    g.fillRect((k + 0.65f) * keyWidth, 66.0f, keyWidth * 0.7f, 13.0f);
                }
            }
            break;
        }
        case QLDemoPatches::Kind::effect:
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
        const int rows = (static_cast<int>(recipes.size()) + columns - 1) / columns;
        const float w = static_cast<float>(kPictureWidth - 4) / columns;
        const float h = static_cast<float>(kPictureHeight - 4) / std::max(rows, 1);
        for (std::size_t i = 0; i < recipes.size(); ++i)
        {
            const juce::Colour colour(static_cast<juce::uint32>(0xff000000u | recipes[i].colour));
            const float x = 2.0f + w * static_cast<float>(static_cast<int>(i) % columns);
            const float y = 2.0f + h * static_cast<float>(static_cast<int>(i) / columns);
            g.setColour(colour);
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
    const bool taken = std::any_of(slots.begin(), slots.end(), [index](const Slot& s) { return s.index == index; });
    if (index < 0 || index >= QLBankFile::kPatchCount || taken || !patch)
        return false;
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
    juce::MemoryBlock description(patch->getPackedByteCount(), true);
    patch->packToAddress(description.getData(), 1);
    QLSmartPtr<QLRiffPacker> root(new QLRiffPacker(kSlotDataRoot));
    root->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(kSlotPatchDescription, description.getData(),
                                                             static_cast<std::uint32_t>(description.getSize()))));
    return QLFilePacker::packRiff(root);
}

bool QLBankWriter::write(const juce::File& file, std::string& error) const
{
    // The bank is built beside the file under another name and renamed into place once whole.
    const juce::File building(file.getFullPathName() + "_ql_writing");
    try
    {
        QLBankFile bank;
        bank.createFile(building);
        if (!bank.setBankMetadata(metadataFor(bankName, bankName, author, bankDescription, bankKeywords, bankPicture)))
            throw QLException(QLERROR_BAD_DATA, "the bank's metadata could not be written");
        for (const Slot& slot : slots)
        {
            if (bank.changeCompartment(QLBankFile::kKeyPatchData, slot.index, QL_COMPARTMENT_RIFF, slotData(slot.patch),
                                       0)
                    != QLRESULT_OK
                || !bank.setPatchMetadata(slot.index, metadataFor(bankName + "/" + std::to_string(slot.index) + "/" + slot.name,
                                                                  slot.name, author, slot.description, slot.keywords,
                                                                  slot.picture)))
                throw QLException(QLERROR_BAD_DATA, "a slot could not be written");
        }
        for (int index = 0; index < QLBankFile::kPatchCount; ++index)
        {
            const bool taken = std::any_of(slots.begin(), slots.end(), [index](const Slot& s) { return s.index == index; });
            if (!taken && !bank.setPatchMetadata(index, emptySlotMetadata(bankName + "/" + std::to_string(index))))
                throw QLException(QLERROR_BAD_DATA, "an empty slot could not be written");
        }
        bank.unloadFile();
        if (!QLFileSystem::getDefault().replaceFile(building, file))
            throw QLException(QLERROR_BAD_DATA, "the bank could not be moved into place");
    }
    catch (const QLException& e)
    {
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
    for (const QLDemoPatches::Recipe& recipe : recipes)
        bank.addSlot(recipe.slot, recipe.name, recipe.description, recipe.build(engine), recipe.keywords,
                     drawPatchPicture(recipe));
    return bank;
}

int QLBankWriter::runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const std::string program = args.empty() ? "ql_bank_writer" : args[0];
    if (args.size() < 2 || args.size() > 3 || args[1].empty() || args[1][0] == '-')
    {
        err << "usage: " << program << " BANK_FILE [BANK_NAME]\n"
            << "Writes the demo bank (voices played from keys and effects for the host's audio) to BANK_FILE\n"
            << "(conventionally *.ql_bnbank), named BANK_NAME (default \"Demo\").\n";
        return 1;
    }
    QLPatchBuilderSettings settings;
    QLBankWriter bank = demoBank(settings.get());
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
    out << "wrote " << file.getFullPathName() << " (" << bank.slots.size() << " patches)\n";
    return 0;
}

}   // namespace quorlane
