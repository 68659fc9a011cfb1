// A rewrite interrupted at each of its steps: every failure leaves the old file intact, the
// packer as it was and no temporary file behind, and the next attempt writes the new file.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/QLException.h"
#include "storage/QLFilePacker.h"
#include "tests/storage/QLFilePackerTestSupport.h"
#include "tests/storage/QLStorageTestSupport.h"

namespace quorlane {
namespace file_packer_fault_test {

class QLFilePackerFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Compartments larger than one copy piece, so a rewrite takes many write calls.
        QLFilePacker writer;
        buildCompartmentFile(writer, path, {{kKeyA, std::string(1100, 'a')}, {kKeyB, "b"}, {kKeyA, std::string(600, 'c')}});
        oldBytes = fileBytes(path);

        // The same change on a copy, with nothing failing: the new file and the steps it takes.
        const juce::File copy = scratch.file("copy");
        writeFileBytes(copy, oldBytes);
        QLFilePacker measured(files);
        ASSERT_EQ(measured.loadFile(copy, 1), QLRESULT_OK);
        files.reset();
        ASSERT_EQ(change(measured), QLRESULT_OK);
        writes = files.writeCalls;
        bytes = files.bytesWritten;
        newBytes = fileBytes(copy);
        copy.deleteFile();
        files.reset();
        ASSERT_GT(writes, 5);
        ASSERT_EQ(static_cast<std::size_t>(bytes), newBytes.size() + 4);   // the checksum is written twice
    }

    static std::int32_t change(QLFilePacker& packer)
    {
        return packer.insertMemoryBlock(kKeyA, 1, blockOf(std::string(700, 'n')));
    }

    /** Loads the file, sets the fault, tries the change and checks that nothing was lost; then
        clears the fault and checks that the same packer writes the new file. A fault that may
        lose nothing that mattered (bytes silently dropped that were already right) may also
        let the change succeed; the file must then be the new one. */
    void expectOldThenNew(const std::function<void(QLFaultyFileSystem&)>& fault, bool mayStillSucceed = false)
    {
        QLFilePacker packer(files);
        ASSERT_EQ(packer.loadFile(path, 1), QLRESULT_OK);
        files.reset();
        fault(files);
        const std::int32_t result = change(packer);
        files.reset();
        if (mayStillSucceed && result == QLRESULT_OK)
        {
            EXPECT_TRUE(sameBytes(fileBytes(path), newBytes));
            writeFileBytes(path, oldBytes);
            return;
        }
        EXPECT_EQ(result, QLRESULT_FAILED);
        EXPECT_TRUE(sameBytes(fileBytes(path), oldBytes));
        EXPECT_EQ(scratch.fileNames(), std::vector<std::string>{"packed"});
        EXPECT_TRUE(compartmentText(packer, kKeyA, 1) == std::string(600, 'c')) << "the table is no longer the old one";

        ASSERT_EQ(change(packer), QLRESULT_OK);
        EXPECT_TRUE(sameBytes(fileBytes(path), newBytes));
        writeFileBytes(path, oldBytes);
        files.reset();
    }

    QLScratchFolder scratch;
    juce::File path = scratch.file("packed");
    QLFaultyFileSystem files;
    std::string oldBytes;
    std::string newBytes;
    long writes = 0;
    long long bytes = 0;
};

TEST_F(QLFilePackerFaults, EachFailingWriteLeavesTheOldFile)
{
    for (long call = 0; call < writes; ++call)
    {
        SCOPED_TRACE(call);
        expectOldThenNew([call](QLFaultyFileSystem& f) { f.failWriteCall = call; });
    }
}

TEST_F(QLFilePackerFaults, AFullDiskLeavesTheOldFileAtEveryByte)
{
    for (bool silent : {false, true})
        for (long long room = 0; room < bytes; room += (room < 48 || room > bytes - 48) ? 1 : 37)
        {
            SCOPED_TRACE(testing::Message() << "room " << room << (silent ? " (reported at the flush)" : ""));
            expectOldThenNew(
                [room, silent](QLFaultyFileSystem& f) {
                    f.diskBytes = room;
                    f.diskFullIsSilent = silent;
                },
                silent);
        }
}

