#pragma once
// A framework timer that calls a plain function with a user pointer.

#include <juce_events/juce_events.h>

namespace quorlane {

/** A juce::Timer whose tick calls a registered plain function with its user pointer; starting
    and stopping are the framework timer's (startTimer, stopTimer). Used where a class wants a
    timer without deriving from one, or a second one.

    Threads: message thread only, like every framework timer. */
class QLTimer : public juce::Timer
{
public:
    /** The function a tick calls, with the registered user pointer. */
    using Callback = void (*)(void* user);

    /** No callback, no user; not running. Message thread. Never allocates. */
    QLTimer();
    /** Stops the timer. Message thread. */
    ~QLTimer() override;

    /** Makes fn(user) the tick's call; a null fn makes ticks do nothing. Message thread.
        Never allocates. */
    void registerCallback(Callback fn, void* user);

    /** Calls the callback with the user pointer when one is registered. Message thread. */
    void timerCallback() override;

private:
    Callback callback = nullptr;
    void* userData = nullptr;

    JUCE_DECLARE_NON_COPYABLE(QLTimer)
};

}   // namespace quorlane
