#pragma once
// The wait object with which one thread sleeps until another signals it.

#include <condition_variable>
#include <mutex>

#include "core/QLObject.h"

namespace quorlane {

/** A signal flag with a wait: triggerEvent() from any thread sets it and wakes one waiter;
    a wait returns when the flag is set (also when it was set before the wait began) and
    clears it, so every trigger is consumed by exactly one wait. The event manager wakes the
    engine's event thread with it. Any thread signals; one consumer thread waits. */
class QLThreadEvent : public QLObject
{
public:
    /** Not signalled. Never allocates. */
    QLThreadEvent();
    /** A new, independent wait object (not signalled); only the handle logic of the root. */
    QLThreadEvent(const QLThreadEvent& other);
    QLThreadEvent& operator=(const QLThreadEvent&) = delete;
    ~QLThreadEvent() override;

    //==== overrides of QLObject ====
    /** A new, independent wait object. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLThreadEvent". */
    const char* getClassName() const override;
    /** Probes the mutex: a try-lock, and an unlock only when that try-lock took it. So it
        never releases a hold of another thread. Any thread. Never allocates. */
    void reset() override;

    //==== the wait, in slot order ====
    /** Sets the signal and wakes one waiter. Any thread. Never allocates. */
    virtual void triggerEvent();
    /** Waits until the signal is set, then clears it. Blocks without bound. */
    virtual void waitEvent();
    /** Waits until the signal is set or 5 seconds plus ms milliseconds have passed (250 waits
        at most 5.25 s; a negative ms shortens the wait); clears the signal when it was set,
        also when it was set before the call. Answers true when it was signalled. Blocks. */
    virtual bool waitEventTimeout(int ms);
    /** Does nothing. */
    virtual void lockEvent();

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool signalled = false;   // guarded by mutex
};

}   // namespace quorlane
