#pragma once
// Test-only proof that a piece of code allocates, frees and locks nothing: counts the calls of
// the global operator new and delete and of pthread_mutex_lock on the counting thread.

namespace quorlane {

/** Counts, on the thread that constructs it and while it lives, every global operator new
    (all forms), every operator delete of a non-null pointer and every pthread_mutex_lock or
    trylock (std::mutex and QLLocker go through them). Linking QLAllocationCounter.cpp into a
    test program replaces the global operator new and delete with counting versions that
    forward to malloc and free, and wraps pthread_mutex_lock; so a test program must not also
    link another replacement (such as the operator test harness).

    Under ThreadSanitizer the mutex functions belong to the sanitizer: lock counting is then
    off and getLocks() answers 0 (canCountLocks() says which). Guards may nest. */
class QLAllocationCounter
{
public:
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
    /** Whether this build counts locks. */
    static bool canCountLocks();

private:
    long startAllocations;
    long startFrees;
    long startLocks;
};

} // namespace quorlane
