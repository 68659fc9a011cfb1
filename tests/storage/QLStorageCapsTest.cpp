// The caps on what the user's files may hold where their formats allow far more than anyone
// makes: a bank list of more banks (or bytes) than it may hold, and a settings file of more
// keys (or bytes). Each is refused as it is: the user is told, naming the file and the cap, and
// the file is left byte for byte as it was, by the reader and by a writer alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFileManager.h"
#include "tests/storage/QLStorageTestSupport.h"
#include "tools/QLCraftedFiles.h"

namespace quorlane {
namespace storage_caps_test {

constexpr const char* kSettingsNames = "LumivaneCaps";

/** HOME and XDG_CONFIG_HOME in a scratch folder; the list file and the settings file there. */
class QLStorageCapsTest : public ::testing::Test
{
public:   // the cases' steps below use it
    juce::File listFile() const { return scratch.file("Lumivane_Banks.ql_bankmgr"); }
    juce::File settingsFile() const { return store.getSettingsFile(); }

    /** A list file naming n banks whose files are gone. */
    void writeListOfGoneBanks(int n) const
    {
        std::vector<juce::File> gone;
        for (int i = 0; i < n; ++i)
            gone.push_back(scratch.file("gone").getChildFile("bank_" + juce::String(i) + ".ql_bnbank"));
        ASSERT_TRUE(ql_writeCraftedBankList(listFile(), gone));
    }
    void writeSettings(const juce::MemoryBlock& bytes) const
    {
        ASSERT_TRUE(settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE(settingsFile().replaceWithData(bytes.getData(), bytes.getSize()));
    }
    QLBankFileManager& manager()
    {
        bankManager.setAutosavePath(listFile().getFullPathName());
        return bankManager;
    }

    QLScratchFolder scratch;
    QLScopedEnv homeEnv{"HOME", scratch.file("home").getFullPathName().toStdString()};
    QLScopedEnv configEnv{"XDG_CONFIG_HOME", scratch.file("config").getFullPathName().toStdString()};
    QLScriptedPrompter prompter;
    QLAppPersistentProps store{kSettingsNames, kSettingsNames};
    QLBankFileManager bankManager;
};

/** The names of the files beside file (lock files left out), sorted. */
std::vector<std::string> namesBeside(const juce::File& file)
{
    std::vector<std::string> names;
    for (const juce::File& f : file.getParentDirectory().findChildFiles(juce::File::findFiles, false))
        if (!isLockFile(f))
            names.push_back(f.getFileName().toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

struct CapCase
{
    const char* name;
    /** Makes the file at (or one step below) its cap; answers the file that must not change. */
    std::function<juce::File(QLStorageCapsTest&)> make;
    /** What the user does; answers what the call answered (false: refused). */
    std::function<bool(QLStorageCapsTest&)> act;
    /** The notice's title, and words of its cause. */
    const char* title;
    const char* cause;
};

const CapCase kCases[] = {
    {"a bank list naming more banks than a list holds",
     [](QLStorageCapsTest& t) {
         t.writeListOfGoneBanks(QLBankFileManager::kMaxBanks + 1);
         return t.listFile();
     },
     [](QLStorageCapsTest& t) { return t.manager().loadAll() || t.manager().getFileCount() != 0; }, "Bank Librarian",
     "It names 257 banks; a bank list holds at most 256."},
    {"a save over a list the reader refuses, which would keep its banks",
     [](QLStorageCapsTest& t) {
         t.writeListOfGoneBanks(QLBankFileManager::kMaxBanks + 1);
         t.manager().loadAll();
         t.prompter.notices.clear();
         return t.listFile();
     },
     [](QLStorageCapsTest& t) { return t.manager().saveAll(); }, "Save Bank Librarian State",
     "It names 257 banks; a bank list holds at most 256."},
    {"a bank added to a full list",
     [](QLStorageCapsTest& t) {
         t.writeListOfGoneBanks(QLBankFileManager::kMaxBanks);
         t.manager().loadAll();   // every bank is listed, marked missing
         t.prompter.notices.clear();
         return t.listFile();
     },
     [](QLStorageCapsTest& t) {
         const juce::File added = t.scratch.file("added.ql_bnbank");
         return t.manager().insertFile(0, added) || added.exists()
                || t.manager().getFileCount() != QLBankFileManager::kMaxBanks;
     },
     "Bank Load Failure", "It names 256 banks; a bank list holds at most 256."},
    {"a bank list file larger than a list may be",
     [](QLStorageCapsTest& t) {
         writeFileBytes(t.listFile(), std::string(static_cast<std::size_t>(QLBankFileManager::kMaxListFileBytes) + 1, 'x'));
         return t.listFile();
     },
     [](QLStorageCapsTest& t) { return t.manager().loadAll(); }, "Bank Librarian", "a bank list takes at most 32 MiB."},
    {"a settings file of more keys than it may hold",
     [](QLStorageCapsTest& t) {
         t.writeSettings(ql_craftedSettingsBytes(QLAppPersistentProps::kMaxKeys + 1, 1));
         return t.settingsFile();
     },
     [](QLStorageCapsTest& t) { return t.store.getStringForKey("key_0").isNotEmpty(); }, "Settings File",
     "It holds more than the 4096 settings a settings file may hold."},
    {"a setting that would be one key too many",
     [](QLStorageCapsTest& t) {
         t.writeSettings(ql_craftedSettingsBytes(QLAppPersistentProps::kMaxKeys, 1));
         return t.settingsFile();
     },
     [](QLStorageCapsTest& t) {
         // The file at its cap reads; the write of one more key is refused.
         return t.store.getStringForKey("key_0") != "v" || t.store.setKeyString("one_too_many", "x");
     },
     "Settings File", "It would hold more than the 4096 settings a settings file may hold."},
    {"a settings file larger than it may be",
     [](QLStorageCapsTest& t) {
         t.writeSettings(juce::MemoryBlock(static_cast<std::size_t>(QLAppPersistentProps::kMaxFileBytes) + 1, true));
         return t.settingsFile();
     },
     [](QLStorageCapsTest& t) { return t.store.getBoolForKey("key_0"); }, "Settings File",
     "It is larger than a settings file may be (4 MiB)."},
};

class QLStorageCaps : public QLStorageCapsTest, public ::testing::WithParamInterface<CapCase>
{
};

TEST_P(QLStorageCaps, AreRefusedWithANoticeNamingTheFileAndChangeNothing)
{
    const juce::File file = GetParam().make(*this);
    manager();   // its selection file beside the list is made when it is set up, refused or not
    const std::string before = fileBytes(file);
    const std::vector<std::string> namesBefore = namesBeside(file);

    EXPECT_FALSE(GetParam().act(*this)) << "refused";

    EXPECT_EQ(fileBytes(file), before) << "the file is as it was";
    EXPECT_EQ(namesBeside(file), namesBefore) << "no file was made, moved or kept aside";
    ASSERT_EQ(prompter.notices.size(), 1u);
    const QLScriptedPrompter::Prompt& notice = prompter.notices.front();
    EXPECT_EQ(notice.title, GetParam().title);
    EXPECT_NE(notice.message.find(file.getFullPathName().toStdString()), std::string::npos) << notice.message;
    EXPECT_NE(notice.message.find(GetParam().cause), std::string::npos) << notice.message;
}

INSTANTIATE_TEST_SUITE_P(Caps, QLStorageCaps, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c != 0; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
});

// The settings store tells the user of a file beyond its caps once for that file, not at every
// read, and reads it again (and tells again) once it has changed; a notice nobody could be
// shown waits for a read where it can be.
TEST_F(QLStorageCapsTest, ASettingsFileBeyondTheCapsIsToldOnceForItsBytes)
{
    writeSettings(ql_craftedSettingsBytes(QLAppPersistentProps::kMaxKeys + 1, 1));
    for (int read = 0; read < 3; ++read)
        EXPECT_EQ(store.getStringForKey("key_1"), "");
    EXPECT_EQ(prompter.notices.size(), 1u);

    writeSettings(ql_craftedSettingsBytes(QLAppPersistentProps::kMaxKeys + 2, 1));
    EXPECT_EQ(store.getStringForKey("key_1"), "");
    EXPECT_EQ(prompter.notices.size(), 2u);

    writeSettings(ql_craftedSettingsBytes(3, 1));
    EXPECT_EQ(store.getStringForKey("key_1"), "v");
    EXPECT_EQ(prompter.notices.size(), 2u);

    // Read where nobody can be told (a host's thread before the window is up), it is told at
    // the first read that can.
    writeSettings(ql_craftedSettingsBytes(QLAppPersistentProps::kMaxKeys + 1, 1));
    prompter.askable = false;
    EXPECT_EQ(store.getStringForKey("key_1"), "");
    EXPECT_EQ(store.getStringForKey("key_2"), "");
    EXPECT_EQ(prompter.notices.size(), 2u);
    prompter.askable = true;
    EXPECT_EQ(store.getStringForKey("key_1"), "");
    EXPECT_EQ(prompter.notices.size(), 3u);
    EXPECT_EQ(store.getStringForKey("key_1"), "");
    EXPECT_EQ(prompter.notices.size(), 3u);
}

}   // namespace storage_caps_test
}   // namespace quorlane
