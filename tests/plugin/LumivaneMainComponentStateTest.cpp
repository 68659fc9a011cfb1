// The window over the controller's presets (the preset box, SAVE PRESET, CLEAR MAP and the name
// dialog) and the first run's bank import the window starts, on a real engine with the fixture
// bank. The controller's own state, preset and patch behaviour is LumivaneControllerTest's.

#include "plugin/LumivaneMainComponent.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/QLMetaData.h"
#include "core/QLString.h"
#include "interface/QLImageButton.h"
#include "interface/QLSlider.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFile.h"
#include "storage/QLBankFileManager.h"
#include "tests/plugin/LumivaneMainComponentTestSupport.h"

namespace quorlane::test {
namespace lumivane_main_component_state_test {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kKnob = 5;   // a variable the key tone enables

/** Records alerts, answers preset names and the bundle folder as the test sets them. */
class StateProbe : public LumivaneMainComponent
{
public:
    void showAlert(const juce::String& title, const juce::String&) override { alerts.add(title); }
    bool askPresetName(juce::String& name) override
    {
        name = nextName;
        return true;
    }
    juce::File getBundleFolder() const override { return bundleFolder; }

    juce::StringArray alerts;
    juce::String nextName;
    juce::File bundleFolder;
};

/** The folder of the user's copies of the installed banks. */
juce::File userCopies()
{
    return QLAppPersistentProps::getUserDataFolder().getChildFile(LumivaneController::kUserDataFolderName);
}

class LumivaneStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bankFile = FixtureBank::write("state-fixture.ql_bnbank");
        component = makeComponent();
    }

    void TearDown() override
    {
        destroy(component);
        settingsFolder().deleteRecursively();
    }

    std::unique_ptr<StateProbe> makeComponent()
    {
        auto c = std::make_unique<StateProbe>();
        QLBankFileManager& banks = *c->getController().getBankFileManager();
        while (banks.getFileCount() > 0)
            banks.deleteFile(0);
        EXPECT_TRUE(banks.insertFile(0, bankFile));
        return c;
    }

    static void destroy(std::unique_ptr<StateProbe>& c)
    {
        if (c != nullptr)
            c->getController().terminate();
        c.reset();
        pumpMessages();
    }

    static void prepare(StateProbe& c) { c.getController().init(BridgeHost::format(kRate, kBlock)); }

    juce::File bankFile;
    std::unique_ptr<StateProbe> component;
};

//==== presets ====

TEST_F(LumivaneStateTest, PresetsAreSavedListedLoadedAndCleared)
{
    prepare(*component);
    EXPECT_FALSE(component->getSavePresetButton()->isEnabled()) << "no preset, no SAVE PRESET";
    EXPECT_FALSE(component->getClearMapButton()->isEnabled());

    component->getKnob(kKnob)->setValue(0.25, juce::sendNotificationSync);
    component->nextName = "Bright Pad";
    component->presetSaveAs();
    const juce::File file = settingsFolder().getChildFile("Bright Pad.lumi_preset");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_EQ(file.getSize(), 320);
    EXPECT_EQ(component->getPresetCombo()->getText(), "Bright Pad");
    EXPECT_TRUE(component->getSavePresetButton()->isEnabled());
    EXPECT_TRUE(component->getController().getSettingsStore()->getStringForKey(QLAppPersistentProps::kPresetsList).contains(file.getFullPathName()));

    component->presetSaveAs();
    component->nextName = "";
    component->presetSaveAs();
    EXPECT_EQ(component->alerts, juce::StringArray({"Already Loaded", "Invalid Name"}));

    // SAVE PRESET writes the live record over the selected file (through a rename).
    component->getOutputVolumeSlider()->setValue(0.125, juce::sendNotificationSync);
    BridgeHost(component->getController(), kBlock).render(kBlock);
    component->getController().presetSave();
    juce::MemoryBlock saved;
    file.loadFileAsData(saved);
    EXPECT_NEAR(recordOf(saved).outputVolume, 0.125, 1e-9);

    // Selecting it loads it: the output volume of the file comes back.
    component->getOutputVolumeSlider()->setValue(0.9, juce::sendNotificationSync);
    component->getPresetCombo()->setSelectedItemIndex(-1, juce::dontSendNotification);
    component->getPresetCombo()->setSelectedItemIndex(0, juce::sendNotificationSync);
    EXPECT_NEAR(recordOf(component->getController().getStateInfo()).outputVolume, 0.125, 1e-9);

    // A new bring-up reads the list back from the settings store.
    prepare(*component);
    ASSERT_EQ(component->getController().getPresetFiles().getItems().size(), 1u);

    component->getController().clearActivePreset();
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(component->getPresetCombo()->getNumItems(), 0);
    EXPECT_FALSE(component->getClearMapButton()->isEnabled());
}

