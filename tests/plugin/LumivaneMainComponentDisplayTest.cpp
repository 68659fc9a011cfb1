// The plug-in's window on a display, before its librarian was ever shown.
// Run under xvfb-run -a (scripts/test does); without a display every test here skips.

#include "plugin/LumivaneMainComponent.h"

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"

namespace quorlane::test {
namespace lumivane_main_component_display_test {

// The window's first clicks and focus changes come before any librarian window is made: the
// window itself keeps the display's events handled while it is quiet. A window manager hands the
// keyboard to it from another window (here a bare window of this program), and a question asked
// of the display before the reader runs takes the focus events in with its answer.
TEST(LumivaneMainComponentDisplay, TakesTheKeyboardHandedToItWhileQuietBeforeTheLibrarianShows)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    auto window = std::make_unique<LumivaneMainComponent>();
    window->setSize(LumivaneMainComponent::kWidth, LumivaneMainComponent::kHeight);
    window->setTopLeftPosition(40, 40);
    window->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    window->setVisible(true);
    juce::Component other;
    other.setBounds(40, 400, 200, 100);
    other.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    other.setVisible(true);

    other.toFront(true);
    ASSERT_TRUE(pumpMessagesUntil([&] { return windowHasTheKeyboard(other); }));
    // Whatever the windows still had to draw is done: nothing else is on its way.
    pumpMessagesUntil([] { return false; }, 300);
    ASSERT_FALSE(window->hasKeyboardFocus(true));
    handKeyboardTo(reinterpret_cast<std::uintptr_t>(window->getPeer()->getNativeHandle()));
    EXPECT_TRUE(windowHasTheKeyboard(*window));
    EXPECT_TRUE(pumpMessagesUntil([&] { return window->hasKeyboardFocus(true); }))
        << "the display gave the window the keyboard, and none of its components took it";

    window->getController().terminate();
    window->removeFromDesktop();
    window.reset();
}

}   // namespace lumivane_main_component_display_test
}   // namespace quorlane::test
