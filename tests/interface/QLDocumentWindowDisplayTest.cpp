// The document window on a real display: closing and hiding on deactivation.
// Run under xvfb-run -a (scripts/test does); without a display every test here skips.

#include "interface/QLDocumentWindow.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "interface/QLCommandIds.h"
#include "interface/QLLookAndFeel.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLWidgetTestSupport.h"

namespace document_window_display_test {

using quorlane::lumivaneColours;
using quorlane::QLDocumentWindow;
using quorlane::QLLookAndFeel;
using quorlane::test::pumpMessages;
using quorlane::test::pumpMessagesUntil;
using quorlane::test::QLRecordingComponent;

bool contains(const std::vector<int>& ids, int id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

class QLDocumentWindowDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!quorlane::test::hasDisplay())
            GTEST_SKIP() << "needs a display: run under xvfb-run -a";
        juce::LookAndFeel::setDefaultLookAndFeel(&laf);
    }

    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }

    static void show(QLDocumentWindow& window, int x)
    {
        window.setBounds(x, 40, 300, 200);
        window.setVisible(true);
    }

    QLLookAndFeel laf{lumivaneColours.data(), static_cast<int>(lumivaneColours.size())};
};

TEST_F(QLDocumentWindowDisplayTest, CloseButtonHidesTellsOrDeletes)
{
    struct Row
    {
        const char* name;
        bool indestructible;
        bool withOwner;
        bool staysVisible;
        bool childTold;
        bool ownerTold;
        bool deleted;
    };
    const Row rows[] = {
        {"IndestructibleOnlyHides", true, true, false, false, false, false},
        {"OwnedWindowTellsChildrenThenOwner", false, true, true, true, true, false},
        {"WindowWithoutOwnerDeletesItself", false, false, false, true, false, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        QLRecordingComponent owner;
        QLRecordingComponent content;
        content.setSize(300, 180);
        auto* window = new QLDocumentWindow("Bank Librarian", row.withOwner ? &owner : nullptr);
        juce::Component::SafePointer<QLDocumentWindow> alive(window);
        window->setUsingNativeTitleBar(false);
        window->setContentNonOwned(&content, false);
        window->setIndestructible(row.indestructible);
        show(*window, 40);
        // Under a window manager the window is framed and activated a moment after it shows;
        // the title bar's buttons take clicks only in the active window.
        window->toFront(true);
        ASSERT_TRUE(pumpMessagesUntil([&] { return window->isActiveWindow(); })) << "never activated";
        pumpMessages();
        owner.commands.clear();

        window->getCloseButton()->triggerClick();
        pumpMessages();

        EXPECT_EQ(alive == nullptr, row.deleted);
        if (alive != nullptr)
        {
            EXPECT_EQ(window->isVisible(), row.staysVisible);
        }
        EXPECT_EQ(contains(content.commands, quorlane::QL_CMD_WINDOW_CLOSING), row.childTold);
        EXPECT_EQ(contains(owner.commands, quorlane::QL_CMD_WINDOW_CLOSED), row.ownerTold);
        if (row.indestructible)
        {
            // Hiding the active window deactivates it, which the owner hears of; nothing else.
            EXPECT_TRUE(content.commands.empty());
            for (int id : owner.commands)
                EXPECT_EQ(id, quorlane::QL_CMD_WINDOW_ACTIVATION);
        }
        if (alive != nullptr)
        {
            window->clearContentComponent();
            delete window;
        }
    }
}

// The keyboard leaves the window that hides on deactivation in two ways: the program brings
// another of its windows to the front, or a window manager hands the keyboard over on its own.
// The manager's focus events then wait on the program's connection to the display, and a
// question the program asks the display before its reader runs (which window has the keyboard,
// as the program's own focus code asks) takes them in with the answer: nothing more arrives
// from the display while the windows are quiet, and the program must handle them all the same.
TEST_F(QLDocumentWindowDisplayTest, HidesOnDeactivationOnlyWhenAsked)
{
    struct Row
    {
        const char* name;
        void (*handOver)(QLDocumentWindow& to);
    };
    const Row rows[] = {
        {"TheProgramBringsAnotherWindowToTheFront", [](QLDocumentWindow& to) { to.toFront(true); }},
        {"AWindowManagerHandsTheKeyboardOverWhileTheWindowsAreQuiet",
         [](QLDocumentWindow& to) {
             // Whatever the windows still had to draw is done: nothing else is on its way.
             pumpMessagesUntil([] { return false; }, 300);
             quorlane::test::handKeyboardTo(reinterpret_cast<std::uintptr_t>(to.getPeer()->getNativeHandle()));
             EXPECT_TRUE(quorlane::test::windowHasTheKeyboard(to));
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        QLRecordingComponent owner;
        QLDocumentWindow hiding("Hiding", &owner);
        QLDocumentWindow staying("Staying", nullptr);
        hiding.setHideOnFocusLost(true);
        show(staying, 400);
        staying.toFront(true);
        ASSERT_TRUE(pumpMessagesUntil([&] { return staying.isActiveWindow(); }));
        show(hiding, 40);
        hiding.toFront(true);
        ASSERT_TRUE(pumpMessagesUntil([&] { return hiding.isActiveWindow(); }));
        pumpMessages();
        EXPECT_TRUE(staying.isVisible());   // deactivated, but not asked to hide
        EXPECT_TRUE(contains(owner.commands, quorlane::QL_CMD_WINDOW_ACTIVATION));

        owner.commands.clear();
        row.handOver(staying);
        EXPECT_TRUE(pumpMessagesUntil([&] { return !hiding.isVisible(); })) << "still shown after losing the keyboard";
        pumpMessages();
        EXPECT_TRUE(contains(owner.commands, quorlane::QL_CMD_WINDOW_ACTIVATION));
        EXPECT_TRUE(staying.isVisible());
        EXPECT_TRUE(pumpMessagesUntil([&] { return staying.isActiveWindow(); }));
    }
}

}   // namespace document_window_display_test
