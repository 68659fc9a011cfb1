/*
 * Tests QLFilePacker's compartment file end to end, building every file through the packer itself.
 * Each file is checked two ways: as raw bytes (a 40-byte header, the contents, then a table of
 * 24-byte entries at the end) and by loading it into a second packer that sees only what is on
 * disk. The fixture wires the packer to a QLFaultyFileSystem so that load cases can inject open
 * failures. The parameterised suites patch headers, table entries and single bytes, refreshing the
 * checksum where only the structural checks are meant to refuse the file. The checksum tests hold
 * the packer's computeChecksum to a slow byte-by-byte reference.
 */
#include "storage/QLFilePacker.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/QLException.h"
#include "core/QLRiffPacker.h"
#include "core/QLVersionInfo.h"
#include "tests/storage/QLFilePackerTestSupport.h"
#include "tests/storage/QLStorageTestSupport.h"

namespace quorlane {
namespace file_packer_test {

class QLFilePackerTest : public ::testing::Test
{
protected:
    // Members are built in declaration order: path needs scratch and packer needs files, so these
    // four must keep this order.
    QLScratchFolder scratch;
    juce::File path = scratch.file("packed");
    QLFaultyFileSystem files;   // no fault unless a test sets one
    QLFilePacker packer{files};

    /** A second packer's view of the file on disk. */
    std::int32_t reload(QLFilePacker& other, std::uint8_t verify = 1) { return other.loadFile(path, verify); }
};

//==== layout ====

TEST_F(QLFilePackerTest, CreateWritesTheHeaderAloneWithItsChecksum)
{
    // A file with no compartments is the header alone, so the table offset equals the header size,
    // 40, and the count is 0.
    ASSERT_EQ(packer.createFile(path, kTestMagic), QLRESULT_OK);
    const std::string bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_EQ(bytes.substr(kAtMagic, 4), "tset");   // 'test' stored as its integer value
    EXPECT_EQ(rawAt<std::uint64_t>(bytes, kAtTableOffset), 40u);
    // The first two version words are the major and minor version (see
    // LoadTakesTheWritersVersionAndMagic); the next two are only held to the values written here.
    EXPECT_EQ(rawAt<std::uint32_t>(bytes, kAtVersion), 1u);
    EXPECT_EQ(rawAt<std::uint32_t>(bytes, kAtVersion + 4), 4u);
    EXPECT_EQ(rawAt<std::uint32_t>(bytes, kAtVersion + 8), 0u);
    EXPECT_EQ(rawAt<std::uint32_t>(bytes, kAtVersion + 12), 1u);
    EXPECT_EQ(rawAt<std::int32_t>(bytes, kAtCount), 0);
    EXPECT_EQ(rawAt<std::uint32_t>(bytes, kAtReserved), 0u);
    // A new file carries its real checksum, so it passes its own verification.
    EXPECT_EQ(rawAt<std::uint32_t>(bytes, kAtChecksum), 2969u);

    // A separate packer loads with verification on, so the stored checksum must match the bytes.
    QLFilePacker other;
    EXPECT_EQ(reload(other), QLRESULT_OK);
    EXPECT_EQ(other.getMagicNumber(), kTestMagic);
    // createFile also leaves the writing packer holding the new file as its loaded file.
    EXPECT_EQ(packer.getLoadedFile(), path);
}

TEST_F(QLFilePackerTest, ThreeByteBlockIsStoredAfterTheHeaderWithItsEntryAtTheEnd)
{
    // Layout traced: "abc" fills bytes 40 to 42, the table starts at 43, and its one entry holds
    // offset 40 and size 3 (8 bytes each), then the key at 59 and type 1 at 63, for 67 bytes in
    // all.
    buildCompartmentFile(packer, path, {{kKeyA, "abc"}});
    const std::string bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), 40u + 3u + 24u);
    EXPECT_EQ(rawAt<std::uint64_t>(bytes, kAtTableOffset), 43u);
    EXPECT_EQ(rawAt<std::int32_t>(bytes, kAtCount), 1);
    EXPECT_EQ(bytes.substr(40, 3), "abc");
    EXPECT_EQ(rawAt<std::uint64_t>(bytes, 43), 40u);
    EXPECT_EQ(rawAt<std::uint64_t>(bytes, 51), 3u);
    EXPECT_EQ(bytes.substr(59, 4), "dcba");
    EXPECT_EQ(rawAt<std::uint32_t>(bytes, 63), 1u);
    EXPECT_EQ(rawAt<std::uint32_t>(bytes, kAtChecksum), 34375u);

