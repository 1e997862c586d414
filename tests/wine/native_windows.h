// Real Win32 windows for the Windows tests, and the toolkit side of a main window made of them.
//
// The windows belong to the thread that makes them (the test's) and are destroyed with their
// objects. Wine's null graphics driver gives them a desktop without a display: one monitor, the
// window manager's states, rectangles and messages, but nothing drawn.
#pragma once

#include <windows.h>

#include "platform/windows/desktop.h"
#include "platform/windows/toolkit_window.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace orv::test {

inline NativeHandle handle_of(HWND hwnd) { return static_cast<NativeHandle>(reinterpret_cast<std::uintptr_t>(hwnd)); }

inline NativeRect rect_of(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

inline NativeRect outer_rect(HWND hwnd) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    return rect_of(rect);
}

// The window's icon of the kind ICON_SMALL or ICON_BIG, as WM_GETICON answers.
inline HICON window_icon(HWND hwnd, WPARAM kind) {
    return reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, kind, 0));
}

// Runs every message waiting for this thread's windows.
inline void pump_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

class NativeWindow {
public:
    // A top-level window at (x, y) of width x height, or a child of parent filling part of it.
    explicit NativeWindow(const wchar_t* title, HWND parent = nullptr, RECT bounds = {100, 80, 740, 560}) {
        const DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW;
        hwnd_ = CreateWindowExW(0, window_class(), title, style, bounds.left, bounds.top, bounds.right - bounds.left,
                                bounds.bottom - bounds.top, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~NativeWindow() {
        if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    }
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    NativeHandle handle() const { return handle_of(hwnd_); }

private:
    static const wchar_t* window_class() {
        static const wchar_t* const name = [] {
            WNDCLASSW window_class{};
            window_class.lpfnWndProc = DefWindowProcW;
            window_class.hInstance = GetModuleHandleW(nullptr);
            window_class.lpszClassName = L"OrvWindowsTestWindow";
            RegisterClassW(&window_class);
            return window_class.lpszClassName;
        }();
        return name;
    }

    HWND hwnd_ = nullptr;
};

// The program's main window as the placement and icon code see it: an outer frame and the
// window's own client window inside it, as a toolkit makes them. There is no toolkit here, so
// the toolkit's icon is refused (only the native icons count) and scheduled callbacks wait in a
// list until the test runs them.
class NativeMainWindow final : public ToolkitWindow {
public:
    NativeMainWindow() : frame_(L"ORV main window"), client_(L"client", frame_.hwnd(), {0, 0, 200, 100}) {}

    HWND frame() const { return frame_.hwnd(); }
    HWND client() const { return client_.hwnd(); }
    int renders = 0;
    std::vector<int> scheduled_delays;

    // Runs the scheduled callbacks in the order of their delays, as the timers would fire.
    void run_scheduled() {
        std::vector<std::pair<int, std::function<void()>>> due;
        due.swap(scheduled_);
        std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [delay, fn] : due) fn();
    }

    bool exists() const override { return IsWindow(frame_.hwnd()) != FALSE; }
    NativeHandle frame_handle() override { return frame_.handle(); }
    NativeHandle client_handle() override { return client_.handle(); }
    bool is_zoomed() override { return IsZoomed(frame_.hwnd()) != FALSE; }
    bool request_zoomed() override {
        ShowWindow(frame_.hwnd(), SW_MAXIMIZE);
        return true;
    }
    void set_geometry(const ScreenArea& area) override {
        SetWindowPos(frame_.hwnd(), nullptr, area.x, area.y, area.width, area.height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void flush() override { pump_messages(); }
    std::optional<ScreenSize> screen_size() override {
        return ScreenSize{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    bool set_icon(const std::filesystem::path&, bool) override { return false; }
    void schedule_render() override { ++renders; }
    void after(int ms, std::function<void()> fn, const char*) override {
        scheduled_delays.push_back(ms);
        scheduled_.emplace_back(ms, std::move(fn));
    }

private:
    NativeWindow frame_;
    NativeWindow client_;
    std::vector<std::pair<int, std::function<void()>>> scheduled_;
};

}  // namespace orv::test
