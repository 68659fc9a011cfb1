#include "plugin/LumivaneMessagePoster.h"

namespace quorlane {

LumivaneMessagePoster::LumivaneMessagePoster(std::function<void()> deliverIn, std::function<void()> tickIn, int tickHz)
    : deliver(std::move(deliverIn)), tick(std::move(tickIn))
{
    startTimerHz(tickHz);
}

LumivaneMessagePoster::~LumivaneMessagePoster()
{
    stopTimer();
    cancelPendingUpdate();
}

bool LumivaneMessagePoster::onMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

void LumivaneMessagePoster::close()
{
    closing.store(true);
    stopTimer();
    cancelPendingUpdate();
    if (onMessageThread())
        return;
    runs.waitForReaders();
}

void LumivaneMessagePoster::run(const std::function<void()>& work)
{
    // Inside the gate before closing is looked at, and close() sets closing before it waits at
    // the gate: either this run sees the poster closing or close() waits for it.
    const QLReaderGate::Pass pass(runs);
    if (!closing.load())
        work();
}

}   // namespace quorlane
