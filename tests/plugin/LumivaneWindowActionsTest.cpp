// What the window's preset and help controls do for a user, headless: CLEAR MAP asks before it
// deletes a preset's file and names it, the preset box lets go of its preset once the librarian
// loads another patch, the help finds the guide installed with the plug-in, and the maker's page
// is opened only when the build has one.

#include "plugin/LumivaneMainComponent.h"

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "interface/QLBankMgrComponent.h"
#include "interface/QLImageButton.h"
#include "interface/QLInterfaceLibGlobals.h"
#include "storage/QLAppPersistentProps.h"
#include "tests/interface/QLInterfaceTestDoubles.h"
#include "tests/interface/QLWidgetTestSupport.h"
#include "tests/plugin/LumivaneMainComponentTestSupport.h"

namespace quorlane::test {
namespace lumivane_window_actions_test {

constexpr int kBlock = 256;

/** Records the window's alerts and questions; a question waits until the test answers it, as
    a box on the screen does. */
class ActionProbe : public LumivaneMainComponent
{
public:
    ActionProbe() { askThrough(&script); }
    ~ActionProbe() override { askThrough(nullptr); }

    /** Answers the oldest question still open. */
    void answer(bool yes) { script.answer(yes); }

    ScriptedWindowAsker script;
    juce::StringArray& alerts = script.alerts;
    std::vector<ScriptedWindowAsker::Question>& questions = script.questions;
};

int patchChanges = 0;
void countPatchChange(void*) { ++patchChanges; }

class LumivaneWindowActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        component = std::make_unique<ActionProbe>();
        QLBankFileManager& banks = *component->getController().getBankFileManager();
        while (banks.getFileCount() > 0)
            banks.deleteFile(0);
        ASSERT_TRUE(banks.insertFile(0, FixtureBank::write("actions.ql_bnbank")));
        component->getController().registerPatchChangedFunc(&countPatchChange, nullptr);
        component->getController().init(BridgeHost::format(48000.0, kBlock));
        host = std::make_unique<BridgeHost>(component->getController(), kBlock);
    }

    void TearDown() override
    {
        component->getController().terminate();
        host.reset();
        component.reset();
        pumpMessages();
        settingsFolder().deleteRecursively();
    }

    /** Loads slot as a user does: a double click on its row in the window's librarian. */
    void loadFromLibrarian(int slot)
    {
        QLBankMgrComponent& librarian = *component->getLibrarian();
        librarian.updateRowMaps();   // the fixture's bank, listed after the librarian was made
        const int before = patchChanges;
        librarian.itemCellDoubleClicked(slot, 1, mouseEventAt(librarian.getPatchTable(), {100.0f, 10.0f}));
        ASSERT_TRUE(host->renderUntil([&] { return patchChanges > before; })) << "the librarian's load did not arrive";
    }

    void clickClearMap()
    {
        component->getClearMapButton()->triggerClick();
        pumpMessages();
    }

    std::unique_ptr<ActionProbe> component;
    std::unique_ptr<BridgeHost> host;
};

//==== CLEAR MAP ====

// Deleting a file the user made cannot be undone: the button asks first, naming the file, and
// only "Delete" deletes it. An answer that comes after another preset was chosen deletes
// nothing (the question named the other file).
TEST_F(LumivaneWindowActions, ClearMapAsksNamingTheFileAndDeletesOnlyWhatItNamed)
{
    ASSERT_TRUE(component->getController().presetSaveAsNamed("Bright Pad"));
    const juce::File bright = settingsFolder().getChildFile("Bright Pad.lumi_preset");
    ASSERT_TRUE(bright.existsAsFile());
    ASSERT_TRUE(component->getClearMapButton()->isEnabled());

    clickClearMap();
    ASSERT_EQ(component->questions.size(), 1u) << "CLEAR MAP did not ask";
    EXPECT_EQ(component->questions[0].title, "Delete Preset");
    EXPECT_TRUE(component->questions[0].message.contains(bright.getFullPathName())) << component->questions[0].message;
    EXPECT_EQ(component->questions[0].yes, "Delete");
    EXPECT_TRUE(bright.existsAsFile()) << "deleted before the answer";

    component->answer(false);
    EXPECT_TRUE(bright.existsAsFile()) << "deleted on Cancel";
    EXPECT_EQ(component->getPresetCombo()->getText(), "Bright Pad");

    ASSERT_TRUE(component->getController().presetSaveAsNamed("Warm"));
    const juce::File warm = settingsFolder().getChildFile("Warm.lumi_preset");
    clickClearMap();   // asks about Warm, now selected
    component->getPresetCombo()->setSelectedItemIndex(0, juce::sendNotificationSync);
    component->answer(true);
    EXPECT_TRUE(bright.existsAsFile()) << "the answer about Warm deleted Bright Pad";
    EXPECT_TRUE(warm.existsAsFile()) << "Warm was deleted though no longer selected";

    clickClearMap();
    ASSERT_EQ(component->questions.size(), 3u);
    component->answer(true);
    EXPECT_FALSE(bright.exists());
    EXPECT_EQ(component->getPresetCombo()->getNumItems(), 1);
    EXPECT_EQ(component->getPresetCombo()->getSelectedItemIndex(), -1);
    EXPECT_FALSE(component->getClearMapButton()->isEnabled());
    EXPECT_TRUE(component->alerts.isEmpty()) << component->alerts.joinIntoString("; ");
}

