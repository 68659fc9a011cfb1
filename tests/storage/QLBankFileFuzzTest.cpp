// Damaged and hostile bank files, from a fixed seed: whatever the bytes, opening answers a code,
// repairs only what it may, and an opened bank reads and takes metadata without a fault (run
// under AddressSanitizer in CI). The long runs belong to the fuzzing scripts.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/QLMetaData.h"
#include "core/QLString.h"
#include "storage/QLBankFile.h"
#include "tests/storage/QLFilePackerTestSupport.h"
#include "tests/storage/QLStorageTestSupport.h"

namespace quorlane {
namespace bank_file_fuzz_test {

class QLBankFileFuzz : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLBankFile bank;
        ASSERT_EQ(bank.createFile(file), QLRESULT_OK);
        for (int i = 0; i < 64; i += 9)
        {
            QLSmartPtr<QLMetaData> metadata(new QLMetaData());
            metadata->setName(QLString("slot"));
            metadata->addTag(i);
            ASSERT_TRUE(bank.setPatchMetadata(i, metadata));
            // Patch data is a chunk tree in the real banks; any bytes will do for the file.
            ASSERT_EQ(bank.changeCompartment(QLBankFile::kKeyPatchData, i, QL_COMPARTMENT_RIFF,
                                             blockOf(std::string(100 + i, static_cast<char>(i))), 0),
                      QLRESULT_OK);
        }
        validBytes = fileBytes(file);
    }

    void exercise(const std::string& bytes, bool answer)
    {
        writeFileBytes(file, bytes);
        QLScriptedPrompter prompter;
        prompter.answerAlways(answer);
        QLBankFile bank;
        const std::int32_t loaded = bank.loadFile(file, 1);
        ASSERT_TRUE(loaded == QLRESULT_OK || loaded == QLRESULT_BAD_DATA || loaded == QLRESULT_DECLINED) << loaded;
        if (loaded != QLRESULT_OK)
            return;
        bank.getBankMetadata();
        for (int i = 0; i < bank.getPatchCount(); ++i)
        {
            bank.getPatchMetadata(i);
            bank.getPatchData(i);
        }
        QLSmartPtr<QLMetaData> metadata(new QLMetaData());
        metadata->setName(QLString("written"));
        const int slot = std::uniform_int_distribution<int>(0, 63)(random);
        ASSERT_TRUE(bank.setPatchMetadata(slot, metadata));
        QLBankFile again;
        ASSERT_EQ(again.QLFilePacker::loadFile(file, 1), QLRESULT_OK);   // surplus would ask again
        EXPECT_EQ(again.getPatchMetadata(slot)->getName()->compareTo("written"), 1);
    }

    QLScratchFolder scratch;
    juce::File file = scratch.file("fuzzed.ql_bnbank");
    std::string validBytes;
    std::mt19937 random{77031};
};

TEST_F(QLBankFileFuzz, DamagedBanksOpenRepairOrAreRefused)
{
    std::uniform_int_distribution<int> byte(0, 255);
    const int entries = rawAt<std::int32_t>(validBytes, kAtCount);
    for (int round = 0; round < 400; ++round)
    {
        SCOPED_TRACE(round);
        std::string bytes = validBytes;
        const auto anywhere = [&] { return std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random); };
        const int entry = std::uniform_int_distribution<int>(0, entries - 1)(random);
        switch (round % 5)
        {
        case 0:   // bytes anywhere, metadata and patch data included
            for (int k = 0; k < 1 + round % 8; ++k)
                bytes[anywhere()] = static_cast<char>(byte(random));
            break;
        case 1:   // an entry moved or resized
            putAt<std::uint64_t>(bytes, rawEntryAt(bytes, entry) + 8 * static_cast<std::size_t>(round % 2),
                                 std::uniform_int_distribution<std::uint64_t>(0, bytes.size() + 64)(random));
            break;
        case 2:   // an entry's key changed: slots go missing or turn surplus
            putAt<std::uint32_t>(bytes, rawEntryAt(bytes, entry) + 16,
                                 round % 4 == 0 ? std::uniform_int_distribution<std::uint32_t>()(random)
                                                : rawAt<std::uint32_t>(bytes, rawEntryAt(bytes, (entry + 1) % entries) + 16));
            break;
        case 3:   // fewer entries: the last ones are lost
            putAt<std::int32_t>(bytes, kAtCount, std::uniform_int_distribution<std::int32_t>(0, entries)(random));
            break;
        default:   // the magic changed
            putAt<std::uint32_t>(bytes, kAtMagic, std::uniform_int_distribution<std::uint32_t>()(random));
            break;
        }
        if (round % 3 != 0)
            refreshChecksum(bytes);
        ASSERT_NO_FATAL_FAILURE(exercise(bytes, round % 2 == 0));
    }
}

}   // namespace bank_file_fuzz_test
}   // namespace quorlane
