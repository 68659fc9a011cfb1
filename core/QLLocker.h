#pragma once
// The mutex that guards every shared structure of the system.

#include <atomic>
#include <mutex>
#include <thread>

namespace quorlane {

/** A non-recursive mutex: one thread must not lock it twice. Usable with std::lock_guard
    and std::unique_lock (lock/unlock). The locker remembers which thread holds it, so that
    neither unlock() nor the destructor ever releases a mutex that another thread holds.
    Any thread. Never allocates. */
class QLLocker
{
public:
    /** Unlocked; isLocked() false. */
    QLLocker() = default;
    QLLocker(const QLLocker&) = delete;
    QLLocker& operator=(const QLLocker&) = delete;

    /** Releases the mutex when the destroying thread holds it. A locker destroyed while
        another thread holds it is a caller fault: it writes an "ERROR" log line and leaves
        the other thread's hold alone. */
    virtual ~QLLocker();

    /** "QLLocker". */
    virtual const char* getClassName() const;

    /** Does nothing. */
    virtual void reset();

    /** Sets the locked flag, then waits for the mutex; so isLocked() answers true already
        while the caller waits. Blocks. */
    virtual void lock();

    /** Takes the mutex when it is free and answers true; never waits. Does not change the
        locked flag. */
    virtual bool trylock();

    /** Releases the mutex, then clears the locked flag. Refused, with an "ERROR" log line,
        when the calling thread does not hold the mutex. */
    virtual void unlock();

    /** The locked flag: set from the start of lock() to the end of unlock(). */
    virtual bool isLocked() const;

private:
    std::mutex mutex;
    std::atomic<bool> locked{false};
    std::atomic<std::thread::id> owner{};   // the holding thread; default id while free
};

}   // namespace quorlane