//==== first run ====

// A first run imports every bank file of the bundle (nested folders too, directory links not
// followed) once, however many times the host prepares.
TEST_F(LumivaneStateTest, AFirstRunImportsTheBundlesBanksOnce)
{
    destroy(component);
    settingsFolder().deleteRecursively();
    userCopies().deleteRecursively();
    const juce::File bundle = testHomeFolder().getChildFile("First.vst3");
    bundle.deleteRecursively();
    ASSERT_TRUE(bundle.getChildFile("Contents/Resources").createDirectory());
    ASSERT_TRUE(bundle.getChildFile("extra/deeper").createDirectory());
    ASSERT_TRUE(bankFile.copyFileTo(bundle.getChildFile("Contents/Resources/demo.ql_bnbank")));
    FixtureBank::write("second.ql_bnbank").copyFileTo(bundle.getChildFile("extra/deeper/more.ql_bnbank"));
    ASSERT_TRUE(bundle.createSymbolicLink(bundle.getChildFile("extra/loop"), true));
    ASSERT_TRUE(bundle.getChildFile("Contents/notes.txt").replaceWithText("not a bank"));

    auto c = std::make_unique<StateProbe>();
    c->bundleFolder = bundle;
    ASSERT_TRUE(c->getController().isPersistentFolderCreated());
    QLBankFileManager& banks = *c->getController().getBankFileManager();
    while (banks.getFileCount() > 0)
        banks.deleteFile(0);
    for (int prepares = 0; prepares < 3; ++prepares)
    {
        prepare(*c);
        pumpMessages();
    }
    EXPECT_EQ(banks.getFileCount(), 2);
    destroy(c);
}

// The import owes nothing to the audio device: a first run that never prepares imports once
// its window's message loop runs, and a first run that ended before even that leaves the
// import to the next start.
TEST_F(LumivaneStateTest, TheFirstRunsImportNeedsNoEngineAndIsFinishedByALaterStart)
{
    destroy(component);
    const juce::File bundle = testHomeFolder().getChildFile("Owed.vst3");
    bundle.deleteRecursively();
    ASSERT_TRUE(bundle.getChildFile("Contents/Resources").createDirectory());
    ASSERT_TRUE(bankFile.copyFileTo(bundle.getChildFile("Contents/Resources/demo.ql_bnbank")));

    for (const bool firstRunEndsAtOnce : {false, true})
    {
        SCOPED_TRACE(firstRunEndsAtOnce ? "the first run ended before its message loop ran" : "no engine");
        settingsFolder().deleteRecursively();
        userCopies().deleteRecursively();   // a new user: no copy of another bank of that name
        auto first = std::make_unique<StateProbe>();
        first->bundleFolder = bundle;
        ASSERT_TRUE(first->getController().isPersistentFolderCreated());
        QLBankFileManager& firstBanks = *first->getController().getBankFileManager();
        while (firstBanks.getFileCount() > 0)
            firstBanks.deleteFile(0);
        if (firstRunEndsAtOnce)
        {
            first.reset();   // nothing imported yet
            auto later = std::make_unique<StateProbe>();
            later->bundleFolder = bundle;
            EXPECT_FALSE(later->getController().isPersistentFolderCreated());
            pumpMessages();
            EXPECT_EQ(later->getController().getBankFileManager()->getFileCount(), 1) << "the later start finished the import";
            destroy(later);
            auto third = std::make_unique<StateProbe>();
            third->bundleFolder = bundle;
            pumpMessages();
            EXPECT_EQ(third->getController().getBankFileManager()->getFileCount(), 1) << "and it is not owed again";
            destroy(third);
        }
        else
        {
            pumpMessages();
            EXPECT_FALSE(first->getController().hasEngine());
            EXPECT_EQ(firstBanks.getFileCount(), 1);
            destroy(first);
        }
    }
}

