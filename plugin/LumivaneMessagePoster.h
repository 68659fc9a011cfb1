#pragma once
// Brings the controller's work for the message thread there: the deliveries of the view's
// updates, posted from any thread, and a regular look at the host's values.

#include <atomic>
#include <functional>

#include <juce_events/juce_events.h>

#include "core/QLReaderGate.h"

namespace quorlane {

/** The controller's pre-allocated asynchronous update and timer: post from a host or engine
    thread allocates nothing and waits for nothing; deliver then runs on the message thread, and
    tick runs there tickHz times a second (knobs moved by anything but the host, a MIDI
    controller above all, reach the host without a window open).

    Threads: made, closed and deleted on any thread but the audio thread; post on any thread;
    deliver and tick on the message thread. */
class LumivaneMessagePoster : private juce::AsyncUpdater, private juce::Timer
{
public:
    LumivaneMessagePoster(std::function<void()> deliver, std::function<void()> tick, int tickHz);
    ~LumivaneMessagePoster() override;

    /** Whether the caller is on the framework's message thread (false without a message
        manager). Any thread. */
    static bool onMessageThread();

    /** deliver runs on the message thread soon. Never allocates, never waits. */
    void post() { triggerAsyncUpdate(); }
    /** No delivery or tick starts after this returns, and none is still running. A controller
        that goes on a host thread (no window holds it) must not be read by a delivery the
        message thread began just before; that delivery only takes the controller's lock
        briefly, so the wait is short. On the message thread there is nothing to wait for. */
    void close();

private:
    void handleAsyncUpdate() override { run(deliver); }
    void timerCallback() override { run(tick); }
    void run(const std::function<void()>& work);

    const std::function<void()> deliver;
    const std::function<void()> tick;
    std::atomic<bool> closing{false};
    QLReaderGate runs;   // a run between looking at closing and its end
};

}   // namespace quorlane
