/*
 * Tests the search bar by driving its child text editor and image button as a user would, then
 * checking the search mode, the button's toggle state and how many times listeners were told. The
 * fixture builds a 300 x 27 bar with one counting listener registered for the fixture's whole
 * life. Each scripted step is followed by a pump of the message loop, so anything the step posted
 * is delivered before the checks. Further tests cover listener registration, a listener that
 * deletes the bar during a notification, and colours from the look and feel.
 */
#include "interface/QLSearchBar.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interface/QLImageButton.h"
#include "interface/QLLookAndFeel.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLWidgetTestSupport.h"

namespace search_bar_test {

using quorlane::QLImageButton;
using quorlane::QLLookAndFeel;
using quorlane::QLSearchBar;
using quorlane::test::findChild;
using quorlane::test::pumpMessages;

// Records how often it was notified and by which bar, so the table can check a running count per
// step and the sender.
class QLCountingListener : public QLSearchBar::Listener
{
public:
    void searchRequestChanged(QLSearchBar* bar) override
    {
        ++calls;
        lastBar = bar;
    }
    int calls = 0;
    QLSearchBar* lastBar = nullptr;
};

// The user's actions, through the editor and the button as the framework delivers them.
class QLSearchBarTest : public ::testing::Test
{
protected:
    QLSearchBarTest()
    {
        bar.setSize(300, 27);
        bar.addListener(&listener);
    }
    // The destructor body runs while both members still exist; listener is declared after bar and
    // is destroyed first, so it must be removed here or the bar would keep a pointer to a dead
    // object.
    ~QLSearchBarTest() override { bar.removeListener(&listener); }

    juce::TextEditor& editor() { return *findChild<juce::TextEditor>(bar); }
    QLImageButton& button() { return *findChild<QLImageButton>(bar); }

    // Steps are "return", "click" or "type:<text>"; substr(5) drops the five-character "type:"
    // prefix, and passing true to setText sends the change message, as typing does.
    void perform(const std::string& step)
    {
        if (step == "return")
            editor().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        else if (step == "click")
            button().triggerClick();
        else   // "type:<the whole new text>"
            editor().setText(juce::String(step.substr(5)), true);
        pumpMessages();
    }

