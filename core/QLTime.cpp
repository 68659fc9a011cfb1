#include "core/QLTime.h"

#include <ctime>
#include <memory>

#include "core/QLNumeric.h"

namespace quorlane {

QLTime* QLTime::getInstance()
{
    // A function-local static is constructed exactly once even when several threads ask
    // first at the same time; the holder releases the clock when static objects are destroyed.
    static const std::unique_ptr<QLTime> mgpSingletonInstance(new QLTime());
    return mgpSingletonInstance.get();
}

const char* QLTime::getClassName() const
{
    return "QLTime";
}

void QLTime::init(std::uint8_t state)
{
    if (state == 1)
        reset();
}

void QLTime::reset()
{
    gmTimeOrigin.store(absoluteTime(), std::memory_order_relaxed);
}

std::int64_t QLTime::getCurrTime() const
{
    return absoluteTime() - gmTimeOrigin.load(std::memory_order_relaxed);
}

std::int64_t QLTime::absoluteTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int milliseconds = static_cast<int>(now.tv_nsec / 1000000);
    // Kept in single precision on purpose: handles and seeds have always carried this rounding.
    const float scaled = static_cast<float>(milliseconds) * 1.0e9f;
    const float nanoseconds = scaled * 0.001f;
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + ql_truncToInt64(nanoseconds);
}

} // namespace quorlane
