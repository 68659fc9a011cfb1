/*
 * Reports a reset requested whenever the boot modifier key is held down.
 */
#include "plugin/LumivaneDesktopPrompter.h"

#include "plugin/QLStartupKeyChecker.h"

namespace quorlane {

bool LumivaneDesktopPrompter::isResetRequested()
{
    return QLStartupKeyChecker::isBootModifierKeyDown();
}

}   // namespace quorlane
