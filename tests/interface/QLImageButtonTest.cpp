/*
 * Checks how QLImageButton handles a mouse press it receives directly, with no window or display
 * involved. With pass-through on, the parent gets the press first, in its own coordinates, and the
 * button goes down only for the left button. With pass-through off, the button goes down for
 * either button. The parent and a QLPressLog write into one shared vector, so the order of the two
 * reactions can be compared exactly. A second test lets the parent delete the button during that
 * forwarded press.
 */
#include "interface/QLImageButton.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLWidgetTestSupport.h"

namespace image_button_test {

using quorlane::QLImageButton;
using quorlane::test::mouseEventAt;
using quorlane::test::QLRecordingComponent;

// The button flag carried by each synthetic event; the rows pick one of these to choose between a
// left press and a right press.
const juce::ModifierKeys kLeft(juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys kRight(juce::ModifierKeys::rightButtonModifier);

// Logs "button down" when the button goes into its pressed state.
class QLPressLog : public juce::Button::Listener
{
public:
    // Holds a reference, so the vector must outlive the listener; in the test the vector is
    // declared before the listener in the same scope.
    explicit QLPressLog(std::vector<std::string>& sharedLog) : log(sharedLog) {}
    void buttonClicked(juce::Button*) override {}
    // Only the transition into buttonDown is logged. Later state changes, such as going back to
    // normal, would add noise that the exact-order comparisons cannot tolerate.
    void buttonStateChanged(juce::Button* b) override
    {
        if (b->getState() == juce::Button::buttonDown)
            log.push_back("button down");
    }

private:
    std::vector<std::string>& log;
};

TEST(QLImageButton, PassThroughGivesThePressToTheParentFirstAndKeepsOnlyTheLeftButton)
{
    struct Row
    {
        const char* name;
        bool passThrough;
        juce::ModifierKeys mods;
        std::vector<std::string> expected;
    };
    // Only PassThroughRight leaves the button unpressed: the parent still sees the press, but the
    // button keeps only the left one.
    const Row rows[] = {
        {"PassThroughLeft", true, kLeft, {"parent down", "button down"}},
        {"PassThroughRight", true, kRight, {"parent down"}},
        {"PlainLeft", false, kLeft, {"button down"}},
        {"PlainRight", false, kRight, {"button down"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Declared first, so it is destroyed last, after parent and pressLog, which both write
        // into it.
        std::vector<std::string> log;
        QLRecordingComponent parent;
        parent.sharedLog = &log;
        parent.setBounds(0, 0, 200, 100);
        // The second argument is the pass-through flag that each row switches.
        QLImageButton button("b", row.passThrough);
        QLPressLog pressLog(log);
        button.addListener(&pressLog);
        parent.addAndMakeVisible(button);
        // Worked example: the button sits at (40, 30) in the parent, so a press at (5, 6) on the
        // button is (45, 36) for the parent, as checked below.
        button.setBounds(40, 30, 25, 25);

        // mouseDown is called directly instead of going through a peer, so the test needs no
        // display.
        button.mouseDown(mouseEventAt(button, {5.0f, 6.0f}, row.mods));

        EXPECT_EQ(log, row.expected);
        if (row.passThrough)
        {
            ASSERT_EQ(parent.mouseCalls.size(), 1u);
            EXPECT_EQ(parent.mouseCalls[0].position, juce::Point<float>(45.0f, 36.0f));   // in the parent's coordinates
        }
        // pressLog is declared after button and is therefore destroyed first; removing it here
        // stops the button from keeping a pointer to a dead listener while it is destroyed.
        button.removeListener(&pressLog);
    }
}

// The MIDI-learn overlay may rebuild its widgets when a press reaches it.
TEST(QLImageButton, ParentThatDeletesTheButtonEndsThePress)
{
    // Owns the button through a unique_ptr and destroys it inside its own mouseDown, which the
    // pass-through button calls while its own mouseDown is still running.
    class QLDeletingParent : public juce::Component
    {
    public:
        void mouseDown(const juce::MouseEvent&) override { child.reset(); }
        std::unique_ptr<QLImageButton> child;
    };
    QLDeletingParent parent;
    parent.child = std::make_unique<QLImageButton>("b", true);
    parent.addAndMakeVisible(*parent.child);
    parent.child->setBounds(0, 0, 20, 20);
    // The raw pointer is taken before the press, because parent.child is empty once the parent has
    // handled it.
    QLImageButton* button = parent.child.get();
    button->mouseDown(mouseEventAt(*button, {1.0f, 1.0f}, kLeft));   // AddressSanitizer catches a use after the delete
    // An empty child shows that the press reached the parent and the button was really destroyed
    // during its own handler.
    EXPECT_EQ(parent.child, nullptr);
}

}   // namespace image_button_test
