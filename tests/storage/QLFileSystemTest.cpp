#include "storage/QLFileSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/storage/QLStorageTestSupport.h"

namespace quorlane {
namespace file_system_test {

class QLFileSystemTest : public ::testing::Test
{
protected:
    QLScratchFolder scratch;
    QLFileSystem& files = QLFileSystem::getDefault();
};

TEST_F(QLFileSystemTest, OutputOverAnExistingFileStartsAtItsFirstByteAndEmptiesIt)
{
    const juce::File file = scratch.file("existing");
    writeFileBytes(file, std::string(100, 'x'));
    {
        std::unique_ptr<juce::OutputStream> out = files.openOutput(file);
        ASSERT_NE(out, nullptr);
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
    EXPECT_TRUE(files.deleteFile(scratch.file("present")));   // gone is gone
}

TEST_F(QLFileSystemTest, ReplaceWithDataWritesTheWholeFileOrKeepsTheOld)
{
    const juce::File file = scratch.file("whole");
    ASSERT_TRUE(files.replaceWithData(file, "first", 5));
    EXPECT_EQ(fileBytes(file), "first");
    ASSERT_TRUE(files.replaceWithData(file, nullptr, 0));
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_EQ(file.getSize(), 0);
    ASSERT_TRUE(files.replaceWithData(file, "old", 3));

    const std::string longer(5000, 'n');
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

}   // namespace file_system_test
}   // namespace quorlane
