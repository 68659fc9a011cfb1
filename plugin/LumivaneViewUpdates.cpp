/*
 * Collects what the window must be told, from any thread, and hands it to a view on delivery. post
 * ors update bits into an atomic word and calls wake; postAlert logs the alert, appends it under
 * alertMutex, then posts kAlerts. The delivery takes the bits and alerts, and handTo calls the
 * view in a fixed order.
 */
#include "plugin/LumivaneViewUpdates.h"

#include "core/QLLogger.h"

namespace quorlane {

void LumivaneViewUpdates::post(unsigned updates)
{
    // Or-ing merges repeated posts of the same kind into one pending bit.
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
    // The alert is appended before kAlerts is set, so a delivery that sees the bit finds it.
    post(kAlerts);
}

std::vector<LumivaneViewUpdates::Alert> LumivaneViewUpdates::takeAlerts()
{
    std::vector<Alert> taken;
    std::lock_guard<std::mutex> guard(alertMutex);
    // The swap is constant-time and leaves the list empty, so the lock is held only briefly.
    taken.swap(alerts);
    return taken;
}

void LumivaneViewUpdates::handTo(View& view, unsigned due, const std::vector<Alert>& alerts)
{
    if ((due & kEngineChanged) != 0)
        view.controllerEngineChanged();
    if ((due & kPatchChanged) != 0)
        view.controllerPatchChanged();
    if ((due & kValuesChanged) != 0)
        view.controllerValuesChanged();
    if ((due & kPresetsChanged) != 0)
        view.controllerPresetsChanged();
    if ((due & kPictureChanged) != 0)
        view.controllerPictureChanged();
    for (const Alert& alert : alerts)
        view.controllerAlert(alert.title, alert.message, alert.onlyWhenShowing);
    if ((due & kPatchMissing) != 0)
        view.controllerPatchMissing();
}

}   // namespace quorlane
