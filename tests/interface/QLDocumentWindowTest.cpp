// The document window without a display, as the main component builds its librarian window
// at construction (closing and activation are checked on a display, in
// QLDocumentWindowDisplayTest.cpp).

#include "interface/QLDocumentWindow.h"

#include <gtest/gtest.h>

#include "interface/QLLookAndFeel.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLWidgetTestSupport.h"

namespace document_window_test {

using quorlane::QLDocumentWindow;
using quorlane::QLLookAndFeel;

TEST(QLDocumentWindow, BuildsHeadlessAndTakesTheOpaquePanelColourAtALookAndFeelChange)
{
    QLLookAndFeel laf(quorlane::lumivaneColours.data(), static_cast<int>(quorlane::lumivaneColours.size()));
    laf.ql_setColour(QLLookAndFeel::kPanelColourId, juce::Colour(0x80123456));
    quorlane::test::QLRecordingComponent owner;
    QLDocumentWindow window("Bank Librarian", &owner);
    EXPECT_EQ(window.getBackgroundColour(), juce::Colours::green);

    window.setLookAndFeel(&laf);
    EXPECT_EQ(window.getBackgroundColour(), juce::Colour(0xff123456));

    window.setIndestructible(true);
    window.setVisible(true);
    window.closeButtonPressed();
    EXPECT_FALSE(window.isVisible());
    window.setLookAndFeel(nullptr);
}

// The framework calls activeWindowStatusChanged at every look-and-feel change too, also while a
// window that has just been shown is not active yet (a window manager activates it a moment
// later). Only a window that was active and lost it hides; one never activated stays.
TEST(QLDocumentWindow, HidesOnFocusLostOnlyAfterHavingBeenActive)
{
    QLDocumentWindow window("Bank Librarian", nullptr);
    // Kept off the desktop, as it is without a display (the framework makes no native window
    // there): on a display the window would be activated as soon as it shows.
    window.removeFromDesktop();
    window.setHideOnFocusLost(true);
    window.setVisible(true);
    ASSERT_FALSE(window.isActiveWindow());
    window.sendLookAndFeelChange();
    EXPECT_TRUE(window.isVisible()) << "hidden before it was ever active";
    window.activeWindowStatusChanged();
    EXPECT_TRUE(window.isVisible());
}

}   // namespace document_window_test
