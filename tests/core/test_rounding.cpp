/*
 * Checks that roundHalfEven sends ties to the even neighbour and gives the same results under each
 * of the three other FPU rounding modes.
 */
#include "core/rounding.h"

#include <gtest/gtest.h>

#include <cfenv>

namespace tq {
namespace {

// 0.49999999999999994 lies just below 0.5, where adding 0.5 and cutting off would wrongly give 1.
// 4503599627370497 is 2^52 + 1, a size at which doubles have no fraction left.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    struct Case {
        double in, out;
    } cases[] = {{2.5, 2},
                 {3.5, 4},
                 {-0.5, 0},
                 {-1.5, -2},
                 {-2.5, -2},
                 {0.49999999999999994, 0},
                 {1.5000000000000002, 2},
                 {4503599627370497.0, 4503599627370497.0},
                 {-7.2, -7}};
    for (const auto& c : cases) EXPECT_EQ(roundHalfEven(c.in), c.out) << c.in;
}

// The timeouts and the operator's numbers must round alike whatever mode the FPU was left in.
TEST(RoundHalfEven, DoesNotFollowTheFpuRoundingMode) {
    const int saved = std::fegetround();
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        EXPECT_EQ(roundHalfEven(2.5), 2.0) << mode;
        EXPECT_EQ(roundHalfEven(3.5), 4.0) << mode;
        EXPECT_EQ(roundHalfEven(-2.5), -2.0) << mode;
        EXPECT_EQ(roundHalfEven(511.9), 512.0) << mode;
    }
    // Later tests in this thread would inherit the mode.
    std::fesetround(saved);
}

}  // namespace
}  // namespace tq
