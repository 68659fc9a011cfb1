#include "plugin/LumivaneViewUpdates.h"

#include "core/QLLogger.h"

namespace quorlane {

void LumivaneViewUpdates::post(unsigned updates)
{
    pending.fetch_or(updates);
    wake();
}

void LumivaneViewUpdates::postAlert(const juce::String& title, const juce::String& message, bool onlyWhenShowing)
{
    QL_LOG("ERROR", "LumivaneController", "%s: %s", title.toRawUTF8(), message.toRawUTF8());
    {
        std::lock_guard<std::mutex> guard(alertMutex);
        alerts.push_back({title, message, onlyWhenShowing});
    }
    post(kAlerts);
}

std::vector<LumivaneViewUpdates::Alert> LumivaneViewUpdates::takeAlerts()
{
    std::vector<Alert> taken;
    std::lock_guard<std::mutex> guard(alertMutex);
    taken.swap(alerts);
    return taken;
}

}   // namespace quorlane
