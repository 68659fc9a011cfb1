/*
 * Checks a slider's pass-through flag by pressing and moving the mouse on a slider placed inside a
 * parent that records the mouse calls it receives. Each row checks whether the parent sees the
 * press and whether the slider's value moves.
 */
#include "interface/QLSlider.h"

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLWidgetTestSupport.h"

namespace slider_test {

using quorlane::QLSlider;
using quorlane::test::mouseEventAt;
using quorlane::test::QLRecordingComponent;

const juce::ModifierKeys kLeft(juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys kRight(juce::ModifierKeys::rightButtonModifier);

TEST(QLSlider, PassThroughGivesPressesToTheParentFirstAndMovesAlways)
{
    struct Row
    {
        const char* name;
        bool passThrough;
        juce::ModifierKeys mods;
        bool parentGetsPress;
        bool sliderMoves;
    };
    // With pass-through, the parent gets the press; a right press then leaves the value alone,
    // while without pass-through both buttons move it.
    const Row rows[] = {
        {"PassThroughLeft", true, kLeft, true, true},
        {"PassThroughRight", true, kRight, true, false},
        {"PlainLeft", false, kLeft, false, true},
        {"PlainRight", false, kRight, false, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        QLRecordingComponent parent;
        parent.setBounds(0, 0, 300, 100);
        QLSlider slider("s", row.passThrough);
        slider.setSliderStyle(juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        slider.setRange(0.0, 1.0);
        slider.setValue(0.0, juce::dontSendNotification);
        parent.addAndMakeVisible(slider);
        slider.setBounds(50, 20, 200, 24);

        // x 180 on a 200-pixel slider over 0 to 1 lands near 0.9, so a moved value is above 0.5.
        slider.mouseDown(mouseEventAt(slider, {180.0f, 12.0f}, row.mods));
        slider.mouseUp(mouseEventAt(slider, {180.0f, 12.0f}, row.mods));
        EXPECT_EQ(slider.getValue() > 0.5, row.sliderMoves) << slider.getValue();
        ASSERT_EQ(parent.mouseCalls.size(), row.parentGetsPress ? 1u : 0u);
        if (row.parentGetsPress)
        {
            // The parent sees the press in its own coordinates: the slider's origin (50, 20) plus
            // (180, 12) gives (230, 32).
            EXPECT_EQ(parent.mouseCalls[0].position, juce::Point<float>(230.0f, 32.0f));
        }

        parent.mouseCalls.clear();
        // A move always reaches the parent, with or without pass-through: (10, 4) plus (50, 20)
        // gives (60, 24).
        slider.mouseMove(mouseEventAt(slider, {10.0f, 4.0f}, juce::ModifierKeys()));
        ASSERT_EQ(parent.mouseCalls.size(), 1u);
        EXPECT_EQ(parent.mouseCalls[0].kind, "move");
        EXPECT_EQ(parent.mouseCalls[0].position, juce::Point<float>(60.0f, 24.0f));
    }
}

}   // namespace slider_test
