/*
 * Tests round_half_even, which sends exact halves to the even neighbour, and floor_div, an integer
 * division that rounds down rather than toward zero.
 */
#include "core/rounding.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
    // The large cases check that ties stay exact at high magnitudes: 1e9 + 0.5 goes to the even
    // 1000000000, and 79999999.5 goes up to 80000000.
    const struct { double value; std::int64_t expected; } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
        {2.4999, 2}, {2.5001, 3}, {1e9 + 0.5, 1000000000}, {79999999.5, 80000000},
    };
    for (const auto& c : cases) EXPECT_EQ(round_half_even(c.value), c.expected) << c.value;
}

TEST(Rounding, FloorDivisionRoundsTowardsNegativeInfinity) {
    const struct { std::int64_t n, d, expected; } cases[] = {
        {7, 2, 3}, {-7, 2, -4}, {7, -2, -4}, {-7, -2, 3}, {-8, 2, -4}, {0, 5, 0}, {-1, 1000, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(floor_div(c.n, c.d), c.expected) << c.n << " / " << c.d;
    // floor_div can be evaluated at compile time. For -1 / 2 it gives -1, where built-in division
    // gives 0.
    static_assert(floor_div(-1, 2) == -1);
}

}  // namespace
}  // namespace orv
