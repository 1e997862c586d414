// Integer rounding used for sizes, offsets and percentages across the program.
// Pure functions; safe from any thread.
#pragma once

#include <cmath>
#include <cstdint>

namespace orv {

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
inline std::int64_t round_half_even(double value) {
    return static_cast<std::int64_t>(std::nearbyint(value));
}

// Division rounded towards negative infinity, also for negative operands (-7 / 2 -> -4).
// The divisor must not be zero.
constexpr std::int64_t floor_div(std::int64_t numerator, std::int64_t divisor) {
    std::int64_t q = numerator / divisor;
    if ((numerator % divisor != 0) && ((numerator < 0) != (divisor < 0))) --q;
    return q;
}

}  // namespace orv
