/*
 * Drives MainWindowPlacement against the fake desktop and toolkit window from fake_desktop.h, and
 * checks its effects through the shared log of calls. Placement first attaches the main window to
 * an owner. It then sets a centred normal geometry and maximises natively, or sets the whole work
 * area when no native window or maximise is available. A flag guards that fallback against
 * re-entry from the toolkit's flush. Later zoom passes, queued on the fake scheduler, re-maximise
 * and correct a window left smaller than the work area, and mark the placement done.
 */
#include "platform/windows/main_window_placement.h"

#include "tests/platform/fake_desktop.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

using test::FakeWorld;
using test::Log;

// The fake's main window handle, which the logs print as 100.
constexpr NativeHandle kMain = FakeWorld::main_hwnd;
// Rectangles are left, top, right, bottom: monitor 0 is the primary with a 1920x1040 work area,
// and monitor 1 lies to its left.
constexpr NativeRect kPrimary{0, 0, 1920, 1040};
constexpr NativeRect kLeftMonitor{-1920, 0, 0, 1040};

class Placement : public ::testing::Test {
protected:
    // Every test starts with the main window as its own root and both monitors known, so owner
    // lookups and work-area queries have real answers.
    Placement() {
        world.desktop.windows[kMain].root = kMain;
        world.desktop.monitors = {kPrimary, kLeftMonitor};
    }

    FakeWorld world;
    // Declared after world, so the desktop and window it refers to exist before it is built.
    MainWindowPlacement placement{world.desktop, world.window};
};

// The normal size is 1280x790 when it fits, centred: for a 1920x1040 area the margins are
// (1920-1280)/2 = 320 and (1040-790)/2 = 125. A smaller area is used whole.
TEST(NormalWindowGeometry, IsTheWindowSizeCentredInTheWorkArea) {
    // For the odd row, (1921-1280)/2 = 320 and (1081-790)/2 = 145, so y = -1080+145 = -935.
    const struct { ScreenArea work, expected; } cases[] = {
        {{0, 0, 1920, 1040}, {320, 125, 1280, 790}},
        {{0, 0, 1024, 728}, {0, 0, 1024, 728}},
        {{-1920, 0, 1920, 1040}, {-1600, 125, 1280, 790}},
        {{0, -1080, 1921, 1081}, {320, -935, 1280, 790}},  // odd margins round down
        {{5, 5, 1, 1}, {5, 5, 1, 1}},
    };
    for (const auto& c : cases) {
        const ScreenArea got = normal_window_geometry(c.work);
        EXPECT_EQ(got, c.expected) << c.work.x << "," << c.work.y << " " << c.work.width << "x" << c.work.height;
    }
}

// Start of the opening: attach, then maximise. The owner decides the monitor and the owner.
TEST_F(Placement, OwnerHandleChoosesMonitorAndOwner) {
    // Handle 42 is never added to the fake's windows, so it stands for a host window that has
    // closed.
    constexpr NativeHandle kHostTop = 7, kHostChild = 8, kHostOrphan = 9, kClosed = 42;
    world.desktop.windows[kHostTop] = {.root = kHostTop, .monitor = 1};
    world.desktop.windows[kHostChild] = {.root = kHostTop, .monitor = 1};
    world.desktop.windows[kHostOrphan] = {.root = 0, .monitor = 1};  // GetAncestor gives nothing
    // An owner that resolves to a window moves the main window to the owner's monitor 1, so x =
    // -1920+320 = -1600. A child control is replaced by its root ancestor 7, and an owner without
    // a root is used as it is. A closed owner leaves the primary monitor and logs no SetOwner.
    // ShowWindow 3 is the Win32 maximise command.
    const struct {
        const char* name;
        NativeHandle owner;
        Log expected;
    } cases[] = {
        {"no owner", 0, {"geometry 1280x790+320+125", "flush", "ShowWindow 100 3"}},
        {"top-level owner", kHostTop,
         {"SetOwner 100 7", "geometry 1280x790+-1600+125", "flush", "ShowWindow 100 3"}},
        {"child control of the host", kHostChild,
         {"SetOwner 100 7", "geometry 1280x790+-1600+125", "flush", "ShowWindow 100 3"}},
        {"owner without root ancestor", kHostOrphan,
         {"SetOwner 100 9", "geometry 1280x790+-1600+125", "flush", "ShowWindow 100 3"}},
        {"closed host window", kClosed, {"geometry 1280x790+320+125", "flush", "ShowWindow 100 3"}},
    };
    for (const auto& c : cases) {
        // Each case gets its own world so logs and zoomed state don't carry over; only the window
        // and monitor tables are copied from the fixture.
        FakeWorld fresh;
        fresh.desktop.windows = world.desktop.windows;
        fresh.desktop.monitors = world.desktop.monitors;
        MainWindowPlacement p{fresh.desktop, fresh.window};
        p.owner_hwnd = c.owner;
        p._attach_to_owner_window();
        p._ensure_main_window_maximized();
        EXPECT_EQ(fresh.log, c.expected) << c.name;
        EXPECT_TRUE(fresh.desktop.windows[kMain].zoomed) << c.name;
        // The full-work-area flag must not stay set once the call returns.
        EXPECT_FALSE(p._applying_full_work_area) << c.name;
    }
}

