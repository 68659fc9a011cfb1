/*
 * Checks the default QLFileSystem against real files in a scratch folder. Output streams must
 * truncate, and finishOutput must compare the size on disk. replaceFile must rename over its
 * target, and missing files must get the shown answers from openInput and deleteFile.
 * replaceWithData must keep the old contents whenever a QLFaultyFileSystem fault hits one of its
 * steps, and makeFolder must succeed for each of several threads racing to create the same nested
 * path.
 */
#include "storage/QLFileSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/storage/QLStorageTestSupport.h"

namespace quorlane {
namespace file_system_test {

class QLFileSystemTest : public ::testing::Test
{
protected:
    QLScratchFolder scratch;
    // The shared default instance, so these tests run against the real file system with no faults.
    QLFileSystem& files = QLFileSystem::getDefault();
};

TEST_F(QLFileSystemTest, OutputOverAnExistingFileStartsAtItsFirstByteAndEmptiesIt)
{
    const juce::File file = scratch.file("existing");
    writeFileBytes(file, std::string(100, 'x'));
    {
        std::unique_ptr<juce::OutputStream> out = files.openOutput(file);
        ASSERT_NE(out, nullptr);
        // Position 0 although the file held 100 bytes; only 3 bytes remain after finishing, so the
        // old bytes are truncated.
        EXPECT_EQ(out->getPosition(), 0);
        ASSERT_TRUE(out->write("new", 3));
        EXPECT_TRUE(files.finishOutput(*out, file, 3));
    }
    EXPECT_EQ(fileBytes(file), "new");
}

TEST_F(QLFileSystemTest, FinishingFailsWhenTheFileOnDiskIsNotTheExpectedSize)
{
    const juce::File file = scratch.file("short");
    std::unique_ptr<juce::OutputStream> out = files.openOutput(file);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(out->write("abc", 3));
    // A size mismatch returns false but leaves the stream finishable: the same stream then passes
    // with the right size.
    EXPECT_FALSE(files.finishOutput(*out, file, 4));
    EXPECT_TRUE(files.finishOutput(*out, file, 3));
}

TEST_F(QLFileSystemTest, ReplaceRenamesOverTheTargetInOneStep)
{
    const juce::File target = scratch.file("target");
    const juce::File source = scratch.file("target_new");
    writeFileBytes(target, "old");
    writeFileBytes(source, "new");
    ASSERT_TRUE(files.replaceFile(source, target));
    EXPECT_EQ(fileBytes(target), "new");
    EXPECT_EQ(scratch.fileNames(), std::vector<std::string>{"target"});

    // A failed rename (no source) leaves the target.
    EXPECT_FALSE(files.replaceFile(source, target));
    EXPECT_EQ(fileBytes(target), "new");
}

TEST_F(QLFileSystemTest, InputOpensOnlyWhatCanBeRead)
{
    EXPECT_EQ(files.openInput(scratch.file("missing")), nullptr);
    writeFileBytes(scratch.file("present"), "x");
    EXPECT_NE(files.openInput(scratch.file("present")), nullptr);
    EXPECT_TRUE(files.deleteFile(scratch.file("present")));
    // Deleting a file that is already gone still returns true.
    EXPECT_TRUE(files.deleteFile(scratch.file("present")));   // gone is gone
}

TEST_F(QLFileSystemTest, ReplaceWithDataWritesTheWholeFileOrKeepsTheOld)
{
    const juce::File file = scratch.file("whole");
    ASSERT_TRUE(files.replaceWithData(file, "first", 5));
    EXPECT_EQ(fileBytes(file), "first");
    // A null pointer with length 0 still leaves an existing, empty file.
    ASSERT_TRUE(files.replaceWithData(file, nullptr, 0));
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_EQ(file.getSize(), 0);
    ASSERT_TRUE(files.replaceWithData(file, "old", 3));

    const std::string longer(5000, 'n');
    // 5000 bytes exceed the 100-byte disk limit of both DiskFull faults; each entry fails a
    // different step of the replacement.
    const std::vector<std::pair<const char*, void (*)(QLFaultyFileSystem&)>> faults = {
        {"Create", [](QLFaultyFileSystem& f) { f.failCreate = true; }},
        {"OpenOutput", [](QLFaultyFileSystem& f) { f.failOpenOutput = true; }},
        {"Write", [](QLFaultyFileSystem& f) { f.failWriteCall = 0; }},
        {"DiskFull", [](QLFaultyFileSystem& f) { f.diskBytes = 100; }},
        {"DiskFullSilently", [](QLFaultyFileSystem& f) { f.diskBytes = 100; f.diskFullIsSilent = true; }},
        {"Finish", [](QLFaultyFileSystem& f) { f.failFinish = true; }},
        {"Rename", [](QLFaultyFileSystem& f) { f.failRename = true; }},
    };
    for (const auto& [name, fault] : faults)
    {
        SCOPED_TRACE(name);
        QLFaultyFileSystem faulty;
        fault(faulty);
        EXPECT_FALSE(faulty.replaceWithData(file, longer.data(), longer.size()));
        EXPECT_EQ(fileBytes(file), "old");
        EXPECT_EQ(scratch.fileNames(), std::vector<std::string>{"whole"}) << "the temporary file is left";
    }
}

// Two programs started together on a new settings folder make the same folders at the same
// moment; the one whose make finds a folder just made by the other must not take it as a failure.
TEST_F(QLFileSystemTest, MakingAFolderAnotherIsMakingAtTheSameMomentSucceeds)
{
    constexpr int kMakers = 6;
    for (int round = 0; round < 40; ++round)
    {
        // Each round uses a fresh r<round> path, so it starts with no folder and must create three
        // levels.
        const juce::File folder = scratch.folder().getChildFile("r" + juce::String(round)).getChildFile("a/b/c");
        std::atomic<int> ready{0};
        std::atomic<int> made{0};
        std::vector<std::thread> makers;
        for (int i = 0; i < kMakers; ++i)
            makers.emplace_back([&] {
                // Each thread spins until all six have started, so their makeFolder calls overlap
                // as closely as possible.
                ready.fetch_add(1);
                while (ready.load() < kMakers)
                    std::this_thread::yield();
                made.fetch_add(QLFileSystem::makeFolder(folder) ? 1 : 0);
            });
        for (std::thread& t : makers)
            t.join();
        // Every thread must report success, including those whose create found the folder already
        // made by another.
        ASSERT_EQ(made.load(), kMakers) << "round " << round;
        ASSERT_TRUE(folder.isDirectory());
    }
    // Where a plain file already stands at the path, makeFolder fails.
    const juce::File aFile = scratch.file("plain");
    ASSERT_TRUE(aFile.create());
    EXPECT_FALSE(QLFileSystem::makeFolder(aFile)) << "a file stands there";
}

}   // namespace file_system_test
}   // namespace quorlane
