/*
 * Tests QLOkCancelComponent, a frame that lays a borrowed content component above a row of up to
 * three text buttons, creating a button only for each non-empty text. The layout test pins the
 * exact bounds derived from the frame's size. The dialog test shows that a click ends the nearest
 * DialogWindow among the frame's parents, with the button's position among all three texts as the
 * result. The last test shows that the frame neither owns its content nor touches it after the
 * content is deleted.
 */
#include "interface/QLOkCancelComponent.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLWidgetTestSupport.h"

namespace ok_cancel_component_test {

using quorlane::QLOkCancelComponent;
using quorlane::test::findChild;

// Collects the TextButton children in child order. The plain content component is not a TextButton
// and is left out.
std::vector<juce::TextButton*> buttonsOf(QLOkCancelComponent& frame)
{
    std::vector<juce::TextButton*> found;
    for (juce::Component* child : frame.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            found.push_back(button);
    return found;
}

TEST(QLOkCancelComponent, LaysOutContentAndTheButtonsThatHaveTexts)
{
    struct Row
    {
        const char* name;
        const char* texts[3];
        int width;
        int height;
        std::vector<const char*> buttonTexts;
        std::vector<juce::Rectangle<int>> buttonBounds;
    };
    // Trace of the layout. With n buttons, each is (width - 4 - 2 * (n - 1)) / n wide, with
    // 2-pixel margins and gaps, and 26 high at y = height - 30. For ThreeButtons, (302 - 8) / 3 =
    // 98 gives x = 2, 102 and 202 at y 70. For WidthNotDividing, (101 - 6) / 2 = 47.
    const Row rows[] = {
        // The preset-name dialog's buttons.
        {"CancelAndApply", {"Cancel", "", "Apply"}, 200, 35, {"Cancel", "Apply"}, {{2, 5, 97, 26}, {101, 5, 97, 26}}},
        {"ThreeButtons", {"OK", "Cancel", "Help"}, 302, 100, {"OK", "Cancel", "Help"}, {{2, 70, 98, 26}, {102, 70, 98, 26}, {202, 70, 98, 26}}},
        {"WidthNotDividing", {"A", "B", ""}, 101, 60, {"A", "B"}, {{2, 30, 47, 26}, {51, 30, 47, 26}}},
        {"OnlyTheMiddle", {"", "Only", ""}, 100, 40, {"Only"}, {{2, 10, 96, 26}}},
        {"NoButtons", {"", "", ""}, 120, 80, {}, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        juce::Component content;
        QLOkCancelComponent frame(row.texts[0], row.texts[1], row.texts[2]);
        frame.setContentComponent(&content);
        frame.setSize(row.width, row.height);

        // The content takes the full width and everything above the 30-pixel button strip.
        EXPECT_EQ(content.getBounds(), juce::Rectangle<int>(0, 0, row.width, row.height - 30));
        EXPECT_TRUE(content.isVisible());
        const std::vector<juce::TextButton*> buttons = buttonsOf(frame);
        ASSERT_EQ(buttons.size(), row.buttonTexts.size());
        for (std::size_t i = 0; i < buttons.size(); ++i)
        {
            EXPECT_EQ(buttons[i]->getButtonText(), row.buttonTexts[i]);
            // The button's name is its text.
            EXPECT_EQ(buttons[i]->getName(), row.buttonTexts[i]);
            EXPECT_TRUE(buttons[i]->getTooltip().isEmpty());
            EXPECT_TRUE(buttons[i]->isVisible());
            EXPECT_EQ(buttons[i]->getBounds(), row.buttonBounds[i]);
        }
    }
}

// The frame sits one component below the dialog's content, as a wrapped sheet would.
TEST(QLOkCancelComponent, ButtonsEndOnlyTheNearestDialogWithTheirTextNumber)
{
    struct Row
    {
        const char* name;
        int buttonIndex;   // among the buttons present
        int expectedResult;
    };
    // Apply is the second button present but the third text, so it ends the dialog with 2. Cancel,
    // the first text, gives 0.
    const Row rows[] = {{"Cancel", 0, 0}, {"Apply", 1, 2}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        QLOkCancelComponent frame("Cancel", "", "Apply");
        juce::Component wrapper;
        wrapper.addAndMakeVisible(frame);
        juce::DialogWindow dialog("Enter Preset Name", juce::Colours::white, true, false);
        // The wrapper is the dialog's content and holds the frame, so the frame sits one level
        // below the content.
        dialog.setContentNonOwned(&wrapper, false);

        int result = -1;
        // The callback stores the result. A value of -1 means it has not arrived yet.
        dialog.enterModalState(false, juce::ModalCallbackFunction::create([&result](int r) { result = r; }));
        buttonsOf(frame)[static_cast<std::size_t>(row.buttonIndex)]->triggerClick();
        // The callback arrives through the message loop, so this pumps until it has fired.
        EXPECT_TRUE(quorlane::test::pumpMessagesUntil([&result] { return result != -1; }));
        EXPECT_EQ(result, row.expectedResult);
        EXPECT_FALSE(dialog.isCurrentlyModal());
        // Detaches the borrowed wrapper before the local dialog is destroyed.
        dialog.clearContentComponent();
    }

    // Without a dialog among the parents a click ends nothing.
    juce::Component modalPanel;
    QLOkCancelComponent frame("Cancel", "", "Apply");
    modalPanel.addAndMakeVisible(frame);
    modalPanel.enterModalState(false);
    // The panel is modal but is not a DialogWindow, so clicking Apply leaves it modal.
    buttonsOf(frame)[1]->triggerClick();
    quorlane::test::pumpMessages();
    EXPECT_TRUE(modalPanel.isCurrentlyModal());
    // Ends the modal state so the panel is not destroyed while still modal.
    modalPanel.exitModalState(0);
}

// The content is borrowed: the frame neither deletes it (AddressSanitizer would see the stack
// object freed) nor touches it after it went first.
TEST(QLOkCancelComponent, ContentIsBorrowedWhicheverGoesFirst)
{
    juce::Component outlivingContent;
    {
        QLOkCancelComponent frame("OK", "", "");
        frame.setContentComponent(&outlivingContent);
        // Setting the content makes the frame its parent.
        EXPECT_EQ(outlivingContent.getParentComponent(), &frame);
    }
    // Destroying the frame only unparents the content, which lives on.
    EXPECT_EQ(outlivingContent.getParentComponent(), nullptr);

    QLOkCancelComponent frame("OK", "", "");
    {
        auto shortLived = std::make_unique<juce::Component>();
        // The content is deleted while the frame still holds it.
        frame.setContentComponent(shortLived.get());
    }
    // Laying out after the content is gone must not touch it.
    frame.setSize(100, 50);   // lays out without the deleted content
    juce::Component replacement;
    frame.setContentComponent(&replacement);
    EXPECT_EQ(findChild<juce::TextButton>(frame)->getButtonText(), "OK");
    // A height of 50 leaves 50 - 30 = 20 for the content. The only button, OK, is the first
    // TextButton child.
    EXPECT_EQ(replacement.getBounds(), juce::Rectangle<int>(0, 0, 100, 20));
}

}   // namespace ok_cancel_component_test