    QLSearchBar bar{"Search the banks"};
    QLCountingListener listener;
};

// Expected layout: the editor is inset by 2 pixels and is 272 wide; the 25 x 25 button starts at x
// 274 and ends at 299, one pixel inside the 300-pixel bar.
TEST_F(QLSearchBarTest, BuildsAndLaysOutEditorAndButton)
{
    EXPECT_EQ(editor().getTooltip(), "Search string");
    EXPECT_EQ(button().getTooltip(), "Search the banks");
    EXPECT_TRUE(button().getName().isEmpty());
    EXPECT_EQ(editor().getBounds(), juce::Rectangle<int>(2, 2, 272, 23));
    EXPECT_EQ(button().getBounds(), juce::Rectangle<int>(274, 1, 25, 25));
    EXPECT_EQ(bar.getSearchMode(), 0);
}

TEST_F(QLSearchBarTest, ModeFollowsReturnEditsAndClicks)
{
    struct Step
    {
        std::string action;
        int mode;
        bool toggle;
        int notifications;   // so far
    };
    struct Row
    {
        const char* name;
        std::vector<Step> steps;
    };
    // Notification counts are cumulative. Return sets mode 1 even on an empty bar, but the toggle
    // lights only when there is text. A click on an empty bar in mode 0 changes nothing. An edit
    // made in mode 1 drops to mode 0 and notifies.
    const Row rows[] = {
        {"ReturnInEmptyBarSearchesWithToggleOff", {{"return", 1, false, 1}}},
        {"ReturnWithTextSearches", {{"type:bass", 0, false, 0}, {"return", 1, true, 1}}},
        {"EditWhileSearchingEndsTheSearch", {{"type:bass", 0, false, 0}, {"return", 1, true, 1}, {"type:bas", 0, false, 2}}},
        {"EditWhileOffNotifiesNothing", {{"type:b", 0, false, 0}, {"type:ba", 0, false, 0}}},
        {"ClickStartsThenStops", {{"type:pad", 0, false, 0}, {"click", 1, true, 1}, {"click", 0, false, 2}}},
        {"ClickOnEmptyBarDoesNothing", {{"click", 0, false, 0}}},
        {"ClickStopsAnEmptySearch", {{"return", 1, false, 1}, {"click", 0, false, 2}}},
        {"ReturnWhileSearchingNotifiesAgain", {{"type:pad", 0, false, 0}, {"return", 1, true, 1}, {"return", 1, true, 2}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row starts from a fresh state: the text is cleared without a change message, the
        // mode is reset through setSearchMode, which the next test shows notifies nobody, and the
        // counts are zeroed.
        editor().setText({}, false);
        bar.setSearchMode(0);
        listener = {};
        for (const Step& step : row.steps)
        {
            SCOPED_TRACE(step.action);
            perform(step.action);
            EXPECT_EQ(bar.getSearchMode(), step.mode);
            EXPECT_EQ(button().getToggleState(), step.toggle);
            EXPECT_EQ(listener.calls, step.notifications);
        }
        // lastBar stays null when no call happened, so it is checked only after a notification.
        if (listener.calls > 0)
        {
            EXPECT_EQ(listener.lastBar, &bar);
        }
    }
}

// setSearchMode lights the toggle only when the editor holds text, and pumping afterwards shows it
// posted no notification.
TEST_F(QLSearchBarTest, SetSearchModeSetsTheToggleAndTellsNobody)
{
    bar.setSearchMode(1);
    EXPECT_FALSE(button().getToggleState());   // no text
    editor().setText("lead", false);
    bar.setSearchMode(1);
    EXPECT_TRUE(button().getToggleState());
    EXPECT_EQ(bar.getSearchString(), "lead");
    bar.setSearchMode(0);
    EXPECT_FALSE(button().getToggleState());
    pumpMessages();
    EXPECT_EQ(listener.calls, 0);
}

// Adding the same listener twice must give one call per notification, and adding nullptr must be
// harmless.
TEST(QLSearchBar, ListenersAreAddedOnceAndAListenerThatDeletesTheBarEndsTheCalls)
{
    QLCountingListener counter;
    {
        QLSearchBar bar("tip");
        bar.addListener(&counter);
        bar.addListener(&counter);
        bar.addListener(nullptr);
        findChild<juce::TextEditor>(bar)->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        pumpMessages();
        EXPECT_EQ(counter.calls, 1);
        bar.removeListener(&counter);
    }

    // Whichever listener is called first deletes the bar; the other must not be called.
    class QLDeletingListener : public QLSearchBar::Listener
    {
    public:
        explicit QLDeletingListener(std::unique_ptr<QLSearchBar>& owner) : bar(owner) {}
        void searchRequestChanged(QLSearchBar*) override
        {
            ++calls;
            bar.reset();
        }
        std::unique_ptr<QLSearchBar>& bar;
        int calls = 0;
    };
    // Both listeners reset the same owner, so the test expects exactly one call in total.
    auto bar = std::make_unique<QLSearchBar>("tip");
    QLDeletingListener first(bar);
    QLDeletingListener second(bar);
    bar->addListener(&first);
    bar->addListener(&second);
    findChild<juce::TextEditor>(*bar)->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pumpMessages();
    EXPECT_EQ(bar, nullptr);
    EXPECT_EQ(first.calls + second.calls, 1);
}

TEST_F(QLSearchBarTest, LookAndFeelColoursTheEditorAndSizesTheButtonToItsPicture)
{
    QLLookAndFeel laf(quorlane::lumivaneColours.data(), static_cast<int>(quorlane::lumivaneColours.size()));
    laf.ql_setColour(QLLookAndFeel::kBackgroundColourId, juce::Colour(0xff102030));
    laf.ql_setColour(QLLookAndFeel::kForegroundColourId, juce::Colour(0xffa0b0c0));
    bar.setLookAndFeel(&laf);
    EXPECT_EQ(editor().findColour(juce::TextEditor::backgroundColourId), juce::Colour(0xff102030));
    EXPECT_EQ(editor().findColour(juce::TextEditor::textColourId), juce::Colour(0xffa0b0c0));
    const juce::Image normal = button().getNormalImage();
    ASSERT_TRUE(normal.isValid());
    EXPECT_EQ(normal.getBounds(), juce::Rectangle<int>(0, 0, 25, 25));
    EXPECT_EQ(button().getBounds(), juce::Rectangle<int>(274, 1, 25, 25));
    // Normal and down pictures differ only by their body colour.
    EXPECT_NE(normal.getPixelAt(12, 12), button().getDownImage().getPixelAt(12, 12));
    // bar is a fixture member and outlives the local laf, so the look and feel must be detached
    // before laf is destroyed.
    bar.setLookAndFeel(nullptr);
}

}   // namespace search_bar_test
