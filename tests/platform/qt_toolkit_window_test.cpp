/*
 * Runs QtToolkitWindow on real Qt widgets. It follows a widget until the widget is destroyed and
 * loads icons only from readable files. On non-Windows builds it carries MainWindowPlacement to
 * the primary screen and then to the toolkit's maximised state. Delayed calls go through a
 * ManualScheduler, so time moves only when a test advances it.
 */
#include "platform/windows/qt_toolkit_window.h"

#include "core/scheduler.h"
#include "platform/windows/main_window_placement.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace orv {
namespace {

// Adapts a ManualScheduler to the window's delayed-call hook. It captures the scheduler by
// reference, so the scheduler must outlive the window.
QtToolkitWindow::AfterFunction on(ManualScheduler& scheduler) {
    return [&scheduler](int ms, std::function<void()> fn, const char* place) { scheduler.after(ms, std::move(fn), place); };
}

TEST(QtToolkitWindow, FollowsTheWidgetAndForgetsItOnceDestroyed) {
    auto* widget = new QWidget;
    QtToolkitWindow window(widget, nullptr, nullptr);
    EXPECT_TRUE(window.exists());
    window.set_geometry({30, 40, 320, 200});
    EXPECT_EQ(widget->size(), QSize(320, 200));
    EXPECT_EQ(widget->pos(), QPoint(30, 40));
    EXPECT_TRUE(window.request_zoomed());
    EXPECT_TRUE(widget->windowState().testFlag(Qt::WindowMaximized));
    // Built without a delay function, the window throws logic_error on a delayed call instead of
    // dropping it.
    EXPECT_THROW(window.after(10, [] {}, "test"), std::logic_error);

    delete widget;
    // After the delete the window answers as gone: no handle, not zoomed, and geometry calls do
    // nothing.
    EXPECT_FALSE(window.exists());
    EXPECT_EQ(window.frame_handle(), 0u);
    EXPECT_FALSE(window.is_zoomed());
    EXPECT_NO_THROW(window.set_geometry({0, 0, 10, 10}));
}

TEST(QtToolkitWindow, IconMustBeReadable) {
    test::TempDir temp;
    const auto good = temp / "good.ico";
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(QString::fromStdString(good.string()), "ICO"));
    const auto bad = temp / "bad.ico";
    test::write_file(bad, "not an icon");

    QWidget widget;
    QtToolkitWindow window(&widget, nullptr, nullptr);
    // An unreadable file fails and leaves the widget's icon empty. A good file with true also sets
    // the application icon, which is cleared at the end so later tests don't see it.
    EXPECT_FALSE(window.set_icon(bad, true));
    EXPECT_TRUE(widget.windowIcon().availableSizes().isEmpty());
    EXPECT_FALSE(window.set_icon(temp / "missing.ico", false));
    EXPECT_TRUE(window.set_icon(good, true));
    EXPECT_FALSE(widget.windowIcon().availableSizes().isEmpty());
    EXPECT_FALSE(QApplication::windowIcon().availableSizes().isEmpty());
    QApplication::setWindowIcon(QIcon());
}

// The placement as the program runs it away from Windows: the whole screen, then the toolkit's
// maximised state from the first pass on.
TEST(QtToolkitWindow, PlacementAwayFromWindowsUsesTheScreenAndTheToolkitState) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows API answers here";
#endif
    QWidget widget;
    ManualScheduler scheduler;
    int renders = 0;
    QtToolkitWindow window(&widget, on(scheduler), [&renders] { ++renders; });
    MainWindowPlacement placement(system_desktop(), window);

    placement._ensure_main_window_maximized();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(widget.size(), screen);
    EXPECT_EQ(widget.pos(), QPoint(0, 0));

    widget.show();
    placement._orv_start_zoom_retries();
    // The first zoom pass runs at 50 ms and maximises. Advancing 2500 ms more runs the three later
    // passes, for four renders in all.
    scheduler.advance(50);
    EXPECT_TRUE(widget.isMaximized());
    EXPECT_TRUE(placement._orv_zoom_done);
    EXPECT_EQ(renders, 1);
    scheduler.advance(2500);
    EXPECT_EQ(renders, 4);
}

}  // namespace
}  // namespace orv
