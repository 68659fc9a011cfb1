#pragma once
// The main component's guard for calls that touch components from a host thread.

#include <memory>

#include <juce_events/juce_events.h>

namespace quorlane {

/** Takes the framework's message-manager lock when the caller is not the message thread (the
    LV2 wrapper prepares and asks for state on host threads), so that no timer, component or
    posted command is touched from two threads at once. Any thread; may wait for the message
    thread. */
class LumivaneMessageThreadSection
{
public:
    LumivaneMessageThreadSection()
    {
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        if (manager != nullptr && !manager->isThisTheMessageThread())
            lock = std::make_unique<juce::MessageManagerLock>();
    }

private:
    std::unique_ptr<juce::MessageManagerLock> lock;
};

} // namespace quorlane
