// The main window's placement, owner and program icon on real windows, through the Win32 desktop.
#include <windows.h>

#include "core/folders.h"
#include "platform/windows/main_window_placement.h"
#include "platform/windows/program_icon.h"
#include "tests/wine/native_windows.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

using test::NativeMainWindow;
using test::NativeWindow;
using test::outer_rect;
using test::window_icon;

// Turns the RECT edges into origin and size, so a work area from left 0 to right 1024 becomes x 0
// and width 1024; the test asks the desktop itself rather than trusting the placement code's own
// figure.
ScreenArea work_area() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return {work.left, work.top, work.right - work.left, work.bottom - work.top};
}

// The window is declared before the placement so that it exists when the placement is built around
// it, since members are initialised in declaration order.
class MainWindowOnWindows : public testing::Test {
protected:
    NativeMainWindow window;
    MainWindowPlacement placement{system_desktop(), window};
};

TEST_F(MainWindowOnWindows, IsOwnedByTheHostsTopLevelWindowAndMaximised) {
    NativeWindow host(L"host application");
    NativeWindow host_control(L"host control", host.hwnd(), {10, 10, 60, 30});
    // The owner handed over is a child control, yet the frame is expected to end up owned by that
    // control's top-level window.
    placement.owner_hwnd = host_control.handle();
    // Checks first that the placement resolves the main window to the frame and not to the client
    // inside it.
    ASSERT_EQ(placement._main_window_hwnd(), test::handle_of(window.frame()));

    placement._attach_to_owner_window();
    EXPECT_EQ(GetWindow(window.frame(), GW_OWNER), host.hwnd());

    ShowWindow(window.frame(), SW_SHOW);
    placement._ensure_main_window_maximized();
    EXPECT_TRUE(IsZoomed(window.frame()));
    // The flag is expected to be cleared once maximising has finished.
    EXPECT_FALSE(placement._applying_full_work_area);
    // Un-maximising returns to the normal geometry given before the window was maximised.
    ShowWindow(window.frame(), SW_RESTORE);
    // The expected rectangle is derived from the desktop's work area, converting width and height
    // back into right and bottom edges.
    const ScreenArea normal = normal_window_geometry(work_area());
    EXPECT_EQ(outer_rect(window.frame()),
              (NativeRect{normal.x, normal.y, normal.x + normal.width, normal.y + normal.height}));
}

TEST_F(MainWindowOnWindows, AClosedHostLeavesTheWindowUnownedButMaximised) {
    {
        // The host is destroyed at the end of this block, so owner_hwnd names a handle that is no
        // longer a window when attaching.
        NativeWindow host(L"closed host");
        placement.owner_hwnd = host.handle();
    }
    placement._attach_to_owner_window();
    EXPECT_EQ(GetWindow(window.frame(), GW_OWNER), nullptr);
    ShowWindow(window.frame(), SW_SHOW);
    placement._ensure_main_window_maximized();
    EXPECT_TRUE(IsZoomed(window.frame()));
}

TEST_F(MainWindowOnWindows, AMinimisedWindowIsRestoredAndMaximised) {
    // Starts from a minimised frame, which maximising has to bring back first.
    ShowWindow(window.frame(), SW_SHOWMINIMIZED);
    ASSERT_TRUE(IsIconic(window.frame()));
    placement._ensure_main_window_maximized();
    EXPECT_FALSE(IsIconic(window.frame()));
    EXPECT_TRUE(IsZoomed(window.frame()));
}

TEST_F(MainWindowOnWindows, TheRetriesMaximiseAndRenderOncePerPass) {
    ShowWindow(window.frame(), SW_SHOW);
    // Each retry is queued with its delay, and run_scheduled then fires the queued callbacks in
    // order of delay.
    placement._orv_start_zoom_retries();
    EXPECT_EQ(window.scheduled_delays, std::vector<int>(ZOOM_RETRY_DELAYS_MS.begin(), ZOOM_RETRY_DELAYS_MS.end()));
    window.run_scheduled();
    EXPECT_TRUE(IsZoomed(window.frame()));
    EXPECT_TRUE(placement._orv_zoom_done);
    // The renders field counts schedule_render calls, and four of them are expected after all the
    // passes have run.
    EXPECT_EQ(window.renders, 4);
}

// The icon ships beside the executable, the first folder the program looks in.
TEST_F(MainWindowOnWindows, GetsTheProgramIconOnItsFrameNowAndAtEveryReapplication) {
    ASSERT_TRUE(std::filesystem::is_regular_file(_icon_path())) << _icon_path();
    const std::size_t before = _NATIVE_ICON_HANDLES.size();
    _schedule_windows_program_icon(system_desktop(), window);
    // Each application of the icon loads two handles, the small one first and then the big one.
    ASSERT_EQ(_NATIVE_ICON_HANDLES.size(), before + 2);
    EXPECT_EQ(window_icon(window.frame(), ICON_SMALL), reinterpret_cast<HICON>(_NATIVE_ICON_HANDLES[before]));
    EXPECT_EQ(window_icon(window.frame(), ICON_BIG), reinterpret_cast<HICON>(_NATIVE_ICON_HANDLES[before + 1]));
    EXPECT_EQ(window_icon(window.client(), ICON_SMALL), nullptr) << "the icons belong on the frame";

    EXPECT_EQ(window.scheduled_delays,
              std::vector<int>(ICON_REAPPLY_DELAYS_MS.begin(), ICON_REAPPLY_DELAYS_MS.end()));
    // After the reapplications there are ten handles in all; the last pair, at before + 8 and
    // before + 9, is the one the frame must show.
    window.run_scheduled();
    ASSERT_EQ(_NATIVE_ICON_HANDLES.size(), before + 10);
    EXPECT_EQ(window_icon(window.frame(), ICON_SMALL), reinterpret_cast<HICON>(_NATIVE_ICON_HANDLES[before + 8]));
    EXPECT_EQ(window_icon(window.frame(), ICON_BIG), reinterpret_cast<HICON>(_NATIVE_ICON_HANDLES[before + 9]));
}

TEST_F(MainWindowOnWindows, AWindowClosedBeforeAReapplicationGetsNoMoreIcons) {
    _schedule_windows_program_icon(system_desktop(), window);
    const std::size_t loaded = _NATIVE_ICON_HANDLES.size();
    // Once the frame is destroyed, exists() reports false, so the queued reapplications must not
    // load any further handles.
    DestroyWindow(window.frame());
    window.run_scheduled();
    EXPECT_EQ(_NATIVE_ICON_HANDLES.size(), loaded);
}

}  // namespace
}  // namespace orv
