#include "storage/QLBankFile.h"

#include "core/QLLogger.h"
#include "core/QLRiffPacker.h"
#include "storage/QLPrompter.h"

namespace quorlane {

namespace {

constexpr std::uint32_t kMetaChunkId = ql_fourcc("meta");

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
    const std::int32_t loaded = QLFilePacker::loadFile(file, verify);
    if (loaded != QLRESULT_OK)
        return loaded;
    if (getMagicNumber() != kMagic)
    {
        // Not a bank: refused before any repair could be offered, which would write bank
        // compartments into someone else's file.
        unloadFile();
        return QLRESULT_BAD_DATA;
    }
    if (countOf(kKeyBankMetadata) == 1 && countOf(kKeyPatchMetadata) == kPatchCount
        && countOf(kKeyPatchData) == kPatchCount)
        return QLRESULT_OK;

    const QLPrompter::Answer answer = QLPrompter::question(
        "Bank File Damaged",
        "The bank file you are trying to load appears to be damaged.  Would you like Brennoval to attempt repair?");
    if (answer != QLPrompter::Answer::kYes)
    {
        // Nobody could be asked: not the user's "No", so the caller keeps the bank to ask again.
        unloadFile();
        return answer == QLPrompter::Answer::kNotAsked ? QLRESULT_NOT_READY : QLRESULT_DECLINED;
    }
    const std::int32_t repaired = repair();
    if (repaired != QLRESULT_OK)
    {
        QL_LOG("ERROR", "QLBankFile::loadFile", "%s: the repair could not be written",
               file.getFullPathName().toRawUTF8());
        unloadFile();
        return QLRESULT_FAILED;
    }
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
    // The surplus moves first, each time the first one beyond the layout, so it keeps its order.
    const struct
    {
        std::uint32_t key;
        int keep;
        std::uint32_t surplusKey;
    } layout[] = {{kKeyBankMetadata, 1, kKeySurplusBankMetadata},
                  {kKeyPatchMetadata, kPatchCount, kKeySurplusPatchMetadata},
                  {kKeyPatchData, kPatchCount, kKeySurplusPatchData}};
    for (const auto& l : layout)
        for (int i = countOf(l.key); i > l.keep; --i)
        {
            ql_compartment_change move{l.key, l.keep, QL_COMPARTMENT_MEMORY_BLOCK, {}, 0};
            move.rekey = l.surplusKey;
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
