// A fake Windows desktop and a fake toolkit window for the platform tests.
//
// FakeDesktop holds monitors (work areas, the first is primary) and windows (root ancestor,
// monitor, zoomed and minimised state, outer rectangle) and behaves like Windows for the calls the
// program makes. Commands from both fakes go to one shared log in the order they happen, e.g.
// "ShowWindow 100 3", "SetOwner 100 7", "geometry 1280x790+320+125", "flush".
#pragma once

#include "core/scheduler.h"
#include "platform/windows/desktop.h"
#include "platform/windows/toolkit_window.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orv::test {

using Log = std::vector<std::string>;

// One window on the fake desktop. monitor indexes FakeDesktop::monitors, and rect is overwritten
// when the window is maximised.
struct FakeNativeWindow {
    NativeHandle root = 0;  // GetAncestor(GA_ROOT); 0 = the call gives no window
    int monitor = 0;
    bool zoomed = false;
    bool iconic = false;
    NativeRect rect{};
};

// A handle counts as a window only while it is a key of windows. Queries on any other handle
// answer 0, false or nullopt.
class FakeDesktop final : public Desktop {
public:
    explicit FakeDesktop(Log& log) : log_(log) {}

    // Setting this false makes available() report that the Windows API is absent.
    bool windows_api = true;
    std::vector<NativeRect> monitors{{0, 0, 1920, 1040}};
    // When set, monitor_work_area answers nullopt whatever the window.
    bool monitor_info_fails = false;
    std::map<NativeHandle, FakeNativeWindow> windows;
    // An index not in the map reads 0, since operator[] inserts a default entry.
    std::map<int, int> metrics{{METRIC_SMALL_ICON_WIDTH, 16}, {METRIC_ICON_WIDTH, 32}};
    bool icons_load = true;
    // Each successful load in order. The returned handle is 0x1000 plus the count, so the first
    // icon is 0x1001.
    std::vector<std::pair<std::filesystem::path, int>> icons_loaded;  // file, size
    bool has_shcore = true;
    // These three start as nullopt, so the matching calls give nothing until a test fills them.
    std::optional<std::uint16_t> ui_language;
    std::optional<std::filesystem::path> pictures;
    std::optional<std::vector<std::string>> arguments;

    bool available() const override { return windows_api; }
    bool is_window(NativeHandle window) override { return windows.count(window) != 0; }
    NativeHandle root_ancestor(NativeHandle window) override {
        return is_window(window) ? windows[window].root : 0;
    }
    std::optional<NativeRect> monitor_work_area(NativeHandle reference) override {
        if (monitor_info_fails || monitors.empty()) return std::nullopt;
        // An unknown reference falls back to monitor 0, the primary. at() throws if a window names
        // a monitor index beyond the list.
        return monitors.at(is_window(reference) ? windows[reference].monitor : 0);
    }
    bool is_zoomed(NativeHandle window) override { return is_window(window) && windows[window].zoomed; }
    bool is_iconic(NativeHandle window) override { return is_window(window) && windows[window].iconic; }
    std::optional<NativeRect> window_rect(NativeHandle window) override {
        if (!is_window(window)) return std::nullopt;
        return windows[window].rect;
    }
    bool show_window(NativeHandle window, ShowCommand command) override {
        // Logged before the handle is checked, so commands to unknown handles still show in the
        // log.
        log_.push_back("ShowWindow " + std::to_string(window) + " " + std::to_string(static_cast<int>(command)));
        if (!is_window(window)) return false;
        FakeNativeWindow& w = windows[window];
        // Maximising clears the minimised state and makes the window fill its monitor's work area.
        if (command == ShowCommand::maximize) {
            w.zoomed = true;
            w.iconic = false;
            w.rect = monitors.at(w.monitor);
        } else if (command == ShowCommand::restore) {
            // Restore first undoes minimising and only otherwise undoes zooming, so a window
            // minimised while maximised comes back maximised.
            if (w.iconic) w.iconic = false;
            else w.zoomed = false;
        }
        return true;
    }
    void set_owner(NativeHandle window, NativeHandle owner) override {
        log_.push_back("SetOwner " + std::to_string(window) + " " + std::to_string(owner));
    }

    int system_metric(int index) override { return metrics[index]; }
    NativeHandle load_icon_file(const std::filesystem::path& file, int size) override {
        // With icons_load false the load yields handle 0 and records nothing.
        if (!icons_load) return 0;
        icons_loaded.emplace_back(file, size);
        return 0x1000 + icons_loaded.size();
    }
    void send_set_icon(NativeHandle window, IconKind kind, NativeHandle icon) override {
        log_.push_back("SetIcon " + std::to_string(window) + (kind == IconKind::small ? " small " : " big ") +
                       std::to_string(icon));
    }