//==== the preset box ====

// A preset shown in the box after the librarian loaded another patch would describe what no
// longer plays, and SAVE PRESET would overwrite it with that patch: the box lets go of it.
// Choosing the preset then loads its patch again.
TEST_F(LumivaneWindowActions, ThePresetBoxLetsGoOfItsPresetWhenTheLibrarianLoadsAnotherPatch)
{
    loadFromLibrarian(FixtureBank::kKeyToneSlot);
    ASSERT_TRUE(component->getController().presetSaveAsNamed("Tone"));
    ASSERT_EQ(component->getPresetCombo()->getText(), "Tone");
    ASSERT_TRUE(component->getSavePresetButton()->isEnabled());

    loadFromLibrarian(FixtureBank::kDroneSlot);
    pumpMessages();
    EXPECT_EQ(component->getController().getPatchName(), "Drone");
    EXPECT_EQ(component->getPresetCombo()->getSelectedItemIndex(), -1);
    EXPECT_EQ(component->getPresetCombo()->getText(), "");
    EXPECT_FALSE(component->getSavePresetButton()->isEnabled()) << "SAVE PRESET would write the drone into Tone";
    EXPECT_EQ(component->getController().getStateBlockCopy().presetIndex, -1);

    const int before = patchChanges;
    component->getPresetCombo()->setSelectedItemIndex(0, juce::sendNotificationSync);
    ASSERT_TRUE(host->renderUntil([&] { return patchChanges > before; }));
    pumpMessages();
    EXPECT_EQ(component->getController().getPatchName(), "Key Tone");
    EXPECT_EQ(component->getPresetCombo()->getText(), "Tone");
}

//==== patches chosen in the librarian ====

// A patch dropped from the librarian loads the patch its drag names, whatever the bank list's
// selection says by then (another program on the same settings folder writes it too); a drop of
// several rows loads nothing and says to pick one; other drags are not taken.
TEST_F(LumivaneWindowActions, ADroppedPatchLoadsThePatchItsDragNames)
{
    QLBankFileManager& banks = *component->getController().getBankFileManager();
    const QLUniqueId bank = banks.getUniqueIdForBankAt(0);
    banks.setSelectedBank(0, 1, 1);
    banks.clearPatchSelection();
    banks.setSelectedPatch(FixtureBank::kKeyToneSlot, 1);

    const int before = patchChanges;
    component->itemDropped({QLBankLibrarianModel::patchDragDescription(bank, FixtureBank::kDroneSlot), nullptr, {}});
    ASSERT_TRUE(host->renderUntil([&] { return patchChanges > before; })) << "the drop loaded nothing";
    pumpMessages();
    EXPECT_EQ(component->getController().getPatchName(), "Drone");
    EXPECT_TRUE(component->alerts.isEmpty()) << component->alerts.joinIntoString("; ");

    const juce::var several = QLBankLibrarianModel::patchDragDescription(bank, -1);
    EXPECT_TRUE(component->isInterestedInDragSource({several, nullptr, {}}));
    component->itemDropped({several, nullptr, {}});
    pumpMessages();
    EXPECT_EQ(component->alerts, juce::StringArray("Patch load failed: Wrong number of patches.  Select only one."));
    EXPECT_EQ(component->getController().getPatchName(), "Drone");

    for (const juce::var& other : {juce::var(QLBankLibrarianModel::kPatchDragDescription),
                                   juce::var(QLBankLibrarianModel::kRendererPatchDescription), juce::var()})
        EXPECT_FALSE(component->isInterestedInDragSource({other, nullptr, {}})) << other.toString();
}

//==== MAP MIDI CC ====