TEST_F(Placement, MinimisedWindowIsRestoredBeforeMaximising) {
    world.desktop.windows[kMain].iconic = true;
    // A minimised window is first restored with ShowWindow 9, the Win32 restore command, and only
    // then maximised with 3.
    placement._ensure_main_window_maximized();
    EXPECT_EQ(world.log, (Log{"geometry 1280x790+320+125", "flush", "ShowWindow 100 9", "ShowWindow 100 3"}));
    EXPECT_FALSE(world.desktop.windows[kMain].iconic);
    EXPECT_TRUE(world.desktop.windows[kMain].zoomed);
}

TEST_F(Placement, NativelyMaximisedWindowIsLeftAlone) {
    world.desktop.windows[kMain].zoomed = true;
    // Already zoomed natively: no geometry, flush or ShowWindow is issued.
    placement._ensure_main_window_maximized();
    EXPECT_TRUE(world.log.empty());
}

// Whenever the window cannot be maximised natively it gets the whole work area instead.
TEST_F(Placement, WithoutANativeWindowTheWholeWorkAreaIsSet) {
    // Away from Windows, or when the monitor query fails, the toolkit's screen gives 1920x1080.
    // With the Windows API but no usable handle, the primary monitor's work area gives 1920x1040.
    // With no screen either, or for the monitor {10, 20, 10, 5} whose width is 0 and height
    // negative, the size is clamped to 1x1 at the area's origin.
    const struct {
        const char* name;
        std::function<void(FakeWorld&)> arrange;
        const char* expected;
    } cases[] = {
        {"away from Windows: the toolkit's screen", [](FakeWorld& w) { w.desktop.windows_api = false; },
         "geometry 1920x1080+0+0"},
        {"no handle from the toolkit", [](FakeWorld& w) { w.window.handle = 0; }, "geometry 1920x1040+0+0"},
        {"handle that is no window", [](FakeWorld& w) { w.window.handle = 555; }, "geometry 1920x1040+0+0"},
        {"monitor query fails", [](FakeWorld& w) { w.desktop.monitor_info_fails = true; w.window.handle = 0; },
         "geometry 1920x1080+0+0"},
        {"no screen either", [](FakeWorld& w) { w.desktop.windows_api = false; w.window.screen.reset(); },
         "geometry 1x1+0+0"},
        {"degenerate work area", [](FakeWorld& w) { w.desktop.monitors = {{10, 20, 10, 5}}; w.window.handle = 0; },
         "geometry 1x1+10+20"},
    };
    for (const auto& c : cases) {
        FakeWorld w;
        c.arrange(w);
        MainWindowPlacement p{w.desktop, w.window};
        p._ensure_main_window_maximized();
        // Only the fallback geometry and its flush appear, with no ShowWindow, since there is no
        // native window to maximise.
        EXPECT_EQ(w.log, (Log{c.expected, "flush"})) << c.name;
    }
}

TEST_F(Placement, AwayFromWindowsTheToolkitIsNeverAskedForAHandle) {
    world.desktop.windows_api = false;
    // Without the Windows API the handle is 0, and the toolkit's query counter checked below stays
    // at zero.
    EXPECT_EQ(placement._main_window_hwnd(), 0u);
    placement._ensure_main_window_maximized();
    EXPECT_EQ(world.window.handle_queries, 0);
}

