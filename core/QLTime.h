#pragma once
// The process clock. Its nanosecond time seeds object handles and the random generator.

#include <atomic>
#include <cstdint>

#include "core/QLSingletonHolder.h"
#include "core/QLSmartPtr.h"
#include "core/QLString.h"

namespace quorlane {

/** Process-wide clock, reached through getInstance(). Times are int64 nanoseconds since the
    origin; the origin is 0 (1970) unless init(1) or reset() moves it, which no code of the
    system does, so times stay absolute. Any thread. Never allocates, except getInstance()
    on first use. */
class QLTime
{
public:
    /** The singleton, created on first use; safe when several threads ask first at once.
        Any thread. Allocates on first use. */
    static QLTime* getInstance();

    QLTime() = default;
    QLTime(const QLTime&) = delete;
    QLTime& operator=(const QLTime&) = delete;

    /** "QLTime". */
    virtual const char* getClassName() const;

    /** init(1) sets the origin to the current time; init(0) does nothing. */
    virtual void init(std::uint8_t state);

    /** Sets the origin to the current time. */
    virtual void reset();

    virtual ~QLTime() = default;

    /** Nanoseconds since the origin from the system clock at millisecond resolution: seconds
        x 10^9 plus the milliseconds converted to nanoseconds in single precision (so the
        sub-second part carries float rounding), minus the origin. Any thread. Never allocates. */
    std::int64_t getCurrTime() const;

    /** A new string with the local time in asctime form, newline included: 25 bytes such as
        "Sat Dec 12 03:13:03 2026\n". Any thread. Allocates. */
    QLSmartPtr<QLString> getDateString() const;

private:
    /** The same time measured from 1970, ignoring the origin. */
    static std::int64_t absoluteTime();

    static QLSingletonHolder<QLTime> mgpSingletonInstance;

    std::atomic<std::int64_t> gmTimeOrigin{0};   // read by any thread, moved only by init/reset
};

}   // namespace quorlane
