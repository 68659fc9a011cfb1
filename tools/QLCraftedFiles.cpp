/*
 * Writes hand-made files for tests: a bank list, a settings blob and a bank file with a chosen
 * number of compartments. The bank list is a 'bmgr' chunk tree of 'bank' entries, each holding a
 * new unique id, the bank's path, a record named after the file and a 'selc' byte of 0, optionally
 * after the entries already listed on disk. Settings bytes are a 'CPRP' tag followed by gzip data
 * holding a pair count and NUL-terminated keys and values. The bank is laid out as compartments
 * and written in one call through CraftedCompartmentFile, whose using-declarations make
 * QLFilePacker's createFileWith and change type reachable here.
 */
#include "tools/QLCraftedFiles.h"

#include <algorithm>
#include <string>

#include "core/QLException.h"
#include "core/QLMetaData.h"
#include "core/QLRiffPacker.h"
#include "core/QLString.h"
#include "core/QLUniqueId.h"
#include "storage/QLBankFile.h"
#include "storage/QLFileSystem.h"

namespace quorlane {

namespace {

/** The compartment file's writer, with the one-rewrite creation it keeps for its own kinds. */
class CraftedCompartmentFile : public QLFilePacker
{
public:
    using QLFilePacker::createFileWith;
    using QLFilePacker::ql_compartment_change;
};

}   // namespace

bool ql_writeCraftedBankList(const juce::File& listFile, const std::vector<juce::File>& banks, bool keepListed)
{
    QLSmartPtr<QLRiffPacker> list(new QLRiffPacker(ql_fourcc("bmgr")));
    juce::MemoryBlock listed;
    // With keepListed, the existing list's children are copied first; a file that fails to load is
    // skipped, and one that does not parse adds nothing because getValid() ends the loop.
    if (keepListed && listFile.loadFileAsData(listed))
    {
        const QLRiffPacker old(static_cast<const std::uint8_t*>(listed.getData()), static_cast<std::int32_t>(listed.getSize()), 1);
        for (std::int32_t k = 0; old.getValid() && k < old.getChildCount(); ++k)
            list->addChild(old.getChildAt(static_cast<std::uint32_t>(k)));
    }
    const std::uint8_t notSelected = 0;
    for (const juce::File& bank : banks)
    {
        QLSmartPtr<QLRiffPacker> entry(new QLRiffPacker(ql_fourcc("bank")));
        entry->addChild(QLUniqueId().getRiff(ql_fourcc("uuid")));
        entry->addChild(QLString(bank.getFullPathName().toRawUTF8()).getRiff(ql_fourcc("path")));
        QLMetaData metadata;
        metadata.setName(QLString(bank.getFileNameWithoutExtension().toRawUTF8()));
        entry->addChild(metadata.getRiff());
        entry->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("selc"), &notSelected, 1)));
        list->addChild(entry);
    }
    juce::MemoryBlock packed(list->getPackedByteCount(), true);
    list->packToAddress(packed.getData(), 1);
    return QLFileSystem::getDefault().replaceWithData(listFile, packed.getData(), packed.getSize());
}

juce::MemoryBlock ql_craftedSettingsBytes(int keys, int valueBytes, bool shortestKeys)
{
    // Printable ASCII without the blank: well-formed one-byte texts.
    constexpr int kFirstLetter = '!';
    // There are 94 letters from '!' to '~'. Keys 0 to 93 get one letter; from 94 on, k - 94 picks
    // two letters, so 94 gives !! and 187 gives !~; from 94 + 94 * 94 on, the two letters repeat
    // and the decimal k - 94 is appended to keep keys distinct.
    constexpr int kLetters = '~' - kFirstLetter + 1;
    auto shortest = [](int k) {
        if (k < kLetters)
            return std::string(1, static_cast<char>(kFirstLetter + k));
        k -= kLetters;
        return std::string{static_cast<char>(kFirstLetter + k / kLetters % kLetters), static_cast<char>(kFirstLetter + k % kLetters)}
               + (k >= kLetters * kLetters ? std::to_string(k) : std::string());
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    // Negative keys or valueBytes act as zero: no pairs, or empty values.
    pairs.reserve(static_cast<std::size_t>(std::max(keys, 0)));
    const std::string value(static_cast<std::size_t>(std::max(valueBytes, 0)), 'v');
    for (int k = 0; k < keys; ++k)
        pairs.emplace_back(shortestKeys ? shortest(k) : "key_" + std::to_string(k), value);
    return ql_craftedSettingsBytes(pairs);
}

juce::MemoryBlock ql_craftedSettingsBytes(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    // makeInt puts 'C' in the low byte and writeInt writes little-endian, so the blob starts with
    // the bytes C, P, R, P, uncompressed.
    out.writeInt(static_cast<int>(juce::ByteOrder::makeInt('C', 'P', 'R', 'P')));
    {
        // Level 9 gzip; the block scope ends the compressor, so its output is complete in out
        // before flush.
        juce::GZIPCompressorOutputStream zipped(out, 9);
        zipped.writeInt(static_cast<int>(pairs.size()));
        for (const auto& [key, value] : pairs)
        {
            // size() + 1 writes each text with its terminating NUL.
            zipped.write(key.c_str(), key.size() + 1);
            zipped.write(value.c_str(), value.size() + 1);
        }
    }
    out.flush();
    return block;
}

bool ql_writeCraftedBank(const juce::File& file, int compartments)
{
    using Change = CraftedCompartmentFile::ql_compartment_change;
    const juce::MemoryBlock metadata = QLFilePacker::packRiff(QLMetaData().getRiff());
    const juce::MemoryBlock emptySlot(1, true);
    std::vector<Change> layout;
    // A bank needs one bank record plus a record and a data compartment per slot; a larger
    // compartments adds patch-data compartments at indexes kPatchCount, kPatchCount + 1 and so on,
    // and a smaller one adds none.
    layout.reserve(static_cast<std::size_t>(std::max(compartments, 1 + 2 * QLBankFile::kPatchCount)));
    layout.push_back(Change{QLBankFile::kKeyBankMetadata, 0, QL_COMPARTMENT_RIFF, metadata, 1});
    for (int i = 0; i < QLBankFile::kPatchCount; ++i)
    {
        layout.push_back(Change{QLBankFile::kKeyPatchMetadata, i, QL_COMPARTMENT_RIFF, metadata, 1});
        layout.push_back(Change{QLBankFile::kKeyPatchData, i, QL_COMPARTMENT_MEMORY_BLOCK, emptySlot, 1});
    }
    for (int i = QLBankFile::kPatchCount; static_cast<int>(layout.size()) < compartments; ++i)
        layout.push_back(Change{QLBankFile::kKeyPatchData, i, QL_COMPARTMENT_MEMORY_BLOCK, emptySlot, 1});
    try
    {
        CraftedCompartmentFile writer;
        writer.createFileWith(file, QLBankFile::kMagic, layout);
    }
    catch (const QLException&)
    {
        // Any QLException from the writer becomes a false return.
        return false;
    }
    return true;
}

}   // namespace quorlane
