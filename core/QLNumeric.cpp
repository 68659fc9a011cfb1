#include "core/QLNumeric.h"

#include <cmath>
#include <limits>

namespace quorlane {

namespace {
constexpr std::int32_t kInt32Indefinite = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt64Indefinite = std::numeric_limits<std::int64_t>::min();
// 2^31 and 2^63 are exact in double; a value is representable when it lies in [-2^n, 2^n).
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo63 = 9223372036854775808.0;
}   // namespace

std::int32_t ql_truncToInt32(double value) noexcept
{
    const double t = std::trunc(value);
    if (!(t >= -kTwo31 && t < kTwo31))   // also catches NaN
        return kInt32Indefinite;
    return static_cast<std::int32_t>(t);
}

std::int32_t ql_roundToInt32(double value) noexcept
{
    const double r = std::nearbyint(value);   // current rounding mode: to nearest, ties to even
    if (!(r >= -kTwo31 && r < kTwo31))
        return kInt32Indefinite;
    return static_cast<std::int32_t>(r);
}

std::int64_t ql_truncToInt64(double value) noexcept
{
    const double t = std::trunc(value);
    if (!(t >= -kTwo63 && t < kTwo63))
        return kInt64Indefinite;
    return static_cast<std::int64_t>(t);
}

}   // namespace quorlane