struct StepCase
{
    const char* name;
    std::function<void(QLFaultyFileSystem&)> fault;
};

class QLFilePackerStepFaults : public QLFilePackerFaults, public ::testing::WithParamInterface<StepCase>
{
};

TEST_P(QLFilePackerStepFaults, LeaveTheOldFile)
{
    expectOldThenNew(GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, QLFilePackerStepFaults,
    ::testing::Values(StepCase{"OpenTheOriginal", [](QLFaultyFileSystem& f) { f.failOpenInput = true; }},
                      StepCase{"CreateTheTemporaryFile", [](QLFaultyFileSystem& f) { f.failCreate = true; }},
                      StepCase{"OpenTheTemporaryFile", [](QLFaultyFileSystem& f) { f.failOpenOutput = true; }},
                      StepCase{"FlushAndSync", [](QLFaultyFileSystem& f) { f.failFinish = true; }},
                      StepCase{"Rename", [](QLFaultyFileSystem& f) { f.failRename = true; }}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST_F(QLFilePackerFaults, AProcessThatDiesMidRewriteLeavesTheOldFile)
{
    for (long call = 0; call < writes; ++call)
    {
        SCOPED_TRACE(call);
        {
            QLFilePacker packer(files);
            ASSERT_EQ(packer.loadFile(path, 1), QLRESULT_OK);
            files.reset();
            files.stopAtWrite = call;
            EXPECT_THROW(change(packer), QLFaultyFileSystem::Stopped);
            files.reset();
        }
        // Only the temporary file was being written; it is left behind, half done.
        EXPECT_TRUE(sameBytes(fileBytes(path), oldBytes));
        // The next run, once the leftover is stale, starts afresh over it and deletes it.
        for (const juce::File& leftover : scratch.folder().findChildFiles(juce::File::findFiles, false, "packed_ql_tmp*"))
            ASSERT_TRUE(leftover.setLastModificationTime(
                juce::Time::getCurrentTime() - juce::RelativeTime::seconds(2.0 * QLFileSystem::kLeftoverAgeSeconds)));
        QLFilePacker next(files);
        ASSERT_EQ(next.loadFile(path, 1), QLRESULT_OK);
        ASSERT_EQ(change(next), QLRESULT_OK);
        EXPECT_TRUE(sameBytes(fileBytes(path), newBytes));
        EXPECT_EQ(scratch.fileNames(), std::vector<std::string>{"packed"});
        writeFileBytes(path, oldBytes);
        files.reset();
    }
}

TEST_F(QLFilePackerFaults, AFailedCreateKeepsTheFileThatWasThere)
{
    struct CreateFault
    {
        std::function<void(QLFaultyFileSystem&)> fault;
        QLERROR code;
        const char* message;
    };
    const std::vector<CreateFault> faults{
        {[](QLFaultyFileSystem& f) { f.failCreate = true; }, 12, "Could not create file"},
        {[](QLFaultyFileSystem& f) { f.failOpenOutput = true; }, 13, "Could not open output stream.  Permissions issue?"},
        {[](QLFaultyFileSystem& f) { f.failWriteCall = 0; }, 13, "Could not write to file"},
        {[](QLFaultyFileSystem& f) { f.diskBytes = 20; }, 13, "Could not write to file"},
        {[](QLFaultyFileSystem& f) { f.failFinish = true; }, 13, "Could not write to file"},
        {[](QLFaultyFileSystem& f) { f.failRename = true; }, 13, "Could not write to file"},
    };
    for (const CreateFault& c : faults)
    {
        SCOPED_TRACE(c.message);
        QLFilePacker packer(files);
        c.fault(files);
        try
        {
            packer.createFile(path, kTestMagic);
            ADD_FAILURE() << "created";
        }
        catch (const QLException& e)
        {
            EXPECT_EQ(e.getCode(), c.code);
            EXPECT_STREQ(e.getMessageText(), c.message);
        }
        files.reset();
        EXPECT_TRUE(sameBytes(fileBytes(path), oldBytes));
        EXPECT_EQ(scratch.fileNames(), std::vector<std::string>{"packed"});
        EXPECT_EQ(packer.getLoadedFile(), juce::File());
    }
}

}   // namespace file_packer_fault_test
}   // namespace quorlane
