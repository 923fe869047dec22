#pragma once
// The one rounding rule of the system: to the nearest whole number, halves to the even neighbour.
// Worked out by hand rather than with nearbyint, so it does not depend on the FPU's rounding mode.
#include <cmath>

namespace tq {

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -0.5 -> -0).
inline double roundHalfEven(double x) {
    if (!std::isfinite(x)) return x;
    const double lower = std::floor(x);
    const double diff = x - lower;  // exact for doubles
    if (diff > 0.5) return lower + 1.0;
    if (diff < 0.5) return lower;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

}  // namespace tq
