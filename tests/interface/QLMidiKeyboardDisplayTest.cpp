// The on-screen keyboard played with the mouse, through the framework's event dispatch on a
// real window. Run under xvfb-run -a (scripts/test does); without a display the test skips.

#include "interface/QLMidiKeyboard.h"

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLWidgetTestSupport.h"

namespace {

using quorlane::QLMidiKeyboard;

// Presses and releases the left button at position (window coordinates) as the display would.
void clickAt(juce::Component& window, juce::Point<float> position, bool& wasOn, juce::MidiKeyboardState& state, int note)
{
    // The window must already be on the desktop so it has a peer. Events go in through the peer,
    // so the framework's own hit-testing and dispatch decide which component receives them,
    // including when that component is disabled.
    juce::ComponentPeer* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto type = juce::MouseInputSource::InputSourceType::mouse;
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    const auto time = juce::Time::currentTimeMillis();
    // A move with no button held first places the mouse source at the position, before the press
    // and release arrive there one millisecond apart each.
    peer->handleMouseEvent(type, position, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, time);
    peer->handleMouseEvent(type, position, left, juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, time + 1);
    // The state is sampled between the press and the release because the release turns the note
    // off again. wasOn therefore records only whether the press reached the shared state.
    wasOn = state.isNoteOn(1, note);
    peer->handleMouseEvent(type, position, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, time + 2);
}

TEST(QLMidiKeyboardDisplay, MouseNotesReachTheSharedStateOnlyWhileEnabled)
{
    if (!quorlane::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    juce::MidiKeyboardState state;
    QLMidiKeyboard keyboard(state);
    // At 600 pixels wide with 30 keys across, each key is 600 / 30 = 20 pixels wide.
    keyboard.setBounds(0, 0, 600, 43);
    keyboard.setKeyWidth(30);
    keyboard.addToDesktop(0);
    keyboard.setVisible(true);
    quorlane::test::pumpMessages();

    auto& inner = *quorlane::test::findChild<juce::MidiKeyboardComponent>(keyboard);
    // The position is 38 of the 43 pixels down, near the bottom edge, so it falls on a white key's
    // lower part rather than on a black key.
    const juce::Point<float> whiteKey(300.0f, 38.0f);
    const int note = inner.getNoteAndVelocityAtPosition(whiteKey).note;
    // The keyboard's range starts at 20, so this fails if the position hits no key.
    ASSERT_GE(note, 20);

    bool wasOn = false;
    clickAt(keyboard, whiteKey, wasOn, state, note);
    EXPECT_TRUE(wasOn);
    EXPECT_FALSE(state.isNoteOn(1, note));   // released again

    // While disabled, the press must never turn the note on, not merely be released again
    // afterwards.
    keyboard.setEnabled(false);
    clickAt(keyboard, whiteKey, wasOn, state, note);
    EXPECT_FALSE(wasOn);

    keyboard.setEnabled(true);
    clickAt(keyboard, whiteKey, wasOn, state, note);
    EXPECT_TRUE(wasOn);
    // Takes the window off the desktop before the local keyboard is destroyed.
    keyboard.removeFromDesktop();
}

} // namespace
