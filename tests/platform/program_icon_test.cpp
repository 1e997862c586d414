/*
 * Checks how the program icon is found and applied. The path is the first candidate folder holding
 * the icon file. The toolkit gets the icon as default or window icon, and the native small and big
 * icons are loaded and set on the top-level frame. Native handles collect in the global
 * _NATIVE_ICON_HANDLES, and a scheduled run re-applies only the native icons at later delays on
 * the fake scheduler.
 */
#include "platform/windows/program_icon.h"

#include "tests/platform/fake_desktop.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::FakeWorld;
using test::Log;

// The main window's client window 100 sits in the top-level frame 99.
class ProgramIcon : public ::testing::Test {
protected:
    ProgramIcon() {
        // _NATIVE_ICON_HANDLES is global and outlives a test, so each test starts it empty.
        _NATIVE_ICON_HANDLES.clear();
        world.desktop.windows[99] = {.root = 99};
        // The main window's root is frame 99, which is where the SetIcon calls must land.
        world.desktop.windows[FakeWorld::main_hwnd].root = 99;
        fs::create_directories(exe_dir);
        fs::create_directories(work_dir);
    }

    void put_icon(const fs::path& folder) { test::write_file(folder / ORV_ICON_FILE, "icon bytes"); }
    std::vector<fs::path> folders() const { return {exe_dir, work_dir}; }

    test::TempDir temp;
    fs::path exe_dir = temp / "bin";
    fs::path work_dir = temp / "work";
    FakeWorld world;
};

TEST_F(ProgramIcon, PathIsTheFirstCandidateHoldingTheFile) {
    EXPECT_EQ(_icon_path(folders()), exe_dir / ORV_ICON_FILE) << "none: the first candidate anyway";
    put_icon(work_dir);
    EXPECT_EQ(_icon_path(folders()), work_dir / ORV_ICON_FILE);
    // Candidate order decides, not which folder got the file first: once both hold it, the
    // executable's folder is chosen.
    put_icon(exe_dir);
    EXPECT_EQ(_icon_path(folders()), exe_dir / ORV_ICON_FILE);
    fs::create_directories(temp / "dir" / ORV_ICON_FILE);  // a folder of that name does not count
    EXPECT_EQ(_icon_path({temp / "dir", work_dir}), work_dir / ORV_ICON_FILE);
}

TEST_F(ProgramIcon, ApplySetsToolkitAndNativeIconsOnTheFrame) {
    put_icon(work_dir);
    const std::string file = (work_dir / ORV_ICON_FILE).string();
    EXPECT_TRUE(_apply_windows_program_icon(world.desktop, world.window, folders()));
    // The toolkit's default icon is set first, then the native small and big icons on frame 99,
    // using the fake's handles 4097 and 4098.
    EXPECT_EQ(world.log, (Log{"toolkit default icon _ORV_icon.ico", "SetIcon 99 small 4097", "SetIcon 99 big 4098"}));
    // The same file is loaded twice, at 16 and 32 px.
    const std::vector<std::pair<fs::path, int>> loaded{{file, 16}, {file, 32}};
    EXPECT_EQ(world.desktop.icons_loaded, loaded);
    EXPECT_EQ(_NATIVE_ICON_HANDLES, (std::vector<NativeHandle>{4097, 4098}));
}

TEST_F(ProgramIcon, NativeIconSizesComeFromTheSystemWithFallbacks) {
    put_icon(exe_dir);
    // A system metric of 0 falls back to 16 for the small icon and 32 for the big one; non-zero
    // metrics are used as they are.
    const struct { int small_metric, big_metric, small_size, big_size; } cases[] = {
        {16, 32, 16, 32}, {0, 48, 16, 48}, {24, 0, 24, 32}, {0, 0, 16, 32},
    };
    for (const auto& c : cases) {
        world.desktop.icons_loaded.clear();
        world.desktop.metrics = {{METRIC_SMALL_ICON_WIDTH, c.small_metric}, {METRIC_ICON_WIDTH, c.big_metric}};
        EXPECT_TRUE(_set_native_window_icon(world.desktop, world.window, exe_dir / ORV_ICON_FILE));
        ASSERT_EQ(world.desktop.icons_loaded.size(), 2u);
        EXPECT_EQ(world.desktop.icons_loaded[0].second, c.small_size);
        EXPECT_EQ(world.desktop.icons_loaded[1].second, c.big_size);
    }
}

