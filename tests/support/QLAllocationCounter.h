#pragma once
// Test-only proof that a piece of code allocates, frees and locks nothing (or no lock but the one
// it is allowed): counts the calls of the global operator new and delete and of
// pthread_mutex_lock, per mutex, on the counting thread.

#include <cstddef>

namespace quorlane {

/** Counts, on the thread that constructs it and while it lives, every global operator new
    (all forms), every operator delete of a non-null pointer and every pthread_mutex_lock or
    trylock (std::mutex and QLLocker go through them). Linking QLAllocationCounter.cpp into a
    test program replaces the global operator new and delete with counting versions that
    forward to malloc and free, and wraps pthread_mutex_lock; so a test program must not also
    link another replacement (such as the operator test harness).

    Under ThreadSanitizer the operator new and delete and the mutex functions belong to the
    sanitizer: allocations and frees are counted through its allocation hooks (which count a
    malloc as well), lock counting is off and getLocks() answers 0 (canCountLocks() says
    which). Guards may nest. */
class QLAllocationCounter
{
public:
    /** Distinct mutexes told apart per thread (the last entry gathers the rest). */
    static constexpr std::size_t kTrackedMutexes = 32;
    /** Counted locks of one mutex on one thread. */
    struct MutexCount
    {
        const void* mutex = nullptr;
        long locks = 0;
    };

    QLAllocationCounter();
    ~QLAllocationCounter();
    QLAllocationCounter(const QLAllocationCounter&) = delete;
    QLAllocationCounter& operator=(const QLAllocationCounter&) = delete;

    /** Calls of operator new since construction. */
    long getAllocations() const;
    /** Calls of operator delete with a non-null pointer since construction. */
    long getFrees() const;
    /** Calls of pthread_mutex_lock and pthread_mutex_trylock since construction. */
    long getLocks() const;
    /** The calls of getLocks() on any mutex but allowed: the audio thread may take the engine
        lock and no other, so a test passes the engine lock's mutex (from mutexLockedBy). */
    long getLocksExcept(const void* allowed) const;
    /** The mutex that the first lock or trylock inside take() takes on this thread, or null
        when it takes none (and always under ThreadSanitizer). For naming a wrapper's mutex,
        such as a QLLocker's, without reaching into the wrapper. */
    template <class Take>
    static const void* mutexLockedBy(Take take)
    {
        beginMutexProbe();
        take();
        return endMutexProbe();
    }
    /** Whether this build counts locks. */
    static bool canCountLocks();

private:
    static void beginMutexProbe();
    static const void* endMutexProbe();

    long startAllocations;
    long startFrees;
    long startLocks;
    MutexCount startPerMutex[kTrackedMutexes];
};

}   // namespace quorlane
