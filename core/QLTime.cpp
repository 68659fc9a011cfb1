/*
 * Supplies a process-wide clock through a singleton created on first use. absoluteTime reads the
 * realtime clock as whole seconds plus milliseconds, and getCurrTime subtracts the origin held in
 * an atomic, which reset (or init(1)) moves to now. getDateString formats the local wall time
 * separately.
 */
#include "core/QLTime.h"

#include <ctime>

#include "core/QLNumeric.h"

namespace quorlane {

QLSingletonHolder<QLTime> QLTime::mgpSingletonInstance;

QLTime* QLTime::getInstance()
{
    return mgpSingletonInstance.getOrCreate([] { return new QLTime(); });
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

QLSmartPtr<QLString> QLTime::getDateString() const
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64] = {};   // asctime_r needs 26 bytes; a year beyond 9999 needs a few more
    // A failed format leaves an empty string rather than partial text.
    if (asctime_r(&local, text) == nullptr)
        text[0] = '\0';
    return QLSmartPtr<QLString>(new QLString(text));
}

std::int64_t QLTime::absoluteTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds are first cut to whole milliseconds, so 123456789 ns gives 123.
    const int milliseconds = static_cast<int>(now.tv_nsec / 1000000);
    // Kept in single precision on purpose: handles and seeds have always carried this rounding.
    const float scaled = static_cast<float>(milliseconds) * 1.0e9f;
    const float nanoseconds = scaled * 0.001f;
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + ql_truncToInt64(nanoseconds);
}

}   // namespace quorlane
