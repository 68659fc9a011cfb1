#include "storage/QLBankFile.h"

#include <algorithm>

#include "core/QLLogger.h"
#include "core/QLRiffPacker.h"
#include "storage/QLPrompter.h"

namespace quorlane {

namespace {

constexpr std::uint32_t kMetaChunkId = ql_fourcc("meta");

const char* const kChecksumDamage =
    "Its contents do not match their checksum: some of its bytes have changed since it was written.  It "
    "cannot be repaired and was not changed; use a copy of it from before the damage.";

}   // namespace

QLFilePacker::ql_compartment_change QLBankFile::defaultMetadataAt(std::uint32_t key, int index)
{
    // A new record on every call: every slot gets an id of its own.
    return {key, index, QL_COMPARTMENT_RIFF, packRiff(QLMetaData().getRiff()), 1};
}

QLFilePacker::ql_compartment_change QLBankFile::emptySlotAt(int index)
{
    return {kKeyPatchData, index, QL_COMPARTMENT_MEMORY_BLOCK, juce::MemoryBlock(1, true), 1};
}

QLBankFile::QLBankFile() = default;

QLBankFile::QLBankFile(QLFileSystem& files) : QLFilePacker(files)
{
}

QLBankFile::~QLBankFile() = default;

std::int32_t QLBankFile::createFile(const juce::File& file)
{
    std::vector<ql_compartment_change> layout;
    layout.reserve(1 + 2 * kPatchCount);
    layout.push_back(defaultMetadataAt(kKeyBankMetadata, 0));
    for (int i = 0; i < kPatchCount; ++i)
    {
        layout.push_back(defaultMetadataAt(kKeyPatchMetadata, i));
        layout.push_back(emptySlotAt(i));
    }
    createFileWith(file, kMagic, layout);
    return QLFilePacker::loadFile(file, 0);
}

std::int32_t QLBankFile::loadFile(const juce::File& file, std::uint8_t verify)
{
    damage.clear();
    const std::int32_t loaded = QLFilePacker::loadFile(file, verify);
    if (loaded != QLRESULT_OK)
        return loadDamaged(file, loaded);
    if (getMagicNumber() != kMagic)
    {
        // Not a bank: refused before any repair could be offered, which would write bank
        // compartments into someone else's file.
        unloadFile();
        return QLRESULT_BAD_DATA;
    }
    const int banks = countOf(kKeyBankMetadata);
    const int metas = countOf(kKeyPatchMetadata);
    const int datas = countOf(kKeyPatchData);
    if (banks == 1 && metas == kPatchCount && datas == kPatchCount)
        return QLRESULT_OK;
    damage = juce::String("It holds ") + juce::String(banks) + ", " + juce::String(metas) + " and " + juce::String(datas)
             + " of the 1, 64 and 64 parts a bank has (bank metadata, patch metadata, patch data).";
    return askToRepair(file, false);
}

std::int32_t QLBankFile::loadDamaged(const juce::File& file, std::int32_t loaded)
{
    // Only a file with a bank's header is a damaged bank; anything else is refused as it is.
    const LoadProblem problem = getLoadProblem();
    if (getHeaderMagic() != kMagic
        || (problem != LoadProblem::kCutShort && problem != LoadProblem::kBadTable && problem != LoadProblem::kChecksum))
        return loaded;
    // Bytes that fail their checksum have changed since they were written, and nothing tells
    // which: no repair can mend that, and one would give the damage a checksum that matches
    // it, after which it would open without a word. The file is refused and left as it is.
    // (A table that is unreadable although the bytes match their checksum was written so, and
    // is rebuilt below.)
    if (problem == LoadProblem::kChecksum || (problem == LoadProblem::kBadTable && !checksumMatches(file)))
    {
        damage = kChecksumDamage;
        unloadFile();
        return QLRESULT_BAD_DATA;
    }

    // The table is lost (the file was cut short) or unreadable: the contents that are still
    // whole are found by scanning them and keyed as a bank's writer puts them, the bank's
    // metadata first, then each slot's metadata and data.
    damage = problem == LoadProblem::kCutShort
                 ? "It is cut short: the end of the file, with its table of contents, is missing."
                 : "Its table of contents is damaged.";
    std::vector<ql_file_compartment> table;
    bool bankMetadata = false;
    int metas = 0;
    int datas = 0;
    for (const ql_found_piece& piece : scanContents(file))
    {
        ql_file_compartment entry;
        entry.offset = piece.offset;
        entry.size = piece.size;
        entry.type = piece.treeId != 0 ? QL_COMPARTMENT_RIFF : QL_COMPARTMENT_MEMORY_BLOCK;
        if (piece.treeId == kMetaChunkId && !bankMetadata)
        {
            entry.key = kKeyBankMetadata;
            bankMetadata = true;
        }
        else if (piece.treeId == kMetaChunkId)
            entry.key = metas++ < kPatchCount ? kKeyPatchMetadata : kKeySurplusPatchMetadata;
        else
            entry.key = datas++ < kPatchCount ? kKeyPatchData : kKeySurplusPatchData;
        table.push_back(entry);
    }
    if (!bankMetadata || loadWithTable(file, std::move(table)) != QLRESULT_OK)
    {
        damage += "  Nothing in it can be read back.";
        unloadFile();
        return loaded;
    }
    const int kept = std::min(std::min(metas, datas), kPatchCount);
    damage += kept > 0 ? juce::String("  A repair keeps the first ") + juce::String(kept)
                             + " slots, which can still be read, and empties the others."
                       : juce::String("  A repair keeps the bank's details and empties every slot.");
    return askToRepair(file, true);
}

std::int32_t QLBankFile::askToRepair(const juce::File& file, bool rewrite)
{
    const QLPrompter::Answer answer = QLPrompter::question(
        "Bank File Damaged",
        juce::String("The bank file you are trying to load appears to be damaged.  Would you like Brennoval to attempt "
                     "repair?\n\n")
            + file.getFullPathName() + "\n" + damage);
    if (answer != QLPrompter::Answer::kYes)
    {
        // Nobody could be asked: not the user's "No", so the caller keeps the bank to ask again.
        unloadFile();
        return answer == QLPrompter::Answer::kNotAsked ? QLRESULT_NOT_READY : QLRESULT_DECLINED;
    }
    // A bank rebuilt from its contents is written whole even when nothing is missing: only
    // then does it check as intact again.
    const std::int32_t repaired = rewrite ? rewriteDamagedWith([this] { return repairChanges(); }) : repair();
    if (repaired != QLRESULT_OK)
    {
        QL_LOG("ERROR", "QLBankFile::loadFile", "%s: the repair could not be written",
               file.getFullPathName().toRawUTF8());
        unloadFile();
        return QLRESULT_FAILED;
    }
    damage.clear();
    return QLRESULT_OK;
}

std::int32_t QLBankFile::repair()
{
    if (getLoadedFile() == juce::File())
        return QLRESULT_NOT_FOUND;
    // Worked out again from the file as it is under its lock: another program may have
    // repaired it meanwhile, and a second repair would add its slots once more.
    return changeCompartmentsWith([this] { return repairChanges(); });
}

std::vector<QLFilePacker::ql_compartment_change> QLBankFile::repairChanges() const
{
    std::vector<ql_compartment_change> missing;
    // The surplus moves first, every one beyond the layout in one change, so it keeps its order.
    const struct
    {
        std::uint32_t key;
        int keep;
        std::uint32_t surplusKey;
    } layout[] = {{kKeyBankMetadata, 1, kKeySurplusBankMetadata},
                  {kKeyPatchMetadata, kPatchCount, kKeySurplusPatchMetadata},
                  {kKeyPatchData, kPatchCount, kKeySurplusPatchData}};
    for (const auto& l : layout)
        if (countOf(l.key) > l.keep)
        {
            ql_compartment_change move{l.key, l.keep, QL_COMPARTMENT_MEMORY_BLOCK, {}, 0};
            move.rekey = l.surplusKey;
            move.rekeyThroughLast = true;
            missing.push_back(std::move(move));
        }
    if (countOf(kKeyBankMetadata) == 0)
        missing.push_back(defaultMetadataAt(kKeyBankMetadata, 0));
    for (int i = countOf(kKeyPatchMetadata); i < kPatchCount; ++i)
        missing.push_back(defaultMetadataAt(kKeyPatchMetadata, i));
    for (int i = countOf(kKeyPatchData); i < kPatchCount; ++i)
        missing.push_back(emptySlotAt(i));
    return missing;
}

int QLBankFile::countOf(std::uint32_t key) const
{
    int count = 0;
    getCompartmentCount(key, count);
    return count;
}

QLSmartPtr<QLMetaData> QLBankFile::readMetadata(std::uint32_t key, int index)
{
    QLSmartPtr<QLMetaData> metadata(new QLMetaData());
    QLSmartPtr<QLRiffPacker> tree;
    if (getCompartmentAsRiffPacker(key, index, tree) == QLRESULT_OK && tree->getId() == kMetaChunkId)
        metadata->setRiff(tree);
    return metadata;
}

QLSmartPtr<QLMetaData> QLBankFile::getBankMetadata()
{
    return readMetadata(kKeyBankMetadata, 0);
}

bool QLBankFile::setBankMetadata(const QLSmartPtr<QLMetaData>& metadata)
{
    // Replacing a compartment that is not there would change nothing and still answer 1.
    if (!metadata || countOf(kKeyBankMetadata) == 0)
        return false;
    return replaceCompartmentRiff(kKeyBankMetadata, 0, metadata->getRiff()) == QLRESULT_OK;
}

QLSmartPtr<QLMetaData> QLBankFile::getPatchMetadata(int i)
{
    if (i < 0 || i >= kPatchCount)
        return QLSmartPtr<QLMetaData>(new QLMetaData());
    return readMetadata(kKeyPatchMetadata, i);
}

bool QLBankFile::setPatchMetadata(int i, const QLSmartPtr<QLMetaData>& metadata)
{
    if (i < 0 || i >= kPatchCount || !metadata || countOf(kKeyPatchMetadata) <= i)
        return false;
    return replaceCompartmentRiff(kKeyPatchMetadata, i, metadata->getRiff()) == QLRESULT_OK;
}

juce::MemoryBlock QLBankFile::getPatchData(int i)
{
    juce::MemoryBlock block;
    if (i >= 0 && i < kPatchCount)
        getCompartmentAsBlock(kKeyPatchData, i, block);
    return block;
}

}   // namespace quorlane
