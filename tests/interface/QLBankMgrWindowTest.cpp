// The bank librarian in its document window on a display: run under xvfb-run -a (scripts/test
// does); without a display every test here skips.

#include <gtest/gtest.h>

#include "interface/QLBankMgrComponent.h"
#include "interface/QLDocumentWindow.h"
#include "interface/QLDropListTable.h"
#include "interface/QLLookAndFeel.h"
#include "storage/QLAppPersistentProps.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLInterfaceTestDoubles.h"
#include "tests/interface/QLLibrarianTestSupport.h"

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

}   // namespace bank_mgr_window_test
}   // namespace quorlane::test
