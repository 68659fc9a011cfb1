#include "core/QLThreadEvent.h"

#include <chrono>
#include <cstdint>

namespace quorlane {

namespace {

// Every timed wait lasts at least this long beyond the caller's milliseconds.
constexpr std::int64_t kBaseWaitMs = 5000;

}   // namespace

QLThreadEvent::QLThreadEvent() = default;

QLThreadEvent::QLThreadEvent(const QLThreadEvent& other) : QLObject(other)
{
}

QLThreadEvent::~QLThreadEvent() = default;

QLObject* QLThreadEvent::ptrCopy() const
{
    return new QLThreadEvent(*this);
}

const char* QLThreadEvent::getClassName() const
{
    return "QLThreadEvent";
}

void QLThreadEvent::reset()
{
    // Releasing a mutex this thread did not take would break another thread's hold.
    if (mutex.try_lock())
        mutex.unlock();
}

void QLThreadEvent::triggerEvent()
{
    std::lock_guard<std::mutex> hold(mutex);
    signalled = true;
    condition.notify_one();
}

void QLThreadEvent::waitEvent()
{
    std::unique_lock<std::mutex> hold(mutex);
    condition.wait(hold, [this] { return signalled; });
    signalled = false;
}

bool QLThreadEvent::waitEventTimeout(int ms)
{
    // A monotonic deadline: a change of the wall clock neither shortens nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::milliseconds(kBaseWaitMs + static_cast<std::int64_t>(ms));
    std::unique_lock<std::mutex> hold(mutex);
    const bool wasSignalled = condition.wait_until(hold, deadline, [this] { return signalled; });
    signalled = false;
    return wasSignalled;
}

void QLThreadEvent::lockEvent()
{
}

}   // namespace quorlane
