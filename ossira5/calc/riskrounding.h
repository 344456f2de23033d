#pragma once
// Rounding of the calculation's integer results: to the nearest integer, an
// exact half going to the even neighbour, and risks held as the 32-bit N of
// a risk of one in N.
#include <QtGlobal>
#include <cmath>
#include <limits>

namespace ossira5 {

// `x` to the nearest integer, halves to even (2.5 gives 2, 3.5 gives 4). A
// value that is not finite gives 0; one beyond the 64-bit range saturates.
inline qint64 ToNearest(double x) {
    if (!std::isfinite(x))
        return 0;
    const double r = std::nearbyint(x); // the default rounding mode: to nearest, ties to even
    if (r >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (r <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(r);
}

// A whole risk N for a risk column: values above the 32-bit range give
// 2147483647, values below 0 give 0 (no risk).
inline qint32 RiskColumnValue(qint64 n) {
    if (n > std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    if (n < 0)
        return 0;
    return static_cast<qint32>(n);
}

} // namespace ossira5
