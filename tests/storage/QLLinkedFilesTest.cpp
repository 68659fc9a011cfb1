// Files the user keeps behind symbolic links (a bank in a synced folder, a shared library of
// banks, a settings file shared between machines): an edit goes through the link into the file
// it leads to, written beside that file and renamed there under that file's lock, and the link
// stays the link it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/QLString.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFile.h"
#include "storage/QLBankFileManager.h"
#include "storage/QLFileLock.h"
#include "tests/storage/QLStorageTestSupport.h"

namespace quorlane {
namespace linked_files_test {

/** What the link says, as readlink gives it ("" when it is no link). */
std::string linkText(const juce::File& link)
{
    char text[4096];
    const ssize_t n = ::readlink(link.getFullPathName().toRawUTF8(), text, sizeof text);
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

/** The temporary files a write left in folder. */
std::vector<std::string> temporariesIn(const juce::File& folder)
{
    std::vector<std::string> names;
    for (const juce::File& f : folder.findChildFiles(juce::File::findFiles, false))
        if (f.getFileName().contains("_ql_tmp"))
            names.push_back(f.getFileName().toStdString());
    return names;
}

std::string nameOf(const QLSmartPtr<QLMetaData>& metadata)
{
    const QLSmartPtr<QLString> name = metadata ? metadata->getName() : QLSmartPtr<QLString>();
    return name && name->getStorage() != nullptr ? std::string(name->getStorage(), static_cast<std::size_t>(name->getLength()))
                                                 : std::string();
}

/** The user's file in a shared folder, reached through a link in the folder the program uses. */
class QLLinkedFilesTest : public ::testing::Test
{
protected:
    juce::File shared() const { return scratch.file("shared"); }
    juce::File own() const { return scratch.file("own"); }

    void SetUp() override
    {
        ASSERT_TRUE(shared().createDirectory());
        ASSERT_TRUE(own().createDirectory());
    }

    /** Makes link lead to target in one of the ways links are made; answers what it says. */
    std::string makeLink(const juce::File& link, const juce::File& target, const std::string& shape) const
    {
        std::string text = target.getFullPathName().toStdString();
        if (shape == "relative")
            text = "../../shared/" + target.getFileName().toStdString();   // from own()/<shape>/
        if (shape == "chain")
        {
            // A link to a link beside the target.
            const juce::File middle = shared().getChildFile("middle_" + target.getFileName());
            EXPECT_EQ(::symlink(target.getFileName().toRawUTF8(), middle.getFullPathName().toRawUTF8()), 0);
            text = middle.getFullPathName().toStdString();
        }
        EXPECT_EQ(::symlink(text.c_str(), link.getFullPathName().toRawUTF8()), 0);
        return text;
    }

    QLScratchFolder scratch;
    QLScriptedPrompter prompter;
};

struct LinkedKind
{
    const char* name;
    /** The file's own name, in the shared folder and for the link. */
    const char* fileName;
    /** Makes the file at target (reached through link, a file in the program's own folder,
        which need not be a link). */
    std::function<void(const juce::File& target)> make;
    /** The edit, made through link; true when it answered success. */
    std::function<bool(const juce::File& link)> edit;
    /** True when the file (read at target) holds the edit. */
    std::function<bool(const juce::File& target)> holdsEdit;
};

const LinkedKind kKinds[] = {
    {"settings", "Linked.props",
     [](const juce::File&) {},
     [](const juce::File& link) {
         // The settings store names its file from XDG_CONFIG_HOME: the link stands there.
         const QLScopedEnv config("XDG_CONFIG_HOME", link.getParentDirectory().getParentDirectory().getFullPathName().toStdString());
         QLAppPersistentProps store(link.getParentDirectory().getFileName(), "Linked");
         return store.getSettingsFile() == link && store.setKeyString("colour", "amber") && store.setKeyString("size", "2");
     },
     [](const juce::File& target) {
         // Read by a store of its own whose file is the target itself.
         const QLScopedEnv config("XDG_CONFIG_HOME", target.getParentDirectory().getParentDirectory().getFullPathName().toStdString());
         const QLAppPersistentProps store(target.getParentDirectory().getFileName(), target.getFileNameWithoutExtension());
         return store.getStringForKey("colour") == "amber" && store.getStringForKey("size") == "2";
     }},
    {"bank", "Linked.ql_bnbank",
     [](const juce::File& target) {
         QLBankFile bank;
         bank.createFile(target);
     },
     [](const juce::File& link) {
         QLBankFile bank;
         QLSmartPtr<QLMetaData> metadata(new QLMetaData());
         metadata->setName(QLString("Edited through the link"));
         return bank.loadFile(link, 1) == QLRESULT_OK && bank.setPatchMetadata(5, metadata);
     },
     [](const juce::File& target) {
         QLBankFile bank;
         return bank.loadFile(target, 1) == QLRESULT_OK && nameOf(bank.getPatchMetadata(5)) == "Edited through the link";
     }},
    {"bank list", "Linked.ql_bankmgr",
     [](const juce::File& target) { ASSERT_TRUE(target.create().wasOk()); },
     [](const juce::File& link) {
         QLBankFileManager manager;
         manager.setAutosavePath(link.getFullPathName());
         return manager.loadAll() && manager.insertFile(0, link.getSiblingFile("Added.ql_bnbank"));
     },
     [](const juce::File& target) {
         QLBankFileManager manager;
         manager.setAutosavePath(target.getFullPathName());
         return manager.loadAll() && manager.getFileCount() == 1
                && manager.getFile(0).getFileName() == "Added.ql_bnbank";
     }},
};

class QLLinkedFiles : public QLLinkedFilesTest, public ::testing::WithParamInterface<LinkedKind>
{
};

TEST_P(QLLinkedFiles, AnEditReachesTheFileTheLinkLeadsToAndTheLinkStays)
{
    for (const std::string shape : {"absolute", "relative", "chain"})
    {
        SCOPED_TRACE(shape);
        const juce::File target = shared().getChildFile(shape + "_" + GetParam().fileName);
        const juce::File folder = own().getChildFile(shape);
        ASSERT_TRUE(folder.createDirectory());
        const juce::File link = folder.getChildFile(GetParam().fileName);
        GetParam().make(target);
        const std::string says = makeLink(link, target, shape);

        EXPECT_TRUE(GetParam().edit(link));

        EXPECT_TRUE(link.isSymbolicLink()) << "the link stays a link";
        EXPECT_EQ(linkText(link), says) << "and leads where it led";
        EXPECT_TRUE(GetParam().holdsEdit(target)) << "the file it leads to holds the edit";
        EXPECT_TRUE(QLFileLock::lockFileOf(target).existsAsFile()) << "the write held the target's own lock";
        EXPECT_TRUE(temporariesIn(shared()).empty()) << "no temporary file is left beside the target";
        EXPECT_TRUE(temporariesIn(folder).empty()) << "nor beside the link";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, QLLinkedFiles, ::testing::ValuesIn(kKinds), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c != 0; ++c)
        if (*c != ' ')
            name += *c;
    return name;
});

// A link that leads nowhere a write may go (a loop) is not replaced by a plain file: the write
// fails and the link stays as it was. A link to a file not made yet makes that file.
TEST_F(QLLinkedFilesTest, ALoopFailsTheWriteAndALinkToNothingYetMakesItsFile)
{
    const juce::File loop = own().getChildFile("loop.props");
    ASSERT_EQ(::symlink("loop.props", loop.getFullPathName().toRawUTF8()), 0);
    const char bytes[] = "new";
    EXPECT_FALSE(QLFileSystem::getDefault().replaceWithDataLocked(loop, bytes, sizeof bytes));
    EXPECT_TRUE(loop.isSymbolicLink());
    EXPECT_EQ(linkText(loop), "loop.props");

    const juce::File dangling = own().getChildFile("later.props");
    const juce::File later = shared().getChildFile("later.props");
    ASSERT_EQ(::symlink(later.getFullPathName().toRawUTF8(), dangling.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE(QLFileSystem::getDefault().replaceWithDataLocked(dangling, bytes, sizeof bytes));
    EXPECT_TRUE(dangling.isSymbolicLink());
    EXPECT_EQ(fileBytes(later), std::string(bytes, sizeof bytes));
}

}   // namespace linked_files_test
}   // namespace quorlane
