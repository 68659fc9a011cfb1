/*
 * Forwards each timer tick to a registered plain function and its user pointer; the destructor
 * stops ticking.
 */
#include "interface/QLTimer.h"

namespace quorlane {

QLTimer::QLTimer() = default;

QLTimer::~QLTimer()
{
    stopTimer();
}

void QLTimer::registerCallback(Callback fn, void* user)
{
    callback = fn;
    userData = user;
}

void QLTimer::timerCallback()
{
    if (callback != nullptr)
        callback(userData);
}

}   // namespace quorlane
