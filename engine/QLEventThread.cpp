#include "engine/QLEventThread.h"

#include <algorithm>
#include <chrono>

#include "core/QLEventManager.h"

namespace quorlane {

QLEventThread::QLEventThread(QLEventManager* manager) : eventManager(manager) {}

QLEventThread::~QLEventThread()
{
    // The base destructor could only set the base's exit flag: it would neither cut a pause
    // short nor wake the wait, and run() would outlive the object it belongs to. A pass stuck
    // on a lock delays this destructor, which is the price of never cancelling.
    do
        stop(kStopWaitMs);
    while (isRunning());
}

const char* QLEventThread::getClassName() const
{
    return "QLEventThread";
}

void QLEventThread::run()
{
    if (eventManager == nullptr)
        return;
    while (!getShouldExit())
    {
        QLRESULT answer = eventManager->processEvents(QLTHREAD_EVENT, 1);
        // Tested inside the loop too: a retried event may never settle (nothing renders the
        // fade it waits for), and the thread must still leave when it is told to.
        for (int pass = 1; answer == QLRESULT_RETRY && !getShouldExit(); ++pass)
        {
            if (!pauseUnlessExiting(getRetryDelayMs(pass)))
                break;
            answer = eventManager->processEvents(QLTHREAD_EVENT, 0);
        }
        eventManager->handleAllMessages(QLTHREAD_EVENT);
    }
}

void QLEventThread::setShouldExit()
{
    QLThread::setShouldExit();
    {
        // Taken and dropped so that a pause that checked the flag just before it was set is
        // already waiting when the notification comes.
        std::lock_guard<std::mutex> hold(pauseMutex);
    }
    pauseWake.notify_all();
    if (eventManager != nullptr)
        eventManager->enqueueEvents(QLTHREAD_EVENT, 0, nullptr);   // wakes a pass that waits for work
}

QLRESULT QLEventThread::processPass(std::uint8_t wait)
{
    if (eventManager == nullptr)
        return QLRESULT_NOT_READY;
    return eventManager->processEvents(QLTHREAD_EVENT, wait);
}

double QLEventThread::getRetryDelayMs(int pass) noexcept
{
    if (pass <= kFastRetryPasses)
        return kRetryDelayMs;
    double delay = kRetryDelayMs;
    for (int k = kFastRetryPasses; k < pass && delay < kMaxRetryDelayMs; ++k)
        delay *= 2.0;
    return std::min(delay, kMaxRetryDelayMs);
}

bool QLEventThread::pauseUnlessExiting(double ms)
{
    std::unique_lock<std::mutex> hold(pauseMutex);
    pauseWake.wait_for(hold, std::chrono::duration<double, std::milli>(ms), [this] { return getShouldExit(); });
    return !getShouldExit();
}

}   // namespace quorlane