    QLFilePacker other;
    ASSERT_EQ(reload(other), QLRESULT_OK);
    EXPECT_EQ(compartmentText(other, kKeyA, 0), "abc");
}

TEST_F(QLFilePackerTest, ChecksumRunsOnAcrossPiecesWithSignedBytes)
{
    // 300 content bytes make 40 + 300 + 24 = 364 bytes in the file.
    std::string block(300, '\0');
    for (std::size_t k = 0; k < block.size(); ++k)
        block[k] = static_cast<char>((k * 37) % 256);   // crosses two 128-byte pieces, half the bytes negative
    buildCompartmentFile(packer, path, {{kKeyA, block}});
    const std::string bytes = fileBytes(path);
    EXPECT_EQ(bytes.size(), 364u);
    EXPECT_EQ(rawAt<std::uint32_t>(bytes, kAtChecksum), 38045u);
}

/** The checksum as the format states it, one byte at a time with a division each. */
std::uint32_t checksumByTheBook(const std::string& fileBytes)
{
    // Starts at byte 4 because bytes 0 to 3 hold the checksum itself; i restarts at 0 every 128
    // covered bytes.
    std::uint32_t h = 0;
    for (std::size_t k = 4; k < fileBytes.size(); ++k)
    {
        const auto i = static_cast<std::uint32_t>((k - 4) % 128);
        // Each byte is read as signed and sign-extended to 32 bits before shifting: byte 0x80
        // becomes -128, that is 0xFFFFFF80, and at i = 9 it is shifted left by 1.
        const auto widened = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(fileBytes[k])));
        // The sum is formed in uint32 arithmetic, wrapping at 2^32, and only then reduced; the
        // packer's faster checksum must give the same value.
        h = (h + i + (widened << (i & 7))) % 134217727u;
    }
    return h;
}

// Contents that drive the running value across both ends of its range again and again (long
// runs of the largest and of the most negative bytes, then noise): a file written in the
// writer's pieces and read back in the reader's carries the checksum the format states, also
// where a 128-byte piece crosses an end of the range.
TEST_F(QLFilePackerTest, ChecksumIsTheFormatsAlsoWhereTheValueWrapsAround)
{
    // A fixed seed keeps the noise, and so the expected checksum, the same on every run.
    std::mt19937 random(66);
    std::string block;
    for (int run = 0; run < 24; ++run)
    {
        // Fills cycle through 0x7F, 0x80 (-128 as signed) and 0; each run is 977 bytes longer than
        // the last, so runs do not stay aligned to the 128-byte pieces.
        const char fill = run % 3 == 0 ? '\x7F' : run % 3 == 1 ? '\x80'
                                                               : '\0';
        block.append(40000 + 977 * static_cast<std::size_t>(run), fill);
        for (int k = 0; k < 3001; ++k)
            block += static_cast<char>(random());
    }
    // The second compartment repeats the block from byte 12345, so the same contents are summed
    // again at another alignment.
    buildCompartmentFile(packer, path, {{kKeyA, block}, {kKeyB, block.substr(12345)}});
    const std::string bytes = fileBytes(path);
    // Both the checksum the writer stored and a fresh computeChecksum over bytes 4 onward must
    // equal the reference.
    EXPECT_EQ(rawAt<std::uint32_t>(bytes, kAtChecksum), checksumByTheBook(bytes));
    EXPECT_EQ(QLFilePacker::computeChecksum(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4, bytes.size() - 4),
              checksumByTheBook(bytes));
    QLFilePacker other;
    EXPECT_EQ(reload(other), QLRESULT_OK);
}

// The value crossing each end of its range at every place in a 128-byte piece: a long rise
// (bytes 0x7F) that ends at the top at a different byte each time, and a rise and a fall
// (bytes 0x80) that crosses zero at a different byte each time, then noise.
TEST(QLFilePackerChecksumTest, IsTheFormatsWhereverThePieceCrossesAnEndOfTheRange)
{
    std::mt19937 random(6602);
    // Shape 0 is a run of 0x7F growing by 11 bytes per shift; shape 1 is 600 bytes of 0x7F, then a
    // run of 0x80 one byte longer per shift. Over 300 shifts each shape's run ends at every
    // position within a 128-byte piece.
    for (int shape = 0; shape < 2; ++shape)
        for (std::size_t shift = 0; shift < 300; ++shift)
        {
            std::string bytes(4, '\0');   // where the checksum goes
            if (shape == 0)
                bytes.append(32000 + 11 * shift, '\x7F');
            else
                bytes.append(600, '\x7F').append(560 + shift, '\x80');
            for (int k = 0; k < 384; ++k)
                bytes += static_cast<char>(random());
            // ASSERT stops at the first mismatch, and the message names the shape and shift needed
            // to reproduce it.
            ASSERT_EQ(QLFilePacker::computeChecksum(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4, bytes.size() - 4),
                      checksumByTheBook(bytes))
                << "shape " << shape << ", shift " << shift;
        }
}