    bool set_process_dpi_awareness(int awareness) override {
        // Without shcore it returns false and logs nothing.
        if (!has_shcore) return false;
        log_.push_back("SetProcessDpiAwareness " + std::to_string(awareness));
        return true;
    }
    void set_process_dpi_aware() override { log_.push_back("SetProcessDPIAware"); }
    void set_app_user_model_id(const std::wstring& id) override {
        // Each wide character is narrowed to a char for the log line.
        log_.push_back("AppUserModelID " + std::string(id.begin(), id.end()));
    }

    std::optional<std::uint16_t> user_default_ui_language() override { return ui_language; }
    std::optional<std::filesystem::path> known_folder_pictures() override { return pictures; }
    std::optional<std::vector<std::string>> command_line_arguments() override { return arguments; }

private:
    Log& log_;
};

// The toolkit side of the main window. Its maximised state is the native window's when it has one
// on the fake desktop, else its own. Callbacks go to a manual scheduler.
class FakeToolkitWindow final : public ToolkitWindow {
public:
    // Holds references to the log and desktop, so both must outlive this window.
    FakeToolkitWindow(Log& log, FakeDesktop& desktop) : log_(log), desktop_(desktop) {}

    bool alive = true;
    // 0 means no native window; native() then finds none and the toolkit's own zoom flag is used.
    NativeHandle handle = 0;
    // client_handle goes through frame_handle, so its calls are counted here too.
    int handle_queries = 0;
    bool toolkit_zoomed = false;
    bool accepts_zoom = true;
    bool fails = false;  // every query and command throws
    std::optional<ScreenSize> screen = ScreenSize{1920, 1080};
    // Runs after "flush" is logged, letting a test change the fakes at that point in a sequence.
    std::function<void()> on_flush;
    bool icon_ok = true;
    bool default_icon_ok = true;
    int renders = 0;
    // Callbacks from after() wait here until the test runs the scheduler itself.
    ManualScheduler scheduler;

    bool exists() const override {
        // check() comes first in each override, so a failing toolkit throws before any log entry
        // or change.
        check();
        return alive;
    }
    NativeHandle frame_handle() override {
        check();
        ++handle_queries;
        return handle;
    }
    NativeHandle client_handle() override { return frame_handle(); }
    bool is_zoomed() override {
        check();
        return native() ? native()->zoomed : toolkit_zoomed;
    }
    // The request is logged even when refused. Accepted, it zooms both the native window, if any,
    // and the toolkit flag.
    bool request_zoomed() override {
        check();
        log_.push_back("request zoomed");
        if (!accepts_zoom) return false;
        if (native()) native()->zoomed = true;
        toolkit_zoomed = true;
        return true;
    }
    void set_geometry(const ScreenArea& a) override {
        check();
        log_.push_back("geometry " + std::to_string(a.width) + "x" + std::to_string(a.height) + "+" +
                       std::to_string(a.x) + "+" + std::to_string(a.y));
    }
    void flush() override {
        check();
        log_.push_back("flush");
        if (on_flush) on_flush();
    }
    std::optional<ScreenSize> screen_size() override {
        check();
        return screen;
    }
    bool set_icon(const std::filesystem::path& file, bool as_default) override {
        check();
        const bool ok = as_default ? default_icon_ok : icon_ok;
        // Only the file name is logged, with " refused" appended when the icon is not taken.
        log_.push_back(std::string(as_default ? "toolkit default icon " : "toolkit icon ") +
                       file.filename().string() + (ok ? "" : " refused"));
        return ok;
    }
    void schedule_render() override { ++renders; }
    void after(int ms, std::function<void()> fn, const char* place) override {
        scheduler.after(ms, std::move(fn), place);
    }

private:
    void check() const {
        if (fails) throw std::runtime_error("toolkit failure");
    }
    FakeNativeWindow* native() {
        const auto it = desktop_.windows.find(handle);
        return handle != 0 && it != desktop_.windows.end() ? &it->second : nullptr;
    }

    Log& log_;
    FakeDesktop& desktop_;
};

// The fakes wired together, with the main window's native handle 100 on the primary monitor.
struct FakeWorld {
    static constexpr NativeHandle main_hwnd = 100;

    // The main window gets default state: monitor 0, neither zoomed nor minimised. Its root is 0,
    // so root_ancestor(100) answers 0 until a test sets it.
    FakeWorld() {
        desktop.windows[main_hwnd] = {};
        window.handle = main_hwnd;
    }

    // Declared first so it is built before desktop and window, which keep references to it.
    Log log;
    FakeDesktop desktop{log};
    FakeToolkitWindow window{log, desktop};
};

}  // namespace orv::test
