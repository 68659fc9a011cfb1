/*
 * Tests the per-file lock and every writer that takes it. A lock is held by one holder at a time,
 * and a second holder waits only up to its bound before giving up. Releasing the lock leaves its
 * lock file in place, moving a lock carries the hold with it, and a link or a folder where the
 * lock file should be refuses the lock. Each writer of a user's file runs through a file system
 * that waits 30 ms for a lock. While another lock on the target is held, the writer answers false
 * and leaves the bytes alone, then succeeds once that lock is released.
 */
#include "storage/QLFileLock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFile.h"
#include "storage/QLBankFileManager.h"
#include "tests/storage/QLStorageTestSupport.h"

namespace quorlane {
namespace file_lock_test {

/** The real file system, whose writers wait only briefly for another holder's lock. */
class QLImpatientFileSystem : public QLFileSystem
{
public:
    // Each blocked write in the suite gives up after about 30 ms, so the tests stay short.
    static constexpr int kWaitMs = 30;
    QLFileLock lockForChange(const juce::File& file) override { return QLFileLock(file, kWaitMs); }
};

TEST(QLFileLock, OneHolderAtATimeAndTheLockFileStays)
{
    QLScratchFolder scratch;
    const juce::File file = scratch.file("settings");
    // A zero wait takes the lock at once or fails; in a fresh folder it must take it.
    QLFileLock first(file, 0);
    ASSERT_TRUE(first.isHeld());
    // The lock file is the target's name with a leading dot and a ".lock" suffix, in the same
    // folder.
    EXPECT_EQ(QLFileLock::lockFileOf(file), scratch.file(".settings.lock"));
    // The temporary lock waits 20 ms, fails, and is destroyed at the end of the statement.
    EXPECT_FALSE(QLFileLock(file, 20).isHeld()) << "a second holder waits for its bound, then gives up";
    EXPECT_TRUE(QLFileLock(scratch.file("other"), 0).isHeld()) << "another file's lock is another lock";

    QLFileLock moved = std::move(first);
    // After the move only the moved object holds the lock, and its release is the one that frees
    // it.
    EXPECT_FALSE(first.isHeld());
    EXPECT_TRUE(moved.isHeld());
    moved.release();
    EXPECT_TRUE(QLFileLock(file, 0).isHeld());
    EXPECT_TRUE(QLFileLock::lockFileOf(file).existsAsFile()) << "a lock file deleted would let two writers in";
}

TEST(QLFileLock, ALinkOrAFolderInPlaceOfTheLockFileIsNoLock)
{
    QLScratchFolder scratch;
    const juce::File victim = scratch.file("victim");
    writeFileBytes(victim, "someone else's");
    // A symlink at the lock file's path points at another file; taking the lock must neither
    // succeed nor write through the link.
    ASSERT_EQ(::symlink(victim.getFullPathName().toRawUTF8(),
                        QLFileLock::lockFileOf(scratch.file("linked")).getFullPathName().toRawUTF8()),
              0);
    EXPECT_FALSE(QLFileLock(scratch.file("linked"), 0).isHeld());
    EXPECT_EQ(fileBytes(victim), "someone else's");

    ASSERT_TRUE(QLFileLock::lockFileOf(scratch.file("foldered")).createDirectory());
    EXPECT_FALSE(QLFileLock(scratch.file("foldered"), 0).isHeld());
}

/** One writer of a user's file: the file it changes, and the change (true: answered done). */
struct LockedWriter
{
    const char* name;
    std::function<juce::File(const QLScratchFolder&)> target;
    std::function<bool(QLFileSystem&, const juce::File&)> write;
};

const LockedWriter kWriters[] = {
    {"SettingsKey", [](const QLScratchFolder& s) { return s.file("Lumivane").getChildFile("Lumivane.props"); },
     [](QLFileSystem& files, const juce::File&) { return QLAppPersistentProps("Lumivane", "Lumivane", files).setKeyString("k", "v"); }},
    {"SettingsSave", [](const QLScratchFolder& s) { return s.file("Lumivane").getChildFile("Lumivane.props"); },
     [](QLFileSystem& files, const juce::File&) { return QLAppPersistentProps("Lumivane", "Lumivane", files).save(); }},
    {"BankList", [](const QLScratchFolder& s) { return s.file("banks.ql_bankmgr"); },
     [](QLFileSystem& files, const juce::File& target) {
         QLBankFileManager list(files);
         list.setAutosavePath(target.getFullPathName());
         return list.loadAll() && list.saveAll();
     }},
    {"BankFile", [](const QLScratchFolder& s) { return s.file("bank.ql_bnbank"); },
     [](QLFileSystem& files, const juce::File& target) {
         QLBankFile bank(files);
         // The first run creates the bank; later runs load it and change its metadata, so every
         // run goes through a locked write.
         if (!target.exists())
             return bank.createFile(target) == QLRESULT_OK;
         return bank.loadFile(target, 1) == QLRESULT_OK && bank.setBankMetadata(QLSmartPtr<QLMetaData>(new QLMetaData()));
     }},
    {"WholeFile", [](const QLScratchFolder& s) { return s.file("Bright Pad.lumi_preset"); },
     [](QLFileSystem& files, const juce::File& target) { return files.replaceWithDataLocked(target, "record", 6); }},
};

class QLLockedWriters : public ::testing::TestWithParam<LockedWriter>
{
};

// Another program is changing the file: the writer waits its bound, then answers false and
// changes nothing, instead of waiting for ever or writing over the other's change.
TEST_P(QLLockedWriters, WaitBoundedlyForAnotherHolderAndThenChangeNothing)
{
    QLScratchFolder scratch;
    // Points the settings writers at the scratch folder, which is where their target path expects
    // the props file.
    const QLScopedEnv home("XDG_CONFIG_HOME", scratch.folder().getFullPathName().toStdString());
    QLScriptedPrompter prompter;
    prompter.answerAlways(false);
    QLImpatientFileSystem files;
    const juce::File target = GetParam().target(scratch);
    ASSERT_TRUE(target.getParentDirectory().createDirectory());
    // The first write creates the target, so there are bytes to compare against.
    ASSERT_TRUE(GetParam().write(files, target)) << "the first write, with nobody else";
    const std::string before = fileBytes(target);
    {
        // This lock is released at the end of the block, before the final write.
        const QLFileLock other(target, 0);
        ASSERT_TRUE(other.isHeld());
        EXPECT_FALSE(GetParam().write(files, target));
        EXPECT_EQ(fileBytes(target), before);
    }
    EXPECT_TRUE(GetParam().write(files, target)) << "once the other is done";
}

INSTANTIATE_TEST_SUITE_P(Writers, QLLockedWriters, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

}   // namespace file_lock_test
}   // namespace quorlane