TEST_F(QLFilePackerTest, CreateOverAnExistingFileReplacesItWhole)
{
    // 5000 bytes stand where the file will be created; afterwards only the 40-byte header remains
    // and the folder lists this file alone, so no side file is left.
    writeFileBytes(path, std::string(5000, 'x'));
    ASSERT_EQ(packer.createFile(path, kTestMagic), QLRESULT_OK);
    EXPECT_EQ(fileBytes(path).size(), 40u);
    QLFilePacker other;
    EXPECT_EQ(reload(other), QLRESULT_OK);
    EXPECT_EQ(scratch.fileNames(), std::vector<std::string>{"packed"});
}

TEST_F(QLFilePackerTest, CreateForgetsTheCompartmentsOfTheFileLoadedBefore)
{
    buildCompartmentFile(packer, path, {{kKeyA, "one"}, {kKeyA, "two"}});
    const juce::File second = scratch.file("second");
    // Creating a second file while the first is loaded drops the first file's table, so key A
    // counts 0 on the new file.
    ASSERT_EQ(packer.createFile(second, kTestMagic), QLRESULT_OK);
    int count = -1;
    packer.getCompartmentCount(kKeyA, count);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(packer.insertMemoryBlock(kKeyA, 0, blockOf("new")), QLRESULT_OK);
    QLFilePacker other;
    ASSERT_EQ(other.loadFile(second, 1), QLRESULT_OK);
    EXPECT_EQ(compartmentText(other, kKeyA, 0), "new");
    // Index 1 comes back as a result code in angle brackets rather than text, so the new file
    // holds exactly one A compartment.
    EXPECT_EQ(compartmentText(other, kKeyA, 1), "<18>");
}

//==== changing ====

TEST_F(QLFilePackerTest, ReplacingWithAnEmptyBlockRemovesTheCompartment)
{
    // The file holds A "one", B "other" and A "two"; removing A index 0 moves "two" to index 0 and
    // leaves B in place.
    buildCompartmentFile(packer, path, {{kKeyA, "one"}, {kKeyB, "other"}, {kKeyA, "two"}});
    ASSERT_EQ(packer.changeCompartment(kKeyA, 0, QL_COMPARTMENT_MEMORY_BLOCK, juce::MemoryBlock(), 0), QLRESULT_OK);
    QLFilePacker other;
    ASSERT_EQ(reload(other), QLRESULT_OK);
    int count = 0;
    other.getCompartmentCount(kKeyA, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(compartmentText(other, kKeyA, 0), "two");
    EXPECT_EQ(compartmentText(other, kKeyB, 0), "other");
}

TEST_F(QLFilePackerTest, ReplacingPastTheLastChangesNothingAndSucceeds)
{
    buildCompartmentFile(packer, path, {{kKeyA, "one"}, {kKeyA, "two"}});
    const std::string before = fileBytes(path);
    // Index 5 lies past the two A compartments, so the call returns OK without adding or changing
    // anything.
    ASSERT_EQ(packer.changeCompartment(kKeyA, 5, QL_COMPARTMENT_MEMORY_BLOCK, blockOf("five"), 0), QLRESULT_OK);
    const std::string after = fileBytes(path);
    EXPECT_EQ(after.size(), before.size());
    // The comparison starts at byte 4, past the checksum, so every byte the checksum covers must
    // be equal.
    EXPECT_EQ(after.substr(4), before.substr(4));
}

TEST_F(QLFilePackerTest, InsertingAtIndexZeroPutsTheNewCompartmentBeforeTheFirst)
{
    // B "b" sits at 40 and A "old" at 41; inserting A at index 0 puts its entry before the old A
    // entry but after B.
    buildCompartmentFile(packer, path, {{kKeyB, "b"}, {kKeyA, "old"}});
    ASSERT_EQ(packer.insertMemoryBlock(kKeyA, 0, blockOf("new")), QLRESULT_OK);
    const auto table = rawTable(fileBytes(path));
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].key, kKeyB);
    EXPECT_EQ(table[1].key, kKeyA);
    // Contents follow table order: "b" at 40, "new" at 41, and "old" moved from 41 to 44.
    EXPECT_EQ(table[1].offset, 41u);
    EXPECT_EQ(table[2].offset, 44u);
    EXPECT_EQ(compartmentText(packer, kKeyA, 0), "new");
    EXPECT_EQ(compartmentText(packer, kKeyA, 1), "old");
}

