#pragma once
// The controller's question on the user's desktop: the plug-in's and the Standalone program's.

#include "interface/QLAlertPrompter.h"

namespace quorlane {

/** The desktop's boxes (QLAlertPrompter: asked only on the message thread with a display;
    elsewhere nobody could answer, and a host thread never waits for the message thread), and a
    reset requested when Shift is held as the plug-in starts (QLStartupKeyChecker).

    Threads: any thread (see QLAlertPrompter). */
class LumivaneDesktopPrompter : public QLAlertPrompter
{
public:
    bool isResetRequested() override;
};

}   // namespace quorlane
