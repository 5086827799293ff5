#pragma once
// Token lifetimes come from admin requests and from token claims, so any value can arrive: sums and differences
// of seconds saturate at the 64-bit limits, and a JSON number becomes whole seconds without undefined behaviour.
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <limits>

namespace TimeArithmetic {

[[nodiscard]] inline qint64 add(qint64 a, qint64 b)
{
    qint64 r = 0;
    if (!__builtin_add_overflow(a, b, &r))
        return r;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

[[nodiscard]] inline qint64 subtract(qint64 a, qint64 b)
{
    qint64 r = 0;
    if (!__builtin_sub_overflow(a, b, &r))
        return r;
    return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

// Whole seconds of a JSON number, held within ±2^62 (NaN counts as 0).
[[nodiscard]] inline qint64 secondsFromJson(double value)
{
    constexpr double kLimit = 4611686018427387904.0;   // 2^62
    if (std::isnan(value))
        return 0;
    return static_cast<qint64>(std::clamp(value, -kLimit, kLimit));
}

} // namespace TimeArithmetic
