/*
 * Drives the panel's progress display through its setters, with a scheduler that moves only when a
 * test advances it. The fixture wires status and percent labels and a 0 to 1000 bar into the
 * panel. A real styled bar, watched by a paint-recording event filter, checks that the drawn value
 * matches the label and rises by at most one per paint.
 */
#include "tests/workspace/panel_harness.h"
#include "workspace/theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>

namespace orv {
namespace {

struct ProgressTest : ::testing::Test {
    test::PanelHarness panel;
    QLabel* status = new QLabel(&panel);
    QLabel* percent = new QLabel(&panel);
    QProgressBar* bar = new QProgressBar(&panel);

    void SetUp() override {
        panel.status_label = status;
        panel.progress_percent_label = percent;
        panel.progress_bar = bar;
        // A range of 1000 lets the bar show tenths: 42.04 becomes 420 while the label reads 42 %.
        bar->setRange(0, 1000);
        panel.texts = {{"progress_percent", "{value} %"}};
    }
};

TEST_F(ProgressTest, ValueIsClampedShownAndRoundedHalfToEven) {
    struct Case {
        double value;
        int bar;
        QString label;
    };
    // 2.5 and 3.5 round to the even 2 and 4, while 150 and -5 are clamped to 100 and 0 before
    // scaling.
    const Case cases[] = {{150, 1000, "100 %"}, {-5, 0, "0 %"}, {2.5, 25, "2 %"}, {3.5, 35, "4 %"}, {42.04, 420, "42 %"}};
    for (const Case& c : cases) {
        panel._set_progress_value(c.value);
        EXPECT_EQ(bar->value(), c.bar) << c.value;
        EXPECT_EQ(percent->text(), c.label) << c.value;
    }
}

TEST_F(ProgressTest, DuringAJobTheDisplayNeverGoesBack) {
    panel._set_progress_value(5);
    panel._processing = true;
    // This lower value is ignored while a job runs, so the value and label stay at 5; once
    // _processing is cleared, a lower value is taken.
    panel._set_progress_value(3);
    EXPECT_EQ(panel._progress_value, 5.0);
    EXPECT_EQ(percent->text(), "5 %");
    panel._processing = false;
    panel._set_progress_value(3);
    EXPECT_EQ(panel._progress_value, 3.0);
}

TEST_F(ProgressTest, StartEasesTowardsTheTargetEveryEightyMilliseconds) {
    panel._processing = true;
    panel._start_progress("Preparing");
    EXPECT_EQ(status->text(), "Preparing");
    EXPECT_EQ(panel._progress_value, 0.0);
    EXPECT_EQ(panel._progress_target, 4.0);
    // The first tick comes after 40 ms and later ones every 80 ms; delay_of gives -1 once none is
    // pending.
    EXPECT_EQ(panel.clock.delay_of("_advance_estimated_progress"), 40);
    panel.clock.advance(40);
    EXPECT_NEAR(panel._progress_value, 0.14, 1e-12);
    EXPECT_EQ(panel.clock.delay_of("_advance_estimated_progress"), 80);

    // A tile report raises the target; the display follows but never passes it.
    panel._set_progress_target(10);
    // Two hundred ticks, sixteen seconds of scheduler time, show that the value settles exactly on
    // the target.
    panel.clock.advance(80 * 200);
    EXPECT_EQ(panel._progress_value, 10.0);
    EXPECT_EQ(percent->text(), "10 %");
    EXPECT_EQ(panel.clock.delay_of("_advance_estimated_progress"), 80);  // ticks on while the job runs

    // Once the job is over the ticks end by themselves.
    panel._processing = false;
    panel.clock.advance(80);
    EXPECT_EQ(panel.clock.delay_of("_advance_estimated_progress"), -1);
}

TEST_F(ProgressTest, StopShowsFullOrEmptyAndCancelsTheTick) {
    panel._processing = true;
    panel._start_progress("Preparing");
    panel.clock.advance(400);
    panel._processing = false;
    panel._stop_progress(true);
    EXPECT_EQ(bar->value(), 1000);
    EXPECT_EQ(percent->text(), "100 %");
    EXPECT_EQ(panel.clock.delay_of("_advance_estimated_progress"), -1);
    panel._stop_progress(false);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(percent->text(), "0 %");
    EXPECT_EQ(panel._progress_target, 0.0);
}

// Records the value the bar had each time it was painted.
struct PaintedValues : QObject {
    std::vector<int> values;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) values.push_back(static_cast<QProgressBar*>(watched)->value());
        // Returning false lets the paint go on, so recording does not change what is drawn.
        return false;
    }
};

TEST_F(ProgressTest, TheShownBarFollowsTheLabelInStepsOfOnePercent) {
    // The bar as the window has it: a long bar in the program's style, shown.
    QProgressBar shown;
    shown.setRange(0, 100);
    shown.setTextVisible(false);
    shown.setStyleSheet(theme::progress_style("#1d9b67", 18));
    shown.resize(620, 18);
    shown.show();
    QCoreApplication::processEvents();
    PaintedValues painted;
    shown.installEventFilter(&painted);
    panel.progress_bar = &shown;
    panel._processing = true;
    for (int step = 1; step <= 100; ++step) {
        // Steps of 0.3 up to 30, so the label often keeps its value from one step to the next.
        panel._set_progress_value(step * 0.3);
        QCoreApplication::processEvents();  // the paints asked for so far happen here
        ASSERT_FALSE(painted.values.empty());
        // What the screen shows is what the label says.
        EXPECT_EQ(QString("%1 %").arg(painted.values.back()), percent->text()) << step * 0.3;
    }
    for (std::size_t i = 1; i < painted.values.size(); ++i)
        EXPECT_LE(painted.values[i] - painted.values[i - 1], 1) << "a jump from " << painted.values[i - 1];
    // Puts the fixture bar back, so the panel does not keep a pointer to the local bar destroyed
    // at the end of this test.
    panel.progress_bar = bar;
}

TEST_F(ProgressTest, RestartingCancelsThePendingTick) {
    panel._processing = true;
    panel._start_progress("first");
    panel._start_progress("second");
    // The second start replaced the first tick instead of adding one.
    EXPECT_EQ(panel.clock.pending(), 1u);
}

}  // namespace
}  // namespace orv
