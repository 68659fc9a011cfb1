/*
 * Tests QLAppPersistentProps, the application settings store, against JUCE's own PropertiesFile
 * format and against a file system that fails on request. The fixtures point HOME and
 * XDG_CONFIG_HOME into a scratch folder, so the settings file is config/Lumivane/Lumivane.props
 * there. The tests show that a store reads the file anew on each call. They show that any failing
 * write step answers false and leaves the old file and no temporary file. A text or size the
 * reader could not take back is refused, and a file the reader refuses is kept aside under a new
 * name rather than overwritten.
 */
#include "storage/QLAppPersistentProps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/storage/QLStorageTestSupport.h"

namespace quorlane {
namespace app_persistent_props_test {

constexpr const char* kNames = "Lumivane";

/** HOME and XDG_CONFIG_HOME in a scratch folder, so nothing touches the user's settings. */
class QLAppPersistentPropsTest : public ::testing::Test
{
protected:
    juce::File settingsFolder() const { return config.getChildFile(kNames); }
    juce::File settingsFile() const { return settingsFolder().getChildFile("Lumivane.props"); }

    // Members are built in declaration order: the scratch folder first, then home and config
    // inside it, then the variables set from them. So both are in place before a test body builds
    // a store. config is not created here, and the read-only test relies on that.
    QLScratchFolder scratch;
    juce::File home = scratch.file("home");
    juce::File config = scratch.file("config");
    QLScopedEnv homeEnv{"HOME", home.getFullPathName().toStdString()};
    QLScopedEnv configEnv{"XDG_CONFIG_HOME", config.getFullPathName().toStdString()};
};

/** The options JUCE needs to read or write the same file itself. */
juce::PropertiesFile::Options frameworkOptions(const QLAppPersistentProps& props)
{
    // Starting from the store's own options makes JUCE open the very file the store uses, in the
    // same storage format.
    juce::PropertiesFile::Options options = props.getOptions();
    options.millisecondsBeforeSaving = -1;   // saved only when asked, no timer
    return options;
}

// Pins each option that decides where the file lives and how it is stored. A change here changes
// where existing settings are found or how they are read.
TEST_F(QLAppPersistentPropsTest, OptionsAreTheFrameworksCompressedPropertiesFile)
{
    const QLAppPersistentProps props(kNames, kNames);
    const juce::PropertiesFile::Options& o = props.getOptions();
    EXPECT_EQ(o.applicationName, kNames);
    EXPECT_EQ(o.folderName, kNames);
    EXPECT_EQ(o.filenameSuffix, "props");
    EXPECT_EQ(o.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE(o.commonToAllUsers);
    EXPECT_FALSE(o.ignoreCaseOfKeyNames);
    EXPECT_EQ(o.millisecondsBeforeSaving, 100);
    EXPECT_EQ(o.storageFormat, juce::PropertiesFile::storeAsCompressedBinary);
    EXPECT_EQ(props.getSettingsFile(), settingsFile());
}

TEST_F(QLAppPersistentPropsTest, ReadsBeforeTheFirstWriteGiveDefaultsAndCreateNothing)
{
    const QLAppPersistentProps props(kNames, kNames);
    // Each key answers "", false and -1 when nothing has been stored, whatever its type.
    for (const char* key : {QLAppPersistentProps::kShowHelpButtons, QLAppPersistentProps::kDefaultBankFilePath,
                            QLAppPersistentProps::kDefaultMetaAuthor, QLAppPersistentProps::kPresetsList,
                            QLAppPersistentProps::kHelpPathRoot, QLAppPersistentProps::kCustomLookAndFeel,
                            QLAppPersistentProps::kCustomAppValues, QLAppPersistentProps::kBanksPath})
    {
        SCOPED_TRACE(key);
        EXPECT_EQ(props.getStringForKey(key), "");
        EXPECT_FALSE(props.getBoolForKey(key));
        EXPECT_EQ(props.getIntegerForKey(key), -1);
    }
    // Proves reading made neither the folder nor the file.
    EXPECT_FALSE(config.exists());
}

// The stored names are what existing settings files hold; changing a constant's text would strand
// values saved under the old name.
TEST_F(QLAppPersistentPropsTest, KeysAreTheStoredNames)
{
    EXPECT_STREQ(QLAppPersistentProps::kShowHelpButtons, "show_help_buttons");
    EXPECT_STREQ(QLAppPersistentProps::kDefaultBankFilePath, "default_bnbank_file_path");
    EXPECT_STREQ(QLAppPersistentProps::kDefaultMetaAuthor, "ql_meta_default_author");
    EXPECT_STREQ(QLAppPersistentProps::kPresetsList, "presets_list");
    EXPECT_STREQ(QLAppPersistentProps::kHelpPathRoot, "help_path_root");
    EXPECT_STREQ(QLAppPersistentProps::kCustomLookAndFeel, "ql_custom_look_and_feel");
    EXPECT_STREQ(QLAppPersistentProps::kCustomAppValues, "ql_custom_app_values");
    EXPECT_STREQ(QLAppPersistentProps::kBanksPath, "banks_path");
}

TEST_F(QLAppPersistentPropsTest, AnotherStoreWithTheSameNamesSeesEveryWrite)
{
    QLAppPersistentProps writer(kNames, kNames);
    const QLAppPersistentProps reader(kNames, kNames);
    // The non-ASCII bytes check that UTF-8 in a value survives the round trip between stores.
    const juce::String xml = "<PRESETS><P name=\"\xc3\xa9t\xc3\xa9\"/></PRESETS>";
    ASSERT_TRUE(writer.setKeyString(QLAppPersistentProps::kPresetsList, xml));
    ASSERT_TRUE(writer.setKeyBoolean(QLAppPersistentProps::kShowHelpButtons, true));
    ASSERT_TRUE(writer.setKeyInteger("count", -42));
    EXPECT_TRUE(settingsFile().existsAsFile());
    EXPECT_EQ(reader.getStringForKey(QLAppPersistentProps::kPresetsList), xml);
    EXPECT_TRUE(reader.getBoolForKey(QLAppPersistentProps::kShowHelpButtons));
    EXPECT_EQ(reader.getIntegerForKey("count"), -42);

    // The reader keeps no cache: a later write by the other store is seen at once.
    ASSERT_TRUE(writer.setKeyBoolean(QLAppPersistentProps::kShowHelpButtons, false));
    EXPECT_FALSE(reader.getBoolForKey(QLAppPersistentProps::kShowHelpButtons));
    // A boolean is stored as the text "0" or "1", so any getter can read it.
    EXPECT_EQ(reader.getStringForKey(QLAppPersistentProps::kShowHelpButtons), "0");
    EXPECT_EQ(reader.getIntegerForKey("count"), -42);
    EXPECT_EQ(reader.getStringForKey("Count"), "") << "key names are matched with their case";
}

TEST_F(QLAppPersistentPropsTest, AnEmptyKeyIsNotStored)
{
    QLAppPersistentProps props(kNames, kNames);
    // Refused before any file is made, as the next line checks.
    EXPECT_FALSE(props.setKeyString("", "value"));
    EXPECT_FALSE(settingsFile().exists());
}

TEST_F(QLAppPersistentPropsTest, FilesAreReadAndWrittenInTheFrameworksFormat)
{
    QLAppPersistentProps props(kNames, kNames);
    ASSERT_TRUE(props.setKeyString(QLAppPersistentProps::kHelpPathRoot, "/usr/share/doc/lumivane/"));
    ASSERT_TRUE(props.setKeyBoolean(QLAppPersistentProps::kShowHelpButtons, true));
    // The compressed binary form begins with these four magic bytes.
    EXPECT_EQ(fileBytes(settingsFile()).substr(0, 4), "CPRP");
    {
        // The inner scope destroys the PropertiesFile once it has saved, so nothing else writes to
        // the file while the store reads it.
        juce::PropertiesFile framework(settingsFile(), frameworkOptions(props));
        ASSERT_TRUE(framework.isValidFile());
        EXPECT_EQ(framework.getValue(QLAppPersistentProps::kHelpPathRoot), "/usr/share/doc/lumivane/");
        EXPECT_TRUE(framework.getBoolValue(QLAppPersistentProps::kShowHelpButtons));

        framework.setValue(QLAppPersistentProps::kBanksPath, "/banks");
        framework.setValue("number", 7);
        ASSERT_TRUE(framework.save());
    }
    EXPECT_EQ(props.getStringForKey(QLAppPersistentProps::kBanksPath), "/banks");
    EXPECT_EQ(props.getIntegerForKey("number"), 7);
    EXPECT_EQ(props.getStringForKey(QLAppPersistentProps::kHelpPathRoot), "/usr/share/doc/lumivane/");

    // The framework's uncompressed binary form is read too.
    juce::PropertiesFile::Options plain = frameworkOptions(props);
    plain.storageFormat = juce::PropertiesFile::storeAsBinary;
    {
        juce::PropertiesFile framework(settingsFile(), plain);
        framework.setValue("plain", "yes");
        ASSERT_TRUE(framework.save());
    }
    // The plain binary form has its own magic; the store reads both forms.
    EXPECT_EQ(fileBytes(settingsFile()).substr(0, 4), "PROP");
    EXPECT_EQ(props.getStringForKey("plain"), "yes");
    EXPECT_EQ(props.getStringForKey(QLAppPersistentProps::kBanksPath), "/banks");
}

TEST_F(QLAppPersistentPropsTest, SaveWritesAnEmptyFileAndKeepsValues)
{
    QLAppPersistentProps props(kNames, kNames);
    // Saving with nothing stored writes a valid file with no keys; a missing key still reads as
    // "".
    ASSERT_TRUE(props.save());
    EXPECT_TRUE(settingsFile().existsAsFile());
    EXPECT_EQ(props.getStringForKey("a"), "");
    ASSERT_TRUE(props.setKeyString("a", "b"));
    ASSERT_TRUE(props.save());
    EXPECT_EQ(props.getStringForKey("a"), "b");
}

// One variable setting and whether the store uses it as the folder.
struct FolderCase
{
    const char* name;
    std::optional<std::string> xdg;   // a leading '/' is the scratch folder; empty optional: unset
    bool followed;                    // the variable names the folder (else the fallback in HOME)
};

class QLAppPersistentPropsFolder : public ::testing::TestWithParam<FolderCase>
{
};

// The settings folder and the data folder follow one rule, each from its own variable.
TEST_P(QLAppPersistentPropsFolder, FollowsTheXdgRule)
{
    const FolderCase& c = GetParam();
    QLScratchFolder scratch;
    QLScopedEnv home("HOME", scratch.file("home").getFullPathName().toStdString());
    std::optional<std::string> xdg;
    if (c.xdg)
        xdg = c.xdg->empty() || c.xdg->front() != '/' ? *c.xdg : scratch.folder().getFullPathName().toStdString() + *c.xdg;
    // Computed only for followed cases, where xdg is set; substr(1) drops the '/' so "/xdg" names
    // <scratch>/xdg.
    const juce::File named = c.followed ? scratch.folder().getChildFile(c.xdg->substr(1)) : juce::File();
    {
        // The scope ends this setting before XDG_DATA_HOME is set below, so each folder is checked
        // with only its own variable given.
        QLScopedEnv config("XDG_CONFIG_HOME", xdg);
        // The fallback is HOME/.config, and the settings file sits two levels below it.
        const juce::File expected = c.followed ? named : scratch.file("home/.config");
        EXPECT_EQ(QLAppPersistentProps::getApplicationSupportFolder(), expected);
        EXPECT_EQ(QLAppPersistentProps(kNames, kNames).getSettingsFile(), expected.getChildFile("Lumivane/Lumivane.props"));
    }
    QLScopedEnv data("XDG_DATA_HOME", xdg);
    // The data folder's fallback is HOME/.local/share.
    EXPECT_EQ(QLAppPersistentProps::getUserDataFolder(), c.followed ? named : scratch.file("home/.local/share"));
}

// The name lambda gives each case its readable name in test output.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLAppPersistentPropsFolder,
    ::testing::Values(FolderCase{"AbsoluteIsFollowed", "/xdg", true},
                      FolderCase{"UnsetFallsBack", std::nullopt, false},
                      FolderCase{"EmptyFallsBack", "", false},
                      FolderCase{"RelativeIsIgnored", "relative/config", false},
                      // An overlong '/': JUCE would copy it past its buffer.
                      FolderCase{"IllFormedIsIgnored", "/xdg\xC0\xAF"
                                                       "data",
                                 false}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST_F(QLAppPersistentPropsTest, FirstStartCreatesTheFolderAndTheNextFindsIt)
{
    QLScriptedPrompter prompter;
    QLAppPersistentProps props(kNames, kNames);
    // 7 is neither answer, so the checks show the call writes 0 on creating the folder and 1 when
    // it finds it; nullptr is accepted in place of the flag.
    std::uint8_t existed = 7;
    EXPECT_EQ(props.getPersistentFilesPath(&existed), settingsFolder().getFullPathName());
    EXPECT_EQ(existed, 0);
    EXPECT_TRUE(settingsFolder().isDirectory());
    EXPECT_EQ(props.getPersistentFilesPath(&existed), settingsFolder().getFullPathName());
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(props.getPersistentFilesPath(nullptr), settingsFolder().getFullPathName());
    // The prompter records notices; a normal first start shows none.
    EXPECT_TRUE(prompter.notices.empty());
}

TEST_F(QLAppPersistentPropsTest, PlainFileInPlaceOfTheFolderIsReportedNotDeleted)
{
    QLScriptedPrompter prompter;
    ASSERT_TRUE(config.createDirectory());
    // A plain file where the settings folder should be.
    writeFileBytes(settingsFolder(), "the user's own file");
    QLAppPersistentProps props(kNames, kNames);
    std::uint8_t existed = 7;
    // The folder cannot be made, so the path is "" and a single notice is shown; the user's file
    // stays as it was.
    EXPECT_EQ(props.getPersistentFilesPath(&existed), "");
    EXPECT_EQ(existed, 0);
    EXPECT_EQ(fileBytes(settingsFolder()), "the user's own file");
    ASSERT_EQ(prompter.notices.size(), 1u);
    EXPECT_EQ(prompter.notices[0].title, "Application Permissions Failure");
    EXPECT_EQ(prompter.notices[0].message,
              "Persistent application settings directory could not be created, resulting in an unknown state.  "
              "Please check your file system permissions and restart.");

    // Writes fail too, and leave the file alone.
    EXPECT_FALSE(props.setKeyString("a", "b"));
    EXPECT_EQ(fileBytes(settingsFolder()), "the user's own file");
}

TEST_F(QLAppPersistentPropsTest, WritesCreateAMissingFolder)
{
    QLAppPersistentProps props(kNames, kNames);
    // A write makes the folder itself, without getPersistentFilesPath being called first.
    ASSERT_TRUE(props.setKeyInteger("n", 3));
    EXPECT_TRUE(settingsFolder().isDirectory());
    EXPECT_EQ(props.getIntegerForKey("n"), 3);
}

/** A settings file with two keys, then a store on a file system that fails on request. */
class QLAppPersistentPropsFaults : public QLAppPersistentPropsTest
{
protected:
    void SetUp() override
    {
        // The writer is a separate store on the real file system, so the faults set in files reach
        // only props.
        QLAppPersistentProps writer(kNames, kNames);
        ASSERT_TRUE(writer.setKeyString("keep", "me"));
        ASSERT_TRUE(writer.setKeyString(QLAppPersistentProps::kDefaultMetaAuthor, "old"));
        // The bytes that each failed write must leave in place.
        oldBytes = fileBytes(settingsFile());
    }

    void expectOldFileKept()
    {
        // Clears faults first, so reading the file and listing the folder are not failed
        // themselves. Lock files are skipped: only a leftover temporary file means a write did not
        // clean up.
        files.reset();
        EXPECT_EQ(fileBytes(settingsFile()), oldBytes);
        std::vector<std::string> names;
        for (const juce::File& f : settingsFolder().findChildFiles(juce::File::findFiles, false))
            if (!isLockFile(f))
                names.push_back(f.getFileName().toStdString());
        EXPECT_EQ(names, std::vector<std::string>{"Lumivane.props"}) << "a temporary file was left behind";
    }

    // Declared before props, which is built with it; the reverse order would hand props an
    // unconstructed file system.
    QLFaultyFileSystem files;
    QLAppPersistentProps props{kNames, kNames, files};
    std::string oldBytes;
};

TEST_F(QLAppPersistentPropsFaults, EveryFailingStepAnswersFalseAndKeepsTheOldFile)
{
    const std::vector<std::pair<const char*, std::function<void(QLFaultyFileSystem&)>>> faults = {
        {"OpenOutput", [](QLFaultyFileSystem& f) { f.failOpenOutput = true; }},
        {"Create", [](QLFaultyFileSystem& f) { f.failCreate = true; }},
        {"FirstWrite", [](QLFaultyFileSystem& f) { f.failWriteCall = 0; }},
        {"DiskFull", [](QLFaultyFileSystem& f) { f.diskBytes = 10; }},
        {"DiskFullSilently", [](QLFaultyFileSystem& f) { f.diskBytes = 10; f.diskFullIsSilent = true; }},
        {"Finish", [](QLFaultyFileSystem& f) { f.failFinish = true; }},
        {"Rename", [](QLFaultyFileSystem& f) { f.failRename = true; }},
    };
    for (const auto& [name, fault] : faults)
    {
        SCOPED_TRACE(name);
        files.reset();
        // The fault is set again before save() because expectOldFileKept clears it. Between the
        // two, props still reads "old".
        fault(files);
        EXPECT_FALSE(props.setKeyString(QLAppPersistentProps::kDefaultMetaAuthor, "new"));
        expectOldFileKept();
        fault(files);
        EXPECT_FALSE(props.save());
        expectOldFileKept();
        EXPECT_EQ(props.getStringForKey(QLAppPersistentProps::kDefaultMetaAuthor), "old");
    }
    // With every fault cleared the same write succeeds, so no failure left the store or the folder
    // in a broken state.
    ASSERT_TRUE(props.setKeyString(QLAppPersistentProps::kDefaultMetaAuthor, "new"));
    EXPECT_EQ(props.getStringForKey(QLAppPersistentProps::kDefaultMetaAuthor), "new");
    EXPECT_EQ(props.getStringForKey("keep"), "me");
}

TEST_F(QLAppPersistentPropsFaults, AFileThatCannotBeOpenedIsNeverOverwritten)
{
    // An unreadable file reads as empty. Writes must not take that for a missing file, so both
    // fail, and the file is whole once reads work again.
    files.failOpenInput = true;
    EXPECT_EQ(props.getStringForKey("keep"), "");
    EXPECT_FALSE(props.setKeyString(QLAppPersistentProps::kDefaultMetaAuthor, "new"));
    EXPECT_FALSE(props.save());
    expectOldFileKept();
    EXPECT_EQ(props.getStringForKey("keep"), "me");
}

TEST_F(QLAppPersistentPropsTest, DamagedFilesReadAsEmptyAndAWriteReplacesThem)
{
    QLAppPersistentProps props(kNames, kNames);
    ASSERT_TRUE(props.setKeyString("k", "a value long enough to compress into several bytes of zlib stream"));
    ASSERT_TRUE(props.setKeyInteger("n", 12));
    const std::string good = fileBytes(settingsFile());

    // A fixed seed makes the damaged set the same on each run.
    std::mt19937 rng(2024);
    std::vector<std::string> damaged;
    // Every truncated prefix of the good file, from zero bytes up to one short of its length.
    for (std::size_t len = 0; len < good.size(); ++len)
        damaged.push_back(good.substr(0, len));
    for (int i = 0; i < 600; ++i)
    {
        std::string bytes = good;
        // 600 copies with one to four bytes replaced at random positions.
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f)
            bytes[rng() % bytes.size()] = static_cast<char>(rng());
        damaged.push_back(bytes);
    }
    for (int i = 0; i < 200; ++i)
    {
        std::string bytes(rng() % 64, '\0');
        for (char& c : bytes)
            c = static_cast<char>(rng());
        // Half the random blobs of up to 63 bytes begin with a real magic, so the reader gets past
        // the header: i 0 gets "CPRP", i 2 gets "PROP", odd i keeps random bytes.
        if (i % 2 == 0 && bytes.size() >= 4)
            bytes.replace(0, 4, i % 4 == 0 ? "CPRP" : "PROP");
        damaged.push_back(bytes);
    }
    for (const std::string& bytes : damaged)
    {
        writeFileBytes(settingsFile(), bytes);
        props.getStringForKey("k");   // any answer, but no fault under the sanitizers
        props.getIntegerForKey("n");
    }

    writeFileBytes(settingsFile(), "not a properties file at all");
    // A file without a known header reads as empty, and a write replaces it.
    EXPECT_EQ(props.getStringForKey("k"), "");
    ASSERT_TRUE(props.setKeyString("k", "fresh"));
    EXPECT_EQ(props.getStringForKey("k"), "fresh");
}

TEST_F(QLAppPersistentPropsTest, AFileThatExpandsBeyondTheCapReadsAsEmpty)
{
    // A small compressed file that would expand to more than the cap.
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out(block, false);
        // The magic goes outside the compressed stream, as the framework's compressed form keeps
        // it.
        out.writeInt(static_cast<int>(juce::ByteOrder::makeInt('C', 'P', 'R', 'P')));
        juce::GZIPCompressorOutputStream zipped(out, 9);
        zipped.writeInt(1);
        zipped.writeString("k");
        const std::string zeros(1 << 20, 'z');
        // Writes 1 MiB blocks while at most the cap has been written, so the total always ends
        // above kMaxExpandedBytes.
        for (std::int64_t written = 0; written <= QLAppPersistentProps::kMaxExpandedBytes; written += 1 << 20)
            zipped.write(zeros.data(), zeros.size());
        // Ends the value text that the blocks began after the key "k".
        zipped.writeByte(0);
    }
    ASSERT_TRUE(config.getChildFile(kNames).createDirectory());
    // Keeps the file itself under the raw size cap, so an empty answer can only come from the
    // expansion cap.
    ASSERT_LT(static_cast<std::int64_t>(block.getSize()), QLAppPersistentProps::kMaxFileBytes);
    ASSERT_TRUE(settingsFile().replaceWithData(block.getData(), block.getSize()));
    EXPECT_EQ(QLAppPersistentProps(kNames, kNames).getStringForKey("k"), "");
}

//==== stored text ====

/** A settings file as the framework's compressed format holds it, from raw bytes: the count,
    then each text's bytes as given (NULs included). */
juce::MemoryBlock compressedSettings(std::int32_t count, const std::string& pairs)
{
    // Lets a test write counts and bytes that JUCE's own writer would not produce, such as a
    // negative count or bytes that are not the shortest UTF-8 form.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(static_cast<int>(juce::ByteOrder::makeInt('C', 'P', 'R', 'P')));
    {
        juce::GZIPCompressorOutputStream zipped(out, 9);
        zipped.writeInt(count);
        zipped.write(pairs.data(), pairs.size());
    }
    // The compressor's scope has closed, which finishes its stream, before the block is returned.
    out.flush();
    return block;
}

/** The expanded body of a compressed settings file: the count and the pairs. */
std::string expandedBody(const juce::File& file)
{
    // Skips the four magic bytes and inflates the rest; a missing file or one shorter than four
    // bytes gives "".
    juce::MemoryBlock block;
    if (!file.loadFileAsData(block) || block.getSize() < 4)
        return {};
    juce::MemoryInputStream source(static_cast<const char*>(block.getData()) + 4, block.getSize() - 4, false);
    juce::GZIPDecompressorInputStream zipped(source);
    const juce::MemoryBlock body = [&] {
        juce::MemoryBlock b;
        zipped.readIntoMemoryBlock(b);
        return b;
    }();
    return std::string(static_cast<const char*>(body.getData()), body.getSize());
}

TEST_F(QLAppPersistentPropsTest, AnOverlongSequenceIsSkippedAndNeverShiftsTheLaterSettings)
{
    // A folder name with an overlong ')' (C0 A9) between two good settings.
    const std::string pairs = std::string("a\0"
                                          "1\0",
                                          4)
                              + std::string("path\0/x/\xC0\xA9/y\0", 13)
                              + std::string("z\0last\0", 7);
    // Three pairs: "a", then "path" with the bad value, then "z".
    const juce::MemoryBlock file = compressedSettings(3, pairs);
    ASSERT_TRUE(settingsFolder().createDirectory());
    ASSERT_TRUE(settingsFile().replaceWithData(file.getData(), file.getSize()));

    QLAppPersistentProps props(kNames, kNames);
    EXPECT_EQ(props.getStringForKey("path"), "");
    // Had the reader lost its place in the bytes at the bad value, "z" would not read as "last".
    EXPECT_EQ(props.getStringForKey("z"), "last");
    // The rewrite keeps the good settings around the bad one, as the loop below checks.
    ASSERT_TRUE(props.setKeyString("b", "2"));
    for (const auto& [key, value] : {std::pair{"a", "1"}, {"z", "last"}, {"b", "2"}})
        EXPECT_EQ(props.getStringForKey(key), value) << key;
    // A second write, over the file the first one produced, still keeps "z".
    ASSERT_TRUE(props.setKeyString("c", "3"));
    EXPECT_EQ(props.getStringForKey("z"), "last");
    EXPECT_EQ(props.getStringForKey("c"), "3");
}

TEST_F(QLAppPersistentPropsTest, EveryTextIsStoredAsItsOwnBytesAndReadsBackAsThem)
{
    const std::vector<std::string> texts = {
        "plain",
        "",
        "caf\xC3\xA9",                // two-byte form
        "\xE2\x82\xAC\xEF\xBF\xBF",   // three-byte forms, up to U+FFFF
        "\xF0\x9F\x8E\xB5",           // four-byte form
        "\xF4\x8F\xBF\xBF",           // U+10FFFF, the last code point
        std::string(5000, 'l'),
    };
    QLAppPersistentProps props(kNames, kNames);
    for (const std::string& t : texts)
    {
        SCOPED_TRACE(t.substr(0, 16));
        ASSERT_TRUE(props.setKeyString("k", juce::String::fromUTF8(t.data(), static_cast<int>(t.size()))));
        // Written after "k" each time, so a wrong length stored for "k" would show as a damaged
        // "after".
        ASSERT_TRUE(props.setKeyString("after", "still here"));
        const std::string body = expandedBody(settingsFile());
        // Key, NUL, value bytes, NUL appear exactly, so the text is stored as the bytes it was
        // given and not re-encoded.
        EXPECT_NE(body.find(std::string("k\0", 2) + t + std::string("\0", 1)), std::string::npos);
        const juce::String read = props.getStringForKey("k");
        EXPECT_EQ(std::string(read.toRawUTF8()), t);
        EXPECT_EQ(props.getStringForKey("after"), "still here");
    }
}

TEST_F(QLAppPersistentPropsTest, ATextThatWouldNotReadBackIsRefusedAndTheFileKept)
{
    QLAppPersistentProps props(kNames, kNames);
    ASSERT_TRUE(props.setKeyString("first", "1"));
    const std::string before = fileBytes(settingsFile());
    // JUCE's fromUTF8 keeps the bytes it was given (as a folder name read from the disk is
    // kept); these are not the shortest form of what they decode to.
    for (const std::string bad : {"\xC0\xA9", "x\xE0\x80\xAFy", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
    {
        const juce::String text = juce::String::fromUTF8(bad.data(), static_cast<int>(bad.size()));
        // Checks that JUCE kept the bytes, so the refusals below test the store rather than the
        // framework.
        ASSERT_EQ(std::string(text.toRawUTF8()), bad);
        EXPECT_FALSE(props.setKeyString("k", text));
        // Refused as a key too, and the file keeps its earlier bytes.
        EXPECT_FALSE(props.setKeyString(text, "v"));
        EXPECT_EQ(fileBytes(settingsFile()), before);
    }
    EXPECT_EQ(props.getStringForKey("first"), "1");
}

TEST_F(QLAppPersistentPropsTest, ANegativePairCountIsMalformedAndAWriteReplacesTheFile)
{
    ASSERT_TRUE(settingsFolder().createDirectory());
    for (const std::int32_t count : {std::numeric_limits<std::int32_t>::min(), -1})
    {
        SCOPED_TRACE(count);
        // Both forms: the plain one (8 bytes) and the compressed one.
        juce::MemoryBlock plain;
        plain.append("PROP", 4);
        // The magic and then the count in host byte order: 8 bytes, with no pairs after them.
        plain.append(&count, 4);
        for (const juce::MemoryBlock& file : {plain, compressedSettings(count, std::string("k\0v\0", 4))})
        {
            ASSERT_TRUE(settingsFile().replaceWithData(file.getData(), file.getSize()));
            QLAppPersistentProps props(kNames, kNames);
            EXPECT_EQ(props.getStringForKey("k"), "");
            ASSERT_TRUE(props.setKeyString("k", "fresh"));
            EXPECT_EQ(props.getStringForKey("k"), "fresh");
        }
    }
}

//==== what the reader can take ====

/** n printable ASCII bytes that zlib can shrink by less than a fifth (a fixed random
    sequence), or n times 'v', which it shrinks to almost nothing. */
juce::String textOf(std::size_t n, bool compressible)
{
    // All 'v' when compressible; otherwise the loop overwrites every byte.
    std::string bytes(n, 'v');
    std::uint32_t state = 55;
    for (std::size_t i = 0; !compressible && i < n; ++i)
    {
        state = state * 1664525u + 1013904223u;   // a plain congruential sequence: cheap, fixed
        // The top bits pick 0 to 93, and adding '!' gives printable ASCII from '!' to '~'.
        bytes[i] = static_cast<char>('!' + (state >> 24) % 94);
    }
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

TEST_F(QLAppPersistentPropsTest, AValueOrFileTheReaderWouldRefuseIsRefusedAndChangesNothing)
{
    struct CapCase
    {
        const char* name;
        const char* key;
        std::int64_t bytes;
        bool compressible;
        bool stored;
    };
    const std::int64_t expandedCap = QLAppPersistentProps::kMaxExpandedBytes;
    // The cases run in order on one store. The second leaves "big" just under the cap, so the
    // third, small by itself, pushes the whole expanded file over it.
    const CapCase cases[] = {
        {"a value that expands to 17 MB", "big", 17'000'000, true, false},
        {"a value just within the expanded cap", "big", expandedCap - 64, true, true},
        {"then one more key: the whole file beyond the expanded cap", "more", 128, true, false},
        {"a value that does not compress, beyond both caps", "big", 5'500'000, false, false},
    };
    QLAppPersistentProps props(kNames, kNames);
    ASSERT_TRUE(props.setKeyString("keep", "me"));
    for (const CapCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string before = fileBytes(settingsFile());
        const juce::String value = textOf(static_cast<std::size_t>(c.bytes), c.compressible);
        EXPECT_EQ(props.setKeyString(c.key, value), c.stored);
        if (c.stored)
            EXPECT_EQ(props.getStringForKey(c.key).getNumBytesAsUTF8(), static_cast<std::size_t>(c.bytes));
        else
            EXPECT_TRUE(fileBytes(settingsFile()) == before) << "a refused write changed the file";
        EXPECT_EQ(props.getStringForKey("keep"), "me");
    }
}

TEST_F(QLAppPersistentPropsTest, ASmallerExpansionCapHoldsForReadsAndWritesAlike)
{
    constexpr std::int64_t kCap = 4096;
    QLAppPersistentProps product(kNames, kNames);
    // The fourth argument is the expansion cap, set below the product's.
    QLAppPersistentProps small(kNames, kNames, QLFileSystem::getDefault(), kCap);
    ASSERT_TRUE(product.setKeyString("keep", "me"));
    // A value of kCap bytes, with its key and the other pair, expands past 4096 by itself.
    EXPECT_FALSE(small.setKeyString("big", textOf(static_cast<std::size_t>(kCap), true)));
    EXPECT_TRUE(small.setKeyString("fits", textOf(static_cast<std::size_t>(kCap) / 2, true)));
    EXPECT_EQ(small.getStringForKey("keep"), "me");

    // A file within the product's cap but beyond the smaller one reads as empty there.
    ASSERT_TRUE(product.setKeyString("big", textOf(static_cast<std::size_t>(kCap), true)));
    // The product's file now expands past 4096 bytes, so the small-cap store reads the whole of it
    // as empty, "keep" included.
    EXPECT_EQ(small.getStringForKey("keep"), "");
    EXPECT_EQ(product.getStringForKey("keep"), "me");
}

TEST_F(QLAppPersistentPropsTest, AFileTheReaderRefusesIsKeptAsideAndNeverOverwritten)
{
    // Keys the reader cannot take: a pair count it refuses (the fuzz regressions hold a file
    // whose value expands beyond the cap, which is refused and kept the same way).
    const juce::MemoryBlock refused = compressedSettings(-2, std::string("a0\0"
                                                                         "1\0"
                                                                         "a1\0"
                                                                         "2\0",
                                                                         10));
    // Two pairs under a pair count the reader refuses.
    const std::string refusedBytes(static_cast<const char*>(refused.getData()), refused.getSize());
    ASSERT_TRUE(settingsFolder().createDirectory());

    // Each write over such a file keeps it aside under a name of its own.
    const std::vector<std::pair<const char*, std::function<bool(QLAppPersistentProps&)>>> writes = {
        {"Lumivane.props_unreadable", [](QLAppPersistentProps& p) { return p.setKeyString("k", "fresh"); }},
        {"Lumivane.props_unreadable_2", [](QLAppPersistentProps& p) { return p.save(); }},
    };
    // A fresh store meets the same refused file each time. The first keeps it as "_unreadable" and
    // the second as "_unreadable_2", because the first is still there, so an earlier kept file is
    // never overwritten.
    for (const auto& [aside, write] : writes)
    {
        SCOPED_TRACE(aside);
        writeFileBytes(settingsFile(), refusedBytes);
        QLAppPersistentProps props(kNames, kNames);
        EXPECT_EQ(props.getStringForKey("a0"), "");
        ASSERT_TRUE(write(props));
        EXPECT_TRUE(fileBytes(settingsFolder().getChildFile(aside)) == refusedBytes) << "the refused file is not kept";
        // The refused file's keys are not merged into the new one.
        EXPECT_EQ(props.getStringForKey("a0"), "");
        EXPECT_TRUE(props.setKeyString("after", "1"));
        EXPECT_EQ(props.getStringForKey("after"), "1");
    }

    // A write that fails after the file was moved aside puts it back.
    writeFileBytes(settingsFile(), refusedBytes);
    QLFaultyFileSystem faulty;
    faulty.failCreate = true;
    // failCreate stops the new file after the refused one was moved aside.
    EXPECT_FALSE(QLAppPersistentProps(kNames, kNames, faulty).setKeyString("k", "fresh"));
    EXPECT_TRUE(fileBytes(settingsFile()) == refusedBytes);
    // The file is back under its own name and no third kept copy was left.
    EXPECT_FALSE(settingsFolder().getChildFile("Lumivane.props_unreadable_3").exists());
}

}   // namespace app_persistent_props_test
}   // namespace quorlane