TEST_F(QLFilePackerTest, InsertingPastTheLastAppendsAtTheEndOfTheFileEvenWhenEmpty)
{
    buildCompartmentFile(packer, path, {{kKeyA, "a0"}, {kKeyB, "b0"}});
    // Indexes 7 and 9 both lie past the count, so both append: "a1" at 44 after "a0" (40) and "b0"
    // (42), then an entry of size 0.
    ASSERT_EQ(packer.insertMemoryBlock(kKeyA, 7, blockOf("a1")), QLRESULT_OK);
    ASSERT_EQ(packer.insertMemoryBlock(kKeyA, 9, juce::MemoryBlock()), QLRESULT_OK);
    const auto table = rawTable(fileBytes(path));
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[2].key, kKeyA);
    EXPECT_EQ(table[2].offset, 44u);
    EXPECT_EQ(table[3].size, 0u);
    EXPECT_EQ(compartmentText(packer, kKeyA, 1), "a1");
    EXPECT_EQ(compartmentText(packer, kKeyA, 2), "");
}

TEST_F(QLFilePackerTest, ChangingOneCompartmentKeepsTheOthersWithTheirKeysAndTypes)
{
    buildCompartmentFile(packer, path, {{kKeyA, "first"}, {kKeyB, std::string(1500, 'b')}, {kKeyA, "third"}});
    // A tree with id "node" and three data bytes replaces A index 1, "third", which is table entry
    // 2.
    QLSmartPtr<QLRiffPacker> tree(new QLRiffPacker(ql_fourcc("node"), "xyz", 3));
    ASSERT_EQ(packer.replaceCompartmentRiff(kKeyA, 1, tree), QLRESULT_OK);

    const auto table = rawTable(fileBytes(path));
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[1].key, kKeyB);
    // Types are kept per entry: B stays a memory block while the replaced A becomes RIFF.
    EXPECT_EQ(table[1].type, static_cast<std::uint32_t>(QL_COMPARTMENT_MEMORY_BLOCK));
    EXPECT_EQ(table[2].key, kKeyA);
    EXPECT_EQ(table[2].type, static_cast<std::uint32_t>(QL_COMPARTMENT_RIFF));

    QLFilePacker other;
    ASSERT_EQ(reload(other), QLRESULT_OK);
    EXPECT_EQ(compartmentText(other, kKeyA, 0), "first");
    EXPECT_TRUE(compartmentText(other, kKeyB, 0) == std::string(1500, 'b'));
    QLSmartPtr<QLRiffPacker> read;
    ASSERT_EQ(other.getCompartmentAsRiffPacker(kKeyA, 1, read), QLRESULT_OK);
    EXPECT_EQ(read->getId(), ql_fourcc("node"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->getData()), 3), "xyz");
}

// Two objects (two programs) on one file, each changing it from the table it read once: each
// change is applied to the file as the other left it, so both hold and the file stays whole.
TEST_F(QLFilePackerTest, ChangesOfTwoObjectsOnOneFileAreBothKept)
{
    // Both packers share the fixture's file system and read the same table; each then changes the
    // file from its own, later stale, table.
    buildCompartmentFile(packer, path, {{kKeyA, "a0"}, {kKeyA, "a1"}, {kKeyB, "b0"}});
    QLFilePacker other(files);
    ASSERT_EQ(reload(other), QLRESULT_OK);
    ASSERT_EQ(packer.changeCompartment(kKeyA, 0, QL_COMPARTMENT_MEMORY_BLOCK, blockOf("first's, longer than a0"), 0),
              QLRESULT_OK);
    ASSERT_EQ(other.changeCompartment(kKeyB, 0, QL_COMPARTMENT_MEMORY_BLOCK, blockOf("other's"), 0), QLRESULT_OK);
    ASSERT_EQ(packer.insertMemoryBlock(kKeyA, 2, blockOf("appended")), QLRESULT_OK);
    // other's table never saw "appended" or the longer first A, yet its change lands on A index 1
    // without damaging either.
    ASSERT_EQ(other.changeCompartment(kKeyA, 1, QL_COMPARTMENT_MEMORY_BLOCK, blockOf("x"), 0), QLRESULT_OK);

    QLFilePacker fresh;
    // A fresh packer verifies the checksum and the table, so a file left inconsistent by either
    // writer fails here.
    ASSERT_EQ(reload(fresh), QLRESULT_OK) << "the file is damaged";
    EXPECT_EQ(compartmentText(fresh, kKeyA, 0), "first's, longer than a0");
    EXPECT_EQ(compartmentText(fresh, kKeyA, 1), "x");
    EXPECT_EQ(compartmentText(fresh, kKeyA, 2), "appended");
    EXPECT_EQ(compartmentText(fresh, kKeyB, 0), "other's");
    // Each object now reads the file as it is.
    EXPECT_EQ(compartmentText(other, kKeyA, 2), "appended");
}

