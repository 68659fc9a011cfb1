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

TEST_F(LumivaneStateTest, ALaterRunImportsNothing)
{
    pumpMessages();   // the first run's import (of nothing) is done
    destroy(component);
    component = makeComponent();   // the settings folder exists now
    component->bundleFolder = bankFile.getParentDirectory();
    const int before = component->getController().getBankFileManager()->getFileCount();
    prepare(*component);
    pumpMessages();
    EXPECT_EQ(component->getController().getBankFileManager()->getFileCount(), before);
}

}   // namespace lumivane_main_component_state_test
}   // namespace quorlane::test
