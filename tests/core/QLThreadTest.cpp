#include "core/QLThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/QLLogger.h"
#include "core/QLThreadEvent.h"

namespace quorlane {
namespace thread_test {

// Set by a thread-local object's destructor, which runs as the thread exits and before a
// join of that thread can return: seeing it set right after stop() shows the thread was joined.
std::atomic<int> exitedThreads{0};
struct ExitMark
{
    ~ExitMark() { exitedThreads.fetch_add(1); }
};
thread_local ExitMark exitMark;

/** The shape of the engine's event thread: waits for work, woken by setShouldExit(). Its first
    run can be held at a gate that ignores the exit flag, to stand for a slow step. */
class WaitingThread : public QLThread
{
public:
    explicit WaitingThread(bool holdFirstRun = false) : hold(holdFirstRun) {}
    ~WaitingThread() override { stop(0.1); }

    void run() override
    {
        (void) &exitMark;   // makes this thread construct its mark, so its exit is counted
        const int n = runs.fetch_add(1) + 1;
        started.triggerEvent();
        if (hold && n == 1)
            gate.waitEvent();
        while (!getShouldExit())
            wake.waitEventTimeout(250);
    }

    void setShouldExit() override
    {
        QLThread::setShouldExit();
        wake.triggerEvent();
    }

    const bool hold;
    std::atomic<int> runs{0};
    QLThreadEvent started;
    QLThreadEvent gate;
    QLThreadEvent wake;
};

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(QLThreadConcurrency, StoppedWhileWaitingEndsAndIsJoined)
{
    WaitingThread thread;
    const int exitedBefore = exitedThreads.load();
    ASSERT_EQ(thread.start(), 0);
    EXPECT_TRUE(thread.isRunning());
    thread.started.waitEvent();   // run() has begun and goes on to wait for work
    thread.stop(10000.0);         // generous bound: it returns as soon as the thread has ended
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(exitedThreads.load(), exitedBefore + 1);
    EXPECT_EQ(thread.runs.load(), 1);
}

TEST(QLThreadConcurrency, SlowThreadIsReportedThenJoinedByDestructor)
{
    const std::filesystem::path log = std::filesystem::temp_directory_path() / "ql_log_QLThreadSlowStop.txt";
    ASSERT_NE(QL_LOG_TO_FILE(log.c_str()), stdout);
    const int exitedBefore = exitedThreads.load();
    {
        WaitingThread thread(true);
        ASSERT_EQ(thread.start(), 0);
        thread.started.waitEvent();
        thread.stop(0.1);   // the thread is held at the gate: the bounded wait runs out
        EXPECT_TRUE(thread.isRunning()) << "never cancelled";
        EXPECT_NE(readFile(log).find("[ERROR] stop QLThread has not ended within 0.1 ms"), std::string::npos)
            << readFile(log);
        thread.gate.triggerEvent();   // the slow step returns; the exit flag is already set
    }                                 // the destructor joins it
    EXPECT_EQ(exitedThreads.load(), exitedBefore + 1);
    std::filesystem::remove(log);
}

TEST(QLThreadConcurrency, StartAfterUnfinishedStopJoinsOldThreadFirst)
{
    WaitingThread thread(true);
    ASSERT_EQ(thread.start(), 0);
    thread.started.waitEvent();
    thread.stop(0.1);
    ASSERT_TRUE(thread.isRunning());
    thread.gate.triggerEvent();
    // The old thread was told to exit: start() waits for it and starts a fresh one.
    ASSERT_EQ(thread.start(), 0);
    thread.started.waitEvent();
    EXPECT_EQ(thread.runs.load(), 2);
    EXPECT_FALSE(thread.getShouldExit());
    thread.stop(10000.0);
    EXPECT_FALSE(thread.isRunning());
}

TEST(QLThreadConcurrency, StartWhileRunningDoesNothing)
{
    WaitingThread thread;
    ASSERT_EQ(thread.start(), 0);
    thread.started.waitEvent();
    EXPECT_EQ(thread.start(), 0);
    thread.stop(10000.0);
    EXPECT_EQ(thread.runs.load(), 1);
}

TEST(QLThreadConcurrency, RestartsAfterStop)
{
    WaitingThread thread;
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(thread.start(), 0);
        thread.started.waitEvent();
        thread.stop(10000.0);
        EXPECT_FALSE(thread.isRunning());
    }
    EXPECT_EQ(thread.runs.load(), 3);
}

TEST(QLThreadConcurrency, StopBeforeThreadBeganStillEndsIt)
{
    // stop(0) gives the new thread no time to begin; the exit flag must survive its start.
    const int exitedBefore = exitedThreads.load();
    for (int i = 0; i < 20; ++i)
    {
        WaitingThread thread;
        ASSERT_EQ(thread.start(), 0);
        thread.stop(0.0);
        EXPECT_TRUE(thread.waitForExit(10000.0)) << "iteration " << i;
    }
    EXPECT_EQ(exitedThreads.load(), exitedBefore + 20);
}

TEST(QLThreadConcurrency, WaitForExitIsBoundedWhileThreadRuns)
{
    WaitingThread thread(true);
    ASSERT_EQ(thread.start(), 0);
    thread.started.waitEvent();
    EXPECT_FALSE(thread.waitForExit(0.1));
    EXPECT_FALSE(thread.waitForExit(1.0));
    EXPECT_FALSE(thread.getShouldExit()) << "waiting does not ask the thread to exit";
    thread.gate.triggerEvent();
    thread.stop(10000.0);
    EXPECT_FALSE(thread.isRunning());
}

class SelfStoppingThread : public QLThread
{
public:
    ~SelfStoppingThread() override { stop(0.1); }
    void run() override
    {
        stop(10000.0);   // from the thread itself: only sets the flag, never waits for itself
        flagSeen = getShouldExit();
    }
    std::atomic<bool> flagSeen{false};
};

TEST(QLThreadConcurrency, StopCalledByTheThreadItselfOnlySetsTheFlag)
{
    SelfStoppingThread thread;
    ASSERT_EQ(thread.start(), 0);
    EXPECT_TRUE(thread.waitForExit(10000.0));
    EXPECT_TRUE(thread.flagSeen.load());
}

TEST(QLThreadConcurrency, BaseThreadRunsNothingAndStops)
{
    QLThread thread;
    EXPECT_STREQ(thread.getClassName(), "QLThread");
    EXPECT_FALSE(thread.isRunning());
    thread.stop(1.0);   // nothing runs: nothing happens
    ASSERT_EQ(thread.start(), 0);
    EXPECT_TRUE(thread.waitForExit(10000.0));
    thread.stop(0.1);
    EXPECT_FALSE(thread.isRunning());
}

}   // namespace thread_test
}   // namespace quorlane
