// The Win32 desktop against real windows, read back through the Windows API itself.
//
// Two things Wine cannot show are left to the fake desktop's tests (tests/platform): Wine has one
// monitor, so choosing the owner's monitor among several is not tried here; and Wine answers
// GetCurrentProcessExplicitAppUserModelID with E_NOTIMPL, so the application identity cannot be
// read back.
//
// The Windows headers come first on purpose: the program's headers must compile after them.
#include <windows.h>
#include <shellscalingapi.h>
#include <shlobj.h>

#include "core/folders.h"
#include "platform/windows/desktop.h"
#include "platform/windows/process_identity.h"
#include "platform/windows/program_icon.h"
#include "tests/support/test_support.h"
#include "tests/wine/native_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orv {
namespace {

using test::NativeWindow;
using test::window_icon;

// Every test reaches the system desktop through this. If the desktop reports itself unavailable, a
// failure is recorded but the desktop is still returned.
Desktop& desktop() {
    Desktop& desktop = system_desktop();
    EXPECT_TRUE(desktop.available());
    return desktop;
}

TEST(Win32Desktop, KnowsWindowsTheirTopLevelAncestorAndRectangle) {
    NativeWindow host(L"host", nullptr, {100, 80, 740, 560});
    NativeWindow control(L"control", host.hwnd(), {10, 10, 50, 30});
    NativeWindow inner(L"inner", control.hwnd(), {1, 1, 5, 5});
    EXPECT_TRUE(desktop().is_window(host.handle()));
    EXPECT_TRUE(desktop().is_window(inner.handle()));
    // From inner, root_ancestor climbs two parent levels, through control to host. A top-level
    // window is its own root.
    EXPECT_EQ(desktop().root_ancestor(inner.handle()), host.handle());
    EXPECT_EQ(desktop().root_ancestor(control.handle()), host.handle());
    EXPECT_EQ(desktop().root_ancestor(host.handle()), host.handle());
    EXPECT_EQ(desktop().window_rect(host.handle()), (NativeRect{100, 80, 740, 560}));
}

TEST(Win32Desktop, AnswersNothingForWhatIsNoWindow) {
    // The handle is taken inside the block, so its window is already destroyed when it is checked.
    // A null handle and a dead one must give the same empty answers.
    NativeHandle closed = 0;
    {
        NativeWindow window(L"closed");
        closed = window.handle();
    }
    for (const NativeHandle handle : {NativeHandle{0}, closed}) {
        SCOPED_TRACE(handle);
        EXPECT_FALSE(desktop().is_window(handle));
        EXPECT_EQ(desktop().root_ancestor(handle), 0u);
        EXPECT_FALSE(desktop().window_rect(handle));
        EXPECT_FALSE(desktop().is_zoomed(handle));
        EXPECT_FALSE(desktop().is_iconic(handle));
        EXPECT_FALSE(desktop().show_window(handle, ShowCommand::maximize));
    }
}

TEST(Win32Desktop, MaximisesMinimisedAndNormalWindowsThroughShowWindow) {
    NativeWindow window(L"states", nullptr, {100, 80, 740, 560});
    const NativeHandle h = window.handle();
    EXPECT_TRUE(desktop().show_window(h, ShowCommand::show));
    EXPECT_TRUE(IsWindowVisible(window.hwnd()));
    EXPECT_FALSE(desktop().is_zoomed(h));

    EXPECT_TRUE(desktop().show_window(h, ShowCommand::maximize));
    EXPECT_TRUE(desktop().is_zoomed(h));
    const NativeRect zoomed = *desktop().window_rect(h);
    const NativeRect work = *desktop().monitor_work_area(h);
    // A maximised frame covers the work area; its borders may reach past it.
    EXPECT_LE(zoomed.left, work.left);
    EXPECT_GE(zoomed.right, work.right);
    EXPECT_LE(zoomed.top, work.top);
    EXPECT_GE(zoomed.bottom, work.bottom);

    // Minimising is the user's doing; the program only reads it and restores.
    ShowWindow(window.hwnd(), SW_MINIMIZE);
    EXPECT_TRUE(desktop().is_iconic(h));
    EXPECT_FALSE(desktop().is_zoomed(h));
    EXPECT_TRUE(desktop().show_window(h, ShowCommand::restore));
    EXPECT_FALSE(desktop().is_iconic(h));
    // The first restore only undoes the minimise. The second restore returns the window to its
    // normal state and its original rectangle.
    EXPECT_TRUE(desktop().is_zoomed(h)) << "restoring a minimised window brings back its maximised state";
    EXPECT_TRUE(desktop().show_window(h, ShowCommand::restore));
    EXPECT_FALSE(desktop().is_zoomed(h));
    EXPECT_EQ(desktop().window_rect(h), (NativeRect{100, 80, 740, 560}));

    EXPECT_TRUE(desktop().show_window(h, ShowCommand::hide));
    EXPECT_FALSE(IsWindowVisible(window.hwnd()));
}

TEST(Win32Desktop, MakesTheGivenWindowTheOwner) {
    NativeWindow host(L"host");
    NativeWindow other(L"other");
    NativeWindow main(L"main");
    desktop().set_owner(main.handle(), host.handle());
    EXPECT_EQ(GetWindow(main.hwnd(), GW_OWNER), host.hwnd());
    // Setting an owner changes only the owned window. A second set_owner replaces the first owner.
    EXPECT_EQ(GetWindow(host.hwnd(), GW_OWNER), nullptr);
    desktop().set_owner(main.handle(), other.handle());
    EXPECT_EQ(GetWindow(main.hwnd(), GW_OWNER), other.hwnd());
}

TEST(Win32Desktop, WorkAreaIsThePrimaryMonitorsWithOrWithoutAWindow) {
    RECT work{};
    // SPI_GETWORKAREA gives the primary monitor's work area. Both a null handle and a real window
    // must report it.
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    NativeWindow window(L"on the monitor");
    EXPECT_EQ(desktop().monitor_work_area(0), test::rect_of(work));
    EXPECT_EQ(desktop().monitor_work_area(window.handle()), test::rect_of(work));
}

// The width of an icon's image, from its colour bitmap (or its mask for a monochrome icon).
int icon_width(HICON icon) {
    // Returns 0 if GetIconInfo fails. Otherwise the bitmaps it creates belong to the caller and
    // are deleted here after their width is read.
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return 0;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
}

TEST(Win32Desktop, LoadsTheProgramIconAtTheSystemSizesAndSetsItOnAWindow) {
    const int small = desktop().system_metric(METRIC_SMALL_ICON_WIDTH);
    const int big = desktop().system_metric(METRIC_ICON_WIDTH);
    EXPECT_EQ(small, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(big, GetSystemMetrics(SM_CXICON));
    ASSERT_GT(small, 0);
    // The large size must exceed the small one, so an icon loaded at the wrong size fails the
    // width checks below.
    ASSERT_GT(big, small);

    // The icon file is looked for beside the program's runtime base directory.
    const std::filesystem::path icon_file = _runtime_base_directory() / ORV_ICON_FILE;
    const NativeHandle small_icon = desktop().load_icon_file(icon_file, small);
    const NativeHandle big_icon = desktop().load_icon_file(icon_file, big);
    ASSERT_NE(small_icon, 0u) << icon_file;
    ASSERT_NE(big_icon, 0u) << icon_file;
    EXPECT_EQ(icon_width(reinterpret_cast<HICON>(small_icon)), small);
    EXPECT_EQ(icon_width(reinterpret_cast<HICON>(big_icon)), big);

    NativeWindow window(L"with icons");
    desktop().send_set_icon(window.handle(), IconKind::small, small_icon);
    desktop().send_set_icon(window.handle(), IconKind::big, big_icon);
    EXPECT_EQ(window_icon(window.hwnd(), ICON_SMALL), reinterpret_cast<HICON>(small_icon));
    EXPECT_EQ(window_icon(window.hwnd(), ICON_BIG), reinterpret_cast<HICON>(big_icon));

    test::TempDir dir;
    test::write_file(dir / "not-an-icon.ico", "not an icon");
    // Both a file that is not an icon and a missing file must give a null handle.
    EXPECT_EQ(desktop().load_icon_file(dir / "not-an-icon.ico", small), 0u);
    EXPECT_EQ(desktop().load_icon_file(dir / "absent.ico", small), 0u);
}

TEST(Win32Desktop, DeclaresThePerMonitorDpiAwareness) {
    _enable_windows_dpi_awareness(desktop());
    PROCESS_DPI_AWARENESS awareness = PROCESS_DPI_UNAWARE;
    ASSERT_EQ(GetProcessDpiAwareness(nullptr, &awareness), S_OK);
    // The awareness is read back from the process after it is enabled. The static_assert also
    // checks that the program's own constant equals the SDK's.
    EXPECT_EQ(awareness, ::PROCESS_PER_MONITOR_DPI_AWARE);
    static_assert(orv::PROCESS_PER_MONITOR_DPI_AWARE == ::PROCESS_PER_MONITOR_DPI_AWARE);
}

TEST(Win32Desktop, PicturesFolderIsTheShellsOwn) {
    wchar_t expected[MAX_PATH] = {};
    // The reference path comes from the older SHGetFolderPathW call for CSIDL_MYPICTURES, so the
    // two ways of asking the shell must agree.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYPICTURES, nullptr, SHGFP_TYPE_CURRENT, expected), S_OK);
    const auto pictures = desktop().known_folder_pictures();
    ASSERT_TRUE(pictures);
    EXPECT_EQ(*pictures, std::filesystem::path(expected));
    EXPECT_TRUE(pictures->is_absolute());
}

// The CTest entry passes this argument; main's argv holds it in the ANSI code page, which
// cannot spell it.
constexpr const char* kWideArgument = "C:\\Fotos äöü 日本 😀\\photo.png";

TEST(Win32Desktop, ReadsTheCommandLineInUtf8) {
    const auto arguments = desktop().command_line_arguments();
    ASSERT_TRUE(arguments);
    ASSERT_FALSE(arguments->empty());
    // The first argument must name this test executable. All arguments are listed only so a
    // failure message shows what arrived.
    EXPECT_NE(arguments->front().find("platform_windows_tests"), std::string::npos) << arguments->front();
    std::string listed;
    for (const std::string& argument : *arguments) listed += " [" + argument + "]";
    EXPECT_NE(std::find(arguments->begin(), arguments->end(), kWideArgument), arguments->end())
        << "run with the argument " << kWideArgument << "; got" << listed;
}

}  // namespace
}  // namespace orv
