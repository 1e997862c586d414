#include "processing/progress_easing.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(ProgressEasing, ApproachesTheStartTargetInShrinkingStepsAndLandsOnIt) {
    double value = 0.0;
    double previous_step = 1.0;
    int ticks = 0;
    while (value < PROGRESS_START_TARGET && ticks < 1000) {
        const double next = eased_progress_step(value, PROGRESS_START_TARGET);
        const double step = next - value;
        if (ticks == 0) {
            EXPECT_NEAR(step, 0.14, 1e-12);  // 3.5 % of 4
        }
        EXPECT_LE(step, previous_step + 1e-12);
        EXPECT_LE(next, PROGRESS_START_TARGET);
        if (next < PROGRESS_START_TARGET) {
            EXPECT_GE(step, 0.08 - 1e-12);
        }
        previous_step = step;
        value = next;
        ++ticks;
    }
    EXPECT_EQ(value, PROGRESS_START_TARGET);  // exactly, not just close
    EXPECT_LT(ticks, 100);
}

TEST(ProgressEasing, StepIsBoundedAndNeverPassesTheTarget) {
    struct Case {
        double value, target, expected;
    };
    const Case cases[] = {
        {0.0, 96.0, 0.42},     // large gap: capped at 0.42
        {50.0, 52.0, 50.08},   // small gap: at least 0.08
        {50.0, 50.05, 50.05},  // the minimum step would pass the target
        {50.0, 50.01, 50.0},   // a gap of 0.01 or less does not move
        {60.0, 40.0, 60.0},    // a target behind the value does not pull it back
    };
    for (const Case& c : cases)
        EXPECT_NEAR(eased_progress_step(c.value, c.target), c.expected, 1e-12) << c.value << " -> " << c.target;
}

TEST(ProgressEasing, ValueAndTargetClamping) {
    EXPECT_EQ(clamp_progress_value(150.0, 0.0, false), 100.0);
    EXPECT_EQ(clamp_progress_value(-5.0, 0.0, false), 0.0);
    EXPECT_EQ(clamp_progress_value(3.0, 5.0, true), 5.0);   // during a job the display never goes back
    EXPECT_EQ(clamp_progress_value(3.0, 5.0, false), 3.0);  // outside a job it may
    EXPECT_EQ(raise_progress_target(10.0, 150.0), 99.0);    // only the end of a job shows 100
    EXPECT_EQ(raise_progress_target(10.0, 5.0), 10.0);      // a target never goes down
    EXPECT_EQ(raise_progress_target(10.0, 42.5), 42.5);
}

}  // namespace
}  // namespace orv
