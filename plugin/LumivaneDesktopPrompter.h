#pragma once
// The controller's questions on the user's desktop: the plug-in's and the Standalone program's.

#include "interface/QLAlertPrompter.h"
#include "plugin/LumivaneController.h"

namespace quorlane {

/** Answers the controller's questions from the desktop: the reset is requested when Shift is
    held (QLStartupKeyChecker), and a question is the framework's blocking box with the warning
    icon and the buttons "Yes" and "No" (QLAlertPrompter), asked only on the message thread with
    a display: elsewhere nobody could answer, and a host thread never waits for the message
    thread, so it answers No there.

    Threads: any thread (see askYesNo). */
class LumivaneDesktopPrompter : public LumivaneController::Prompter
{
public:
    bool isResetRequested() override;
    bool askYesNo(const juce::String& title, const juce::String& message) override;

private:
    QLAlertPrompter boxes;
};

}   // namespace quorlane
