/*
 * Asks questions and shows notices through the framework's blocking alert boxes. Both first check
 * for a primary display: without one, a question is logged and answered No, and a notice is only
 * logged.
 */
#include "interface/QLAlertPrompter.h"

#include "core/QLLogger.h"

namespace quorlane {

namespace {

bool canShowWindows()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

}   // namespace

QLAlertPrompter::QLAlertPrompter() = default;

QLAlertPrompter::~QLAlertPrompter() = default;

bool QLAlertPrompter::canAsk() const
{
    // getInstanceWithoutCreating keeps canAsk from creating a message manager where none exists.
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread() && canShowWindows();
}

bool QLAlertPrompter::askYesNo(const juce::String& title, const juce::String& message)
{
    if (!canShowWindows())
    {
        QL_LOG("ERROR", "QLAlertPrompter::askYesNo", "no display for \"%s\": answered No", title.toRawUTF8());
        return false;
    }
    // The box blocks until closed and returns true only for Yes.
    return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, title, message, "Yes", "No",
                                              nullptr, nullptr);
}

void QLAlertPrompter::notify(const juce::String& title, const juce::String& message)
{
    if (!canShowWindows())
    {
        QL_LOG("ERROR", "QLAlertPrompter::notify", "no display for \"%s\": \"%s\"", title.toRawUTF8(),
               message.toRawUTF8());
        return;
    }
    juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::WarningIcon, title, message);
}

}   // namespace quorlane
