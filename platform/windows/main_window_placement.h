// Keeps the main window maximised on the right monitor and owned by the host's window.
//
// The main window runs maximised on the monitor of the host's window when an owner handle was
// given, otherwise on the primary monitor. What counts is the window manager's maximised state;
// giving the window the work area's geometry is only the fallback when that state cannot be set
// (always so away from Windows, where the work area is the toolkit's screen at (0, 0)).
//
// One instance lives in the application root, beside the window it places; it holds references to
// the desktop and the window, which must outlive it (the scheduled passes capture `this`, and
// closing cancels them with the rest of the root's timers). Interface thread only. Every native
// failure is silent.
#pragma once

#include "platform/windows/desktop.h"
#include "platform/windows/toolkit_window.h"

#include <array>

namespace orv {

// The normal (not maximised) size of the main window, reduced to the work area where smaller.
inline constexpr int WINDOW_WIDTH = 1280;
inline constexpr int WINDOW_HEIGHT = 790;
// A maximised window whose outer size falls short of the work area by more than this is
// maximised again.
inline constexpr int ZOOM_TOLERANCE = 20;
// Delays of the maximise passes after the main window opened, each counted from the scheduling.
inline constexpr std::array<int, 4> ZOOM_RETRY_DELAYS_MS = {50, 300, 1000, 2500};

// The normal geometry: WINDOW_WIDTH x WINDOW_HEIGHT reduced to the work area, centred in it
// (halves rounded down).
ScreenArea normal_window_geometry(const ScreenArea& work_area);

class MainWindowPlacement {
public:
    MainWindowPlacement(Desktop& desktop, ToolkitWindow& window) : desktop_(desktop), window_(window) {}
    MainWindowPlacement(const MainWindowPlacement&) = delete;
    MainWindowPlacement& operator=(const MainWindowPlacement&) = delete;

    // The root's placement state. owner_hwnd comes from --owner-hwnd (0 = no owner).
    NativeHandle owner_hwnd = 0;
    // Cached native handle of the main window's frame; 0 = not yet obtained. Reset it to 0 to
    // make the next _main_window_hwnd() ask the toolkit again.
    NativeHandle _native_main_hwnd = 0;
    // True only while _ensure_main_window_maximized runs (flushing may re-enter it).
    bool _applying_full_work_area = false;
    // Set by the first completed maximise pass; never cleared.
    bool _orv_zoom_done = false;

    // The native handle of the main window's outer frame, or 0 (always 0 away from Windows).
    // Caches a handle that IsWindow confirms; a failed query stores nothing.
    NativeHandle _main_window_hwnd();

    // The work area for the main window: the owner's monitor, else the primary one; the screen
    // size at (0, 0) when no monitor can be asked. Width and height are at least 1.
    ScreenArea _integrated_work_area();

    // Gives the window its centred normal geometry and maximises it natively (restoring it first
    // when minimised); without a native window it sets the whole work area instead. Does nothing
    // while already running, when the window is gone, or once a pass completed and the window is
    // still maximised. A toolkit failure while setting the fallback geometry is passed on.
    void _ensure_main_window_maximized();

    // One maximise pass: asks the toolkit for the maximised state, corrects a native window that
    // falls short of the work area, marks the zoom done and asks for a re-render. Never throws;
    // a failed pass leaves _orv_zoom_done unchanged and renders nothing.
    void _orv_apply_zoom();

    // Schedules four maximise passes at ZOOM_RETRY_DELAYS_MS.
    void _orv_start_zoom_retries();

    // Makes the host's top-level window (the root ancestor of owner_hwnd) the owner of the main
    // window. Only with the Windows API and an owner handle that names a window.
    void _attach_to_owner_window();

private:
    // The owner's top-level window (or owner_hwnd itself when it has no root ancestor); 0 when
    // there is no owner or it names no window.
    NativeHandle owner_top_level();
    // The main window's handle when IsWindow confirms it, else 0.
    NativeHandle confirmed_main_hwnd();
    ScreenArea screen_work_area();
    // Step of the maximise operation on Windows; false when the window does not count as
    // maximised afterwards.
    bool maximise_natively(const ScreenArea& work_area);
    // Restores and re-maximises a native window smaller than the work area.
    void correct_native_zoom();

    Desktop& desktop_;
    ToolkitWindow& window_;
};

}  // namespace orv