TEST_F(QLFilePackerTest, ChangesNeedALoadedFileAndATree)
{
    QLSmartPtr<QLRiffPacker> tree(new QLRiffPacker(ql_fourcc("node")));
    // With no file loaded, both inserts return NOT_FOUND.
    EXPECT_EQ(packer.insertMemoryBlock(kKeyA, 0, blockOf("x")), QLRESULT_NOT_FOUND);
    EXPECT_EQ(packer.insertRiffPacker(kKeyA, 0, tree), QLRESULT_NOT_FOUND);

    buildCompartmentFile(packer, path, {{kKeyA, "keep"}});
    const std::string before = fileBytes(path);
    // With a file loaded, a null tree returns FAILED and the bytes on disk stay exactly as before.
    EXPECT_EQ(packer.replaceCompartmentRiff(kKeyA, 0, QLSmartPtr<QLRiffPacker>()), QLRESULT_FAILED);
    EXPECT_EQ(packer.insertRiffPacker(kKeyA, 0, QLSmartPtr<QLRiffPacker>()), QLRESULT_FAILED);
    EXPECT_TRUE(sameBytes(fileBytes(path), before));
}

//==== reading ====

TEST_F(QLFilePackerTest, ReadingBeyondTheCountFindsNothingAndLeavesTheBlock)
{
    buildCompartmentFile(packer, path, {{kKeyA, "only"}});
    juce::MemoryBlock block = blockOf("untouched");
    // An index past the single A compartment, a negative index and an absent key each return
    // NOT_FOUND and leave the output block as it was.
    EXPECT_EQ(packer.getCompartmentAsBlock(kKeyA, 1, block), QLRESULT_NOT_FOUND);
    EXPECT_EQ(packer.getCompartmentAsBlock(kKeyA, -1, block), QLRESULT_NOT_FOUND);
    EXPECT_EQ(packer.getCompartmentAsBlock(kKeyB, 0, block), QLRESULT_NOT_FOUND);
    EXPECT_EQ(textOf(block), "untouched");
    // After unloadFile, reads find nothing and the magic number reads 0.
    packer.unloadFile();
    EXPECT_EQ(packer.getCompartmentAsBlock(kKeyA, 0, block), QLRESULT_NOT_FOUND);
    EXPECT_EQ(packer.getMagicNumber(), 0u);
}

TEST_F(QLFilePackerTest, ContentsThatAreNoTreeAreBadDataAndGiveAnEmptyPointer)
{
    // Forty 'q' bytes are no RIFF tree; the pointer, which held a tree before the call, comes back
    // empty along with BAD_DATA.
    buildCompartmentFile(packer, path, {{kKeyA, std::string(40, 'q')}});
    QLSmartPtr<QLRiffPacker> tree(new QLRiffPacker(ql_fourcc("old ")));
    EXPECT_EQ(packer.getCompartmentAsRiffPacker(kKeyA, 0, tree), QLRESULT_BAD_DATA);
    EXPECT_FALSE(tree);
}

