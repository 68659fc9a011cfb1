/*
 * Checks the bank list manager against real files in a scratch folder. Each case points a manager
 * at a list file, builds banks with the bank file's own writer, then checks several things: what
 * the saved list holds, what a second manager reads back, and how missing, refused, unreadable or
 * damaged banks are reported and kept. It also covers insertion, deletion, moving, selection, slot
 * contents, and two managers saving one list in turn. The user is reached only through a scripted
 * prompter: tests queue its Yes or No answers and compare its recorded notices and questions word
 * for word. Helpers parse and repack chunk trees and rewrite single fields, so damage can be aimed
 * at one part while the checksum still matches, or deliberately does not.
 */
#include "storage/QLBankFileManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "core/QLRiffPacker.h"
#include "core/QLString.h"
#include "core/QLUtf8.h"
#include "tests/storage/QLFilePackerTestSupport.h"
#include "tests/storage/QLStorageTestSupport.h"

namespace quorlane {
namespace bank_file_manager_test {

using Chunk = QLSmartPtr<QLRiffPacker>;

// Opening words of the notice a load gives when any listed bank was left out or found missing.
// Tests match it either as a prefix, through names(), or as the entire message when no bank is
// named.
constexpr const char* kSomeFailed = "Some bank files failed to load.";

// Copies exactly getLength() bytes rather than reading to a terminator, so an embedded NUL
// survives. A null pointer or null storage gives the empty string.
std::string text(const QLSmartPtr<QLString>& s)
{
    return s && s->getStorage() != nullptr ? std::string(s->getStorage(), static_cast<std::size_t>(s->getLength()))
                                           : std::string();
}

std::string nameOf(const QLSmartPtr<QLMetaData>& metadata)
{
    return metadata ? text(metadata->getName()) : "<none>";
}

// Each call makes a new record holding only a name. Tests that compare pointers, as after
// setPatchMetadataAt, can therefore see that the slot holds the very record they passed.
QLSmartPtr<QLMetaData> named(const char* name)
{
    QLSmartPtr<QLMetaData> metadata(new QLMetaData());
    metadata->setName(QLString(name));
    return metadata;
}

// Prints the id most significant byte first, which matches the text handed to ql_fourcc elsewhere
// in these tests. A null chunk prints as four NUL characters rather than failing.
std::string idOf(const Chunk& chunk)
{
    const std::uint32_t id = chunk ? chunk->getId() : 0;
    return {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
}

// With verify set, the parser checks the stored checksum; callers read getValid() or child counts
// to see what it found. Without it, trees written without a checksum, such as patch data, still
// parse.
Chunk parse(const std::string& bytes, bool verify)
{
    return Chunk(new QLRiffPacker(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                  static_cast<std::int32_t>(bytes.size()), verify ? 1 : 0));
}

/** Stores a chunk tree's checksum for the bytes as they are now. */
void refreshListChecksum(std::string& bytes)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The checksum covers every byte but the last four, which hold it. Damage written before this
    // call therefore passes the check.
    const std::uint32_t sum = QLRiffPacker::computeChecksum(data, bytes.size() - 4);
    // Stored in the host's byte order, straight over the old checksum.
    std::memcpy(bytes.data() + bytes.size() - 4, &sum, 4);
}

/** A notice or question says message first, then names file and, when given, says cause. */
::testing::AssertionResult names(const QLScriptedPrompter::Prompt& prompt, const std::string& message,
                                 const juce::File& file, const std::string& cause = {})
{
    // rfind at position 0 matches only at the very start, so this is a prefix test. An empty
    // message always passes, which lets a caller check just the file and the cause.
    if (prompt.message.rfind(message, 0) != 0)
        return ::testing::AssertionFailure() << "\"" << prompt.message << "\" does not start with \"" << message << "\"";
    // The file is sought as its full path anywhere in the text, not at a fixed place.
    if (prompt.message.find(file.getFullPathName().toStdString()) == std::string::npos)
        return ::testing::AssertionFailure() << "\"" << prompt.message << "\" does not name " << file.getFullPathName();
    // An empty cause skips this check.
    if (!cause.empty() && prompt.message.find(cause) == std::string::npos)
        return ::testing::AssertionFailure() << "\"" << prompt.message << "\" does not say \"" << cause << "\"";
    return ::testing::AssertionSuccess();
}

std::string pack(const Chunk& tree, bool checksum)
{
    // The buffer is sized from getPackedByteCount first, so packToAddress fills it exactly and no
    // trailing bytes remain.
    std::string bytes(tree->getPackedByteCount(), '\0');
    // The flag chooses whether a checksum is written: lists are packed with one, patch data
    // without.
    tree->packToAddress(bytes.data(), checksum ? 1 : 0);
    return bytes;
}

/** A bank list file in a scratch folder, banks made by the bank file's own writer, and a
    prompter that fails the test at any question it was not told to expect. */
class QLBankFileManagerTest : public ::testing::Test
{
protected:
    // On a folder with no list file, loadAll creates empty list and selection files (the first
    // test shows this). Every test thus starts from a list that exists and holds no bank.
    void SetUp() override
    {
        // The list path is set before any load or save. The backup and selection files the tests
        // inspect are expected beside it in the same folder.
        manager.setAutosavePath(listFile.getFullPathName());
        ASSERT_TRUE(manager.loadAll());
    }

    /** A new bank file named name.ql_bnbank whose bank metadata carries the name. */
    juce::File makeBank(const char* name)
    {
        // The name serves as both file stem and bank metadata name, so bankNames, which reads file
        // stems, agrees with nameOf(getBankMetadata).
        const juce::File file = scratch.file((std::string(name) + ".ql_bnbank").c_str());
        // The writer is local and goes out of scope at return, before any manager opens the new
        // file.
        QLBankFile bank;
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_EQ(bank.createFile(file), QLRESULT_OK);
        EXPECT_TRUE(bank.setBankMetadata(named(name)));
        return file;
    }

    /** Puts patch bytes into a slot through the compartment file's own writer. */
    static void putPatch(const juce::File& file, int slot, const std::string& bytes)
    {
        QLBankFile bank;
        // Opening must succeed, so a damaged file stops the test here before any slot is written.
        ASSERT_EQ(bank.loadFile(file, 1), QLRESULT_OK);
        // The bytes go in as a plain memory block, not a chunk tree, so reads give back exactly
        // these bytes.
        ASSERT_EQ(bank.changeCompartment(QLBankFile::kKeyPatchData, slot, QL_COMPARTMENT_MEMORY_BLOCK, blockOf(bytes), 0),
                  QLRESULT_OK);
    }

    /** Adds banks named by names, in order; every insert must succeed. */
    void addBanks(std::initializer_list<const char*> names)
    {
        // Each bank is appended at the current end, so names keep their order. Each insert also
        // rewrites the list file, which the backup test relies on.
        for (const char* name : names)
            ASSERT_TRUE(manager.insertFile(manager.getFileCount(), makeBank(name)));
    }

    // Uses each listed file's stem, not its metadata, so a bank that is missing or unreadable
    // still has a name here.
    std::vector<std::string> bankNames(const QLBankFileManager& m) const
    {
        std::vector<std::string> names;
        for (int i = 0; i < m.getFileCount(); ++i)
            names.push_back(m.getFile(i).getFileNameWithoutExtension().toStdString());
        return names;
    }

    /** A second manager on the same files, loaded. */
    std::unique_ptr<QLBankFileManager> reloaded(bool expectedResult = true)
    {
        // A fresh manager on the same list path sees only what reached the disk, not the first
        // manager's memory.
        auto other = std::make_unique<QLBankFileManager>();
        other->setAutosavePath(listFile.getFullPathName());
        // expectedResult is false wherever a bank is left out or found missing, since loadAll
        // reports any such failure.
        EXPECT_EQ(other->loadAll(), expectedResult);
        return other;
    }

    // Created per test; every file the test writes lives inside it.
    QLScratchFolder scratch;
    juce::File listFile = scratch.file("Lumivane_Banks.ql_bankmgr");
    // Each save first copies the list as it stood to this file, so after two inserts it holds the
    // one-bank list.
    juce::File backupFile = scratch.file("Lumivane_Banks.ql_bankmgr_bak");
    juce::File selectionFile = scratch.file("ql_bank_patch_selection.txt");
    // Declared before the manager, so by C++ member order it is constructed before the manager and
    // destroyed after it. Tests read its notices and questions and queue its answers.
    QLScriptedPrompter prompter;
    QLBankFileManager manager;
};

//==== the list file ====

TEST_F(QLBankFileManagerTest, FirstStartCreatesEmptyFilesWithoutAMessage)
{
    EXPECT_TRUE(listFile.existsAsFile());
    // Size zero: an empty file, not a packed empty tree, since nothing has been saved yet.
    EXPECT_EQ(listFile.getSize(), 0);
    EXPECT_TRUE(selectionFile.existsAsFile());
    EXPECT_EQ(manager.getFileCount(), 0);
    // The slot count is 64 even with no bank listed.
    EXPECT_EQ(manager.getPatchCount(), 64);
    // A first start is no failure, so nothing is reported.
    EXPECT_TRUE(prompter.notices.empty());
}

TEST_F(QLBankFileManagerTest, ListFileHoldsEachBanksIdPathMetadataAndFlag)
{
    addBanks({"alpha", "beta"});
    // The middle argument is the flag. Only bank 1 is flagged, which the 'selc' byte below must
    // show as 1, against 0 for bank 0.
    manager.setSelectedBank(1, 1, 0);
    ASSERT_TRUE(manager.saveAll());

    // Verified parse, so getValid() tells whether the stored checksum matches.
    const Chunk tree = parse(fileBytes(listFile), true);
    ASSERT_TRUE(tree->getValid()) << "the list is packed with its checksum";
    // The root id's four bytes at offset 8, as stored on disk, run back to front compared with
    // idOf's order.
    EXPECT_EQ(fileBytes(listFile).substr(8, 4), "rgmb");
    EXPECT_EQ(idOf(tree), "bmgr");
    ASSERT_EQ(tree->getChildCount(), 2);
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const Chunk bank = tree->getChildAt(static_cast<std::uint32_t>(i));
        EXPECT_EQ(idOf(bank), "bank");
        // Each bank entry has exactly four children in a fixed order: id, path, metadata copy,
        // selection flag.
        ASSERT_EQ(bank->getChildCount(), 4);
        EXPECT_EQ(idOf(bank->getChildAt(0)), "uuid");
        EXPECT_TRUE(QLUniqueId(bank->getChildAt(0)).isEqualTo(manager.getUniqueIdForBankAt(i)));
        EXPECT_EQ(idOf(bank->getChildAt(1)), "path");
        // The path is stored as a string chunk and must equal the listed file's full path.
        EXPECT_EQ(text(QLString(bank->getChildAt(1)).boostCopy()), manager.getFile(i).getFullPathName().toStdString());
        EXPECT_EQ(idOf(bank->getChildAt(2)), "meta");
        EXPECT_EQ(idOf(bank->getChildAt(3)), "selc");
        // The selection flag is a single byte.
        ASSERT_EQ(bank->getChildAt(3)->getDataByteCount(), 1);
        EXPECT_EQ(bank->getChildAt(3)->getData()[0], i == 1 ? 1 : 0);
    }
}

TEST_F(QLBankFileManagerTest, ListRoundTripsThroughAnotherManager)
{
    addBanks({"alpha", "beta", "gamma"});
    // Banks 0 and 2 flagged, bank 1 not, so the round trip must keep a mixed pattern.
    manager.setSelectedBank(0, 1, 0);
    manager.setSelectedBank(2, 1, 0);
    ASSERT_TRUE(manager.saveAll());

    const auto other = reloaded();
    EXPECT_EQ(bankNames(*other), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(other->getUniqueIdForBankAt(i).isEqualTo(manager.getUniqueIdForBankAt(i)));
        EXPECT_EQ(other->getBankSelected(i), manager.getBankSelected(i));
        // The metadata comes from the list or the bank, and must match the file stem makeBank gave
        // both.
        EXPECT_EQ(nameOf(other->getBankMetadata(i)), bankNames(manager)[static_cast<std::size_t>(i)]);
        EXPECT_FALSE(other->getBankMissing(i));
    }
    // Lookup by id gives the bank's index, here 2.
    EXPECT_EQ(other->getIndexForBankWithId(manager.getUniqueIdForBankAt(2)), 2);
    // A default-constructed id matches no listed bank, so the lookup gives -1.
    EXPECT_EQ(other->getIndexForBankWithId(QLUniqueId()), -1);
    EXPECT_TRUE(prompter.notices.empty());
}

/** The list file after rewriting the first bank's 'path' child to hold the bytes. */
std::string withFirstPath(const std::string& list, const std::string& path)
{
    // Verified parse, so the rewrite starts from a list that is whole.
    const Chunk tree = parse(list, true);
    const Chunk bank = tree->getChildAt(0);
    // AssignFrom with an explicit length keeps every byte of the path, NULs and ill-formed
    // sequences included.
    QLString text;
    text.AssignFrom(path.data(), static_cast<int>(path.size()));
    // A new bank chunk with the same id is built child by child, so that only the 'path' child is
    // replaced and the others are reused as they are.
    Chunk rebuilt(new QLRiffPacker(bank->getId()));
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(bank->getChildCount()); ++i)
        rebuilt->addChild(bank->getChildAt(i)->getId() == ql_fourcc("path") ? text.getRiff(ql_fourcc("path")) : bank->getChildAt(i));
    Chunk root(new QLRiffPacker(tree->getId()));
    root->addChild(rebuilt);
    // Starts at 1, because bank 0 went in as the rebuilt chunk above.
    for (std::uint32_t i = 1; i < static_cast<std::uint32_t>(tree->getChildCount()); ++i)
        root->addChild(tree->getChildAt(i));
    // Packed with a checksum, so the list still checks whole and only the path differs.
    return pack(root, true);
}

