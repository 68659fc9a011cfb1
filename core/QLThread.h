#pragma once
// A thread with an exit flag. A thread is never cancelled: it is asked to end through its
// exit flag and a wake-up, and then joined, so that it never dies holding a lock.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quorlane {

/** Runs the virtual run() on a thread of its own. run() polls getShouldExit(); a subclass
    whose run() waits on something overrides setShouldExit() to also wake that wait.
    All times are milliseconds.

    Stopping: stop() sets the exit flag through setShouldExit(), waits a bounded time for
    run() to return and joins the thread. When run() has not returned by then, stop() writes
    an "ERROR" log line and returns with the thread still finishing its current step
    (isRunning() stays true): it has been told to exit and is joined, never cancelled nor
    detached, by the next start(), stop() or the destructor. So every thread started is
    joined exactly once, and a slow step delays its joiner instead of dying with locks held.

    A subclass must call stop() in its own destructor: by the time this class's destructor
    runs, the subclass's run() and setShouldExit() are gone.
    start(), stop() and the destructor may be called from any thread; run() on its own. */
class QLThread
{
public:
    /** No thread; priority 5; exit flag clear. */
    QLThread() = default;
    QLThread(const QLThread&) = delete;
    QLThread& operator=(const QLThread&) = delete;

    /** stop(0.1), then joins the thread whatever the time it takes. */
    virtual ~QLThread();

    /** "QLThread". */
    virtual const char* getClassName() const;

    /** The thread body; the base does nothing. */
    virtual void run();

    /** Sets the exit flag. Overrides also wake their thread's wait, then call this. Any thread. */
    virtual void setShouldExit();

    /** Starts a thread that calls run(); answers 0, or the system's error number when no thread
        could be created. When a thread already runs and has not been told to exit, nothing
        happens (answers 0); a thread still finishing after a stop is joined first. The exit
        flag is cleared before the thread starts. The argument is not used. Allocates. */
    int start(int reserved = 0);

    /** True from start() until run() has returned. Any thread, lock-free. */
    bool isRunning() const;

    /** The exit flag; run() polls it. Any thread, lock-free. */
    bool getShouldExit() const;

    /** Polls while the thread runs, sleeping 50 microseconds between polls, at most
        trunc(ms / 0.05f) times (0.1 gives one poll, 1 gives 19); answers true when the
        thread has ended. Never joins. */
    bool waitForExit(double ms);

    /** When a thread runs: setShouldExit(), then unless ms is 0 waitForExit(ms); then joins
        the thread when it has ended, else writes an "ERROR" log line and leaves the join to
        the next start(), stop() or the destructor (see the class comment). Called from the
        thread itself it only sets the exit flag. */
    void stop(double ms);

    /** Suspends the calling thread for ms milliseconds, truncated to whole microseconds;
        NaN and values up to 0 do not sleep. */
    static void sleep(double ms);

private:
    void threadMain();
    /** Joins a thread whose run() has returned or that was told to exit. Caller holds control. */
    void joinStoppedThread();

    std::int32_t priority = 5;   // kept for the record; no effect on scheduling
    std::atomic<bool> shouldExit{false};
    std::atomic<bool> running{false};        // written by the thread when run() returns
    std::atomic<std::thread::id> runner{};   // the thread inside run(), for stop() from within
    std::mutex control;                      // serialises start, stop and destruction
    std::thread thread;
};

}   // namespace quorlane
