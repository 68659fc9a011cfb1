#pragma once
// What the controller and its parts record for the window: which kinds of update are due and
// the alerts to show, handed over on the message thread.

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include <juce_core/juce_core.h>

namespace quorlane {

/** The controller's outbox to its view. Any thread records updates (bits or-ed in, lock-free)
    and alerts (appended under a mutex held only for that); the controller's delivery on the
    message thread takes them. Recording wakes the delivery through wake, which must neither
    allocate nor wait (the controller's pre-allocated asynchronous update). */
class LumivaneViewUpdates
{
public:
    /** The kinds of update, as bits. */
    enum Update : unsigned
    {
        kEngineChanged = 1u << 0,
        kPatchChanged = 1u << 1,
        kValuesChanged = 1u << 2,
        kPresetsChanged = 1u << 3,
        kPictureChanged = 1u << 4,
        kAlerts = 1u << 5,
        kPatchMissing = 1u << 6,
    };
    struct Alert
    {
        juce::String title;
        juce::String message;
        /** Skip it when the window is not on screen. */
        bool onlyWhenShowing;
    };
    explicit LumivaneViewUpdates(std::function<void()> wake) : wake(std::move(wake)) {}

    /** Records updates and wakes the delivery. Any thread. Never allocates. */
    void post(unsigned updates);
    /** Logs the alert, records it and wakes the delivery. Any thread. Allocates. */
    void postAlert(const juce::String& title, const juce::String& message, bool onlyWhenShowing = false);

    /** Takes every update recorded so far. */
    unsigned take() noexcept { return pending.exchange(0); }
    /** Takes the updates of mask recorded so far, leaving the others. */
    unsigned take(unsigned mask) noexcept { return pending.fetch_and(~mask) & mask; }
    /** Takes the alerts recorded so far. Allocates. */
    std::vector<Alert> takeAlerts();

private:
    const std::function<void()> wake;
    std::atomic<unsigned> pending{0};
    std::mutex alertMutex;   // held only to append or take alerts
    std::vector<Alert> alerts;
};

}   // namespace quorlane
