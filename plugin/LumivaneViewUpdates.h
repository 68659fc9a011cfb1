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
    /** What the window is told, on the message thread (handTo). */
    class View
    {
    public:
        virtual ~View() = default;
        /** An engine came or went: take the engine back from (or lend the new one to) the
            widgets that borrow it (LumivaneController::lendEngine), bind the meters, register
            the knobs. */
        virtual void controllerEngineChanged() = 0;
        /** The controller's patch-change handling ran: rebind knobs, keyboard, visualiser. */
        virtual void controllerPatchChanged() = 0;
        /** A record (host state or preset) was applied, or the patch's own compressor values
            were taken: show the mix values and the preset selection. */
        virtual void controllerValuesChanged() = 0;
        /** The preset list or its selection changed. */
        virtual void controllerPresetsChanged() = 0;
        /** The patch name or the metadata picture changed. */
        virtual void controllerPictureChanged() = 0;
        /** An alert to show; onlyWhenShowing: skip it when the window is not on screen. */
        virtual void controllerAlert(const juce::String& title, const juce::String& message, bool onlyWhenShowing) = 0;
        /** The record applied last names a patch whose bank is not in the list: the window,
            when it is on screen, takes the alert (LumivaneController::takeMissingPatchAlert);
            one that is not takes it when it comes on screen. */
        virtual void controllerPatchMissing() = 0;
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
    /** Tells view of the updates due and the alerts, in the order of View's operations (the
        alerts after the picture). Message thread. */
    static void handTo(View& view, unsigned due, const std::vector<Alert>& alerts);

private:
    const std::function<void()> wake;
    std::atomic<unsigned> pending{0};
    std::mutex alertMutex;   // held only to append or take alerts
    std::vector<Alert> alerts;
};

}   // namespace quorlane
