// A host restores a session naming a bank this machine does not list, before it opens the
// plug-in's window, as hosts do when they load a project (run under xvfb-run -a; every test
// skips without a display). The window must say which patch is missing when it opens, once for
// that session, however often the host closes and opens it.

#include "plugin/LumivaneMainComponent.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"
#include "tests/plugin/LumivaneAlertTestSupport.h"

namespace quorlane::test {
namespace lumivane_missing_patch_window_test {

constexpr const char* kNamedPatch = "slot 6 of the bank with id 5a5a5a5a-5a5a-5a5a-5a5a-5a5a5a5a5a5a";

/** The controller's record, naming slot 6 of a bank no list holds. */
juce::MemoryBlock recordNamingAnUnlistedBank(LumivaneController& controller)
{
    juce::MemoryBlock block = controller.getStateInfo();
    LumivaneStateBlock record{};
    EXPECT_EQ(block.getSize(), sizeof record);
    std::memcpy(&record, block.getData(), sizeof record);
    std::memset(record.bankId, 0x5a, sizeof record.bankId);
    record.patchIndex = 6;
    return juce::MemoryBlock(&record, sizeof record);
}

/** The plug-in's window as a host shows it: on the desktop, in a window of its own. */
std::unique_ptr<LumivaneMainComponent> openWindow(const std::shared_ptr<LumivaneController>& controller)
{
    auto window = std::make_unique<LumivaneMainComponent>(controller, false);
    window->setSize(LumivaneMainComponent::kWidth, LumivaneMainComponent::kHeight);
    window->setTopLeftPosition(40, 40);
    window->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    window->setVisible(true);
    return window;
}

/** Closes the window as the plug-in's editor does: taken off the screen, then deleted. */
void closeWindow(std::unique_ptr<LumivaneMainComponent>& window)
{
    window->removeFromDesktop();
    window.reset();
}

class LumivaneMissingPatchWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!hasDisplay())
            GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    }
};

TEST_F(LumivaneMissingPatchWindowTest, TheWindowOpenedAfterTheRestoreNamesTheMissingPatchOnce)
{
    auto controller = std::make_shared<LumivaneController>();
    AnswerEveryBox user("Missing patch", "OK");
    controller->setStateInfo(recordNamingAnUnlistedBank(*controller));
    pumpMessages();
    EXPECT_EQ(user.boxes, 0) << "said with no window to say it in";

    auto window = openWindow(controller);
    ASSERT_TRUE(pumpMessagesUntil([&] { return user.boxes > 0; }, 5000)) << "the window opened without a word";
    EXPECT_TRUE(user.said[0].contains("Cannot find the patch for this preset.")) << user.said[0];
    EXPECT_TRUE(user.said[0].contains(kNamedPatch)) << user.said[0];

    // The host hides the window and shows it again, then closes it (deleting it) and opens a
    // new one: the session's missing patch has been said.
    window->setVisible(false);
    pumpMessages();
    window->setVisible(true);
    pumpMessages();
    closeWindow(window);
    window = openWindow(controller);
    pumpMessagesUntil([] { return false; }, 300);   // time for a box that should not come
    EXPECT_EQ(user.boxes, 1);

    // A session loaded again while the window is open is said at once.
    controller->setStateInfo(recordNamingAnUnlistedBank(*controller));
    ASSERT_TRUE(pumpMessagesUntil([&] { return user.boxes == 2; }, 5000));
    EXPECT_TRUE(user.said[1].contains(kNamedPatch)) << user.said[1];
    pumpMessagesUntil([] { return false; }, 300);
    EXPECT_EQ(user.boxes, 2);
    closeWindow(window);
}

}   // namespace lumivane_missing_patch_window_test
}   // namespace quorlane::test