TEST_F(QLFilePackerTest, ReadingAfterTheFileWasDeletedOrCutThrowsAnIoError)
{
    // "abc" lies at 40 to 42 and the 3000 'z' at 43 to 3042, so cutting the file to 100 bytes
    // keeps the first whole and truncates the second.
    buildCompartmentFile(packer, path, {{kKeyA, "abc"}, {kKeyB, std::string(3000, 'z')}});
    // Cut behind the packer's back: the second compartment now runs past the end of the file.
    writeFileBytes(path, fileBytes(path).substr(0, 100));
    // The table stays in memory and contents are read from disk on each request, so the intact
    // compartment still reads.
    EXPECT_EQ(compartmentText(packer, kKeyA, 0), "abc");
    try
    {
        juce::MemoryBlock block;
        packer.getCompartmentAsBlock(kKeyB, 0, block);
        FAIL() << "read past the end of the file";
    }
    catch (const QLException& e)
    {
        // A short read throws QLException with code 13 instead of returning a result code.
        EXPECT_EQ(e.getCode(), 13);
        EXPECT_STREQ(e.getMessageText(), "File I/O failure");
    }

    // Once the file is gone, even the compartment that read before throws, with the same code and
    // a different message.
    path.deleteFile();
    try
    {
        juce::MemoryBlock block;
        packer.getCompartmentAsBlock(kKeyA, 0, block);
        FAIL() << "read a deleted file";
    }
    catch (const QLException& e)
    {
        EXPECT_EQ(e.getCode(), 13);
        EXPECT_STREQ(e.getMessageText(), "No input stream.  File moved?");
    }
}

//==== loading ====

struct LoadCase
{
    // name becomes the test-name suffix, prepare makes the file to load and may set faults on the
    // packer's file system, and expected is the code loadFile must return.
    const char* name;
    std::function<juce::File(QLScratchFolder&, QLFaultyFileSystem&)> prepare;
    std::int32_t expected;
};

class QLFilePackerLoad : public ::testing::TestWithParam<LoadCase>
{
};