TEST_F(Placement, HandleIsCachedOnlyOnceConfirmed) {
    world.window.handle = 555;  // not a window yet
    // A handle the desktop does not know as a window is returned as 0 and is not cached, so the
    // next call asks the toolkit again.
    EXPECT_EQ(placement._main_window_hwnd(), 0u);
    EXPECT_EQ(placement._native_main_hwnd, 0u);
    // A failing toolkit also yields 0 rather than an exception.
    world.window.fails = true;
    EXPECT_EQ(placement._main_window_hwnd(), 0u);
    world.window.fails = false;
    world.window.handle = kMain;
    EXPECT_EQ(placement._main_window_hwnd(), kMain);
    world.window.handle = 0;
    EXPECT_EQ(placement._main_window_hwnd(), kMain);  // from the cache
    // Clearing the cache forces a fresh query, which now sees the toolkit's 0.
    placement._native_main_hwnd = 0;
    EXPECT_EQ(placement._main_window_hwnd(), 0u);
}

TEST_F(Placement, AttachmentNeedsWindowsAnOwnerAndAMainWindow) {
    // Owner 7 is a valid top-level window, so in each case only the named missing condition stops
    // the attachment.
    world.desktop.windows[7] = {.root = 7};
    const struct {
        const char* name;
        bool windows_api;
        NativeHandle owner, main;
    } cases[] = {
        {"away from Windows", false, 7, kMain},
        {"no owner", true, 0, kMain},
        {"main window has no native handle", true, 7, 0},
        {"main window handle is stale", true, 7, 555},
    };
    for (const auto& c : cases) {
        world.log.clear();
        world.desktop.windows_api = c.windows_api;
        world.window.handle = c.main;
        // The cache is reset so each case queries the toolkit's handle afresh.
        placement._native_main_hwnd = 0;
        placement.owner_hwnd = c.owner;
        placement._attach_to_owner_window();
        EXPECT_TRUE(world.log.empty()) << c.name;
    }
}

TEST_F(Placement, ReentryDuringTheFlushIsIgnoredAndTheFlagClears) {
    world.window.handle = 0;
    int nested = 0;
    // The flush calls back into the placement while the fallback is being applied, as a toolkit
    // layout pass might.
    world.window.on_flush = [&] {
        ++nested;
        EXPECT_TRUE(placement._applying_full_work_area);
        placement._ensure_main_window_maximized();
    };
    placement._ensure_main_window_maximized();
    EXPECT_EQ(nested, 1);
    // The nested call returned at once, so only one geometry and one flush are logged.
    EXPECT_EQ(world.log, (Log{"geometry 1920x1040+0+0", "flush"}));
    EXPECT_FALSE(placement._applying_full_work_area);
}

TEST_F(Placement, GoneOrFailingWindowIsNotTouchedAndFailuresClearTheFlag) {
    world.window.alive = false;
    // A window the toolkit reports gone gets no call at all.
    placement._ensure_main_window_maximized();
    EXPECT_TRUE(world.log.empty());

    world.window.alive = true;
    world.window.fails = true;  // even "exists" fails: nothing is done
    // Toolkit exceptions are swallowed here, unlike the fallback failure in the next test.
    EXPECT_NO_THROW(placement._ensure_main_window_maximized());
    EXPECT_FALSE(placement._applying_full_work_area);
}

TEST_F(Placement, FailureWhileSettingTheFallbackGeometryReachesTheCallerWithTheFlagCleared) {
    world.desktop.windows_api = false;
    // With no native path, a throwing flush has no further fallback, so the exception escapes.
    world.window.on_flush = [] { throw std::runtime_error("layout failed"); };
    EXPECT_THROW(placement._ensure_main_window_maximized(), std::runtime_error);
    EXPECT_FALSE(placement._applying_full_work_area);
}

TEST_F(Placement, NativeFailureFallsBackToTheWorkArea) {
    // The native path's flush fails once: the fallback geometry is set instead.
    int flushes = 0;
    world.window.on_flush = [&] {
        if (++flushes == 1) throw std::runtime_error("layout failed");
    };
    placement._ensure_main_window_maximized();
    // The native attempt's geometry and flush are logged, then the fallback's full 1920x1040 area;
    // ShowWindow is never reached.
    EXPECT_EQ(world.log, (Log{"geometry 1280x790+320+125", "flush", "geometry 1920x1040+0+0", "flush"}));
}

