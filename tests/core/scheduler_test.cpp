/*
 * Tests two schedulers behind one interface. after runs a callback after a delay and returns a
 * handle, and after_idle queues a callback ahead of due timers. after_cancel drops a handle, and
 * pending counts what is still waiting. ManualScheduler moves time only on advance, which makes
 * the order exact; QtScheduler fires from the Qt event loop, which the test pumps.
 */
#include "core/scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv {
namespace {

TEST(ManualScheduler, RunsCallbacksInTimeOrderAndHonoursCancel) {
    ManualScheduler s;
    std::vector<std::string> ran;
    s.after(80, [&] { ran.push_back("tick80"); });
    const TimerHandle cancelled = s.after(40, [&] { ran.push_back("cancelled"); });
    s.after_idle([&] { ran.push_back("idle1"); });
    s.after_idle([&] { ran.push_back("idle2"); });
    s.after(30, [&] {
        ran.push_back("pump30");
        s.after(30, [&] { ran.push_back("pump60"); });  // rescheduled from inside a callback
    });
    s.after_cancel(cancelled);
    s.after_cancel(cancelled);  // twice, and an unknown handle: both harmless
    s.after_cancel(0);
    // At 70 ms the idle callbacks run first, then pump30 at 30 ms, then pump60, which it scheduled
    // for 30 + 30. tick80 is not yet due.
    s.advance(70);
    EXPECT_EQ(ran, (std::vector<std::string>{"idle1", "idle2", "pump30", "pump60"}));
    // delay_of gives the delay the pending timer was scheduled with, 80, not the 10 that are left.
    EXPECT_EQ(s.delay_of("timer"), 80);
    s.advance(10);
    EXPECT_EQ(ran.back(), "tick80");
    EXPECT_EQ(s.pending(), 0u);
}

TEST(ManualScheduler, EscapedFailuresGoToTheHandlerAndLaterWorkStillRuns) {
    ManualScheduler s;
    std::vector<std::string> failures;
    // The handler receives the exception and the place name passed to after_idle.
    s.set_failure_handler([&](std::exception_ptr e, const std::string& place) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            failures.push_back(place + ": " + ex.what());
        }
    });
    bool later_ran = false;
    s.after_idle([] { throw std::runtime_error("boom"); }, "_open_image");
    s.after(5, [&] { later_ran = true; });
    s.advance(10);
    EXPECT_EQ(failures, std::vector<std::string>{"_open_image: boom"});
    // The throwing callback did not stop the timer that came after it.
    EXPECT_TRUE(later_ran);
}

TEST(QtScheduler, FiresOnTheEventLoopInOrderAndCancelAllStopsEverything) {
    QtScheduler s;
    std::vector<int> ran;
    s.after_idle([&] { ran.push_back(1); });
    s.after_idle([&] { ran.push_back(2); });
    s.after(20, [&] { ran.push_back(3); });
    const TimerHandle gone = s.after(10, [&] { ran.push_back(99); });
    s.after_cancel(gone);
    QElapsedTimer clock;
    clock.start();
    while (ran.size() < 3 && clock.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

    s.after(1, [&] { ran.push_back(4); });
    s.after_idle([&] { ran.push_back(5); });
    EXPECT_EQ(s.pending(), 2u);
    // cancel_all drops both the timer and the idle call. Pumping for 50 ms shows that neither
    // fires.
    s.cancel_all();
    clock.restart();
    while (clock.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ran.size(), 3u);
    EXPECT_EQ(s.pending(), 0u);
}

}  // namespace
}  // namespace orv
