// Behaviour that needs real windows on a display: run under xvfb-run -a (scripts/test does);
// without a display every test here skips.

#include <gtest/gtest.h>

#include "interface/QLAlertPrompter.h"
#include "interface/QLLookAndFeel.h"
#include "interface/QLUserDialogs.h"
#include "tests/interface/QLGuiTestHarness.h"

namespace interface_window_test {

using quorlane::lumivaneColours;
using quorlane::QLLookAndFeel;

// The plug-in's look-and-feel as the framework's default, as the plug-in installs it.
class QLInterfaceWindowTest : public ::testing::Test
{
protected:
    // Skips the test before anything is installed when no display is available, so a skipped test
    // never makes this fixture's look-and-feel the framework default.
    void SetUp() override
    {
        if (!quorlane::test::hasDisplay())
            GTEST_SKIP() << "needs a display: run under xvfb-run -a";
        // Made the framework default so every window a test opens, including alert boxes shown by
        // the dialogs and the prompter, draws and lays out with it; laf is a fixture member and so
        // lives for the whole test.
        juce::LookAndFeel::setDefaultLookAndFeel(&laf);
    }

    void TearDown() override
    {
        // Resets the framework to its own default before the fixture and its laf are destroyed, so
        // the framework is not left pointing at a deleted look-and-feel.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    // Scans the desktop's top-level components for an AlertWindow whose component name equals the
    // given title and returns the first match, or nullptr when none is open.
    static juce::AlertWindow* findAlertWindow(const juce::String& title)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)))
                if (alert->getName() == title)
                    return alert;
        return nullptr;
    }

    // Built from the plug-in's colour table: a pointer to its first element and its element count.
    QLLookAndFeel laf{lumivaneColours.data(), static_cast<int>(lumivaneColours.size())};
};

// Clicks a button of the alert window with the given title once it shows: the stand-in for the
// user while a blocking box runs its own message loop.
class QLClickWhenShown : private juce::Timer
{
public:
    // Polls every 5 ms; the timer fires only while a message loop runs, which here is the loop a
    // blocking alert box runs itself.
    QLClickWhenShown(juce::String windowTitle, juce::String buttonText)
        : title(std::move(windowTitle)), button(std::move(buttonText))
    {
        startTimer(5);
    }
    // Stops the timer so no callback can reach this object once it is gone.
    ~QLClickWhenShown() override { stopTimer(); }

    // Stays -1 until a matching window was found, so a test expecting a real count also fails when
    // the box never showed.
    int buttonsSeen = -1;

private:
    // Clicks only a matching window that is already showing. The timer is stopped before the click
    // so the click cannot repeat, and clicking by button text ends the box's loop.
    void timerCallback() override
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)))
                if (alert->getName() == title && alert->isShowing())
                {
                    buttonsSeen = alert->getNumButtons();
                    stopTimer();
                    alert->triggerButtonClick(button);
                    return;
                }
    }

    juce::String title;
    juce::String button;
};

// Uses a title bar 24 high, drawn by the look-and-feel rather than natively, so its button
// placement is what gets measured on a real window.
TEST_F(QLInterfaceWindowTest, DocumentWindowPlacesItsTitleButtonsByTheLookAndFeel)
{
    juce::DocumentWindow window("Librarian", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar(false);
    window.setTitleBarHeight(24);
    window.setResizable(true, false);
    window.setBounds(40, 40, 400, 300);
    window.setVisible(true);
    // Lets the window finish showing and laying out its title bar before the buttons' bounds are
    // read.
    quorlane::test::pumpMessages();

    const juce::Rectangle<int> titleBar = window.getTitleBarArea();
    juce::Button* close = window.getCloseButton();
    juce::Button* maximise = window.getMaximiseButton();
    juce::Button* minimise = window.getMinimiseButton();
    ASSERT_NE(close, nullptr);
    ASSERT_NE(maximise, nullptr);
    ASSERT_NE(minimise, nullptr);
    // Buttons 24 - 24/8 = 21 wide, the close button a quarter button in from the right end.
    EXPECT_EQ(close->getBounds(), juce::Rectangle<int>(titleBar.getRight() - 21 - 5, titleBar.getY(), 21, 24));
    // Maximise sits one button width plus a 5-pixel gap left of close (21 + 5 = 26), and minimise
    // sits directly against maximise.
    EXPECT_EQ(maximise->getX(), close->getX() - 26);
    EXPECT_EQ(minimise->getX(), maximise->getX() - 21);
    EXPECT_TRUE(window.isOnDesktop());
}

// showWarning returns at once, so the box is found only by pumping messages. It must carry a
// single OK button, and after the click it must leave the desktop.
TEST_F(QLInterfaceWindowTest, WarningBoxAppearsWithoutBlockingAndCloses)
{
    quorlane::QLAsyncUserDialogs dialogs;
    dialogs.showWarning("Open URL Failed", "Unable to open remote web page.");
    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE(quorlane::test::pumpMessagesUntil([&] { return (alert = findAlertWindow("Open URL Failed")) != nullptr; }));
    EXPECT_TRUE(alert->isShowing());
    EXPECT_EQ(alert->getNumButtons(), 1);
    alert->triggerButtonClick("OK");
    EXPECT_TRUE(quorlane::test::pumpMessagesUntil([] { return findAlertWindow("Open URL Failed") == nullptr; }));
}

// One answer per row: the test name, the button text to click and the answer ask must return.
struct AnswerRow
{
    const char* name;
    const char* button;
    bool answer;
};

class QLAlertPrompterWindow : public QLInterfaceWindowTest, public ::testing::WithParamInterface<AnswerRow>
{};

// Storage asks through the installed prompter, which shows the real box and waits.
TEST_P(QLAlertPrompterWindow, QuestionAnswersTheButtonPressed)
{
    quorlane::QLAlertPrompter prompter;
    // install returns the previous prompter, which is put back after ask so that later tests do
    // not use this one.
    quorlane::QLPrompter* before = quorlane::QLPrompter::install(&prompter);
    // Created before ask, because ask blocks in the box's own loop and only this timer can press
    // the button there.
    QLClickWhenShown user("Bank File Damaged", GetParam().button);
    // The default answer passed is the opposite of the expected one, so the expected result can
    // only come from the button that was clicked.
    const bool answer = quorlane::QLPrompter::ask("Bank File Damaged", "Repair it?", !GetParam().answer);
    quorlane::QLPrompter::install(before);
    EXPECT_EQ(answer, GetParam().answer);
    // A question box must offer exactly two buttons.
    EXPECT_EQ(user.buttonsSeen, 2);
}

// Each instance is named from its row's name field, giving the tests Rows/…/Yes and Rows/…/No.
INSTANTIATE_TEST_SUITE_P(Rows, QLAlertPrompterWindow,
                         ::testing::Values(AnswerRow{"Yes", "Yes", true}, AnswerRow{"No", "No", false}),
                         [](const ::testing::TestParamInfo<AnswerRow>& info) { return std::string(info.param.name); });

// notify returns only after OK is pressed; a count of 1 shows the notice box had a single button.
TEST_F(QLInterfaceWindowTest, NoticeWaitsForItsButton)
{
    quorlane::QLAlertPrompter prompter;
    QLClickWhenShown user("Application Permissions Failure", "OK");
    prompter.notify("Application Permissions Failure", "Please check your file system permissions and restart.");
    EXPECT_EQ(user.buttonsSeen, 1);
}

}   // namespace interface_window_test
