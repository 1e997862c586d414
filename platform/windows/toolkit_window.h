// The toolkit's side of the main window, as placement and icons need it: its native handles, its
// window-manager state, its geometry, its icon and the root's scheduler and preview.
//
// The application root implements it through QtToolkitWindow (qt_toolkit_window.h); tests use a
// fake. Free of Qt so that the placement logic compiles for every platform. Interface thread only.
// Any operation may throw; the callers decide which failures are ignored.
#pragma once

#include "platform/windows/desktop.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace orv {

// A rectangle in virtual-screen pixels given by its top-left corner and its size.
struct ScreenArea {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenArea&) const = default;
};

struct ScreenSize {
    int width = 0, height = 0;
};

class ToolkitWindow {
public:
    virtual ~ToolkitWindow() = default;

    // False once the window has been destroyed.
    virtual bool exists() const = 0;
    // Native handle of the outer frame that carries title bar and borders, or 0.
    virtual NativeHandle frame_handle() = 0;
    // Native handle of the window's own client window, or 0.
    virtual NativeHandle client_handle() = 0;

    // Whether the window manager shows the window maximised ("zoomed").
    virtual bool is_zoomed() = 0;
    // Asks the toolkit for the maximised state; false when it refuses.
    virtual bool request_zoomed() = 0;
    // Gives the window area.width x area.height with its outer top-left corner at (x, y).
    virtual void set_geometry(const ScreenArea& area) = 0;
    // Runs pending layout and drawing now.
    virtual void flush() = 0;
    // The size of the screen as the toolkit reports it; nothing when it has no screen.
    virtual std::optional<ScreenSize> screen_size() = 0;

    // Sets the icon file as this window's icon and, with as_default, as the icon of every
    // top-level window created afterwards. False when the toolkit could not use the file.
    virtual bool set_icon(const std::filesystem::path& icon_file, bool as_default) = 0;

    // Asks the preview for a debounced re-render.
    virtual void schedule_render() = 0;
    // Runs fn once, ms milliseconds from now, on the interface thread, through the root's
    // scheduler (so that closing cancels it). place names the callback in failure reports.
    virtual void after(int ms, std::function<void()> fn, const char* place) = 0;
};

}  // namespace orv
