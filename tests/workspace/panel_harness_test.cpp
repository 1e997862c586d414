/*
 * Checks that a callback scheduled on the harness runs only when the test advances its clock, and
 * that a cancelled one never runs.
 */
#include "tests/workspace/panel_harness.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(PanelHarness, TimersRunOnlyWhenTheTestAdvancesTheClock) {
    test::PanelHarness panel;
    int runs = 0;
    const TimerHandle cancelled = panel.after(40, [&] { runs += 10; });
    panel.after(30, [&] { ++runs; });
    panel.after_cancel(cancelled);
    EXPECT_EQ(runs, 0);
    panel.clock.advance(100);
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace orv
