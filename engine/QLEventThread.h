#pragma once
// The render engine's worker thread: consumes the category-5 events and mail (patch loads,
// their fade retries, the renderers' observer calls) so that slow work runs neither on the
// audio thread nor on the caller's thread.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/QLThread.h"
#include "core/QLTypes.h"

namespace quorlane {

class QLEventManager;

/** One thread per engine that runs turns over the engine's event manager until told to exit:
    a pass of processEvents(5, wait) that waits for work when the queue is empty (at most
    5.25 s; a post wakes it at once), then, while a pass answers 3 (an event asked to be
    offered again, for example a patch load waiting for the old patch to fade), further passes
    without waiting, then the category-5 mail of the whole handler tree once more.

    Retries back off: the first kFastRetryPasses passes of a turn follow each other 0.1 ms
    apart, so a load completes within a pass of the fade's end while the host renders; after
    that the pause doubles from pass to pass up to kMaxRetryDelayMs. An event whose fade never
    ends because the audio thread renders nothing (host suspended or bypassed, or before its
    first block) therefore costs a few hundred passes a second, not ten thousand. The exit flag
    is tested before every pass and the pause is cut short by setShouldExit(), so the thread
    leaves within one pass of being told to; the retried event stays queued for the next start.

    Stopping: setShouldExit() (through stop()) and a join; the thread is never cancelled. The
    stopper must hold no lock that a category-5 handler takes (the engine lock, a renderer's
    edit or render lock): a handler waiting for such a lock cannot finish its pass, and the
    join would wait for it. stop(kStopWaitMs) is the usual call. The destructor stops and joins.

    Tests and single-threaded hosts may leave the thread unstarted and call processPass() on
    their own thread instead; it is the pass the thread runs.

    Threads: run() on its own thread; setShouldExit(), start() and stop() from any thread;
    processPass() on one thread at a time, never while the thread runs. */
class QLEventThread : public QLThread
{
public:
    /** Passes of one turn that follow each other at the short pause before backing off. */
    static constexpr int kFastRetryPasses = 64;
    /** The short pause between retry passes, ms. */
    static constexpr double kRetryDelayMs = 0.1;
    /** The longest pause between retry passes, ms: below one 256-frame block at 48 kHz, so a
        host that renders again is noticed within about a block. */
    static constexpr double kMaxRetryDelayMs = 5.0;
    /** A stop() wait long enough for any pass that is not stuck on a lock. */
    static constexpr double kStopWaitMs = 1000.0;

    /** Not running. eventManager is borrowed: the engine's event manager, with a category-5
        queue, which must outlive this thread's last pass. Never allocates. */
    explicit QLEventThread(QLEventManager* eventManager);
    /** Stops the thread and joins it, however long its current pass takes: run() and
        setShouldExit() of this class are gone once this destructor returns. Must not run on
        the thread itself. */
    ~QLEventThread() override;

    //==== overrides of QLThread ====
    /** "QLEventThread". */
    const char* getClassName() const override;
    /** The thread body: turns (see the class comment) until the exit flag is set. */
    void run() override;
    /** Sets the exit flag, cuts a retry pause short and wakes a pass that waits for work.
        Any thread. Never allocates. */
    void setShouldExit() override;

    //==== the pass ====
    /** One pass of processEvents(5, wait) on the calling thread: each queued event offered
        once, then the category-5 mail. Answers QLRESULT_RETRY (3) when an event was kept for
        another pass, else QLRESULT_ACCEPTED (6); QLRESULT_NOT_READY (19) without an event
        manager. Never while the thread runs. */
    QLRESULT processPass(std::uint8_t wait);

    /** The pause before the retry pass numbered pass (1 for the first retry of a turn), ms:
        kRetryDelayMs up to kFastRetryPasses, then doubling per pass up to kMaxRetryDelayMs.
        Never allocates. */
    static double getRetryDelayMs(int pass) noexcept;

private:
    /** Waits ms milliseconds or until told to exit; answers false when told to exit. */
    bool pauseUnlessExiting(double ms);

    QLEventManager* eventManager = nullptr;   // borrowed
    std::mutex pauseMutex;                    // pairs with pauseWake; guards nothing else
    std::condition_variable pauseWake;        // cuts a retry pause short on exit
};

}   // namespace quorlane