TEST_F(ProgramIcon, ApplyOutcomes) {
    const struct {
        const char* name;
        // The result is true if the toolkit default icon, the toolkit window icon or the native
        // icons take, and a refused default falls back to the window-only icon. A throwing toolkit
        // gives false and logs nothing.
        bool icon_file, windows_api, default_ok, window_ok, native_loads, toolkit_fails;
        bool expected;
        Log log;
    } cases[] = {
        {"no icon file", false, true, true, true, true, false, false, {}},
        {"away from Windows", true, false, true, true, true, false, true, {}},
        {"default icon refused: this window only", true, true, false, true, false, false, true,
         {"toolkit default icon _ORV_icon.ico refused", "toolkit icon _ORV_icon.ico"}},
        {"only the native icons", true, true, false, false, true, false, true,
         {"toolkit default icon _ORV_icon.ico refused", "toolkit icon _ORV_icon.ico refused", "SetIcon 99 small 4097",
          "SetIcon 99 big 4098"}},
        {"nothing takes the icon", true, true, false, false, false, false, false,
         {"toolkit default icon _ORV_icon.ico refused", "toolkit icon _ORV_icon.ico refused"}},
        {"toolkit throws", true, true, true, true, true, true, false, {}},
    };
    for (const auto& c : cases) {
        FakeWorld w;
        w.desktop.windows[99] = {.root = 99};
        w.desktop.windows[FakeWorld::main_hwnd].root = 99;
        // The cases share the fixture's folders, so the icon file is removed and put back for each
        // case.
        fs::remove(exe_dir / ORV_ICON_FILE);
        if (c.icon_file) put_icon(exe_dir);
        w.desktop.windows_api = c.windows_api;
        w.window.default_icon_ok = c.default_ok;
        w.window.icon_ok = c.window_ok;
        w.window.fails = c.toolkit_fails;
        w.desktop.icons_load = c.native_loads;
        EXPECT_EQ(_apply_windows_program_icon(w.desktop, w.window, folders()), c.expected) << c.name;
        EXPECT_EQ(w.log, c.log) << c.name;
        // Native icons are loaded only when the file exists, the Windows API is there and the fake
        // can load icons.
        if (!c.native_loads || !c.icon_file || !c.windows_api) {
            EXPECT_TRUE(w.desktop.icons_loaded.empty()) << c.name;
        }
    }
}

TEST_F(ProgramIcon, NoFrameMeansNoIconIsLoaded) {
    put_icon(exe_dir);
    world.window.handle = 0;
    EXPECT_FALSE(_set_native_window_icon(world.desktop, world.window, exe_dir / ORV_ICON_FILE));
    EXPECT_TRUE(world.desktop.icons_loaded.empty());
}

TEST_F(ProgramIcon, NativeIconsAreReappliedAtTheirDelays) {
    put_icon(exe_dir);
    // The first application runs at once and loads two icons; four re-applications are queued.
    _schedule_windows_program_icon(world.desktop, world.window, folders());
    EXPECT_EQ(world.desktop.icons_loaded.size(), 2u);
    EXPECT_EQ(world.window.scheduler.pending(), 4u);
    // Re-applications at 120, 400, 1000 and 2500 ms each add two handles to the two from the first
    // application, giving 10 in the end.
    const struct { std::int64_t at; std::size_t handles; } steps[] = {
        {119, 2}, {120, 4}, {399, 4}, {400, 6}, {999, 6}, {1000, 8}, {2499, 8}, {2500, 10},
    };
    for (const auto& s : steps) {
        world.window.scheduler.advance(s.at - world.window.scheduler.now());
        EXPECT_EQ(_NATIVE_ICON_HANDLES.size(), s.handles) << "at " << s.at << " ms";
    }
    // The toolkit icon was set once; the re-applications are native only.
    EXPECT_EQ(std::count(world.log.begin(), world.log.end(), "toolkit default icon _ORV_icon.ico"), 1);
    // Each re-application uses fresh handles, so the latest big handle was set exactly once.
    EXPECT_EQ(std::count(world.log.begin(), world.log.end(), "SetIcon 99 big " + std::to_string(_NATIVE_ICON_HANDLES.back())), 1);
}

TEST_F(ProgramIcon, ReapplicationsSkipAGoneWindowOrAMissingFile) {
    put_icon(exe_dir);
    _schedule_windows_program_icon(world.desktop, world.window, folders());
    world.window.scheduler.advance(120);
    EXPECT_EQ(_NATIVE_ICON_HANDLES.size(), 4u);
    // With the file gone, the 400 ms pass loads nothing. With the window gone, the later passes
    // load nothing even though the file is back.
    fs::remove(exe_dir / ORV_ICON_FILE);
    world.window.scheduler.advance(400 - 120);
    EXPECT_EQ(_NATIVE_ICON_HANDLES.size(), 4u);
    put_icon(exe_dir);
    world.window.alive = false;
    world.window.scheduler.advance(2500);
    EXPECT_EQ(_NATIVE_ICON_HANDLES.size(), 4u);
}

TEST_F(ProgramIcon, WithoutAnIconFileNothingIsEverLoaded) {
    _schedule_windows_program_icon(world.desktop, world.window, folders());
    // With no file, neither the first application nor any delayed pass loads a native icon.
    world.window.scheduler.advance(3000);
    EXPECT_TRUE(world.desktop.icons_loaded.empty());
    EXPECT_TRUE(_NATIVE_ICON_HANDLES.empty());
}

TEST_F(ProgramIcon, AwayFromWindowsNothingIsScheduled) {
    put_icon(exe_dir);
    world.desktop.windows_api = false;
    // Without the Windows API nothing is queued and nothing is logged, not even the toolkit icon.
    _schedule_windows_program_icon(world.desktop, world.window, folders());
    EXPECT_EQ(world.window.scheduler.pending(), 0u);
    EXPECT_TRUE(world.log.empty());
}

}  // namespace
}  // namespace orv
