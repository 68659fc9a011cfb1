// Widgets used with the mouse through the framework's event dispatch on a real window: the
// on-screen keyboard and the About panel. Run under xvfb-run -a (scripts/test does); without a
// display the tests skip.

#include "interface/QLAboutComponent.h"
#include "interface/QLLookAndFeel.h"
#include "interface/QLMetadataComponent.h"
#include "interface/QLMidiKeyboard.h"

#include <memory>

#include <gtest/gtest.h>

#include "core/QLMetaData.h"
#include "core/QLString.h"
#include "storage/QLAppPersistentProps.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLWidgetTestSupport.h"

namespace widgets_display_test {

using quorlane::QLAboutComponent;
using quorlane::QLMidiKeyboard;

// Moves the mouse to position (window coordinates), presses the left button, calls whilePressed
// and releases the button, as the display would.
template <class WhilePressed>
void clickAt(juce::Component& window, juce::Point<float> position, WhilePressed whilePressed)
{
    juce::ComponentPeer* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto type = juce::MouseInputSource::InputSourceType::mouse;
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    const auto time = juce::Time::currentTimeMillis();
    peer->handleMouseEvent(type, position, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, time);
    peer->handleMouseEvent(type, position, left, juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, time + 1);
    whilePressed();
    peer->handleMouseEvent(type, position, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, time + 2);
}

class QLWidgetsDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!quorlane::test::hasDisplay())
            GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    }
};

TEST_F(QLWidgetsDisplayTest, KeyboardNotesReachTheSharedStateOnlyWhileEnabled)
{
    juce::MidiKeyboardState state;
    QLMidiKeyboard keyboard(state);
    keyboard.setBounds(0, 0, 600, 43);
    keyboard.setKeyWidth(30);
    keyboard.addToDesktop(0);
    keyboard.setVisible(true);
    quorlane::test::pumpMessages();

    auto& inner = *quorlane::test::findChild<juce::MidiKeyboardComponent>(keyboard);
    const juce::Point<float> whiteKey(300.0f, 38.0f);
    const int note = inner.getNoteAndVelocityAtPosition(whiteKey).note;
    ASSERT_GE(note, 20);

    bool wasOn = false;
    const auto noteIsOn = [&] { wasOn = state.isNoteOn(1, note); };
    clickAt(keyboard, whiteKey, noteIsOn);
    EXPECT_TRUE(wasOn);
    EXPECT_FALSE(state.isNoteOn(1, note));   // released again

    keyboard.setEnabled(false);
    clickAt(keyboard, whiteKey, noteIsOn);
    EXPECT_FALSE(wasOn);

    keyboard.setEnabled(true);
    clickAt(keyboard, whiteKey, noteIsOn);
    EXPECT_TRUE(wasOn);
    keyboard.removeFromDesktop();
}

// The credits cover the lower half of the panel; a click on them closes it too.
TEST_F(QLWidgetsDisplayTest, AClickOnTheCreditsClosesTheAboutPanel)
{
    juce::Component window;
    window.setBounds(0, 0, 750, 200);
    window.addToDesktop(0);
    window.setVisible(true);
    auto about = std::make_unique<QLAboutComponent>(juce::Image(), "Lumivane", "Credits\nMore credits", "Version", 0.3);
    about->setBounds(window.getLocalBounds());
    window.addAndMakeVisible(*about);
    int result = -1;
    about->runModal([&](int r) {
        result = r;
        about.reset();
    });
    quorlane::test::pumpMessages();

    clickAt(window, {100.0f, 86.0f}, [] {});   // on the first line of the credits
    EXPECT_TRUE(quorlane::test::pumpMessagesUntil([&] { return result != -1; }));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(about, nullptr);
    window.removeFromDesktop();
}

// The description of a record is opened for editing by a click on it; that one click also
// puts the caret there, so what the user types next goes into it.
TEST_F(QLWidgetsDisplayTest, OneClickOnTheDescriptionLetsTypingGoIntoIt)
{
    quorlane::QLAppPersistentProps props("LumivaneWidgetsDisplayTest", "LumivaneWidgetsDisplayTest");
    quorlane::QLLookAndFeel laf(quorlane::lumivaneColours.data(), static_cast<int>(quorlane::lumivaneColours.size()));
    quorlane::QLMetadataComponent editor(&props);
    editor.setLookAndFeel(&laf);
    editor.setSize(300, 200);
    quorlane::QLSmartPtr<quorlane::QLMetaData> record(new quorlane::QLMetaData());
    record->setName(quorlane::QLString("Bank"));
    record->setDescription(quorlane::QLString("Words"));
    editor.setMetaData(record);
    editor.addToDesktop(0);
    editor.setVisible(true);
    // Under a window manager the window gets the keyboard only once the manager activates it,
    // as a user's click on it would; the synthesised click below does not reach the manager.
    editor.toFront(true);
    quorlane::test::pumpMessagesUntil([&] { return quorlane::test::windowHasTheKeyboard(editor); }, 3000);
    quorlane::test::pumpMessages();
    quorlane::test::paintComponent(editor);   // the last painted area: the whole editor
    auto* description = quorlane::test::findChild<juce::TextEditor>(editor);
    ASSERT_NE(description, nullptr);

    clickAt(editor, description->getBounds().getCentre().toFloat(), [] {});
    EXPECT_TRUE(description->hasKeyboardFocus(false));
    juce::ComponentPeer* peer = editor.getPeer();
    ASSERT_NE(peer, nullptr);
    for (const char c : juce::String("more"))
        peer->handleKeyPress(juce::KeyPress(c, {}, static_cast<juce::juce_wchar>(c)));
    EXPECT_TRUE(description->getText().contains("more")) << description->getText();

    editor.removeFromDesktop();
    editor.setLookAndFeel(nullptr);
    quorlane::test::pumpMessages();
}

}   // namespace widgets_display_test
