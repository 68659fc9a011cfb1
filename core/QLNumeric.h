#pragma once
// Float-to-integer conversions with defined results. Stored values and host input can be
// NaN or far out of range; C++ leaves such conversions undefined, while the stored formats
// rely on the x86 answer (the "integer indefinite", the smallest int32). Every conversion
// whose operand is not known to be in range goes through these helpers.

#include <cmath>
#include <cstdint>

namespace quorlane {

/** Truncation toward zero; NaN and values outside int32 give the smallest int32.
    Any thread. Never allocates. */
std::int32_t ql_truncToInt32(double value) noexcept;

/** Round to nearest, ties to even (the default rounding mode); NaN and values outside int32
    give the smallest int32. Any thread. Never allocates. */
std::int32_t ql_roundToInt32(double value) noexcept;

/** Truncation toward zero; NaN and values outside int64 give the smallest int64.
    Any thread. Never allocates. */
std::int64_t ql_truncToInt64(double value) noexcept;

/** Truncation toward zero, clamped into [lo, hi]; NaN gives nanValue. For table indexes, so
    defined here, where every per-sample lookup can inline it. Any thread. Never allocates. */
inline std::int32_t ql_clampToInt32(double value, std::int32_t lo, std::int32_t hi, std::int32_t nanValue) noexcept
{
    if (std::isnan(value))
        return nanValue;
    if (value <= static_cast<double>(lo))
        return lo;
    if (value >= static_cast<double>(hi))
        return hi;
    return static_cast<std::int32_t>(value);
}

}   // namespace quorlane