TEST_P(QLFilePackerLoad, AnswersItsCodeAndLoadsNothing)
{
    QLScratchFolder scratch;
    QLFaultyFileSystem files;
    QLFilePacker packer(files);
    // A file loaded before is forgotten by the failed load.
    buildCompartmentFile(packer, scratch.file("loaded"), {{kKeyA, "x"}});
    // prepare runs after the good file is loaded, so a fault it sets hits only the failing load.
    const juce::File file = GetParam().prepare(scratch, files);
    // With and without verification the code must match, and afterwards the packer holds nothing:
    // no compartments, no file and magic 0.
    for (std::uint8_t verify : {0, 1})
    {
        EXPECT_EQ(packer.loadFile(file, verify), GetParam().expected);
        int count = -1;
        packer.getCompartmentCount(kKeyA, count);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(packer.getLoadedFile(), juce::File());
        EXPECT_EQ(packer.getMagicNumber(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLFilePackerLoad,
    ::testing::Values(
        LoadCase{"NonExistentFile", [](QLScratchFolder&, QLFaultyFileSystem&) { return juce::File(); }, QLRESULT_NOT_FOUND},
        LoadCase{"MissingFile", [](QLScratchFolder& s, QLFaultyFileSystem&) { return s.file("missing"); },
                 QLRESULT_NOT_FOUND},
        LoadCase{"Folder",
                 [](QLScratchFolder& s, QLFaultyFileSystem&) {
                     // A folder exists at the path but is no file, so the load answers NOT_FOUND.
                     s.file("folder").createDirectory();
                     return s.file("folder");
                 },
                 QLRESULT_NOT_FOUND},
        LoadCase{"NoInputStream",
                 [](QLScratchFolder& s, QLFaultyFileSystem& files) {
                     // The file exists and is valid; only opening its stream fails, which gives
                     // NO_STREAM rather than NOT_FOUND.
                     files.failOpenInput = true;
                     return s.file("loaded");
                 },
                 QLRESULT_NO_STREAM},
        LoadCase{"EmptyFile",
                 [](QLScratchFolder& s, QLFaultyFileSystem&) {
                     writeFileBytes(s.file("empty"), "");
                     return s.file("empty");
                 },
                 QLRESULT_BAD_DATA},
        LoadCase{"ShortHeader",
                 [](QLScratchFolder& s, QLFaultyFileSystem&) {
                     // 39 bytes is one byte short of the 40-byte header.
                     writeFileBytes(s.file("short"), fileBytes(s.file("loaded")).substr(0, 39));
                     return s.file("short");
                 },
                 QLRESULT_BAD_DATA}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

/** A valid two-compartment file, damaged by one patch of its header or table; the checksum is
    refreshed afterwards, so the table checks alone must refuse it. */
struct TableCase
{
    // damage patches the raw bytes of a valid file; expected is the code loadFile must return for
    // it.
    const char* name;
    std::function<void(std::string&)> damage;
    std::int32_t expected;
};

class QLFilePackerTable : public ::testing::TestWithParam<TableCase>
{
};

TEST_P(QLFilePackerTable, IsCheckedBeforeUse)
{
    QLScratchFolder scratch;
    QLFilePacker packer;
    const juce::File file = scratch.file("damaged");
    // Layout: A at 40 and B at 50, 10 bytes each, and the table at 60 with two 24-byte entries,
    // 108 bytes in all.
    buildCompartmentFile(packer, file, {{kKeyA, "0123456789"}, {kKeyB, "abcdefghij"}});
    std::string bytes = fileBytes(file);
    GetParam().damage(bytes);
    refreshChecksum(bytes);
    writeFileBytes(file, bytes);

    for (std::uint8_t verify : {0, 1})
    {
        QLFilePacker reader;
        EXPECT_EQ(reader.loadFile(file, verify), GetParam().expected);
        // Only the empty-entry case loads; its A entry then reads as absent while B stays
        // readable.
        if (GetParam().expected == QLRESULT_OK)
        {
            juce::MemoryBlock block = blockOf("before");
            EXPECT_EQ(reader.getCompartmentAsBlock(kKeyA, 0, block), QLRESULT_NOT_FOUND);   // offset 0 reads as absent
            EXPECT_EQ(compartmentText(reader, kKeyB, 0), "abcdefghij");
        }
    }
}

// Near enough to the top of the 64-bit range that adding an offset or a table size to it
// overflows.
constexpr std::uint64_t kHuge = 0xFFFFFFFFFFFFFFF0ull;

// Traced on the 108-byte file: count 3 needs a table reaching 132; entry 1 sized 11 runs from 50
// to 61, into the table at 60; entry 0 at offset 0 with size 10 has a size but no place, while
// offset 0 with size 0 is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLFilePackerTable,
    ::testing::Values(
        TableCase{"NegativeCount", [](std::string& b) { putAt<std::int32_t>(b, kAtCount, -1); }, QLRESULT_BAD_DATA},
        TableCase{"CountAboveTheLimit",
                  [](std::string& b) { putAt<std::int32_t>(b, kAtCount, QLFilePacker::kMaxCompartmentCount + 1); },
                  QLRESULT_BAD_DATA},
        TableCase{"TableRunsPastTheEnd", [](std::string& b) { putAt<std::int32_t>(b, kAtCount, 3); }, QLRESULT_BAD_DATA},
        TableCase{"TableOffsetPastTheEnd", [](std::string& b) { putAt<std::uint64_t>(b, kAtTableOffset, 1ull << 62); },
                  QLRESULT_BAD_DATA},
        TableCase{"TableOffsetThatWraps", [](std::string& b) { putAt<std::uint64_t>(b, kAtTableOffset, kHuge); },
                  QLRESULT_BAD_DATA},
        TableCase{"TableInsideTheHeader", [](std::string& b) { putAt<std::uint64_t>(b, kAtTableOffset, 16); },
                  QLRESULT_BAD_DATA},
        TableCase{"EntryInsideTheHeader", [](std::string& b) { putAt<std::uint64_t>(b, rawEntryAt(b, 0), 8); },
                  QLRESULT_BAD_DATA},
        TableCase{"EntryWithSizeButNoPlace", [](std::string& b) { putAt<std::uint64_t>(b, rawEntryAt(b, 0), 0); },
                  QLRESULT_BAD_DATA},
        TableCase{"EntryRunsIntoTheTable",
                  [](std::string& b) { putAt<std::uint64_t>(b, rawEntryAt(b, 1) + 8, 11); }, QLRESULT_BAD_DATA},
        TableCase{"EntryBehindTheTable",
                  [](std::string& b) {
                      // An entry starting one byte past the table's start is refused even with
                      // size 0.
                      putAt<std::uint64_t>(b, rawEntryAt(b, 1), rawAt<std::uint64_t>(b, kAtTableOffset) + 1);
                      putAt<std::uint64_t>(b, rawEntryAt(b, 1) + 8, 0);
                  },
                  QLRESULT_BAD_DATA},
        TableCase{"EntrySizeThatWraps", [](std::string& b) { putAt<std::uint64_t>(b, rawEntryAt(b, 1) + 8, kHuge); },
                  QLRESULT_BAD_DATA},
        TableCase{"EmptyEntryWithoutAPlace",
                  [](std::string& b) {
                      putAt<std::uint64_t>(b, rawEntryAt(b, 0), 0);
                      putAt<std::uint64_t>(b, rawEntryAt(b, 0) + 8, 0);
                  },
                  QLRESULT_OK}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST_F(QLFilePackerTest, EveryFileCutShortOfItsTableIsBadData)
{
    // The whole file is 40 + 10 + 3 + 48 = 101 bytes; every prefix from 0 to 100 bytes must fail
    // even without verification, so the header and table checks alone catch each cut.
    buildCompartmentFile(packer, path, {{kKeyA, "0123456789"}, {kKeyB, "abc"}});
    const std::string whole = fileBytes(path);
    const juce::File cut = scratch.file("cut");
    for (std::size_t length = 0; length < whole.size(); ++length)
    {
        SCOPED_TRACE(length);
        writeFileBytes(cut, whole.substr(0, length));
        QLFilePacker reader;
        EXPECT_EQ(reader.loadFile(cut, 0), QLRESULT_BAD_DATA);
        EXPECT_EQ(reader.getLoadedFile(), juce::File());
    }
}

/** One byte changed anywhere the checksum covers: verification refuses the file with bad data,
    and without verification it loads. */
class QLFilePackerChecksum : public ::testing::TestWithParam<std::pair<const char*, std::size_t>>
{
};

TEST_P(QLFilePackerChecksum, MismatchIsBadDataOnlyWhenVerifying)
{
    QLScratchFolder scratch;
    QLFilePacker writer;
    const juce::File file = scratch.file("changed");
    buildCompartmentFile(writer, file, {{kKeyA, "0123456789"}});
    std::string bytes = fileBytes(file);
    // Offsets past the end clamp to the last byte: the file is 40 + 10 + 24 = 74 bytes, so
    // LastByte flips byte 73, inside the entry's type.
    const std::size_t at = GetParam().second < bytes.size() ? GetParam().second : bytes.size() - 1;
    // Flipping bit 0x10 keeps the file's length and structure, so only the checksum can notice the
    // change.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    writeFileBytes(file, bytes);

    QLFilePacker reader;
    EXPECT_EQ(reader.loadFile(file, 1), QLRESULT_BAD_DATA);
    EXPECT_EQ(reader.getLoadedFile(), juce::File());
    EXPECT_EQ(reader.loadFile(file, 0), QLRESULT_OK);
}

// Offsets: 17 lies inside the major version, 36 is the reserved word, 45 lies inside the contents
// and 70 is the first entry's type.
INSTANTIATE_TEST_SUITE_P(Cases, QLFilePackerChecksum,
                         ::testing::Values(std::make_pair("Version", kAtVersion + 1), std::make_pair("Reserved", kAtReserved),
                                           std::make_pair("Contents", std::size_t{45}),
                                           std::make_pair("EntryType", std::size_t{50 + 20}),
                                           std::make_pair("LastByte", std::size_t{100000})),
                         [](const auto& info) { return std::string(info.param.first); });

TEST_F(QLFilePackerTest, LoadTakesTheWritersVersionAndMagic)
{
    buildCompartmentFile(packer, path, {{kKeyA, "x"}});
    std::string bytes = fileBytes(path);
    // Major 0, minor 9 and another magic are patched in, and the checksum is refreshed so that the
    // load still verifies.
    putAt<std::uint32_t>(bytes, kAtVersion, 0);
    putAt<std::uint32_t>(bytes, kAtVersion + 4, 9);
    putAt<std::uint32_t>(bytes, kAtMagic, ql_fourcc("cbnk"));
    refreshChecksum(bytes);
    writeFileBytes(path, bytes);

    QLFilePacker reader;
    EXPECT_EQ(reader.getVersion().major, 1);   // the current version while nothing is loaded
    ASSERT_EQ(reader.loadFile(path, 1), QLRESULT_OK);
    EXPECT_EQ(reader.getVersion().major, 0);
    EXPECT_EQ(reader.getVersion().minor, 9);
    EXPECT_EQ(reader.getMagicNumber(), ql_fourcc("cbnk"));
    // Rewriting stamps the current version.
    ASSERT_EQ(reader.insertMemoryBlock(kKeyA, 1, blockOf("y")), QLRESULT_OK);
    // After the insert, the minor version is 4 both in memory and at offset 20 on disk.
    EXPECT_EQ(reader.getVersion().minor, 4);
    EXPECT_EQ(rawAt<std::uint32_t>(fileBytes(path), kAtVersion + 4), 4u);
}

}   // namespace file_packer_test
}   // namespace quorlane
