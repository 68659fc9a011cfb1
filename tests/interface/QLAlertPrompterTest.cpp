#include "interface/QLAlertPrompter.h"

#include <gtest/gtest.h>

#include "tests/interface/QLGuiTestHarness.h"

namespace alert_prompter_test {

// Without a display a box could never be answered: the prompter answers "No" at once instead
// of waiting for ever. (With a display the window tests show the real boxes.)
TEST(QLAlertPrompter, WithoutADisplayAnswersNoAndReturns)
{
    if (quorlane::test::hasDisplay())
        GTEST_SKIP() << "a display is open: the window tests cover the real boxes";
    quorlane::QLAlertPrompter prompter;
    EXPECT_FALSE(prompter.askYesNo("Bank File Damaged", "Repair it?"));
    prompter.notify("Application Permissions Failure", "Please check your file system permissions and restart.");
}

}   // namespace alert_prompter_test
