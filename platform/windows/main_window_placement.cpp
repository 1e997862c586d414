#include "platform/windows/main_window_placement.h"

#include "core/rounding.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace orv {
namespace {

int clamp_to_int(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

int at_least_one(std::int64_t size) { return clamp_to_int(std::max<std::int64_t>(size, 1)); }

// Clears a flag however the scope is left.
class FlagReset {
public:
    explicit FlagReset(bool& flag) : flag_(flag) {}
    ~FlagReset() { flag_ = false; }
    FlagReset(const FlagReset&) = delete;
    FlagReset& operator=(const FlagReset&) = delete;

private:
    bool& flag_;
};

}  // namespace

ScreenArea normal_window_geometry(const ScreenArea& work_area) {
    const int width = std::min(WINDOW_WIDTH, work_area.width);
    const int height = std::min(WINDOW_HEIGHT, work_area.height);
    const std::int64_t left_margin = std::max<std::int64_t>(floor_div(std::int64_t{work_area.width} - width, 2), 0);
    const std::int64_t top_margin = std::max<std::int64_t>(floor_div(std::int64_t{work_area.height} - height, 2), 0);
    return {clamp_to_int(work_area.x + left_margin), clamp_to_int(work_area.y + top_margin), width, height};
}

NativeHandle MainWindowPlacement::_main_window_hwnd() {
    if (_native_main_hwnd != 0) return _native_main_hwnd;
    if (!desktop_.available()) return 0;
    try {
        const NativeHandle frame = window_.frame_handle();
        if (frame != 0 && desktop_.is_window(frame)) {
            _native_main_hwnd = frame;
            return frame;
        }
    } catch (...) {
        // No handle yet (or no longer): the caller takes its toolkit path.
    }
    return 0;
}

NativeHandle MainWindowPlacement::owner_top_level() {
    if (owner_hwnd == 0 || !desktop_.is_window(owner_hwnd)) return 0;
    const NativeHandle root = desktop_.root_ancestor(owner_hwnd);
    return root != 0 ? root : owner_hwnd;
}

NativeHandle MainWindowPlacement::confirmed_main_hwnd() {
    const NativeHandle hwnd = _main_window_hwnd();
    return hwnd != 0 && desktop_.is_window(hwnd) ? hwnd : 0;
}

ScreenArea MainWindowPlacement::screen_work_area() {
    try {
        if (const auto size = window_.screen_size()) return {0, 0, at_least_one(size->width), at_least_one(size->height)};
    } catch (...) {
        // A toolkit without a screen still gets a usable (if tiny) area.
    }
    return {0, 0, 1, 1};
}

ScreenArea MainWindowPlacement::_integrated_work_area() {
    if (desktop_.available()) {
        // Only the owner's monitor matters, never where the main window happens to be.
        if (const auto work = desktop_.monitor_work_area(owner_top_level())) {
            return {work->left, work->top, at_least_one(std::int64_t{work->right} - work->left),
                    at_least_one(std::int64_t{work->bottom} - work->top)};
        }
    }
    return screen_work_area();
}

bool MainWindowPlacement::maximise_natively(const ScreenArea& work_area) {
    if (!desktop_.available()) return false;
    try {
        const NativeHandle hwnd = confirmed_main_hwnd();
        if (hwnd == 0) return false;
        if (desktop_.is_zoomed(hwnd)) return true;
        // The geometry set before maximising is what un-maximising returns to.
        window_.set_geometry(normal_window_geometry(work_area));
        window_.flush();
        if (desktop_.is_iconic(hwnd)) desktop_.show_window(hwnd, ShowCommand::restore);
        return desktop_.show_window(hwnd, ShowCommand::maximize);
    } catch (...) {
        // The toolkit's geometry or flush failed: the caller sets the work area through the toolkit.
        return false;
    }
}

void MainWindowPlacement::_ensure_main_window_maximized() {
    if (_applying_full_work_area) return;
    try {
        if (!window_.exists()) return;
    } catch (...) {
        // A window the toolkit cannot report on is left where it is.
        return;
    }
    try {
        if (_orv_zoom_done && window_.is_zoomed()) return;
    } catch (...) {
        // An unknown state is treated as not maximised.
    }
    _applying_full_work_area = true;
    const FlagReset reset(_applying_full_work_area);
    const ScreenArea work_area = _integrated_work_area();
    if (maximise_natively(work_area)) return;
    window_.set_geometry(work_area);
    window_.flush();
}

void MainWindowPlacement::correct_native_zoom() {
    if (!desktop_.available()) return;
    const NativeHandle hwnd = confirmed_main_hwnd();
    if (hwnd == 0) return;
    const ScreenArea work_area = _integrated_work_area();
    const auto outer = desktop_.window_rect(hwnd);
    if (!outer) return;
    const std::int64_t outer_width = std::int64_t{outer->right} - outer->left;
    const std::int64_t outer_height = std::int64_t{outer->bottom} - outer->top;
    if (outer_width < work_area.width - ZOOM_TOLERANCE || outer_height < work_area.height - ZOOM_TOLERANCE) {
        desktop_.show_window(hwnd, ShowCommand::restore);
        desktop_.show_window(hwnd, ShowCommand::maximize);
        window_.flush();
    }
}

void MainWindowPlacement::_orv_apply_zoom() {
    try {
        if (!window_.exists()) return;
        if (!window_.is_zoomed()) {
            if (!window_.request_zoomed()) return;
            window_.flush();
        }
        correct_native_zoom();
        _orv_zoom_done = true;
        // A fitted preview follows the new window size.
        window_.schedule_render();
    } catch (...) {
        // A pass is only a retry; the next one (or the user) can still maximise the window.
    }
}

void MainWindowPlacement::_orv_start_zoom_retries() {
    for (const int delay : ZOOM_RETRY_DELAYS_MS) {
        try {
            window_.after(delay, [this] { _orv_apply_zoom(); }, "_orv_apply_zoom");
        } catch (...) {
            // The other passes still run.
        }
    }
}

void MainWindowPlacement::_attach_to_owner_window() {
    if (!desktop_.available() || owner_hwnd == 0) return;
    const NativeHandle owner = owner_top_level();
    if (owner == 0) return;
    const NativeHandle hwnd = confirmed_main_hwnd();
    if (hwnd == 0) return;
    desktop_.set_owner(hwnd, owner);
}

}  // namespace orv
