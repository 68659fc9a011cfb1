/*
 * Checks, without a display, how QLMidiKeyboard configures the MidiKeyboardComponent it wraps
 * around the shared MidiKeyboardState. The tests find that component among its children. The key
 * width is the keyboard's width divided by the keys across, computed with integer division and
 * kept at least 1. The note range stays 20 to 120 and playing is on channel 1. Enabling or
 * disabling the keyboard passes through to the inner component and switches mouse-click
 * interception for both the keyboard and its children.
 */
#include "interface/QLMidiKeyboard.h"

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLWidgetTestSupport.h"

namespace midi_keyboard_test {

using quorlane::QLMidiKeyboard;
using quorlane::test::findChild;

class QLMidiKeyboardTest : public ::testing::Test
{
protected:
    // Looks the wrapped component up on every call rather than holding a pointer to it.
    juce::MidiKeyboardComponent& inner() { return *findChild<juce::MidiKeyboardComponent>(keyboard); }

    juce::MidiKeyboardState state;
    // Members are built in declaration order, so state exists before the keyboard that is
    // constructed from it.
    QLMidiKeyboard keyboard{state};
};

TEST_F(QLMidiKeyboardTest, KeysAreTheWidthDividedByTheKeysAcross)
{
    // No width has been set yet, so the key width still has its initial 30.
    EXPECT_EQ(inner().getKeyWidth(), 30.0f);   // before the first layout
    EXPECT_TRUE(inner().isVisible());
    EXPECT_EQ(inner().getOrientation(), juce::MidiKeyboardComponent::horizontalKeyboard);

    struct Row
    {
        const char* name;
        int keysAcross;   // 0: leave the default of 30
        int width;
        float keyWidth;
    };
    // Keys across carry over from row to row. With the default 30: 600 / 30 = 20, and 619 / 30 =
    // 20.6 truncates to 20. With 49: 1000 / 49 = 20, and 40 / 49 = 0 is raised to 1. A count of -3
    // is taken as 1, so the key width is 300 / 1 = 300.
    const Row rows[] = {
        {"DefaultThirtyAcross", 0, 600, 20.0f},
        {"IntegerDivision", 0, 619, 20.0f},
        {"MainWindowsKeyboard", 49, 1000, 20.0f},
        {"NarrowerThanTheKeysAcross", 49, 40, 1.0f},   // the framework refuses a width of 0
        {"NoKeysAcrossCountsAsOne", -3, 300, 300.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        if (row.keysAcross != 0)
            keyboard.setKeyWidth(row.keysAcross);
        keyboard.setSize(row.width, 43);
        EXPECT_EQ(inner().getKeyWidth(), row.keyWidth);
        EXPECT_EQ(inner().getBounds(), juce::Rectangle<int>(0, 0, row.width, 43));
        EXPECT_EQ(inner().getRangeStart(), 20);
        EXPECT_EQ(inner().getRangeEnd(), 120);
    }
    // Setting the keys across again at width 300 gives 300 / 30 = 10 without any further resize.
    keyboard.setKeyWidth(30);   // lays out again at once
    EXPECT_EQ(inner().getKeyWidth(), 10.0f);
}

// Notes played with the mouse are checked on a display (QLWidgetsDisplayTest.cpp).
TEST_F(QLMidiKeyboardTest, PlaysOnChannelOneAndTakesClicksOnlyWhileEnabled)
{
    EXPECT_EQ(inner().getMidiChannel(), 1);
    EXPECT_EQ(keyboard.getEngine(), nullptr);

    bool selfClicks = true;
    bool childClicks = true;
    keyboard.setEnabled(false);
    EXPECT_FALSE(inner().isEnabled());
    // Disabling clears both flags, so neither the keyboard nor its children take clicks. Enabling
    // sets both back.
    keyboard.getInterceptsMouseClicks(selfClicks, childClicks);
    EXPECT_FALSE(selfClicks);
    EXPECT_FALSE(childClicks);

    keyboard.setEnabled(true);
    EXPECT_TRUE(inner().isEnabled());
    keyboard.getInterceptsMouseClicks(selfClicks, childClicks);
    EXPECT_TRUE(selfClicks);
    EXPECT_TRUE(childClicks);
}

}   // namespace midi_keyboard_test