/** Where the user's data folder is: $XDG_DATA_HOME, or ~/.local/share without it. */
struct DataFolderRow
{
    const char* name;
    bool fromVariable;
};

class LumivaneFirstRunCopy : public LumivaneStateTest, public ::testing::WithParamInterface<DataFolderRow>
{
protected:
    void SetUp() override
    {
        LumivaneStateTest::SetUp();
        if (const char* data = std::getenv("XDG_DATA_HOME"))
            savedData = data;
        if (GetParam().fromVariable)
            ::setenv("XDG_DATA_HOME", testHomeFolder().getChildFile("xdg-data").getFullPathName().toRawUTF8(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    void TearDown() override
    {
        LumivaneStateTest::TearDown();
        if (savedData.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    }
    std::string savedData;
};

// A first run lists the user's own copy of the bundle's bank, in the user's data folder, so an
// edit changes that copy and never the installed file; a first run after the settings were
// cleared lists the same copy again, edits kept.
TEST_P(LumivaneFirstRunCopy, TheImportedBankIsTheUsersOwnCopy)
{
    destroy(component);
    const juce::File bundle = testHomeFolder().getChildFile("Copied.vst3");
    bundle.deleteRecursively();
    ASSERT_TRUE(bundle.getChildFile("Contents/Resources").createDirectory());
    const juce::File installed = bundle.getChildFile("Contents/Resources/Lumivane_Demo.ql_bnbank");
    ASSERT_TRUE(bankFile.copyFileTo(installed));
    ASSERT_TRUE(installed.setReadOnly(true));
    const juce::MemoryBlock installedBytes = [&] {
        juce::MemoryBlock bytes;
        installed.loadFileAsData(bytes);
        return bytes;
    }();
    const juce::File data = GetParam().fromVariable ? testHomeFolder().getChildFile("xdg-data")
                                                    : testHomeFolder().getChildFile(".local/share");
    const juce::File copy = data.getChildFile("Lumivane/Lumivane_Demo.ql_bnbank");
    data.getChildFile("Lumivane").deleteRecursively();

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run == 0 ? "first run" : "first run again, after the settings were cleared");
        settingsFolder().deleteRecursively();
        auto c = std::make_unique<StateProbe>();
        c->bundleFolder = bundle;
        QLBankFileManager& banks = *c->getController().getBankFileManager();
        while (banks.getFileCount() > 0)
            banks.deleteFile(0);
        pumpMessages();
        ASSERT_EQ(banks.getFileCount(), 1);
        EXPECT_EQ(banks.getFile(0), copy);
        EXPECT_TRUE(copy.hasWriteAccess()) << "the copy is the user's to edit";
        banks.setSelectedBank(0, 1, 0);
        if (run == 0)
        {
            QLSmartPtr<QLMetaData> edited(new QLMetaData());
            edited->setName(QLString("edited by the user"));
            EXPECT_EQ(banks.setPatchMetadataAt(0, edited), QLRESULT_OK);
        }
        const QLSmartPtr<QLMetaData> slot = banks.getPatchMetadataAtBank(0, 0);
        ASSERT_TRUE(slot);
        EXPECT_STREQ(slot->getName()->getStorage(), "edited by the user");
        destroy(c);
    }
    juce::MemoryBlock after;
    installed.loadFileAsData(after);
    EXPECT_TRUE(after == installedBytes) << "the installed file is untouched";
    installed.setReadOnly(false);
}

INSTANTIATE_TEST_SUITE_P(DataFolders, LumivaneFirstRunCopy,
                         ::testing::Values(DataFolderRow{"XdgDataHome", true}, DataFolderRow{"HomeLocalShare", false}),
                         [](const ::testing::TestParamInfo<DataFolderRow>& info) { return std::string(info.param.name); });

//==== a newer installed bank, and no data folder ====

/** The id a bank file names itself by. */
QLUniqueId idOfBankFile(const juce::File& file)
{
    QLBankFile bank;
    EXPECT_EQ(bank.loadFile(file, 1), QLRESULT_OK) << file.getFullPathName();
    return bank.getBankMetadata()->getId();
}

juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}

/** A bundle whose demo bank holds one patch in slot 0 (name, patch): two versions of the demo
    bank, one file name. Answers the bundle; the bank goes to installed. */
juce::File writeBundle(const juce::String& name, const char* patchName,
                       QLSmartPtr<QLRiffPacker> (*patch)(const QLRenderEngineAttributes*), juce::File& installed)
{
    const juce::File bundle = testHomeFolder().getChildFile(name);
    bundle.deleteRecursively();
    EXPECT_TRUE(bundle.getChildFile("Contents/Resources").createDirectory());
    installed = bundle.getChildFile("Contents/Resources/Lumivane_Demo.ql_bnbank");
    QLPatchBuilderSettings settings;
    QLBankWriter writer("Lumivane Demo", "quorlane");
    EXPECT_TRUE(writer.addSlot(0, patchName, "", patch(settings.get())));
    std::string error;
    EXPECT_TRUE(writer.write(installed, error)) << error;
    return bundle;
}

/** A start of the plug-in with its window, from bundle: the first run's import (or a later
    start's) has run when this returns. */
std::unique_ptr<StateProbe> start(const juce::File& bundle)
{
    auto c = std::make_unique<StateProbe>();
    c->bundleFolder = bundle;
    pumpMessages();
    return c;
}

/** The patch a session naming slot of bank plays: its name, and the number of cycles its
    output makes in 0.4 s while key 69 (440 Hz) is held. */
struct Heard
{
    std::string name;
    int cycles = 0;
};

Heard hear(LumivaneController& c, const QLUniqueId& bank, int slot)
{
    LumivaneStateBlock record = recordOf(c.getStateInfo());
    std::memcpy(record.bankId, bank.getBytes(), sizeof record.bankId);
    record.patchIndex = slot;
    c.setStateInfo(juce::MemoryBlock(&record, sizeof record));
    const std::vector<float> out = BridgeHost(c, kBlock).render(static_cast<int>(kRate / 2), noteOn(69));
    return {c.getPatchName().toStdString(), upwardZeroCrossings(out, static_cast<std::size_t>(kRate / 10), out.size())};
}

/** XDG_DATA_HOME set to folder while it lives, then as it was. */
class ScopedDataHome
{
public:
    explicit ScopedDataHome(const juce::File& folder)
    {
        if (const char* data = std::getenv("XDG_DATA_HOME"))
            saved = data;
        had = std::getenv("XDG_DATA_HOME") != nullptr;
        ::setenv("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedDataHome()
    {
        if (had)
            ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;

private:
    std::string saved;
    bool had = false;
};

/** Whether the user edited the older copy, and whether the newer bank comes with a later start
    (the list holds the older copy) or with a first run (settings cleared, the copy kept). */
struct NewerBankRow
{
    const char* name;
    bool edited;
    bool laterStart;
};

void PrintTo(const NewerBankRow& row, std::ostream* out)
{
    *out << row.name;
}

class LumivaneNewerInstalledBank : public LumivaneStateTest, public ::testing::WithParamInterface<NewerBankRow>
{
};

// A newer demo bank (another id) reaches a user who holds a copy of the older one, edited or
// not: its copy is made beside the older copy, which stays as it is, and both are listed, so a
// session made with either plays its own patches. A start after that adds nothing, and a copy
// the user unloaded stays unloaded.
TEST_P(LumivaneNewerInstalledBank, IsListedBesideTheOlderCopyAndEachSessionPlaysItsOwn)
{
    destroy(component);
    settingsFolder().deleteRecursively();
    userCopies().deleteRecursively();
    juce::File olderFile, newerFile;
    const juce::File older = writeBundle("Older.vst3", "Drone", &QLDemoPatches::oscillator, olderFile);
    const juce::File newer = writeBundle("Newer.vst3", "Key Tone", &FixtureBank::keyTone, newerFile);
    const QLUniqueId olderId = idOfBankFile(olderFile);
    const QLUniqueId newerId = idOfBankFile(newerFile);
    ASSERT_FALSE(olderId.isEqualTo(newerId)) << "two versions of the bank share one id";
    const juce::File olderCopy = userCopies().getChildFile("Lumivane_Demo.ql_bnbank");

    // The first run with the older bank installed: the user's copy of it.
    {
        auto c = start(older);
        QLBankFileManager& banks = *c->getController().getBankFileManager();
        ASSERT_EQ(banks.getFileCount(), 1);
        ASSERT_EQ(banks.getFile(0), olderCopy);
        if (GetParam().edited)
        {
            banks.setSelectedBank(0, 1, 0);
            QLSmartPtr<QLMetaData> edited(new QLMetaData());
            edited->setName(QLString("edited by the user"));
            ASSERT_EQ(banks.setPatchMetadataAt(1, edited), QLRESULT_OK);
        }
        destroy(c);
    }
    const juce::MemoryBlock olderCopyBytes = bytesOf(olderCopy);
    if (!GetParam().laterStart)
        settingsFolder().deleteRecursively();

    // The newer bank installed.
    auto c = start(newer);
    QLBankFileManager& banks = *c->getController().getBankFileManager();
    ASSERT_EQ(banks.getFileCount(), 2);
    const int olderAt = banks.getIndexForBankWithId(olderId);
    const int newerAt = banks.getIndexForBankWithId(newerId);
    ASSERT_GE(olderAt, 0) << "the older copy is listed";
    ASSERT_GE(newerAt, 0) << "the newer bank is listed";
    EXPECT_EQ(banks.getFile(olderAt), olderCopy);
    EXPECT_EQ(banks.getFile(newerAt).getParentDirectory(), userCopies()) << "the newer bank is the user's copy";
    EXPECT_NE(banks.getFile(newerAt), newerFile);
    EXPECT_TRUE(bytesOf(olderCopy) == olderCopyBytes) << "the older copy is as the user left it";
    if (GetParam().edited)
    {
        const QLSmartPtr<QLMetaData> slot = banks.getPatchMetadataAtBank(olderAt, 1);
        ASSERT_TRUE(slot);
        EXPECT_STREQ(slot->getName()->getStorage(), "edited by the user");
    }
    EXPECT_EQ(c->alerts, juce::StringArray());

    prepare(*c);
    const Heard olderSession = hear(c->getController(), olderId, 0);
    EXPECT_EQ(olderSession.name, "Drone");
    EXPECT_NEAR(olderSession.cycles, QLDemoPatches::kOscillatorHz * 0.4, 3) << "the older session's drone";
    const Heard newerSession = hear(c->getController(), newerId, 0);
    EXPECT_EQ(newerSession.name, "Key Tone");
    EXPECT_NEAR(newerSession.cycles, 440.0 * 0.4, 3) << "the newer session's key tone";
    const juce::File newerCopy = banks.getFile(newerAt);
    destroy(c);

    // The next start adds nothing; the user unloads the newer copy, and it stays unloaded.
    c = start(newer);
    ASSERT_EQ(c->getController().getBankFileManager()->getFileCount(), 2);
    c->getController().getBankFileManager()->deleteFile(c->getController().getBankFileManager()->getIndexForBankWithId(newerId));
    destroy(c);
    c = start(newer);
    EXPECT_EQ(c->getController().getBankFileManager()->getFileCount(), 1);
    EXPECT_TRUE(newerCopy.existsAsFile()) << "unloading leaves the file";
    destroy(c);
}

INSTANTIATE_TEST_SUITE_P(Rows, LumivaneNewerInstalledBank,
                         ::testing::Values(NewerBankRow{"UntouchedLaterStart", false, true},
                                           NewerBankRow{"EditedLaterStart", true, true},
                                           NewerBankRow{"UntouchedFirstRunAgain", false, false},
                                           NewerBankRow{"EditedFirstRunAgain", true, false}),
                         [](const ::testing::TestParamInfo<NewerBankRow>& info) { return std::string(info.param.name); });

// Where the data folder cannot be made (XDG_DATA_HOME under a file), the first run lists the
// installed bank itself, protected from edits, and it plays; the import stays owed, and the
// next start that can make the folder lists the copy in its place, under the same id.
TEST_F(LumivaneStateTest, WithoutADataFolderTheInstalledBankIsListedUntilACopyCanBeMade)
{
    destroy(component);
    settingsFolder().deleteRecursively();
    juce::File installed;
    const juce::File bundle = writeBundle("Installed.vst3", "Key Tone", &FixtureBank::keyTone, installed);
    const QLUniqueId id = idOfBankFile(installed);
    const juce::MemoryBlock installedBytes = bytesOf(installed);
    const juce::File blocker = testHomeFolder().getChildFile("not-a-folder");
    ASSERT_TRUE(blocker.replaceWithText("a file where the data folder's parent should be"));
    const ScopedDataHome data(blocker.getChildFile("data"));

    {
        auto c = start(bundle);
        QLBankFileManager& banks = *c->getController().getBankFileManager();
        ASSERT_EQ(banks.getFileCount(), 1) << "the installed bank is listed";
        EXPECT_EQ(banks.getFile(0), installed);
        EXPECT_TRUE(banks.getUniqueIdForBankAt(0).isEqualTo(id));
        EXPECT_TRUE(banks.getBankReadOnly(0)) << "the installed file is never edited";
        banks.setSelectedBank(0, 1, 0);
        QLSmartPtr<QLMetaData> edited(new QLMetaData());
        edited->setName(QLString("an edit"));
        EXPECT_NE(banks.setPatchMetadataAt(1, edited), QLRESULT_OK);
        EXPECT_TRUE(bytesOf(installed) == installedBytes);
        EXPECT_FALSE(c->alerts.contains("Bank Load Failure")) << c->alerts.joinIntoString(", ");
        EXPECT_TRUE(c->getController().getSettingsStore()->getBoolForKey(LumivaneController::kImportPendingKey))
            << "the import is owed";
        prepare(*c);
        const Heard session = hear(c->getController(), id, 0);
        EXPECT_EQ(session.name, "Key Tone");
        EXPECT_NEAR(session.cycles, 440.0 * 0.4, 3);
        destroy(c);
    }

    // The data folder can be made now.
    ASSERT_TRUE(blocker.deleteFile());
    {
        auto c = start(bundle);
        QLBankFileManager& banks = *c->getController().getBankFileManager();
        ASSERT_EQ(banks.getFileCount(), 1);
        EXPECT_EQ(banks.getFile(0), blocker.getChildFile("data/Lumivane/Lumivane_Demo.ql_bnbank")) << "the copy is listed";
        EXPECT_TRUE(banks.getUniqueIdForBankAt(0).isEqualTo(id)) << "under the same id";
        EXPECT_FALSE(banks.getBankReadOnly(0));
        EXPECT_FALSE(c->getController().getSettingsStore()->getBoolForKey(LumivaneController::kImportPendingKey));
        destroy(c);
    }
    {
        auto c = start(bundle);
        EXPECT_EQ(c->getController().getBankFileManager()->getFileCount(), 1) << "nothing owed any more";
        destroy(c);
    }
    EXPECT_TRUE(bytesOf(installed) == installedBytes) << "the installed file is untouched";
    blocker.deleteRecursively();
}

// Past the first run, banks installed beside the plug-in are not listed: neither the one listed
// already nor one the user never had a copy of.
TEST_F(LumivaneStateTest, ALaterRunImportsNothing)
{
    pumpMessages();   // the first run's import (of nothing) is done
    destroy(component);
    userCopies().deleteRecursively();
    const juce::File bundle = testHomeFolder().getChildFile("Later.vst3");
    bundle.deleteRecursively();
    ASSERT_TRUE(bundle.getChildFile("Contents/Resources").createDirectory());
    ASSERT_TRUE(bankFile.copyFileTo(bundle.getChildFile("Contents/Resources/listed.ql_bnbank")));
    ASSERT_TRUE(FixtureBank::write("later-other.ql_bnbank").moveFileTo(bundle.getChildFile("Contents/Resources/other.ql_bnbank")));
    component = makeComponent();   // the settings folder exists now
    component->bundleFolder = bundle;
    const int before = component->getController().getBankFileManager()->getFileCount();
    prepare(*component);
    pumpMessages();
    EXPECT_EQ(component->getController().getBankFileManager()->getFileCount(), before);
}

}   // namespace lumivane_main_component_state_test
}   // namespace quorlane::test
