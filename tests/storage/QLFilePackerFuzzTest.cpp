// Damaged and random compartment files, from a fixed seed: whatever the bytes, loading answers
// 1 or bad data, and a loaded file reads and changes without a fault (run under
// AddressSanitizer in CI). The long runs belong to the fuzzing scripts.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/QLException.h"
#include "storage/QLFilePacker.h"
#include "tests/storage/QLFilePackerTestSupport.h"
#include "tests/storage/QLStorageTestSupport.h"

namespace quorlane {
namespace file_packer_fuzz_test {

class QLFilePackerFuzz : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLFilePacker writer;
        QLSmartPtr<QLRiffPacker> tree(new QLRiffPacker(ql_fourcc("node")));
        tree->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("leaf"), "payload", 7)));
        buildCompartmentFile(writer, valid, {{kKeyA, "0123456789"}, {kKeyB, std::string(700, 'b')}});
        ASSERT_EQ(writer.insertRiffPacker(kKeyA, 1, tree), QLRESULT_OK);
        validBytes = fileBytes(valid);
    }

    /** Loads the bytes both ways and, when they load, reads everything and makes a change. */
    void exercise(const std::string& bytes)
    {
        writeFileBytes(file, bytes);
        for (std::uint8_t verify : {0, 1})
        {
            QLFilePacker packer;
            const std::int32_t loaded = packer.loadFile(file, verify);
            ASSERT_TRUE(loaded == QLRESULT_OK || loaded == QLRESULT_BAD_DATA) << loaded;
            if (loaded != QLRESULT_OK)
                continue;
            for (std::uint32_t key : {kKeyA, kKeyB, ql_fourcc("none")})
            {
                int count = 0;
                packer.getCompartmentCount(key, count);
                for (int i = 0; i <= count; ++i)
                {
                    juce::MemoryBlock block;
                    QLSmartPtr<QLRiffPacker> tree;
                    const std::int32_t asBlock = packer.getCompartmentAsBlock(key, i, block);
                    const std::int32_t asTree = packer.getCompartmentAsRiffPacker(key, i, tree);
                    EXPECT_TRUE(asBlock == QLRESULT_OK || asBlock == QLRESULT_NOT_FOUND);
                    EXPECT_TRUE(asTree == QLRESULT_OK || asTree == QLRESULT_NOT_FOUND || asTree == QLRESULT_BAD_DATA);
                }
            }
            // A file whose bytes fail their checksum (loaded without verification) is never
            // rewritten: that would give the damage a checksum that matches it.
            if (verify == 0 && QLFilePacker().loadFile(file, 1) != QLRESULT_OK)
            {
                EXPECT_EQ(packer.insertMemoryBlock(kKeyB, 0, blockOf("fuzz")), QLRESULT_FAILED);
                EXPECT_TRUE(sameBytes(fileBytes(file), bytes));
                continue;
            }
            ASSERT_EQ(packer.insertMemoryBlock(kKeyB, 0, blockOf("fuzz")), QLRESULT_OK);
            QLFilePacker reread;
            ASSERT_EQ(reread.loadFile(file, 1), QLRESULT_OK);
            EXPECT_EQ(compartmentText(reread, kKeyB, 0), "fuzz");
            writeFileBytes(file, bytes);
        }
    }

    QLScratchFolder scratch;
    juce::File valid = scratch.file("valid");
    juce::File file = scratch.file("fuzzed");
    std::string validBytes;
    std::mt19937 random{20240523};
};

TEST_F(QLFilePackerFuzz, DamagedFilesLoadOrAreRefusedAndNeverReadOutside)
{
    ASSERT_NO_FATAL_FAILURE(exercise(validBytes));
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 1500; ++round)
    {
        SCOPED_TRACE(round);
        std::string bytes = validBytes;
        const auto anywhere = [&] { return std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random); };
        const auto entryField = [&] {
            const int entry = std::uniform_int_distribution<int>(0, rawAt<std::int32_t>(validBytes, kAtCount) - 1)(random);
            return rawEntryAt(bytes, entry) + 8 * std::uniform_int_distribution<std::size_t>(0, 1)(random);
        };
        // Values near the limits the checks guard, and random ones.
        const std::uint64_t edges[] = {0, 1, 39, 40, 41, validBytes.size() - 96, validBytes.size(), 1ull << 31,
                                       1ull << 63, ~0ull, std::uniform_int_distribution<std::uint64_t>()(random)};
        const std::uint64_t edge = edges[std::uniform_int_distribution<std::size_t>(0, std::size(edges) - 1)(random)];
        switch (round % 6)
        {
        case 0:
            for (int k = 0; k < 1 + round % 4; ++k)
                bytes[anywhere()] = static_cast<char>(byte(random));
            break;
        case 1:
            putAt<std::uint64_t>(bytes, kAtTableOffset, edge);
            break;
        case 2:
            putAt<std::int32_t>(bytes, kAtCount, static_cast<std::int32_t>(edge));
            break;
        case 3:
            putAt<std::uint64_t>(bytes, entryField(), edge);
            break;
        case 4:
            bytes.resize(anywhere());
            break;
        default:
            for (int k = 0; k < 1 + round % 50; ++k)
                bytes.push_back(static_cast<char>(byte(random)));
            break;
        }
        // Half the time the checksum is made to fit, so the structure checks are reached with
        // verification too.
        if (round % 2 == 0 && bytes.size() >= 4)
            refreshChecksum(bytes);
        ASSERT_NO_FATAL_FAILURE(exercise(bytes));
    }
}

TEST_F(QLFilePackerFuzz, RandomBytesLoadOrAreRefused)
{
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 500; ++round)
    {
        SCOPED_TRACE(round);
        std::string bytes(std::uniform_int_distribution<std::size_t>(0, 400)(random), '\0');
        for (char& c : bytes)
            c = static_cast<char>(byte(random));
        // A plausible header now and then, so that the table is read.
        if (round % 3 == 0 && bytes.size() >= 40)
        {
            putAt<std::uint64_t>(bytes, kAtTableOffset, 40 + byte(random));
            putAt<std::int32_t>(bytes, kAtCount, byte(random) % 8);
        }
        ASSERT_NO_FATAL_FAILURE(exercise(bytes));
    }
}

}   // namespace file_packer_fuzz_test
}   // namespace quorlane
