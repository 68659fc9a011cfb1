// The bank librarian in its document window on a display: run under xvfb-run -a (scripts/test
// does); without a display every test here skips.

#include <gtest/gtest.h>

#include "interface/QLBankMgrComponent.h"
#include "interface/QLDocumentWindow.h"
#include "interface/QLDropListTable.h"
#include "interface/QLLookAndFeel.h"
#include "interface/QLMetadataComponent.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFile.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLInterfaceTestDoubles.h"
#include "tests/interface/QLLibrarianTestSupport.h"
#include "tests/interface/QLWidgetTestSupport.h"

namespace quorlane::test {
namespace bank_mgr_window_test {

class QLBankMgrWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!hasDisplay())
            GTEST_SKIP() << "needs a display: run under xvfb-run -a";
        juce::LookAndFeel::setDefaultLookAndFeel(&laf);
    }

    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }

    QLLookAndFeel laf{lumivaneColours.data(), static_cast<int>(lumivaneColours.size())};
    QLLibrarianBanks fixture;
    QLAppPersistentProps settings{"LumivaneLibrarianWindowTest", "LumivaneLibrarianWindowTest"};
    QLScriptedLibrarianDialogs dialogs;
    QLRecordingDesktop desktop;
};

TEST_F(QLBankMgrWindowTest, TheLibrarianWindowFitsItsContentAndOnlyHidesWhenClosed)
{
    QLDocumentWindow window("Bank Librarian", nullptr);
    auto* librarian = new QLBankMgrComponent(&settings, fixture.banks, &dialogs, &desktop);
    juce::Component::SafePointer<QLBankMgrComponent> alive(librarian);
    librarian->setBounds(0, 0, 500, 600);
    window.setContentOwned(librarian, true);
    window.setIndestructible(true);
    window.setVisible(true);
    pumpMessages();

    EXPECT_TRUE(librarian->isShowing());
    EXPECT_EQ(librarian->getBounds().getWidth(), 500);
    EXPECT_EQ(librarian->getBounds().getHeight(), 600);
    EXPECT_TRUE(librarian->getPatchTable().isShowing());
    const juce::Image shot = librarian->createComponentSnapshot(librarian->getLocalBounds());
    EXPECT_EQ(shot.getWidth(), 500);

    window.closeButtonPressed();
    pumpMessages();
    EXPECT_FALSE(window.isVisible());
    EXPECT_NE(alive.getComponent(), nullptr);
}

/** A user's mouse on a window, through the framework's own dispatch from the window's peer:
    the focus moves on the press as it does for a real click, and what the framework posts
    (a lost focus) is delivered after the click, by the message loop. */
class Mouse
{
public:
    void click(juce::Component& target, juce::Point<int> local)
    {
        juce::ComponentPeer* peer = target.getPeer();
        ASSERT_NE(peer, nullptr);
        const juce::Point<float> at = peer->globalToLocal(target.localPointToGlobal(local).toFloat());
        const auto type = juce::MouseInputSource::InputSourceType::mouse;
        const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
        // A second apart: no two clicks make a double click.
        time += 1000;
        peer->handleMouseEvent(type, at, {}, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time);
        peer->handleMouseEvent(type, at, left, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time + 1);
        peer->handleMouseEvent(type, at, {}, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time + 2);
        pumpMessages();
    }

    void clickRow(juce::TableListBox& table, int row)
    {
        click(table, table.getRowPosition(row, true).getCentre());
    }

private:
    juce::int64 time = juce::Time::currentTimeMillis();
};

// The user types into slot 0's description, clicks slot 1's row (the click is handled before
// the lost focus reaches the editor), then comes back: the text is in slot 0's record and in
// the bank file, and slot 1 is as it was.
TEST_F(QLBankMgrWindowTest, ADescriptionTypedAndLeftByAClickOnAnotherRowIsKept)
{
    QLDocumentWindow window("Bank Librarian", nullptr);
    auto* librarian = new QLBankMgrComponent(&settings, fixture.banks, &dialogs, &desktop);
    librarian->setBounds(0, 0, 500, 600);
    window.setContentOwned(librarian, true);
    window.setVisible(true);
    // Under a window manager the window gets the keyboard once the manager activates it, as a
    // user's click on its frame would; the clicks below do not go through the manager.
    window.toFront(true);
    pumpMessagesUntil([&] { return windowHasTheKeyboard(window); }, 3000);
    pumpMessages();

    Mouse mouse;
    QLDropListTable& rows = librarian->getPatchTable();
    mouse.click(*librarian->getButton(QLBankMgrComponent::kPatchInfoButton), {10, 10});
    ASSERT_TRUE(librarian->getModel().getShowPatchInfo());
    mouse.clickRow(rows, 0);
    QLMetadataComponent& editor = librarian->getPatchEditor();
    const QLSmartPtr<QLMetaData> slotZero = editor.getMetaData();
    ASSERT_EQ(nameOf(slotZero), "Alpha lead");
    paintComponent(editor);   // the last painted area: the whole editor
    auto* description = findChild<juce::TextEditor>(editor);
    ASSERT_NE(description, nullptr);

    mouse.click(editor, description->getBounds().getCentre());
    ASSERT_TRUE(description->hasKeyboardFocus(false));
    description->moveCaretToEnd();
    for (const char c : juce::String(" and typed"))
        editor.getPeer()->handleKeyPress(juce::KeyPress(c, {}, static_cast<juce::juce_wchar>(c)));
    ASSERT_EQ(description->getText(), "a bright lead and typed");

    mouse.clickRow(rows, 1);
    EXPECT_EQ(nameOf(editor.getMetaData()), "Alpha pad");
    mouse.clickRow(rows, 0);
    EXPECT_EQ(description->getText(), "a bright lead and typed");
    EXPECT_EQ(textOf(slotZero->getDescription()), "a bright lead and typed");
    QLBankFile bank;
    ASSERT_EQ(bank.loadFile(fixture.files[0], 1), QLRESULT_OK);
    EXPECT_EQ(textOf(bank.getPatchMetadata(0)->getDescription()), "a bright lead and typed");
    EXPECT_EQ(textOf(bank.getPatchMetadata(1)->getDescription()), "a soft pad");
    EXPECT_TRUE(fixture.prompter.notices.empty());
}

}   // namespace bank_mgr_window_test
}   // namespace quorlane::test