// MAP MIDI CC shows the mapping view and holds MIDI back from the patch, and learns nothing: a
// click on a knob while it is on arms nothing, and a controller sent then is not bound to the
// knob, which keeps the default map (controller n, every channel, drives knob n).
TEST_F(LumivaneWindowActions, MapMidiCcHoldsMidiBackAndLearnsNothing)
{
    component->setSize(LumivaneMainComponent::kWidth, LumivaneMainComponent::kHeight);
    loadFromLibrarian(FixtureBank::kKeyToneSlot);   // knobs 2, 5 and 9
    const int knob = 5;
    const std::uint16_t id = component->getController().hostParameters().controlOf(knob);
    ASSERT_NE(id, 0);
    const auto control = [&] {
        double value = -1.0;
        component->getController().engine().get()->getControllerValue(id, &value);
        return value;
    };
    const double before = control();

    component->getButton("MAP MIDI CC")->triggerClick();
    pumpMessages();
    ASSERT_EQ(component->getMidiMappingMode(), QLMIDIMAPPINGMODE_CC);
    const juce::Point<float> at = component->getKnob(knob)->getBounds().getCentre().toFloat();
    const juce::Time now = juce::Time::getCurrentTime();
    const juce::MouseEvent press(juce::Desktop::getInstance().getMainMouseSource(), at,
                                 juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, component.get(), component.get(), now, at, now, 1,
                                 false);
    component->mouseDown(press);
    host->render(4 * kBlock, controlChange(20, 127));
    host->render(4 * kBlock, controlChange(knob, 127));
    pumpMessages();
    EXPECT_EQ(control(), before) << "MIDI reached the patch while the mapping view was on";

    component->getButton("MAP MIDI CC")->triggerClick();
    pumpMessages();
    ASSERT_EQ(component->getMidiMappingMode(), QLMIDIMAPPINGMODE_OFF);
    host->render(4 * kBlock, controlChange(20, 127));
    EXPECT_EQ(control(), before) << "controller 20 was learnt for the clicked knob";
    host->render(4 * kBlock, controlChange(knob, 127));
    EXPECT_NEAR(control(), 1.0, 1e-6) << "the knob's default map is gone";
}

//==== help and web pages ====

struct GuideRow
{
    const char* name;
    const char* bundle;     // the bundle folder's name
    const char* guide;      // where the guide's first page lies in the bundle folder; "" none
    const char* expected;   // the folder found, "" none
};

class LumivaneUserGuide : public ::testing::TestWithParam<GuideRow>
{};

TEST_P(LumivaneUserGuide, IsFoundWhereEachBundleKeepsIt)
{
    const GuideRow& row = GetParam();
    const juce::File bundle = testHomeFolder().getChildFile("guides").getChildFile(row.bundle);
    bundle.deleteRecursively();
    ASSERT_TRUE(bundle.createDirectory());
    if (juce::String(row.guide).isNotEmpty())
    {
        const juce::File page = bundle.getChildFile(row.guide);
        ASSERT_TRUE(page.getParentDirectory().createDirectory());
        ASSERT_TRUE(page.replaceWithText("<html/>"));
    }
    const juce::File expected = juce::String(row.expected).isEmpty() ? juce::File() : bundle.getChildFile(row.expected);
    EXPECT_EQ(LumivaneMainComponent::findUserGuide(bundle), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LumivaneUserGuide,
    ::testing::Values(GuideRow{"Standalone", "Standalone", "help/index.html", "help"},
                      GuideRow{"Lv2", "Lumivane.lv2", "help/index.html", "help"},
                      GuideRow{"Vst3", "Lumivane.vst3", "Contents/Resources/help/index.html", "Contents/Resources/help"},
                      GuideRow{"NoGuide", "Empty", "", ""},
                      // A help folder without the guide's first page is no guide.
                      GuideRow{"OtherHelp", "Other", "help/readme.txt", ""}),
    [](const ::testing::TestParamInfo<GuideRow>& info) { return std::string(info.param.name); });

TEST(LumivaneUserGuideNone, NoBundleFolderHasNoGuide)
{
    EXPECT_EQ(LumivaneMainComponent::findUserGuide(juce::File()), juce::File());
}

// "Visit" opens the maker's page through the desktop services only when the build has one;
// a build without it says so and starts nothing.
TEST_F(LumivaneWindowActions, VisitOpensTheMakersPageOnlyWhenTheBuildHasOne)
{
    QLRecordingDesktop desktop;
    QLInterfaceLibGlobals::getInstance()->setDesktopServices(&desktop);
    component->openQuorlane();
    QLInterfaceLibGlobals::getInstance()->setDesktopServices(nullptr);
    const juce::String page = LumivaneMainComponent::getMakerHomePage();
    if (page.isEmpty())
    {
        EXPECT_TRUE(desktop.requests.empty()) << desktop.requests.front().target;
        EXPECT_EQ(component->alerts, juce::StringArray("Open: This build of Lumivane has no web page to visit."));
    }
    else
    {
        EXPECT_EQ(desktop.requests, (std::vector<QLRecordingDesktop::Request>{{"url", page}}));
        EXPECT_TRUE(component->alerts.isEmpty());
    }
}

}   // namespace lumivane_window_actions_test
}   // namespace quorlane::test