TEST_F(Placement, ZoomPassesRunAtTheirDelays) {
    // Four passes are queued at once, due at 50, 300, 1000 and 2500 ms.
    placement._orv_start_zoom_retries();
    EXPECT_EQ(world.window.scheduler.pending(), 4u);
    // Each pair checks the millisecond before a pass and then the pass itself; each pass renders
    // once.
    const struct { std::int64_t at; int passes; } steps[] = {{49, 0}, {50, 1}, {299, 1}, {300, 2}, {999, 2}, {1000, 3}, {2499, 3}, {2500, 4}};
    for (const auto& s : steps) {
        // advance takes a duration, so the step is the gap from the scheduler's current time.
        world.window.scheduler.advance(s.at - world.window.scheduler.now());
        EXPECT_EQ(world.window.renders, s.passes) << "at " << s.at << " ms";
    }
    EXPECT_TRUE(placement._orv_zoom_done);
    EXPECT_TRUE(world.desktop.windows[kMain].zoomed);
}

TEST_F(Placement, ZoomPassCorrectsAWindowSmallerThanTheWorkArea) {
    // A zoomed window counts as too small only when it is more than 20 px short of the 1920x1040
    // work area in either direction: 1899 wide is corrected, 1900 is not. A larger outer rect such
    // as 1936x1056 is accepted.
    const struct { int outer_width, outer_height; bool corrected; } cases[] = {
        {1899, 1040, true}, {1900, 1040, false}, {1920, 1019, true}, {1920, 1020, false}, {1936, 1056, false},
    };
    for (const auto& c : cases) {
        world.log.clear();
        world.desktop.windows[kMain] = {.root = kMain, .zoomed = true, .rect = {0, 0, c.outer_width, c.outer_height}};
        placement._orv_apply_zoom();
        // The correction restores the window, maximises it again, then flushes.
        const Log corrected{"ShowWindow 100 9", "ShowWindow 100 3", "flush"};
        EXPECT_EQ(world.log, c.corrected ? corrected : Log{}) << c.outer_width << "x" << c.outer_height;
    }
    // All five passes rendered, whether they corrected the window or not.
    EXPECT_EQ(world.window.renders, 5);
}

TEST_F(Placement, ZoomPassOutcomes) {
    const struct {
        const char* name;
        std::function<void(FakeWorld&)> arrange;
        bool done;
    } cases[] = {
        {"toolkit accepts the zoomed state", [](FakeWorld& w) { w.desktop.windows_api = false; }, true},
        {"toolkit refuses it", [](FakeWorld& w) { w.desktop.windows_api = false; w.window.accepts_zoom = false; }, false},
        {"window gone", [](FakeWorld& w) { w.window.alive = false; }, false},
        {"toolkit fails", [](FakeWorld& w) { w.window.fails = true; }, false},
    };
    for (const auto& c : cases) {
        FakeWorld w;
        c.arrange(w);
        MainWindowPlacement p{w.desktop, w.window};
        EXPECT_NO_THROW(p._orv_apply_zoom()) << c.name;
        EXPECT_EQ(p._orv_zoom_done, c.done) << c.name;
        EXPECT_EQ(w.window.renders, c.done ? 1 : 0) << c.name;
    }
}

TEST_F(Placement, AfterACompletedPassOnlyAnUnmaximisedWindowIsMaximisedAgain) {
    // A first placement and pass leave the window maximised and the pass marked done.
    placement._ensure_main_window_maximized();
    placement._orv_apply_zoom();
    ASSERT_TRUE(placement._orv_zoom_done);
    world.log.clear();
    // Done and still zoomed, so there is nothing to do.
    placement._ensure_main_window_maximized();
    EXPECT_TRUE(world.log.empty());

    world.desktop.windows[kMain].zoomed = false;  // the user un-maximised it
    placement._ensure_main_window_maximized();
    // An un-maximised window goes through the full sequence again.
    EXPECT_EQ(world.log, (Log{"geometry 1280x790+320+125", "flush", "ShowWindow 100 3"}));
}

}  // namespace
}  // namespace orv