// A listed path is the bank's full path as UTF-8. One that is not well-formed, not absolute, or
// longer than any path a file can have names no bank: it is left out with the list's failure
// message (which names it), the other banks load, and nothing faults. Separators, "." and ".."
// resolve as JUCE resolves them, so such a path still finds its bank.
TEST_F(QLBankFileManagerTest, AListedPathNamesABankOnlyAsWellFormedAbsoluteText)
{
    addBanks({"alpha", "beta"});
    // The list as saved with both banks; each case rewrites its first path starting from these
    // bytes.
    const std::string list = fileBytes(listFile);
    const std::string folder = scratch.folder().getFullPathName().toStdString();
    // found tells whether the path must still lead to alpha, keeping both banks listed.
    const struct
    {
        const char* name;
        std::string path;
        bool found;
    } cases[] = {
        {"as written", folder + "/alpha.ql_bnbank", true},
        {"repeated separators, . and ..", "//" + folder + "/./beta/..//alpha.ql_bnbank", true},
        {".. above the root stays at the root", "/../.." + folder + "/alpha.ql_bnbank", true},
        {"an overlong '/'", folder + "\xC0\xAF" + "alpha.ql_bnbank", false},
        {"overlong letters, as a shared list had them", "//a" + std::string("\xE0\x81\x99\xE0\x81\x99") + "/b.ql_bnbank", false},
        {"a surrogate half", folder + "/\xED\xA0\x80.ql_bnbank", false},
        {"cut short", folder + "/alpha\xE2\x82", false},
        {"a NUL inside", folder + std::string("/alpha.ql_bnbank\0x", 18), false},
        {"relative", "alpha.ql_bnbank", false},
        {"from a user's home", "~/alpha.ql_bnbank", false},
        {"longer than any path", folder + "/" + std::string(4096, 'a') + "/../alpha.ql_bnbank", false},
        {"empty", "", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The rewritten list replaces the file before each fresh manager reads it.
        writeFileBytes(listFile, withFirstPath(list, c.path));
        // Notices from earlier cases are dropped, so the count below belongs to this case alone.
        prompter.notices.clear();
        QLBankFileManager other;
        other.setAutosavePath(listFile.getFullPathName());
        // loadAll is true only when no listed bank was left out.
        EXPECT_EQ(other.loadAll(), c.found);
        // A path that names no bank is dropped from the list rather than kept as missing, so only
        // beta remains.
        EXPECT_EQ(bankNames(other), c.found ? (std::vector<std::string>{"alpha", "beta"}) : (std::vector<std::string>{"beta"}));
        if (c.found)
        {
            // A path with extra separators, "." or ".." resolves to a file equal to the one first
            // listed.
            EXPECT_EQ(other.getFile(0), manager.getFile(0));
            EXPECT_TRUE(prompter.notices.empty());
        }
        else
        {
            // Named as well as it can be, with what is ill-formed replaced.
            ASSERT_EQ(prompter.notices.size(), 1u);
            const std::string& message = prompter.notices[0].message;
            EXPECT_EQ(message.rfind(kSomeFailed, 0), 0u) << message;
            EXPECT_NE(message.find("It is not a well-formed absolute path."), std::string::npos) << message;
            // The notice text must itself be valid UTF-8, even when the path it quotes was not.
            EXPECT_TRUE(ql_isWellFormedUtf8(message.data(), message.size()));
        }
    }
}

// A bank is named by its file's own id in every list that adds the file, so a session that
// names it finds it on another machine; a copy of the file listed beside it gets an id of its
// own, and an id a list already stores stays the bank's.
TEST_F(QLBankFileManagerTest, ABankIsKnownByItsFileIdInEveryListThatAddsIt)
{
    const juce::File file = makeBank("alpha");
    QLBankFile reader;
    ASSERT_EQ(reader.loadFile(file, 1), QLRESULT_OK);
    // The id the bank file carries in its own metadata, read before any manager touches the file.
    const QLUniqueId own = reader.getBankMetadata()->getId();
    // Unloaded so the managers below open the file on their own.
    reader.unloadFile();

    ASSERT_TRUE(manager.insertFile(0, file));
    EXPECT_TRUE(manager.getUniqueIdForBankAt(0).isEqualTo(own));
    QLBankFileManager elsewhere;
    elsewhere.setAutosavePath(scratch.file("elsewhere.ql_bankmgr").getFullPathName());
    ASSERT_TRUE(elsewhere.loadAll());
    // A second manager, on a list of its own, adopts the same id as the first, since both take it
    // from the file.
    ASSERT_TRUE(elsewhere.insertFile(0, file));
    EXPECT_TRUE(elsewhere.getUniqueIdForBankAt(0).isEqualTo(own));

    const juce::File copy = scratch.file("copy.ql_bnbank");
    // The copy carries the same id inside its bytes, so listing it beside the file it came from
    // needs a new one.
    ASSERT_TRUE(file.copyFileTo(copy));
    ASSERT_TRUE(manager.insertFile(1, copy));
    const QLUniqueId copyId = manager.getUniqueIdForBankAt(1);
    EXPECT_FALSE(copyId.isEqualTo(own));
    // With the original gone from the list, the copy keeps the id sessions know it by.
    ASSERT_TRUE(manager.deleteFile(0));
    EXPECT_TRUE(reloaded()->getUniqueIdForBankAt(0).isEqualTo(copyId));
}

TEST_F(QLBankFileManagerTest, EverySaveBacksUpThePreviousList)
{
    addBanks({"alpha"});
    // The list bytes after the first insert; the second insert's save must copy exactly these to
    // the backup.
    const std::string first = fileBytes(listFile);
    addBanks({"beta"});
    EXPECT_TRUE(sameBytes(fileBytes(backupFile), first));
    // The new list holds both banks.
    EXPECT_EQ(parse(fileBytes(listFile), true)->getChildCount(), 2);
}

/** A good list with two banks and a good backup, then the list file damaged. */
class QLBankFileManagerCorruptList : public QLBankFileManagerTest
{
protected:
    void SetUp() override
    {
        // Runs the base setup first, so the list file exists before banks are added.
        QLBankFileManagerTest::SetUp();
        // Two inserts mean two saves, so the backup holds the one-bank list and the list holds
        // both.
        addBanks({"alpha", "beta"});
        goodBackup = fileBytes(backupFile);
        ASSERT_FALSE(goodBackup.empty());
        std::string bytes = fileBytes(listFile);
        // XOR with a nonzero value always changes the middle byte, so the list no longer matches
        // its checksum.
        bytes[bytes.size() / 2] ^= 0x5a;
        writeFileBytes(listFile, bytes);
        // Kept to prove later that a No leaves the damaged bytes untouched.
        corrupt = bytes;
    }

    void expectQuestionAndNotice()
    {
        // A damaged list brings exactly one question.
        ASSERT_EQ(prompter.questions.size(), 1u);
        EXPECT_EQ(prompter.questions[0].title, "Load Banks Failure");
        EXPECT_EQ(prompter.questions[0].message,
                  "Brennoval has detected that persistent state for your loaded banks is corrupt.  Do you wish to purge "
                  "this state and load reload banks manually (recommended)?");
        ASSERT_FALSE(prompter.notices.empty());
        EXPECT_EQ(prompter.notices.back().title, "Bank Librarian");
        // The final notice is the failure message alone, naming no file.
        EXPECT_EQ(prompter.notices.back().message, kSomeFailed);
    }

    std::string goodBackup;
    std::string corrupt;
};

TEST_F(QLBankFileManagerCorruptList, NoKeepsTheListAndItsBackupUntouched)
{
    // answer queues one reply, used by the next question.
    prompter.answer(false);
    // A damaged list makes loadAll return false, whatever the answer.
    const auto other = reloaded(false);
    expectQuestionAndNotice();
    EXPECT_EQ(other->getFileCount(), 0);
    EXPECT_TRUE(sameBytes(fileBytes(listFile), corrupt));
    // No also spares the backup, which still holds the last good list.
    EXPECT_TRUE(sameBytes(fileBytes(backupFile), goodBackup));

    // A later save replaces the damaged list, and the backup still holds the good one.
    ASSERT_TRUE(other->insertFile(0, makeBank("gamma")));
    EXPECT_TRUE(sameBytes(fileBytes(backupFile), goodBackup));
    // The new list holds only gamma: the damaged list's banks were never loaded into this manager.
    EXPECT_EQ(parse(fileBytes(listFile), true)->getChildCount(), 1);
}

TEST_F(QLBankFileManagerCorruptList, YesPurgesTheListAndKeepsTheBackup)
{
    prompter.answer(true);
    const auto other = reloaded(false);
    expectQuestionAndNotice();
    EXPECT_EQ(other->getFileCount(), 0);
    // Yes writes a fresh list in place of the damaged one.
    const Chunk tree = parse(fileBytes(listFile), true);
    // The purged list carries a checksum that matches.
    ASSERT_TRUE(tree->getValid());
    EXPECT_EQ(idOf(tree), "bmgr");
    // It holds no bank at all.
    EXPECT_EQ(tree->getChildCount(), 0);
    EXPECT_TRUE(sameBytes(fileBytes(backupFile), goodBackup));
}

TEST_F(QLBankFileManagerCorruptList, AValidTreeOfAnotherKindIsDamageToo)
{
    // A tree with a valid checksum but root id 'ptch' instead of 'bmgr' must count as a damaged
    // list, giving the same question and notice.
    Chunk other(new QLRiffPacker(ql_fourcc("ptch")));
    writeFileBytes(listFile, pack(other, true));
    prompter.answer(false);
    reloaded(false);
    expectQuestionAndNotice();
}

TEST_F(QLBankFileManagerTest, UnreadableListFileIsReported)
{
    QLFaultyFileSystem files;
    // Every attempt to open a file for input fails, the list file included.
    files.failOpenInput = true;
    QLBankFileManager other(files);
    other.setAutosavePath(listFile.getFullPathName());
    // loadAll still returns true: an unopenable list is reported, not treated as a failed load.
    EXPECT_TRUE(other.loadAll());
    ASSERT_EQ(prompter.notices.size(), 1u);
    EXPECT_EQ(prompter.notices[0].title, "Bank Librarian");
    // The notice names the list file itself.
    EXPECT_TRUE(names(prompter.notices[0], "Could not open banks file.", listFile));
}

TEST_F(QLBankFileManagerTest, OldListFileIsMigratedBeforeAnEmptyOneIsCreated)
{
    addBanks({"alpha", "beta"});
    const juce::File old = scratch.file("Lumivane_Banks_1.0.ql_bankmgr");
    // Moved away so no list exists at the list path, which is when migration copies.
    ASSERT_TRUE(listFile.moveFileTo(old));
    const std::string oldBytes = fileBytes(old);

    QLBankFileManager other;
    other.setAutosavePath(listFile.getFullPathName());
    // The old file's bytes become the list file's bytes.
    EXPECT_TRUE(other.migrateFrom(old));
    EXPECT_TRUE(sameBytes(fileBytes(listFile), oldBytes));
    EXPECT_TRUE(sameBytes(fileBytes(old), oldBytes)) << "the old file is copied, not moved";
    EXPECT_TRUE(other.loadAll());
    EXPECT_EQ(bankNames(other), (std::vector<std::string>{"alpha", "beta"}));

    // Once the list file exists, nothing is copied over it.
    writeFileBytes(old, "something else");
    // With a list file present, migration refuses and returns false.
    EXPECT_FALSE(other.migrateFrom(old));
    EXPECT_TRUE(sameBytes(fileBytes(listFile), oldBytes));
}

TEST_F(QLBankFileManagerTest, SaveWithoutAListFileIsReported)
{
    QLBankFileManager unset;
    // A manager with no list path cannot save.
    EXPECT_FALSE(unset.saveAll());
    // Once the list file is deleted, saveAll fails rather than creating it again.
    listFile.deleteFile();
    EXPECT_FALSE(manager.saveAll());
    // Both failures report, each with the same title and message.
    ASSERT_EQ(prompter.notices.size(), 2u);
    for (const auto& notice : prompter.notices)
    {
        EXPECT_EQ(notice.title, "Save Bank Librarian State");
        EXPECT_EQ(notice.message, "Permissions or file path issue, could not save.");
    }
}

TEST_F(QLBankFileManagerTest, FailedWritesOfTheListLoseNothing)
{
    addBanks({"alpha"});
    const std::string before = fileBytes(listFile);
    const juce::File beta = makeBank("beta");
    // The unary + turns each captureless lambda into a plain function pointer, so the braced list
    // has one element type to loop over.
    for (auto fault : {+[](QLFaultyFileSystem& f) { f.failRename = true; },
                       +[](QLFaultyFileSystem& f) { f.failFinish = true; },
                       +[](QLFaultyFileSystem& f) { f.diskBytes = 16; }})
    {
        // Each fault gets a fresh file system and manager, so no fault leaks into the next case.
        QLFaultyFileSystem files;
        QLBankFileManager other(files);
        other.setAutosavePath(listFile.getFullPathName());
        ASSERT_TRUE(other.loadAll());
        prompter.notices.clear();
        // The fault is set after the load, so only the save made by the insert fails.
        fault(files);
        // The insert reports failure, because the list could not be written.
        EXPECT_FALSE(other.insertFile(1, beta));
        // The list file keeps its bytes from before the attempt.
        EXPECT_TRUE(sameBytes(fileBytes(listFile), before));
        ASSERT_FALSE(prompter.notices.empty());
        EXPECT_EQ(prompter.notices.back().title, "Save Bank Librarian State");
    }
}

//==== banks that go missing or are no banks ====

TEST_F(QLBankFileManagerTest, AMissingBankStaysListedUntilItsFileIsBack)
{
    addBanks({"alpha", "beta", "gamma"});
    const QLUniqueId betaId = manager.getUniqueIdForBankAt(1);
    const juce::File beta = manager.getFile(1);
    const juce::File away = scratch.file("away");
    // Beta's file moves out of its listed path.
    ASSERT_TRUE(beta.moveFileTo(away));

    // A missing bank makes the load return false, but it is not dropped.
    auto other = reloaded(false);
    ASSERT_EQ(prompter.notices.size(), 1u);
    // The notice names beta's listed path and says it does not exist.
    EXPECT_TRUE(names(prompter.notices[0], kSomeFailed, beta, "does not exist"));
    ASSERT_EQ(other->getFileCount(), 3);
    EXPECT_TRUE(other->getBankMissing(1));
    EXPECT_FALSE(other->getBankMissing(0));
    EXPECT_EQ(other->getFile(1), beta);
    EXPECT_TRUE(other->getUniqueIdForBankAt(1).isEqualTo(betaId));
    // The name comes from the metadata copy the list stores, since the file cannot be read.
    EXPECT_EQ(nameOf(other->getBankMetadata(1)), "beta") << "the list's copy of its metadata";
    // The load rewrote the list, and that list still names the missing bank.
    EXPECT_EQ(parse(fileBytes(listFile), true)->getChildCount(), 3) << "the rewritten list still names it";
    // A missing bank gives an empty block, not the one-byte block an empty slot of a readable bank
    // gives.
    EXPECT_TRUE(other->getBankPatchDataAt(1, 0).isEmpty());

    // The file is put back at its listed path.
    ASSERT_TRUE(away.moveFileTo(beta));
    // Selecting the bank opens its file again, which clears its missing flag.
    other->setSelectedBank(1, 1, 0);
    EXPECT_FALSE(other->getBankMissing(1));
    // Slot 0 now has a record whose name is empty, not a null record as a missing bank's slot has.
    EXPECT_EQ(nameOf(other->getPatchMetadataAt(0)), "");
    EXPECT_NE(other->getPatchMetadataAt(0), nullptr);
    // A readable empty slot gives one byte.
    EXPECT_EQ(other->getBankPatchDataAt(1, 0).getSize(), 1u);
    prompter.notices.clear();
    // With every bank found, a save succeeds and reports nothing.
    EXPECT_TRUE(other->saveAll());
    EXPECT_TRUE(prompter.notices.empty());
    // A fresh manager finds it too.
    EXPECT_FALSE(reloaded()->getBankMissing(1));
}

TEST_F(QLBankFileManagerTest, ABankThatGoesMissingIsReportedOnceAndKept)
{
    addBanks({"alpha", "beta"});
    // The first bank's file is moved away after it was listed.
    ASSERT_TRUE(manager.getFile(0).moveFileTo(scratch.file("away")));
    const juce::File gone = manager.getFile(0);
    // The save notices the gone file, reports it and fails once.
    EXPECT_FALSE(manager.saveAll());
    ASSERT_EQ(prompter.notices.size(), 1u);
    EXPECT_EQ(prompter.notices[0].title, "Bank state mismatch");
    // Its notice names the listed path and says it does not exist.
    EXPECT_TRUE(names(prompter.notices[0], "Have you moved or deleted bank files?", gone, "does not exist"));
    EXPECT_EQ(manager.getFileCount(), 2);
    // The bank is kept, marked missing.
    EXPECT_TRUE(manager.getBankMissing(0));
    // The second save succeeds: the missing bank was already reported, so it no longer fails a
    // save.
    EXPECT_TRUE(manager.saveAll());
    // Both banks stay in the list file.
    EXPECT_EQ(parse(fileBytes(listFile), true)->getChildCount(), 2);
    // Reported: clicking it shows its slots empty, without another notice.
    for (int click = 0; click < 2; ++click)
    {
        manager.setSelectedBank(1, 1, 0);
        manager.clearBankSelection();
        manager.setSelectedBank(0, 1, 0);
    }
    EXPECT_EQ(prompter.notices.size(), 1u);
    // The missing bank shows its slots empty.
    EXPECT_EQ(manager.getPatchLoaded(0), 0);
}

TEST_F(QLBankFileManagerTest, SelectingAMissingBankShowsEmptySlotsAndKeepsIt)
{
    addBanks({"alpha"});
    // Slot 0 holds a patch before the file goes away, so an empty slot below is due to the missing
    // file.
    putPatch(manager.getFile(0), 0, "patch bytes");
    ASSERT_TRUE(manager.getFile(0).moveFileTo(scratch.file("away")));
    // Selecting is what first finds the file gone here.
    manager.setSelectedBank(0, 1, 0);
    ASSERT_EQ(prompter.notices.size(), 1u);
    EXPECT_EQ(prompter.notices[0].title, "File I/O Exception");
    EXPECT_TRUE(names(prompter.notices[0], "No input stream.  File moved?", manager.getFile(0), "does not exist"));
    EXPECT_EQ(manager.getFileCount(), 1);
    EXPECT_TRUE(manager.getBankMissing(0));
    // Slot 0 shows empty though the file held a patch there.
    EXPECT_EQ(manager.getPatchLoaded(0), 0);
    // A missing bank's slot has no record at all, unlike a readable empty slot.
    EXPECT_EQ(manager.getPatchMetadataAt(0), nullptr);
}

/** Turns a bank file into one written by version 0.9.0, with its checksum made good again. */
void makeOld(const juce::File& file)
{
    std::string bytes = fileBytes(file);
    // The two 32-bit fields at kAtVersion are set to 0 and 9, which the refusal message below
    // quotes as version 0.9.0.
    putAt<std::uint32_t>(bytes, kAtVersion, 0);
    putAt<std::uint32_t>(bytes, kAtVersion + 4, 9);
    // The checksum is recomputed, so the file is refused for its version and not for a mismatch.
    refreshChecksum(bytes);
    writeFileBytes(file, bytes);
}

/** Removes the last 'pdat', so that opening the bank would offer a repair. */
void damageLayout(const juce::File& file)
{
    QLFilePacker raw;
    // Opened as a plain compartment file, not as a bank.
    ASSERT_EQ(raw.loadFile(file, 1), QLRESULT_OK);
    // An empty block for slot 63's patch data leaves the file with 63 of its 64 'pdat' parts, the
    // count the damage messages below quote.
    ASSERT_EQ(raw.changeCompartment(QLBankFile::kKeyPatchData, 63, QL_COMPARTMENT_MEMORY_BLOCK, {}, 0), QLRESULT_OK);
}

struct RefusedCase
{
    // Becomes the parameterised test's name.
    const char* name;
    // Turns a valid bank at the path into the refused file.
    void (*spoil)(const juce::File&);
    // The prefix the Bank Load Failure notice must start with.
    const char* message;
    // Text the notice must contain besides the file's path.
    const char* cause;
};

class QLBankFileManagerRefused : public QLBankFileManagerTest, public ::testing::WithParamInterface<RefusedCase>
{
};

// Refused before any repair question: the strict prompter fails the test at any question.
TEST_P(QLBankFileManagerRefused, InsertLeavesTheListAndTheFileAsTheyWere)
{
    addBanks({"alpha"});
    const juce::File file = makeBank("spoilt");
    // The bank is spoilt only after it is created, so the manager meets it for the first time in
    // its refused state.
    GetParam().spoil(file);
    // Snapshots taken so the test can prove neither file is written.
    const std::string bytes = fileBytes(file);
    const std::string list = fileBytes(listFile);

    EXPECT_FALSE(manager.insertFile(0, file));
    ASSERT_EQ(prompter.notices.size(), 1u);
    // One notice, under the insert's failure title.
    EXPECT_EQ(prompter.notices[0].title, "Bank Load Failure");
    EXPECT_TRUE(names(prompter.notices[0], GetParam().message, file, GetParam().cause));
    // The list keeps just alpha; the refused file is not added.
    EXPECT_EQ(bankNames(manager), std::vector<std::string>{"alpha"});
    EXPECT_TRUE(sameBytes(fileBytes(file), bytes));
    EXPECT_TRUE(sameBytes(fileBytes(listFile), list));
}

TEST_P(QLBankFileManagerRefused, LoadLeavesItOutAndLoadsTheOthers)
{
    addBanks({"alpha", "spoilt", "gamma"});
    // Spoilt after all three are listed, so the reload is the first to meet the damage.
    GetParam().spoil(manager.getFile(1));
    const juce::File spoilt = manager.getFile(1);
    // Loading returns false because one bank was left out.
    const auto other = reloaded(false);
    // The others load in order, with the refused one dropped.
    EXPECT_EQ(bankNames(*other), (std::vector<std::string>{"alpha", "gamma"}));
    ASSERT_EQ(prompter.notices.size(), 1u);
    EXPECT_TRUE(names(prompter.notices[0], kSomeFailed, spoilt, GetParam().cause));
    // The rewritten list holds the two banks that loaded.
    EXPECT_EQ(parse(fileBytes(listFile), true)->getChildCount(), 2);
    // The backup holds the previous three-bank list, so the refused entry is not lost from disk.
    EXPECT_EQ(parse(fileBytes(backupFile), true)->getChildCount(), 3) << "the backup keeps the old list";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLBankFileManagerRefused,
    ::testing::Values(
        RefusedCase{"NotABank", [](const juce::File& f) { writeFileBytes(f, std::string(200, 'x')); },
                    "Error:  Not a bank file.", "another kind of file"},
        RefusedCase{"TooShortForABank", [](const juce::File& f) { writeFileBytes(f, "knbc"); },
                    "Error:  Not a bank file.", "too short"},
        RefusedCase{"AnotherMagic",
                    [](const juce::File& f) {
                        // A compartment file from the plain packer, with one entry under kKeyA:
                        // well formed, but without the bank's magic.
                        QLFilePacker packer;
                        buildCompartmentFile(packer, f, {{kKeyA, "a"}});
                    },
                    "Error:  Not a bank file.", "another kind of file"},
        RefusedCase{"OlderThanOne", [](const juce::File& f) { makeOld(f); }, "Error:  Incompatible version.",
                    "version 0.9.0"},
        RefusedCase{"OlderThanOneAndDamaged",
                    [](const juce::File& f) {
                        // The layout damage would normally draw a repair question. The version is
                        // refused first, so no question is asked, and the cause reads "older than
                        // 1.0.0" rather than naming the version.
                        damageLayout(f);
                        makeOld(f);
                    },
                    "Error:  Incompatible version.", "older than 1.0.0"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

//==== what each problem says ====

/** A cause that keeps a file that is there from being opened. */
struct UnopenableCase
{
    // Becomes the parameterised test's name.
    const char* name;
    /** Puts the cause where file is (file may exist already). */
    void (*make)(const juce::File& file);
    // Text the notice and getBankProblem must contain.
    const char* cause;
    /** The cause is permissions, which an administrator reads past. */
    bool permissions;
};

void removeAnyFile(const juce::File& file)
{
    ::chmod(file.getFullPathName().toRawUTF8(), 0600);
    // deleteRecursively also removes the folder that AFolder puts at the path.
    file.deleteRecursively();
}

class QLBankFileManagerUnopenable : public QLBankFileManagerTest, public ::testing::WithParamInterface<UnopenableCase>
{
protected:
    void SetUp() override
    {
        // Root reads a file even at mode 000, so the permission cause cannot be produced there and
        // the case is skipped.
        if (GetParam().permissions && ::geteuid() == 0)
            GTEST_SKIP() << "running as root, which reads a file of mode 000: the permission cause cannot be made";
        QLBankFileManagerTest::SetUp();
    }
    // Runs even after a failed assertion, so every path made into a cause is reset and removed.
    void TearDown() override
    {
        for (const juce::File& file : made)
            removeAnyFile(file);
    }
    void make(const juce::File& file)
    {
        // The path is recorded before the cause is made, so cleanup covers a make that fails
        // halfway.
        made.push_back(file);
        GetParam().make(file);
    }
    std::vector<juce::File> made;
};

// Adding a file that cannot be read names it and says why, and lists nothing.
TEST_P(QLBankFileManagerUnopenable, InsertNamesTheFileAndTheCause)
{
    // Adding a path that does not exist creates a bank there, so the Missing cause has nothing to
    // report on insert.
    if (std::string(GetParam().name) == "Missing")
        GTEST_SKIP() << "adding a file that does not exist creates a new bank there";
    // A real bank is made first, then replaced by the cause.
    const juce::File file = makeBank("unopenable");
    make(file);
    // The insert fails, and the list stays empty.
    EXPECT_FALSE(manager.insertFile(0, file));
    ASSERT_EQ(prompter.notices.size(), 1u);
    EXPECT_EQ(prompter.notices[0].title, "Bank Load Failure");
    EXPECT_TRUE(names(prompter.notices[0], "No input stream.  File moved?", file, GetParam().cause));
    EXPECT_EQ(manager.getFileCount(), 0);
}

// A listed bank found unreadable as the list is read (before the window, nobody to tell) is
// named once with its cause when the window can show it, and not again at each click.
TEST_P(QLBankFileManagerUnopenable, AListedBankIsReportedOnceAtStartNotAtEachClick)
{
    addBanks({"alpha", "listed"});
    const juce::File file = manager.getFile(1);
    // The cause is made after the bank is listed, so only the reload meets it.
    make(file);

    // install(nullptr) removes the scripted prompter and returns it, kept so it can be put back.
    // During the reload nobody can be told anything.
    QLPrompter* scripted = QLPrompter::install(nullptr);
    auto other = reloaded(false);
    QLPrompter::install(scripted);
    // Nothing reached the scripted prompter while it was out.
    EXPECT_TRUE(prompter.notices.empty());
    ASSERT_EQ(other->getFileCount(), 2);
    // The unreadable bank is kept, marked missing.
    EXPECT_TRUE(other->getBankMissing(1));

    // Still unreadable, so reopenMissing returns false, but it now gives the notice held back
    // since the load.
    EXPECT_FALSE(other->reopenMissing());   // the window is up
    ASSERT_EQ(prompter.notices.size(), 1u);
    EXPECT_EQ(prompter.notices[0].title, "Bank Librarian");
    EXPECT_TRUE(names(prompter.notices[0], kSomeFailed, file, GetParam().cause));
    // The kept problem text also holds the cause.
    EXPECT_NE(other->getBankProblem(1).indexOf(GetParam().cause), -1);

    // Three rounds of clearing and selecting the bank must add no notice, and its slots show no
    // record.
    for (int click = 0; click < 3; ++click)
    {
        other->clearBankSelection();
        other->setSelectedBank(1, 1, 0);
        EXPECT_EQ(other->getPatchMetadataAt(0), nullptr);
    }
    // A second reopenMissing reports nothing new.
    other->reopenMissing();
    EXPECT_EQ(prompter.notices.size(), 1u) << prompter.notices.back().message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLBankFileManagerUnopenable,
    ::testing::Values(UnopenableCase{"Missing", [](const juce::File& f) { removeAnyFile(f); }, "does not exist", false},
                      UnopenableCase{"AFolder",
                                     [](const juce::File& f) {
                                         removeAnyFile(f);
                                         f.createDirectory();
                                     },
                                     "is a folder", false},
                      UnopenableCase{"NotARegularFile",
                                     [](const juce::File& f) {
                                         removeAnyFile(f);
                                         ::mkfifo(f.getFullPathName().toRawUTF8(), 0600);
                                     },
                                     "not a regular file", false},
                      UnopenableCase{"Unreadable",
                                     [](const juce::File& f) { ::chmod(f.getFullPathName().toRawUTF8(), 0); },
                                     "cannot be read: permission denied", true}),
    [](const ::testing::TestParamInfo<UnopenableCase>& info) { return std::string(info.param.name); });

/** A slot's patch data as the bank writer stores it: a 'RIFF' tree packed without checksum. */
std::string packedPatch(int slot)
{
    // Root 'RIFF' with one 'data' child, packed without checksum.
    Chunk root(new QLRiffPacker(ql_fourcc("RIFF")));
    // Length 3000 + slot and letter 'a' + slot differ for every slot. find() on the file can then
    // locate one slot's bytes, and comparisons tell slots apart: slot 4, for example, is 3004
    // 'e's.
    const std::string description(3000 + slot, static_cast<char>('a' + slot));
    root->addChild(Chunk(new QLRiffPacker(ql_fourcc("data"), description.data(), static_cast<std::uint32_t>(description.size()))));
    return pack(root, false);
}

/** Damage done to a bank of six named patches ("patch 0" to "patch 5", each with patch data of
    its own), what the user is told of it, and what opening it may do. */
struct DamagedCase
{
    // Becomes the parameterised test's name.
    const char* name;
    void (*spoil)(const juce::File& file);
    const char* cause;   // what the question or notice says of the damage
    int kept;            // the slots a repair keeps whole; -1: refused, no repair is offered
    bool bytesLost;      // bytes changed or cut off: nothing may be written over what is left
};

/** Flips one bit of the byte at offset within the first occurrence of needle in the file. */
void flipWithin(const juce::File& file, const std::string& needle, std::size_t offset)
{
    std::string bytes = fileBytes(file);
    const std::size_t at = bytes.find(needle);
    // The needle must be in the file, or nothing would be damaged.
    ASSERT_NE(at, std::string::npos) << needle;
    // XOR with 1 always changes the byte, by its lowest bit.
    bytes[at + offset] = static_cast<char>(bytes[at + offset] ^ 1);
    writeFileBytes(file, bytes);
}

/** The file cut inside slot 4's patch data: its table, at the end, is gone. */
void cutInsideSlotFour(const juce::File& file)
{
    QLBankFile bank;
    // The bank must open whole before it is cut, so the cut is the only damage.
    ASSERT_EQ(bank.loadFile(file, 1), QLRESULT_OK);
    std::string bytes = fileBytes(file);
    // Slot 4's data is the only one of that length.
    const std::string slot4 = packedPatch(4);
    // Locates slot 4's packed bytes in the file.
    const std::size_t at = bytes.find(slot4);
    ASSERT_NE(at, std::string::npos);
    // The bank is unloaded before the file is overwritten.
    bank.unloadFile();
    // Keeps everything up to the middle of slot 4's bytes. The table, at the end, is lost, and the
    // earlier slots survive whole, matching the 4 kept slots the CutShort case expects.
    writeFileBytes(file, bytes.substr(0, at + slot4.size() / 2));
}

class QLBankFileManagerDamaged : public QLBankFileManagerTest, public ::testing::WithParamInterface<DamagedCase>
{
protected:
    /** A bank whose slots 0 to 5 hold patches named "patch 0" to "patch 5". */
    juce::File makeFullBank()
    {
        // Named "damaged", which the repaired bank's metadata must still show.
        const juce::File file = makeBank("damaged");
        for (int slot = 0; slot < 6; ++slot)
        {
            // Each slot is written through its own open of the file, so every write is a full load
            // and change.
            QLBankFile bank;
            EXPECT_EQ(bank.loadFile(file, 1), QLRESULT_OK);
            // Patch data goes in as a chunk tree compartment, as the bank stores patches.
            EXPECT_EQ(bank.changeCompartment(QLBankFile::kKeyPatchData, slot, QL_COMPARTMENT_RIFF,
                                             blockOf(packedPatch(slot)), 0),
                      QLRESULT_OK);
            // Each slot's metadata name matches its index, which nothingDamagedWasChecksummed
            // relies on.
            EXPECT_TRUE(bank.setPatchMetadata(slot, named(("patch " + std::to_string(slot)).c_str())));
        }
        return file;
    }

    /** The file is either the damaged bytes, untouched, or a bank that checks whole and holds
        nothing but what was whole: each slot its own patch and name, or empty. */
    static ::testing::AssertionResult nothingDamagedWasChecksummed(const juce::File& file, const std::string& damaged)
    {
        // Bytes left exactly as damaged pass: a refusal that wrote nothing.
        if (fileBytes(file) == damaged)
            return ::testing::AssertionSuccess();
        QLBankFile bank;
        QLScriptedPrompter strict;   // a question here fails the test
        // Any rewritten file must open whole, without asking for a repair.
        if (bank.loadFile(file, 1) != QLRESULT_OK)
            return ::testing::AssertionFailure() << "rewritten, and still not whole";
        // Checks every slot, not only the six that were filled.
        for (int slot = 0; slot < QLBankFile::kPatchCount; ++slot)
        {
            const juce::MemoryBlock data = bank.getPatchData(slot);
            const std::string bytes(static_cast<const char*>(data.getData()), data.getSize());
            const std::string name = nameOf(bank.getPatchMetadata(slot));
            // A slot counts as whole only if both its patch bytes and its name are those it was
            // given.
            const bool own = slot < 6 && bytes == packedPatch(slot) && name == "patch " + std::to_string(slot);
            // An empty slot's data is a single zero byte.
            const bool empty = bytes == std::string(1, '\0');
            // Anything else means damaged data was written under a checksum that matches.
            if (!own && !empty)
                return ::testing::AssertionFailure() << "slot " << slot << " holds damaged data under a good checksum";
        }
        return ::testing::AssertionSuccess();
    }
};

// Opening a damaged bank answers a code, and the user is told the file and the damage: a bank
// whose bytes fail their checksum is refused unasked (no repair can tell which bytes changed);
// one that lost compartments or its table is offered its repair, and "No" leaves file and
// list as they were, "Yes" keeps every slot still whole.
TEST_P(QLBankFileManagerDamaged, TheLoadSaysWhatIsDamagedWhereAndRepairsOnlyWhatItMends)
{
    const juce::File file = makeFullBank();
    GetParam().spoil(file);
    const std::string damagedBytes = fileBytes(file);
    // A kept count of -1 marks the cases refused without any repair question.
    const bool refused = GetParam().kept < 0;

    // A repairable bank gets one question; No is queued for it.
    if (!refused)
        prompter.answer(false);
    {
        QLBankFile bank;
        // Refused damage gives BAD_DATA; declining a repair gives DECLINED.
        EXPECT_EQ(bank.loadFile(file, 1), refused ? QLRESULT_BAD_DATA : QLRESULT_DECLINED);
        // getDamage must name the cause even when nothing was loaded.
        EXPECT_NE(bank.getDamage().indexOf(GetParam().cause), -1) << bank.getDamage();
        // Either way no file stays loaded.
        EXPECT_EQ(bank.getLoadedFile(), juce::File());
    }
    EXPECT_EQ(prompter.questions.size(), refused ? 0u : 1u);
    // The direct load wrote nothing, whatever it answered.
    EXPECT_TRUE(sameBytes(fileBytes(file), damagedBytes));

    prompter.questions.clear();
    if (!refused)
        prompter.answer(false);
    // Through the manager the insert fails with the same damage.
    EXPECT_FALSE(manager.insertFile(0, file));
    if (!refused)
    {
        ASSERT_EQ(prompter.questions.size(), 1u);
        // The repair question has its own title and names file and cause.
        EXPECT_EQ(prompter.questions[0].title, "Bank File Damaged");
        EXPECT_TRUE(names(prompter.questions[0], "The bank file you are trying to load appears to be damaged.", file,
                          GetParam().cause));
    }
    ASSERT_FALSE(prompter.notices.empty());
    EXPECT_EQ(prompter.notices.back().title, "Bank Load Failure");
    // The closing notice says whether the bank was refused outright or its repair declined.
    EXPECT_TRUE(names(prompter.notices.back(),
                      refused ? "The bank file is damaged and was not loaded." : "The bank file is damaged and was not repaired.",
                      file, GetParam().cause));
    // The insert wrote nothing either.
    EXPECT_TRUE(sameBytes(fileBytes(file), damagedBytes));
    EXPECT_EQ(manager.getFileCount(), 0);

    // "Yes" to whatever is asked.
    prompter.questions.clear();
    // answerAlways keeps answering Yes to every question that follows.
    prompter.answerAlways(true);
    // Yes makes the insert succeed only where a repair exists.
    EXPECT_EQ(manager.insertFile(0, file), !refused);
    EXPECT_EQ(prompter.questions.size(), refused ? 0u : 1u);
    EXPECT_TRUE(nothingDamagedWasChecksummed(file, damagedBytes));
    if (refused)
    {
        EXPECT_TRUE(sameBytes(fileBytes(file), damagedBytes));
        // A plain compartment load still reports bad data, so no new checksum was written over the
        // damage.
        EXPECT_EQ(QLFilePacker().loadFile(file, 1), QLRESULT_BAD_DATA) << "the damage still shows";
        EXPECT_EQ(manager.getFileCount(), 0);
        return;
    }
    // The repaired bank keeps its bank metadata.
    EXPECT_EQ(nameOf(manager.getBankMetadata(0)), "damaged");
    // Slots 6 and 7 were never filled, so they read empty in every case, as does any slot the
    // repair could not keep.
    for (int slot = 0; slot < 8; ++slot)
    {
        SCOPED_TRACE(slot);
        const juce::MemoryBlock data = manager.getBankPatchDataAt(0, slot);
        // Slots below kept must hold their own patch and name.
        if (slot < GetParam().kept)
        {
            EXPECT_EQ(std::string(static_cast<const char*>(data.getData()), data.getSize()), packedPatch(slot));
            EXPECT_EQ(nameOf(manager.getPatchMetadataAtBank(0, slot)), "patch " + std::to_string(slot));
        }
        else
            EXPECT_EQ(data.getSize(), 1u) << "an empty slot";
    }
    QLBankFile repaired;
    // The repaired file opens whole.
    EXPECT_EQ(repaired.loadFile(file, 1), QLRESULT_OK) << "intact again: no question next time";
    // Still only the one question from the Yes insert: opening the repaired file asked nothing.
    EXPECT_EQ(prompter.questions.size(), 1u);
}

// A bank listed and opened while whole, then damaged on disk: no write, whether an edit of a
// bank opened before or the next start with a user who answers "Yes" to everything, ever
// leaves the file with a checksum that matches damaged data; the start names the file.
TEST_P(QLBankFileManagerDamaged, NoWriteGivesDamagedBytesAChecksumThatMatches)
{
    const juce::File file = makeFullBank();
    ASSERT_TRUE(manager.insertFile(0, file));
    // A bank opened while the file was whole, used below to try edits after the damage.
    QLBankFile openedBefore;
    ASSERT_EQ(openedBefore.loadFile(file, 1), QLRESULT_OK);
    // The file is damaged on disk while the manager and openedBefore both hold it.
    GetParam().spoil(file);
    const std::string damagedBytes = fileBytes(file);

    // Only cases where bytes changed or were cut off try edits, since such damage lies where
    // nothing may be written.
    if (GetParam().bytesLost)
    {
        // Edits through the bank opened before must fail rather than write over the damage.
        EXPECT_FALSE(openedBefore.setPatchMetadata(1, named("edited")));
        EXPECT_FALSE(openedBefore.setBankMetadata(named("edited")));
        EXPECT_TRUE(sameBytes(fileBytes(file), damagedBytes));

        // The list's own reads and edits open the bank afresh first: refused, or asked about
        // ("No", once as it is selected and once at the edit).
        if (GetParam().kept >= 0)
        {
            prompter.answer(false);
            prompter.answer(false);
        }
        manager.setSelectedBank(0, 1, 0);
        // The manager's edit fails as well.
        EXPECT_EQ(manager.setPatchMetadataAt(1, named("edited")), QLRESULT_FAILED);
        EXPECT_TRUE(sameBytes(fileBytes(file), damagedBytes));
        ASSERT_FALSE(prompter.notices.empty());
        // The empty prefix makes names() check only that the notice names the file and its cause.
        EXPECT_TRUE(names(prompter.notices.back(), "", file, GetParam().cause));
    }

    prompter.questions.clear();
    prompter.notices.clear();
    // From here Yes is given to every question.
    prompter.answerAlways(true);
    // The reload succeeds only where the damage can be repaired.
    const auto other = reloaded(GetParam().kept >= 0);
    // Even with Yes to everything, damaged data must not end up under a checksum that matches.
    EXPECT_TRUE(nothingDamagedWasChecksummed(file, damagedBytes));
    if (GetParam().kept < 0)
    {
        // Refused damage is never asked about.
        EXPECT_TRUE(prompter.questions.empty());
        ASSERT_EQ(prompter.notices.size(), 1u);
        EXPECT_EQ(prompter.notices[0].title, "Bank Librarian");
        EXPECT_TRUE(names(prompter.notices[0], kSomeFailed, file, GetParam().cause));
        // The same notice also says the bank was not loaded.
        EXPECT_TRUE(names(prompter.notices[0], kSomeFailed, file, "was not loaded"));
        // The refused bank is dropped from the list.
        EXPECT_EQ(other->getFileCount(), 0);
    }
    else
    {
        // A repairable bank draws one question and stays listed after the Yes.
        EXPECT_EQ(prompter.questions.size(), 1u);
        EXPECT_EQ(other->getFileCount(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLBankFileManagerDamaged,
    ::testing::Values(
        // Bytes changed in place: each fails the checksum, wherever it is.
        DamagedCase{"ChecksumMismatchInASlotsPatchData",
                    [](const juce::File& f) { flipWithin(f, packedPatch(0), packedPatch(0).size() / 2); },
                    "do not match their checksum", -1, true},
        DamagedCase{"ChecksumMismatchInASlotsMetadata", [](const juce::File& f) { flipWithin(f, "patch 2", 0); },
                    "do not match their checksum", -1, true},
        DamagedCase{"ChecksumMismatchInTheBankMetadata", [](const juce::File& f) { flipWithin(f, "damaged", 3); },
                    "do not match their checksum", -1, true},
        DamagedCase{"ChecksumMismatchInTheTable",
                    [](const juce::File& f) {
                        std::string bytes = fileBytes(f);
                        bytes[rawEntryAt(bytes, 5) + 8] ^= 1;   // slot 2's metadata size
                        writeFileBytes(f, bytes);
                    },
                    "do not match their checksum", -1, true},
        DamagedCase{"ChecksumMismatchInTheHeader",
                    [](const juce::File& f) {
                        std::string bytes = fileBytes(f);
                        // Flips a bit in the header after the two version fields that makeOld
                        // writes.
                        bytes[kAtVersion + 8] ^= 1;
                        writeFileBytes(f, bytes);
                    },
                    "do not match their checksum", -1, true},
        // A count the header gives wrong: the table is unreadable, and the bytes fail the checksum.
        DamagedCase{"ChecksumMismatchWithAnUnreadableTable",
                    [](const juce::File& f) {
                        std::string bytes = fileBytes(f);
                        // A count of -1 leaves the table unreadable; the checksum is not
                        // refreshed, so the bytes fail it.
                        putAt<std::int32_t>(bytes, kAtCount, -1);
                        writeFileBytes(f, bytes);
                    },
                    "do not match their checksum", -1, true},
        // What a repair mends.
        DamagedCase{"CutShort", cutInsideSlotFour, "cut short", 4, true},
        DamagedCase{"ACompartmentMissing", damageLayout, "It holds 1, 64 and 63 of the 1, 64 and 64 parts", 6, false},
        DamagedCase{"SurplusCompartments",
                    [](const juce::File& f) {
                        QLFilePacker raw;
                        // Opened as a plain compartment file, which accepts the extra parts.
                        ASSERT_EQ(raw.loadFile(f, 1), QLRESULT_OK);
                        // An extra bank metadata at index 1 and a 65th patch-data part give the 2
                        // and 65 the message quotes.
                        ASSERT_EQ(raw.insertRiffPacker(QLBankFile::kKeyBankMetadata, 1, named("spare")->getRiff()), QLRESULT_OK);
                        ASSERT_EQ(raw.insertMemoryBlock(QLBankFile::kKeyPatchData, 64, blockOf("spare")), QLRESULT_OK);
                    },
                    "It holds 2, 64 and 65 of the 1, 64 and 64 parts", 6, false},
        // A table written out of the file, its checksum made to fit: rebuilt from the contents.
        DamagedCase{"TableEntryOutOfTheFile",
                    [](const juce::File& f) {
                        std::string bytes = fileBytes(f);
                        std::uint64_t tableOffset = 0;
                        // The table's position, read as a 64-bit value from offset 8.
                        std::memcpy(&tableOffset, bytes.data() + 8, sizeof tableOffset);
                        // Offset 8 within the table's first entry gets 1 << 30, far beyond the
                        // size of any file these tests make.
                        putAt<std::uint64_t>(bytes, static_cast<std::size_t>(tableOffset) + 8, 1u << 30);
                        // The checksum is made to fit, so only the table is wrong and bytesLost is
                        // false.
                        refreshChecksum(bytes);
                        writeFileBytes(f, bytes);
                    },
                    "table of contents is damaged", 6, false}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// A file marked read-only (by whoever, for whoever) is not written, not even by an
// administrator who could replace it, and the notice says so; the bank stays listed.
TEST_F(QLBankFileManagerTest, AReadOnlyBankIsNotWrittenAndTheNoticeSaysSo)
{
    addBanks({"alpha"});
    const juce::File file = manager.getFile(0);
    // Selected before the mode change, so the edit below targets an open single bank.
    manager.setSelectedBank(0, 1, 0);
    // Mode 0444 marks the file read-only for everyone.
    ASSERT_EQ(::chmod(file.getFullPathName().toRawUTF8(), 0444), 0);
    const std::string bytes = fileBytes(file);
    EXPECT_TRUE(manager.getBankReadOnly(0));

    // The edit fails before anything is written.
    EXPECT_EQ(manager.setPatchMetadataAt(2, named("edited")), QLRESULT_FAILED);
    ASSERT_EQ(prompter.notices.size(), 1u);
    EXPECT_EQ(prompter.notices[0].title, "File I/O Exception");
    // The notice names the file and says read-only.
    EXPECT_TRUE(names(prompter.notices[0], "Failed to access.", file, "read-only"));

    // Only the manager's cached metadata changes.
    manager.getBankMetadata(0)->setName(QLString("renamed"));
    // saveBank refuses the read-only file as well, with a second notice.
    EXPECT_FALSE(manager.saveBank(0));
    ASSERT_EQ(prompter.notices.size(), 2u);
    EXPECT_TRUE(names(prompter.notices[1], "Failed to access.", file, "read-only"));

    // The file's bytes are unchanged after both attempts.
    EXPECT_TRUE(sameBytes(fileBytes(file), bytes));
    // Read-only is not missing: the bank stays listed and readable.
    EXPECT_FALSE(manager.getBankMissing(0));
    EXPECT_EQ(manager.getFileCount(), 1);
    ::chmod(file.getFullPathName().toRawUTF8(), 0644);
    // Read-only status follows the file's current mode, not a flag cached at the first check.
    EXPECT_FALSE(manager.getBankReadOnly(0));
}

TEST_F(QLBankFileManagerTest, ADamagedBankIsInsertedOnlyWhenTheRepairIsAccepted)
{
    const juce::File file = makeBank("damaged");
    damageLayout(file);
    // No to the repair question.
    prompter.answer(false);
    EXPECT_FALSE(manager.insertFile(0, file));
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_EQ(prompter.questions[0].title, "Bank File Damaged");
    EXPECT_TRUE(names(prompter.questions[0], "The bank file you are trying to load appears to be damaged.", file,
                      "It holds 1, 64 and 63 of the 1, 64 and 64 parts"));
    ASSERT_FALSE(prompter.notices.empty());
    // The No leads to a notice that the file was not repaired.
    EXPECT_TRUE(names(prompter.notices.back(), "The bank file is damaged and was not repaired.", file));
    // Nothing is listed.
    EXPECT_EQ(manager.getFileCount(), 0);

    // Yes on the next try repairs the file in place.
    prompter.answer(true);
    EXPECT_TRUE(manager.insertFile(0, file));
    EXPECT_EQ(manager.getFileCount(), 1);
    QLBankFile repaired;
    // The repaired file now opens whole.
    EXPECT_EQ(repaired.loadFile(file, 1), QLRESULT_OK);
}

/** How a damaged bank's repair question can fail to be put when the list is read. */
struct UnaskedCase
{
    // Becomes the parameterised test's name.
    const char* name;
    bool uninstall;   // no prompter at all (before any window); else one that cannot show a box now
};

class QLBankFileManagerUnasked : public QLBankFileManagerTest, public ::testing::WithParamInterface<UnaskedCase>
{
protected:
    /** The list read again by another manager while nobody can be asked. */
    std::unique_ptr<QLBankFileManager> reloadedUnasked()
    {
        // Only the NoPrompter case removes the scripted prompter and keeps it to put back;
        // otherwise nothing is removed.
        QLPrompter* scripted = GetParam().uninstall ? QLPrompter::install(nullptr) : nullptr;
        // With askable false, the installed prompter shows no question; pending counts those it
        // was asked to hold.
        prompter.askable = false;
        // The damaged bank makes the load return false.
        auto other = reloaded(false);
        if (GetParam().uninstall)
            QLPrompter::install(scripted);
        prompter.askable = true;
        return other;
    }
};

// A damaged but repairable bank read while no question can be asked (the list is read as the
// plug-in is made, before its window, maybe on a host thread) keeps its place, its id (which
// hosts' sessions name it by) and its file, in the list and in the saved list file.
TEST_P(QLBankFileManagerUnasked, ADamagedBankStaysListedUntilItsRepairCanBeAsked)
{
    addBanks({"alpha", "damaged", "gamma"});
    // The list's id, checked below to survive both the deferral and the repair.
    const QLUniqueId damagedId = manager.getUniqueIdForBankAt(1);
    damageLayout(manager.getFile(1));
    // These bytes must survive untouched until a question can be asked.
    const std::string damagedBytes = fileBytes(manager.getFile(1));

    auto other = reloadedUnasked();
    // No question is shown while none can be asked.
    EXPECT_TRUE(prompter.questions.empty());
    // A prompter that cannot show a box now records one held question; with no prompter there is
    // nothing to record.
    EXPECT_EQ(prompter.pending, GetParam().uninstall ? 0 : 1);
    ASSERT_EQ(bankNames(*other), (std::vector<std::string>{"alpha", "damaged", "gamma"}));
    // The deferred bank counts as missing until it is asked about.
    EXPECT_TRUE(other->getBankMissing(1));
    EXPECT_TRUE(other->getUniqueIdForBankAt(1).isEqualTo(damagedId));
    EXPECT_EQ(other->getIndexForBankWithId(damagedId), 1);
    EXPECT_EQ(nameOf(other->getBankMetadata(1)), "damaged") << "the list's copy of its metadata";
    // Nothing is written to the file without an answer.
    EXPECT_TRUE(sameBytes(fileBytes(other->getFile(1)), damagedBytes)) << "nothing written without an answer";
    EXPECT_EQ(parse(fileBytes(listFile), true)->getChildCount(), 3) << "the saved list still names it";
    // A further reload while still unaskable must keep naming the bank.
    const auto third = reloadedUnasked();
    EXPECT_EQ(bankNames(*third), bankNames(*other)) << "and keeps naming it at every start";
    EXPECT_TRUE(third->getUniqueIdForBankAt(1).isEqualTo(damagedId));

    // Once a question can be asked, it is: "Yes" repairs the bank in place, under its id.
    prompter.answer(true);
    // reopenMissing returns true when it put a question.
    EXPECT_TRUE(other->reopenMissing());
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_EQ(prompter.questions[0].title, "Bank File Damaged");
    EXPECT_FALSE(other->getBankMissing(1));
    EXPECT_TRUE(other->getUniqueIdForBankAt(1).isEqualTo(damagedId));
    // Slot 63, removed by damageLayout, is back as an empty one-byte slot.
    EXPECT_EQ(other->getBankPatchDataAt(1, 63).getSize(), 1u) << "the missing slot is back, empty";
    QLBankFile repaired;
    // The file now opens whole.
    EXPECT_EQ(repaired.loadFile(other->getFile(1), 1), QLRESULT_OK);
    // With every bank open, reopenMissing has nothing to ask and returns false.
    EXPECT_FALSE(other->reopenMissing()) << "nothing is left to ask";
    EXPECT_EQ(prompter.questions.size(), 1u);
    prompter.notices.clear();
    // A fresh manager loads the repaired bank without asking, under the same id.
    const auto fourth = reloaded();
    EXPECT_FALSE(fourth->getBankMissing(1));
    EXPECT_TRUE(fourth->getUniqueIdForBankAt(1).isEqualTo(damagedId));
}

TEST_P(QLBankFileManagerUnasked, NoOnceItCanBeAskedLeavesItOutAsAtLoad)
{
    addBanks({"alpha", "damaged"});
    damageLayout(manager.getFile(1));
    const juce::File damaged = manager.getFile(1);
    const std::string damagedBytes = fileBytes(damaged);
    // Both banks stay listed, the damaged one deferred.
    auto other = reloadedUnasked();
    ASSERT_EQ(other->getFileCount(), 2);

    prompter.answer(false);
    prompter.notices.clear();
    // Having put its question, reopenMissing returns true even though the answer was No.
    EXPECT_TRUE(other->reopenMissing());
    // The No drops the bank from the list, as a No at load would.
    EXPECT_EQ(bankNames(*other), std::vector<std::string>{"alpha"});
    // The list file is rewritten without it.
    EXPECT_EQ(parse(fileBytes(listFile), true)->getChildCount(), 1);
    // The damaged file itself is untouched.
    EXPECT_TRUE(sameBytes(fileBytes(damaged), damagedBytes));
    // Not without a word: the notice a load gives names the bank and its damage.
    ASSERT_EQ(prompter.notices.size(), 1u);
    EXPECT_EQ(prompter.notices[0].title, "Bank Librarian");
    // The same notice a load gives names the file and its damage.
    EXPECT_TRUE(names(prompter.notices[0], kSomeFailed, damaged, "1, 64 and 63 of the 1, 64 and 64 parts"));
    EXPECT_TRUE(names(prompter.notices[0], kSomeFailed, damaged, "was not repaired"));
}

TEST_P(QLBankFileManagerUnasked, SelectingItAsksOnceItCan)
{
    addBanks({"damaged"});
    // Slot 5 holds a patch before the damage, so the repair can be seen keeping it.
    putPatch(manager.getFile(0), 5, "patch bytes");
    damageLayout(manager.getFile(0));
    auto other = reloadedUnasked();
    ASSERT_EQ(other->getFileCount(), 1);

    prompter.answer(true);
    // Selecting the deferred bank puts its repair question.
    other->setSelectedBank(0, 1, 0);
    EXPECT_EQ(prompter.questions.size(), 1u);
    EXPECT_FALSE(other->getBankMissing(0));
    // After the Yes, slot 5's patch shows as loaded.
    EXPECT_EQ(other->getPatchLoaded(5), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLBankFileManagerUnasked,
                         ::testing::Values(UnaskedCase{"NoPrompter", true}, UnaskedCase{"CannotShowABoxNow", false}),
                         [](const ::testing::TestParamInfo<UnaskedCase>& info) { return std::string(info.param.name); });

/** Answers "Yes", and while its first question is up reads the bank again, as work running in
    a modal box's message loop can. */
class ReadingWhileAsked : public QLPrompter
{
public:
    // install(this) in the initializer puts this prompter in place and returns the previous one.
    // Members initialize in declaration order (questions, banks, bank, previous), so banks and
    // bank are ready first.
    ReadingWhileAsked(QLBankFileManager& banks, int bank) : banks(banks), bank(bank), previous(QLPrompter::install(this)) {}
    // Puts the previous prompter back when this one goes away.
    ~ReadingWhileAsked() override { QLPrompter::install(previous); }
    bool askYesNo(const juce::String&, const juce::String&) override
    {
        // Only the first question reads the same bank's patch data again, nested inside that
        // question; later calls just answer Yes.
        if (++questions == 1)
            banks.getBankPatchDataAt(bank, 0);
        return true;
    }
    // Notices are dropped.
    void notify(const juce::String&, const juce::String&) override {}

    // Counts every question put to this prompter.
    int questions = 0;

private:
    QLBankFileManager& banks;
    int bank;
    QLPrompter* previous;
};

TEST_P(QLBankFileManagerUnasked, ABankIsNotAskedAboutAgainFromInsideItsOwnQuestion)
{
    addBanks({"damaged"});
    damageLayout(manager.getFile(0));
    auto other = reloadedUnasked();
    ASSERT_TRUE(other->getBankMissing(0));
    // Replaces the scripted prompter for the rest of the test.
    ReadingWhileAsked user(*other, 0);
    // The reopen puts the repair question, during which the nested read runs.
    EXPECT_TRUE(other->reopenMissing());
    // The nested read did not put a second question about the same bank.
    EXPECT_EQ(user.questions, 1);
    // The Yes repaired it.
    EXPECT_FALSE(other->getBankMissing(0));
}

// Asked while the list is read, the answer is the user's: "Yes" repairs, "No" leaves it out.
TEST_F(QLBankFileManagerTest, ADamagedBankAskedAtLoadIsRepairedOnYesAndLeftOutOnNo)
{
    addBanks({"alpha", "damaged"});
    const QLUniqueId damagedId = manager.getUniqueIdForBankAt(1);
    const juce::File damaged = manager.getFile(1);
    damageLayout(damaged);

    // Yes to the question the reload puts.
    prompter.answer(true);
    {
        const auto other = reloaded();
        ASSERT_EQ(other->getFileCount(), 2);
        EXPECT_FALSE(other->getBankMissing(1));
        EXPECT_TRUE(other->getUniqueIdForBankAt(1).isEqualTo(damagedId));
    }
    QLBankFile repaired;
    EXPECT_EQ(repaired.loadFile(damaged, 1), QLRESULT_OK);
    repaired.unloadFile();
    // The repaired bank drew exactly one question.
    EXPECT_EQ(prompter.questions.size(), 1u);

    // The same bank is damaged again for the No case.
    damageLayout(damaged);
    prompter.answer(false);
    // With No the load returns false.
    const auto other = reloaded(false);
    // With No, the damaged bank is left out of the list.
    EXPECT_EQ(bankNames(*other), std::vector<std::string>{"alpha"});
    ASSERT_FALSE(prompter.notices.empty());
    // The load's failure notice names the damaged file.
    EXPECT_TRUE(names(prompter.notices.back(), kSomeFailed, damaged));
    // The rewritten list holds only alpha.
    EXPECT_EQ(parse(fileBytes(listFile), true)->getChildCount(), 1);
}

//==== adding, removing, moving ====

TEST_F(QLBankFileManagerTest, AddingANewFileNameCreatesAnEmptyBankNamedAfterIt)
{
    const juce::File file = scratch.file("Fresh Sounds.ql_bnbank");
    // The path names no file yet; insertFile creates an empty bank there.
    ASSERT_TRUE(manager.insertFile(0, file));
    ASSERT_TRUE(file.existsAsFile());
    // The bank's name is the file stem.
    EXPECT_EQ(nameOf(manager.getBankMetadata(0)), "Fresh Sounds");
    EXPECT_EQ(text(manager.getBankMetadata(0)->getAuthor()), "");
    EXPECT_EQ(text(manager.getBankMetadata(0)->getDescription()), "");
    // The new bank carries a modification date.
    EXPECT_FALSE(text(manager.getBankMetadata(0)->getLastModDate()).empty());
    manager.setSelectedBank(0, 1, 0);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(manager.getPatchLoaded(i), 0) << i;
    // Slot 0 is empty, so it is the first empty item.
    EXPECT_EQ(manager.getFirstEmptyItem(), 0);
    // getBankFileLoaded tells whether a file is in the list.
    EXPECT_TRUE(manager.getBankFileLoaded(file));
    EXPECT_FALSE(manager.getBankFileLoaded(scratch.file("other.ql_bnbank")));
}

TEST_F(QLBankFileManagerTest, ABankThatCannotBeCreatedIsReported)
{
    const juce::File blocker = scratch.file("plain");
    // A plain file stands where the new bank's folder would have to be.
    writeFileBytes(blocker, "a file, not a folder");
    // A bank path under that file cannot be created, so the insert fails.
    EXPECT_FALSE(manager.insertFile(0, blocker.getChildFile("new.ql_bnbank")));
    ASSERT_EQ(prompter.notices.size(), 1u);
    EXPECT_EQ(prompter.notices[0].title, "Bank Load Failure");
    // Nothing is listed.
    EXPECT_EQ(manager.getFileCount(), 0);
}

TEST_F(QLBankFileManagerTest, InsertPositionIsLimitedToTheList)
{
    addBanks({"b"});
    // -5 falls back to the front: [a, b].
    ASSERT_TRUE(manager.insertFile(-5, makeBank("a")));
    // 99 goes to the end: [a, b, d].
    ASSERT_TRUE(manager.insertFile(99, makeBank("d")));
    // 2 lands between b and d: [a, b, c, d].
    ASSERT_TRUE(manager.insertFile(2, makeBank("c")));
    EXPECT_EQ(bankNames(manager), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(QLBankFileManagerTest, DeleteRemovesTheEntryNotTheFile)
{
    addBanks({"a", "b", "c"});
    const juce::File b = manager.getFile(1);
    // Deleting drops the entry only.
    EXPECT_TRUE(manager.deleteFile(1));
    EXPECT_EQ(bankNames(manager), (std::vector<std::string>{"a", "c"}));
    // The file itself stays on disk.
    EXPECT_TRUE(b.existsAsFile());
    // The deletion is saved, as a fresh manager shows.
    EXPECT_EQ(bankNames(*reloaded()), (std::vector<std::string>{"a", "c"}));
    // With two entries left, index 2 and index -1 are out of range and delete nothing.
    EXPECT_FALSE(manager.deleteFile(2));
    EXPECT_FALSE(manager.deleteFile(-1));
    EXPECT_EQ(manager.getFileCount(), 2);
}

TEST_F(QLBankFileManagerTest, DeletingTheOtherSelectedBankShowsTheRemainingOnesSlots)
{
    addBanks({"a", "b"});
    // Only bank b has a patch in slot 4.
    putPatch(manager.getFile(1), 4, "patch");
    manager.setSelectedBank(0, 1, 0);
    manager.setSelectedBank(1, 1, 0);
    // With both banks selected there is no single bank, so slot 4 shows empty.
    EXPECT_EQ(manager.getPatchLoaded(4), 0);
    // Deleting a leaves b as the only selected bank, so its slots show again.
    ASSERT_TRUE(manager.deleteFile(0));
    EXPECT_EQ(manager.getPatchLoaded(4), 1);
}

struct MoveCase
{
    // Becomes the parameterised test's name.
    const char* name;
    std::vector<int> selected;   // per bank a, b, c, d
    // Signed step count: negative moves the selected banks toward the front.
    int n;
    // File stems in list order after the move.
    std::vector<std::string> expected;
};

class QLBankFileManagerMove : public QLBankFileManagerTest, public ::testing::WithParamInterface<MoveCase>
{
};

TEST_P(QLBankFileManagerMove, MovesSelectedBanksPastUnselectedOnes)
{
    const MoveCase& c = GetParam();
    addBanks({"a", "b", "c", "d"});
    for (int i = 0; i < 4; ++i)
        manager.setSelectedBank(i, static_cast<std::uint8_t>(c.selected[static_cast<std::size_t>(i)]), 0);
    // The move reports success, even in the cases where nothing moves.
    EXPECT_TRUE(manager.moveSelectedBanks(c.n));
    EXPECT_EQ(bankNames(manager), c.expected);
    // A fresh manager sees the same order, so the move was saved.
    EXPECT_EQ(bankNames(*reloaded()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLBankFileManagerMove,
    ::testing::Values(MoveCase{"TwoUpInOnePass", {0, 1, 1, 0}, -1, {"b", "c", "a", "d"}},
                      MoveCase{"TwoDownInOnePass", {0, 1, 1, 0}, 1, {"a", "d", "b", "c"}},
                      MoveCase{"LastUpTwice", {0, 0, 0, 1}, -2, {"a", "d", "b", "c"}},
                      MoveCase{"FirstDownStopsAtTheEnd", {1, 0, 0, 0}, 9, {"b", "c", "d", "a"}},
                      MoveCase{"HugeCountIsBounded", {0, 0, 1, 0}, -2147483647 - 1, {"c", "a", "b", "d"}},
                      MoveCase{"ZeroMovesNothing", {1, 0, 1, 0}, 0, {"a", "b", "c", "d"}},
                      MoveCase{"NoneSelected", {0, 0, 0, 0}, -3, {"a", "b", "c", "d"}}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

//==== two programs on one list ====

/** What two programs (the Standalone program and a host) do in turn to their own copies of
    one list that held x and y, each without reading the list again, and what the list file
    holds at the end. */
struct TwoListsCase
{
    const char* name;
    // Receives both managers and a callback that makes a new bank file through makeBank.
    std::function<void(QLBankFileManager& first, QLBankFileManager& second, const std::function<juce::File(const char*)>& newBank)>
        edit;
    // File stems of the list a fresh manager reads at the end.
    std::vector<std::string> expected;
    // Stems of the banks flagged as selected in that final list.
    std::vector<std::string> expectedSelected;
};

class QLBankFileManagerTwoLists : public QLBankFileManagerTest, public ::testing::WithParamInterface<TwoListsCase>
{
};

TEST_P(QLBankFileManagerTwoLists, EachSaveKeepsTheOtherProgramsChanges)
{
    addBanks({"x", "y"});
    // Both managers read the list with x and y before either edits, so each acts on its own stale
    // copy.
    const auto first = reloaded();
    const auto second = reloaded();
    GetParam().edit(*first, *second, [this](const char* name) { return makeBank(name); });
    // The final list is what the two managers' saves leave on disk.
    const auto after = reloaded();
    EXPECT_EQ(bankNames(*after), GetParam().expected);
    std::vector<std::string> selected;
    // Gathers the stems of the flagged banks, in list order.
    for (int i = 0; i < after->getFileCount(); ++i)
        if (after->getBankSelected(i) != 0)
            selected.push_back(bankNames(*after)[static_cast<std::size_t>(i)]);
    EXPECT_EQ(selected, GetParam().expectedSelected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLBankFileManagerTwoLists,
    ::testing::Values(
        TwoListsCase{"BothAdd",
                     [](QLBankFileManager& first, QLBankFileManager& second, const auto& newBank) {
                         ASSERT_TRUE(first.insertFile(2, newBank("a")));
                         ASSERT_TRUE(second.insertFile(2, newBank("b")));
                     },
                     {"x", "y", "b", "a"},
                     {}},
        TwoListsCase{"BothAddTheSameBank",
                     [](QLBankFileManager& first, QLBankFileManager& second, const auto& newBank) {
                         ASSERT_TRUE(first.insertFile(2, newBank("a")));
                         ASSERT_TRUE(second.insertFile(2, first.getFile(2)));
                     },
                     {"x", "y", "a"},
                     {}},
        TwoListsCase{"OneRemovesTheOtherAdds",
                     [](QLBankFileManager& first, QLBankFileManager& second, const auto& newBank) {
                         ASSERT_TRUE(first.deleteFile(0));
                         ASSERT_TRUE(second.insertFile(2, newBank("b")));
                         // x stays out at every later save of the program that still shows it.
                         EXPECT_EQ(second.getFileCount(), 3);
                         ASSERT_TRUE(second.saveAll());
                     },
                     {"y", "b"},
                     {}},
        TwoListsCase{"BothRemove",
                     [](QLBankFileManager& first, QLBankFileManager& second, const auto&) {
                         ASSERT_TRUE(first.deleteFile(0));
                         ASSERT_TRUE(second.deleteFile(1));
                     },
                     {},
                     {}},
        TwoListsCase{"OneMovesAndSelectsTheOtherAdds",
                     [](QLBankFileManager& first, QLBankFileManager& second, const auto& newBank) {
                         first.setSelectedBank(1, 1, 0);
                         ASSERT_TRUE(first.moveSelectedBanks(-1));
                         ASSERT_TRUE(second.insertFile(2, newBank("b")));
                     },
                     {"y", "b", "x"},
                     {"y"}},
        TwoListsCase{"OneAddsTheOtherMoves",
                     [](QLBankFileManager& first, QLBankFileManager& second, const auto& newBank) {
                         ASSERT_TRUE(first.insertFile(2, newBank("a")));
                         second.setSelectedBank(1, 1, 0);
                         ASSERT_TRUE(second.moveSelectedBanks(-1));
                     },
                     {"y", "x", "a"},
                     {"y"}}),
    [](const ::testing::TestParamInfo<TwoListsCase>& info) { return std::string(info.param.name); });

TEST_F(QLBankFileManagerTest, AListFileThatHoldsNoListIsReplacedByThisList)
{
    addBanks({"x", "y"});
    // Bytes that hold no list at all replace the list file.
    writeFileBytes(listFile, "damaged");
    // The save replaces those bytes with this manager's list and succeeds.
    ASSERT_TRUE(manager.saveAll());
    EXPECT_EQ(bankNames(*reloaded()), (std::vector<std::string>{"x", "y"}));
}

//==== selection ====

TEST_F(QLBankFileManagerTest, SelectionFileNamesTheSingleBankAndSlot)
{
    addBanks({"a", "b", "c"});
    manager.setSelectedBank(2, 1, 0);
    // Exactly one bank and one slot selected, so the selection file names both.
    manager.setSelectedPatch(5, 1);
    // Eight bytes: the bank index, then the slot, each four bytes, in the layout selection() below
    // builds.
    EXPECT_EQ(fileBytes(selectionFile), std::string("\x02\x00\x00\x00\x05\x00\x00\x00", 8));
    int bank = 0;
    int slot = 0;
    // Reads the single selection back as bank 2, slot 5.
    EXPECT_EQ(manager.getGlobalPatchSelected(&bank, &slot), QLRESULT_OK);
    EXPECT_EQ(bank, 2);
    EXPECT_EQ(slot, 5);

    // A second slot: no single slot.
    manager.setSelectedPatch(7, 1);
    // Two selected slots: the count is 2 and the single slot comes back as -1.
    EXPECT_EQ(manager.getSelectedPatchCount(&slot), 2);
    EXPECT_EQ(slot, -1);
    // The slot field is written as -1 while the bank stays 2.
    EXPECT_EQ(fileBytes(selectionFile), std::string("\x02\x00\x00\x00\xff\xff\xff\xff", 8));

    manager.clearPatchSelection();
    // Clearing the patch selection deletes the file.
    EXPECT_FALSE(selectionFile.exists());
    EXPECT_EQ(manager.getSelectedPatchCount(nullptr), 0);
    // With no file to read, NOT_READY, and both outputs are set to -1.
    EXPECT_EQ(manager.getGlobalPatchSelected(&bank, &slot), QLRESULT_NOT_READY);
    EXPECT_EQ(bank, -1);
    EXPECT_EQ(slot, -1);
}

TEST_F(QLBankFileManagerTest, WithTwoBanksSelectedNoSlotIsReported)
{
    addBanks({"a", "b"});
    putPatch(manager.getFile(0), 0, "patch");
    manager.setSelectedBank(0, 1, 0);
    // One bank selected: its slot 0 patch shows.
    EXPECT_EQ(manager.getPatchLoaded(0), 1);
    manager.setSelectedPatch(0, 1);
    // A second selected bank leaves no single bank to show.
    manager.setSelectedBank(1, 1, 0);
    int single = 7;
    // The count is 2, and the single-bank output is set to -1 over its prior 7.
    EXPECT_EQ(manager.getSelectedBankCount(&single), 2);
    EXPECT_EQ(single, -1);
    // No slot shows loaded or selected.
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ(manager.getPatchLoaded(i), 0);
        EXPECT_EQ(manager.getPatchSelected(i), 0);
    }
    EXPECT_EQ(manager.getPatchMetadataAt(0), nullptr);
    // Writing needs a single bank, so NOT_READY.
    EXPECT_EQ(manager.setPatchMetadataAt(0, named("x")), QLRESULT_NOT_READY);
    manager.setSelectedPatch(3, 1);
    // Selecting a slot without a single bank writes -1 for both fields.
    EXPECT_EQ(fileBytes(selectionFile), std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8));
}

struct SelectionFileCase
{
    // Becomes the parameterised test's name.
    const char* name;
    std::string bytes;   // "missing": no file
    // The result getGlobalPatchSelected must return.
    int result;
    // The bank and slot it must report; -1 wherever the file is refused.
    int bank;
    int slot;
};

class QLBankFileManagerSelectionFile : public QLBankFileManagerTest,
                                       public ::testing::WithParamInterface<SelectionFileCase>
{
};

TEST_P(QLBankFileManagerSelectionFile, ReadsOnlyACompleteSelectionOfThisList)
{
    const SelectionFileCase& c = GetParam();
    // Two banks, so valid bank indexes are 0 and 1.
    addBanks({"a", "b"});
    if (c.bytes == "missing")
        selectionFile.deleteFile();
    else
        writeFileBytes(selectionFile, c.bytes);
    // Starting at 99 shows that both outputs are written on every path, failures included.
    int bank = 99;
    int slot = 99;
    EXPECT_EQ(manager.getGlobalPatchSelected(&bank, &slot), c.result);
    EXPECT_EQ(bank, c.bank);
    EXPECT_EQ(slot, c.slot);
}

std::string selection(std::int32_t a, std::int32_t b)
{
    // Two int32 values in host byte order, bank first. For example, selection(1, 63) is the file
    // the Complete case reads as bank 1, slot 63.
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &a, 4);
    std::memcpy(bytes.data() + 4, &b, 4);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLBankFileManagerSelectionFile,
    ::testing::Values(SelectionFileCase{"Missing", "missing", QLRESULT_NOT_READY, -1, -1},
                      SelectionFileCase{"Empty", "", QLRESULT_NOT_READY, -1, -1},
                      SelectionFileCase{"Short", std::string("\x01\x00\x00\x00\x05", 5), QLRESULT_NOT_READY, -1, -1},
                      SelectionFileCase{"Complete", selection(1, 63), QLRESULT_OK, 1, 63},
                      SelectionFileCase{"NoneOfEither", selection(-1, -1), QLRESULT_OK, -1, -1},
                      SelectionFileCase{"LongerReadsTheFirstEight", selection(0, 2) + "xyz", QLRESULT_OK, 0, 2},
                      SelectionFileCase{"BankBeyondTheList", selection(2, 0), QLRESULT_NOT_READY, -1, -1},
                      SelectionFileCase{"SlotBeyond63", selection(0, 64), QLRESULT_NOT_READY, -1, -1},
                      SelectionFileCase{"BankBelowNone", selection(-2, 0), QLRESULT_NOT_READY, -1, -1}),
    [](const ::testing::TestParamInfo<SelectionFileCase>& info) { return std::string(info.param.name); });

TEST_F(QLBankFileManagerTest, SlotsAreRebuiltWhenTheSingleSelectedBankChanges)
{
    addBanks({"a", "b"});
    putPatch(manager.getFile(0), 2, "patch of a");
    putPatch(manager.getFile(1), 9, "patch of b");
    manager.setSelectedBank(0, 1, 0);
    // Bank a alone is selected, so its slot 2 shows.
    EXPECT_EQ(manager.getPatchLoaded(2), 1);
    // Slot 0 is empty in a, so it is the first empty item.
    EXPECT_EQ(manager.getFirstEmptyItem(), 0);
    manager.setSelectedPatch(2, 1);
    manager.setSelectedBank(0, 1, 0);   // the same single bank: the slots keep their flags
    EXPECT_EQ(manager.getPatchSelected(2), 1);
    manager.setSelectedBank(0, 1, 1);   // forced: rebuilt, flags cleared
    EXPECT_EQ(manager.getPatchSelected(2), 0);

    // Unflagging a before flagging b makes b the single bank, whose slots replace a's.
    manager.setSelectedBank(0, 0, 0);
    manager.setSelectedBank(1, 1, 0);
    EXPECT_EQ(manager.getPatchLoaded(2), 0);
    EXPECT_EQ(manager.getPatchLoaded(9), 1);

    manager.setSelectedPatch(9, 1);
    // Clearing the bank selection also deletes the selection file written for slot 9.
    manager.clearBankSelection();
    EXPECT_EQ(manager.getSelectedBankCount(nullptr), 0);
    EXPECT_FALSE(selectionFile.exists());
    manager.setSelectedBank(7, 1, 1);   // beyond the list: ignored
    EXPECT_EQ(manager.getSelectedBankCount(nullptr), 0);
}

//==== slot contents ====

TEST_F(QLBankFileManagerTest, WritingPatchMetadataKeepsTheBankId)
{
    addBanks({"a", "b"});
    manager.setSelectedBank(1, 1, 0);
    const QLUniqueId before = manager.getUniqueIdForBankAt(1);
    const QLSmartPtr<QLMetaData> record = named("lead");
    // The write goes to slot 3 of the single selected bank, b.
    EXPECT_EQ(manager.setPatchMetadataAt(3, record), QLRESULT_OK);
    EXPECT_TRUE(manager.getUniqueIdForBankAt(1).isEqualTo(before));
    // The slot keeps the very record passed in, not a copy.
    EXPECT_EQ(manager.getPatchMetadataAt(3), record) << "the slot takes the record itself";
    // The write also selects and loads the slot.
    EXPECT_EQ(manager.getPatchSelected(3), 1);
    EXPECT_EQ(manager.getPatchLoaded(3), 1);
    // The bank's own stored slot shows the new name.
    EXPECT_EQ(nameOf(manager.getPatchMetadataAtBank(1, 3)), "lead");

    const auto other = reloaded();
    // A fresh manager sees the same id and the written name, so the write reached the file.
    EXPECT_TRUE(other->getUniqueIdForBankAt(1).isEqualTo(before));
    EXPECT_EQ(nameOf(other->getPatchMetadataAtBank(1, 3)), "lead");
    // Slot 64 is out of range.
    EXPECT_EQ(manager.setPatchMetadataAt(64, record), QLRESULT_FAILED);
    // A null record is refused.
    EXPECT_EQ(manager.setPatchMetadataAt(0, {}), QLRESULT_FAILED);
    // Neither refusal gives a notice.
    EXPECT_TRUE(prompter.notices.empty());
}

TEST_F(QLBankFileManagerTest, AFailedPatchMetadataWriteIsReportedAndTheBankKept)
{
    addBanks({"a"});
    manager.setSelectedBank(0, 1, 0);
    // The file goes away after selection, so the write itself finds it gone.
    ASSERT_TRUE(manager.getFile(0).moveFileTo(scratch.file("away")));
    // The write fails.
    EXPECT_EQ(manager.setPatchMetadataAt(0, named("x")), QLRESULT_FAILED);
    ASSERT_EQ(prompter.notices.size(), 1u);
    EXPECT_EQ(prompter.notices[0].title, "File I/O Exception");
    EXPECT_TRUE(names(prompter.notices[0], "Failed to access.  File moved?", manager.getFile(0), "does not exist"));
    EXPECT_EQ(manager.getFileCount(), 1);
    // The bank is kept but marked missing.
    EXPECT_TRUE(manager.getBankMissing(0));
}

TEST_F(QLBankFileManagerTest, WritesSeeAnotherInstancesChangesToTheBank)
{
    addBanks({"a"});
    manager.setSelectedBank(0, 1, 0);
    // A second manager on the same list selects the same bank.
    const auto other = reloaded();
    other->setSelectedBank(0, 1, 0);
    // The other manager writes slot 1 first.
    ASSERT_EQ(other->setPatchMetadataAt(1, named("theirs")), QLRESULT_OK);
    // This manager's later write to slot 2 must not drop the other's slot 1 from the file.
    ASSERT_EQ(manager.setPatchMetadataAt(2, named("ours")), QLRESULT_OK);

    QLBankFile bank;
    ASSERT_EQ(bank.loadFile(manager.getFile(0), 1), QLRESULT_OK);
    EXPECT_EQ(nameOf(bank.getPatchMetadata(1)), "theirs");
    EXPECT_EQ(nameOf(bank.getPatchMetadata(2)), "ours");
    // This manager's read of slot 1 shows the other's write too.
    EXPECT_EQ(nameOf(manager.getPatchMetadataAtBank(0, 1)), "theirs");
}

TEST_F(QLBankFileManagerTest, SaveBankWritesTheCachedMetadataAndReportsFailure)
{
    addBanks({"a"});
    // Only the cached metadata changes until saveBank writes it.
    manager.getBankMetadata(0)->setName(QLString("renamed"));
    EXPECT_TRUE(manager.saveBank(0));
    QLBankFile bank;
    ASSERT_EQ(bank.loadFile(manager.getFile(0), 1), QLRESULT_OK);
    // The file now carries the new name.
    EXPECT_EQ(nameOf(bank.getBankMetadata()), "renamed");
    // Index 1 is past the one-bank list.
    EXPECT_FALSE(manager.saveBank(1));
    ASSERT_TRUE(manager.getFile(0).moveFileTo(scratch.file("away")));
    // A moved file makes the save fail.
    EXPECT_FALSE(manager.saveBank(0));
}

TEST_F(QLBankFileManagerTest, SlotMetadataIsForceLockedWhenTheBankIsLocked)
{
    addBanks({"a"});
    // The bank metadata is locked with a password.
    manager.getBankMetadata(0)->setLocked(1, QLString("pw"));
    manager.setSelectedBank(0, 1, 0);
    const QLSmartPtr<QLMetaData> slot = manager.getPatchMetadataAt(0);
    ASSERT_TRUE(slot);
    // Slot records of a locked bank come back locked.
    EXPECT_TRUE(slot->getLocked());
    slot->setLocked(0, QLString("anything"));
    // Unlocking with any password leaves the slot locked.
    EXPECT_TRUE(slot->getLocked()) << "force-locked: no password opens it";
}

TEST_F(QLBankFileManagerTest, PatchDataAndMetadataAreReadFromTheBankFile)
{
    addBanks({"a"});
    putPatch(manager.getFile(0), 6, "the patch");
    // The stored bytes come back exactly.
    EXPECT_EQ(textOf(manager.getBankPatchDataAt(0, 6)), "the patch");
    // An empty slot of a readable bank gives one byte.
    EXPECT_EQ(manager.getBankPatchDataAt(0, 5).getSize(), 1u);
    // Out-of-range bank indexes, 1 and -1, give an empty block.
    EXPECT_TRUE(manager.getBankPatchDataAt(1, 6).isEmpty());
    EXPECT_TRUE(manager.getBankPatchDataAt(-1, 6).isEmpty());
    // An out-of-range bank has no slot record; a readable bank's empty slot has one.
    EXPECT_EQ(manager.getPatchMetadataAtBank(1, 0), nullptr);
    EXPECT_NE(manager.getPatchMetadataAtBank(0, 0), nullptr);
}

TEST(QLBankFileManagerImage, HoldsThePatchPartsInOrderThenTheMetadata)
{
    // A 'ptch' tree with five parts, 'data' among them twice.
    Chunk pdat(new QLRiffPacker(ql_fourcc("ptch")));
    for (const char* id : {"pane", "misc", "data", "pcom", "data"})
    {
        // Zeroed five bytes, so the four copied letters end in a NUL.
        char tag[5] = {};
        std::memcpy(tag, id, 4);
        // Each part's data is its own four-letter id.
        pdat->addChild(Chunk(new QLRiffPacker(ql_fourcc(tag), id, 4)));
    }
    // Packed without checksum, as patch data is stored.
    const std::string pdatBytes = pack(pdat, false);
    const juce::MemoryBlock image = QLBankFileManager::getFileBlockFromBankPatch(
        named("meta name"), juce::MemoryBlock(pdatBytes.data(), pdatBytes.size()));
    const std::string bytes = textOf(image);
    // The root id's bytes on disk run back to front compared with idOf, here "RIFF".
    EXPECT_EQ(bytes.substr(8, 4), "FFIR");
    const Chunk tree = parse(bytes, false);
    ASSERT_TRUE(tree->getValid());
    // Five parts become four children: 'misc' is not carried, 'data' appears once, and the
    // metadata is added last.
    ASSERT_EQ(tree->getChildCount(), 4);
    EXPECT_EQ(idOf(tree->getChildAt(0)), "data");
    EXPECT_EQ(idOf(tree->getChildAt(1)), "pcom");
    EXPECT_EQ(idOf(tree->getChildAt(2)), "pane");
    EXPECT_EQ(idOf(tree->getChildAt(3)), "meta");
    QLMetaData back;
    // The 'meta' child reads back into a record with the given name.
    back.setRiff(tree->getChildAt(3));
    EXPECT_EQ(text(back.getName()), "meta name");

    // Bytes that are no tree give the metadata alone; no metadata gives the parts alone.
    const Chunk alone = parse(textOf(QLBankFileManager::getFileBlockFromBankPatch(named("m"), blockOf("junk"))), false);
    ASSERT_EQ(alone->getChildCount(), 1);
    EXPECT_EQ(idOf(alone->getChildAt(0)), "meta");
    // A null record gives the three parts alone.
    EXPECT_EQ(parse(textOf(QLBankFileManager::getFileBlockFromBankPatch({}, juce::MemoryBlock(pdatBytes.data(),
                                                                                              pdatBytes.size()))),
                    false)
                  ->getChildCount(),
              3);
}

//==== damaged and hostile list files ====

TEST_F(QLBankFileManagerTest, DamagedListFilesNeverFault)
{
    addBanks({"alpha", "beta"});
    const std::string good = fileBytes(listFile);
    // Every question is answered No, so no case purges the list or repairs a bank.
    prompter.answerAlways(false);
    // A fixed seed, so each run damages the same bytes.
    std::mt19937 rng(24);
    std::vector<std::string> damaged;
    // Truncations at lengths stepping by 1 + len / 16: every length from 1 to 16, then 18, 20, and
    // so on, sparser as the length grows.
    for (std::size_t len = 1; len < good.size(); len += 1 + len / 16)
        damaged.push_back(good.substr(0, len));
    for (int i = 0; i < 300; ++i)
    {
        std::string bytes = good;
        // Each round overwrites one to three random bytes.
        for (int f = 0; f < 1 + static_cast<int>(rng() % 3); ++f)
            bytes[rng() % bytes.size()] = static_cast<char>(rng());
        // Even rounds recompute the checksum, so the damage reaches the parser past the checksum
        // check.
        if (i % 2 == 0)
            refreshListChecksum(bytes);   // damage that the checksum does not catch
        damaged.push_back(bytes);
    }
    for (const std::string& bytes : damaged)
    {
        writeFileBytes(listFile, bytes);
        QLBankFileManager other;
        other.setAutosavePath(listFile.getFullPathName());
        // The result is ignored; only faults and the count below matter.
        other.loadAll();
        // A damaged list never yields more banks than the two it held.
        EXPECT_LE(other.getFileCount(), 2);
    }
}

}   // namespace bank_file_manager_test
}   // namespace quorlane
