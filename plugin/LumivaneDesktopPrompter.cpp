#include "plugin/LumivaneDesktopPrompter.h"

#include "plugin/QLStartupKeyChecker.h"

namespace quorlane {

bool LumivaneDesktopPrompter::isResetRequested()
{
    return QLStartupKeyChecker::isBootModifierKeyDown();
}

bool LumivaneDesktopPrompter::askYesNo(const juce::String& title, const juce::String& message)
{
    return boxes.canAsk() && boxes.askYesNo(title, message);
}

}   // namespace quorlane
