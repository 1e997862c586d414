/*
 * Tests the panel's interface task queue, which a pump drains on a test clock every 30 ticks.
 * Tasks run in posting order, including those posted from another thread or during a drain. A task
 * that throws prints a traceback to stderr, and the drain and the pump's schedule carry on.
 * Setting _closing stops the pump for good. Processing-status reports fill in a text template and
 * raise the progress target, but only when the task runs while a job is still in progress.
 */
#include "processing/ui_task_queue.h"
#include "tests/workspace/panel_harness.h"

#include <QLabel>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace orv {
namespace {

struct UiQueueTest : ::testing::Test {
    test::PanelHarness panel;
    QLabel* status = new QLabel(&panel);

    void SetUp() override {
        panel.status_label = status;
        panel.texts = {{"sharpen_running", "Tile {done} of {total}"}, {"progress_percent", "{value} %"}};
        panel._pump_ui_queue();  // drains and schedules the next run
    }
};

TEST_F(UiQueueTest, RunsEveryTaskInOrderAndKeepsGoingAfterAFailure) {
    std::vector<int> order;
    panel._post_ui([&] { order.push_back(1); });
    panel._post_ui([] { throw std::runtime_error("task broke"); });
    panel._post_ui([&] {
        order.push_back(3);
        panel._post_ui([&] { order.push_back(4); });  // posted during the drain: same drain
    });
    testing::internal::CaptureStderr();
    // SetUp's pump scheduled the next drain 30 ticks ahead, so after 29 ticks nothing has run, and
    // the 30th tick drains everything.
    panel.clock.advance(29);
    EXPECT_TRUE(order.empty());
    panel.clock.advance(1);
    const std::string err = testing::internal::GetCapturedStderr();
    // Task 2 threw, yet tasks 3 and 4 still ran in the same drain.
    EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));
    EXPECT_NE(err.find("Traceback (most recent call last):"), std::string::npos);
    EXPECT_NE(err.find("runtime_error: task broke"), std::string::npos);
    EXPECT_EQ(panel.clock.delay_of("_pump_ui_queue"), 30);  // the rhythm goes on
}

TEST_F(UiQueueTest, TasksFromWorkerThreadsArriveInPostingOrder) {
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i) panel._post_ui([&order, i] { order.push_back(i); });
    });
    worker.join();
    // The worker has joined, so all 500 tasks are queued before this single drain runs them.
    panel.clock.advance(30);
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(UiQueueTest, ClosingEndsThePumpForGood) {
    bool ran = false;
    panel._closing = true;
    panel._post_ui([&] { ran = true; });
    panel.clock.advance(1000);
    EXPECT_FALSE(ran);
    // -1 is expected here because no further pump run is scheduled after closing.
    EXPECT_EQ(panel.clock.delay_of("_pump_ui_queue"), -1);
}

TEST_F(UiQueueTest, ProcessingStatusShowsTheTextAndRaisesTheTargetOnlyDuringAJob) {
    panel._processing = true;
    // Keys missing from the template, such as "unused", are ignored, and 10 becomes a progress
    // target of 10.0.
    panel._queue_processing_status("sharpen_running", 10, {{"done", "1"}, {"total", "20"}, {"unused", "x"}});
    panel.clock.advance(30);
    EXPECT_EQ(status->text(), "Tile 1 of 20");
    EXPECT_EQ(panel._progress_target, 10.0);

    // A placeholder without a value fails the task as a whole: neither text nor target changes.
    testing::internal::CaptureStderr();
    panel._queue_processing_status("sharpen_running", 50, {{"done", "2"}});
    panel.clock.advance(30);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("FormatError"), std::string::npos);
    EXPECT_EQ(status->text(), "Tile 1 of 20");
    EXPECT_EQ(panel._progress_target, 10.0);

    // A late report, run after the job ended, is ignored although it was posted during the job.
    panel._queue_processing_status("sharpen_running", 96, {{"done", "20"}, {"total", "20"}});
    // This report was queued while the job ran, but it runs at the next drain, after the flag has
    // been cleared.
    panel._processing = false;
    status->setText("Done");
    panel.clock.advance(30);
    EXPECT_EQ(status->text(), "Done");
    EXPECT_EQ(panel._progress_target, 10.0);
}

}  // namespace
}  // namespace orv
