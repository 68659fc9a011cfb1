#include "core/QLThread.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <system_error>

#include "core/QLLogger.h"
#include "core/QLNumeric.h"

namespace quorlane {

namespace {

// The poll interval of waitForExit, in milliseconds, in single precision on purpose:
// 1 / 0.05000000074505806 is just below 20, so waitForExit(1) polls 19 times.
constexpr float kPollIntervalMs = 0.05f;

}   // namespace

QLThread::~QLThread()
{
    stop(0.1);
    std::lock_guard<std::mutex> hold(control);
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();   // destroyed by its own run(): the thread ends as this returns
    else
        thread.join();
}

const char* QLThread::getClassName() const
{
    return "QLThread";
}

void QLThread::run()
{
}

void QLThread::setShouldExit()
{
    shouldExit.store(true, std::memory_order_release);
}

int QLThread::start(int)
{
    std::lock_guard<std::mutex> hold(control);
    if (running.load(std::memory_order_acquire) && !shouldExit.load(std::memory_order_acquire))
        return 0;
    joinStoppedThread();
    // Cleared here rather than on the new thread, so that a stop() right after start()
    // cannot be undone by the thread starting late.
    shouldExit.store(false, std::memory_order_release);
    running.store(true, std::memory_order_release);
    try
    {
        thread = std::thread(&QLThread::threadMain, this);
    }
    catch (const std::system_error& error)
    {
        running.store(false, std::memory_order_release);
        return error.code().value() != 0 ? error.code().value() : -1;
    }
    return 0;
}

bool QLThread::isRunning() const
{
    return running.load(std::memory_order_acquire);
}

bool QLThread::getShouldExit() const
{
    return shouldExit.load(std::memory_order_acquire);
}

bool QLThread::waitForExit(double ms)
{
    const std::int32_t polls = ql_clampToInt32(ms / static_cast<double>(kPollIntervalMs), 0,
                                               std::numeric_limits<std::int32_t>::max(), 0);
    for (std::int32_t i = 0; i < polls && running.load(std::memory_order_acquire); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    return !running.load(std::memory_order_acquire);
}

void QLThread::stop(double ms)
{
    // Checked before taking the control lock: a joiner may hold it while this thread ends.
    if (runner.load(std::memory_order_acquire) == std::this_thread::get_id())
    {
        setShouldExit();
        return;
    }
    std::lock_guard<std::mutex> hold(control);
    if (running.load(std::memory_order_acquire))
    {
        setShouldExit();
        if (ms != 0.0)
            waitForExit(ms);
        if (running.load(std::memory_order_acquire))
        {
            QL_LOG("ERROR", "stop", "%s has not ended within %g ms; it is joined once its current step returns",
                   getClassName(), ms);
            return;
        }
    }
    joinStoppedThread();
}

void QLThread::sleep(double ms)
{
    const std::int64_t microseconds = ql_truncToInt64(ms * 1000.0);
    if (microseconds > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

void QLThread::threadMain()
{
    runner.store(std::this_thread::get_id(), std::memory_order_release);
    run();
    runner.store(std::thread::id{}, std::memory_order_release);
    running.store(false, std::memory_order_release);
}

void QLThread::joinStoppedThread()
{
    if (thread.joinable())
        thread.join();
}

}   // namespace quorlane
