// The desktop on Windows: each operation is one Windows API call, made only for a handle that fits
// the platform's pointers. Functions that older Windows versions lack (shcore's DPI call) are
// looked up at run time, so the program still starts there.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "platform/windows/desktop.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <limits>
#include <new>

namespace orv {
namespace {

// The interface spells out the values it passes to the Windows API; they must be the ones the
// Windows headers have.
static_assert(METRIC_ICON_WIDTH == SM_CXICON && METRIC_SMALL_ICON_WIDTH == SM_CXSMICON);
static_assert(static_cast<int>(ShowCommand::hide) == SW_HIDE && static_cast<int>(ShowCommand::show) == SW_SHOW &&
              static_cast<int>(ShowCommand::maximize) == SW_MAXIMIZE &&
              static_cast<int>(ShowCommand::restore) == SW_RESTORE);
static_assert(static_cast<int>(IconKind::small) == ICON_SMALL && static_cast<int>(IconKind::big) == ICON_BIG);

// FOLDERID_Pictures {33E28130-4E1E-4676-835A-98395C3BC3BB}, spelled out so that no GUID library
// needs to be linked.
constexpr GUID kFolderIdPictures = {0x33E28130, 0x4E1E, 0x4676, {0x83, 0x5A, 0x98, 0x39, 0x5C, 0x3B, 0xC3, 0xBB}};

// A handle that does not fit a pointer (a bad --owner-hwnd value, say) must not be truncated into
// some other window's handle; it names no window.
HWND to_hwnd(NativeHandle handle) {
    if (handle == 0 || handle > std::numeric_limits<std::uintptr_t>::max()) return nullptr;
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
}

NativeHandle to_handle(const void* pointer) {
    return static_cast<NativeHandle>(reinterpret_cast<std::uintptr_t>(pointer));
}

NativeRect to_rect(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

// A wide text as UTF-8; a lone surrogate becomes U+FFFD.
std::string to_utf8(const wchar_t* text) {
    const int wide_length = lstrlenW(text);
    if (wide_length == 0) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, wide_length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0) WideCharToMultiByte(CP_UTF8, 0, text, wide_length, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// GetProcAddress gives a generic function pointer; going through void(*)() converts it to the
// real signature without a cast-function-type warning.
template <typename Function>
Function procedure(HMODULE module, const char* name) {
    if (module == nullptr) return nullptr;
    const FARPROC address = GetProcAddress(module, name);
    return address ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address)) : nullptr;
}

class Win32Desktop final : public Desktop {
public:
    bool available() const override { return true; }

    bool is_window(NativeHandle window) override {
        const HWND hwnd = to_hwnd(window);
        return hwnd != nullptr && IsWindow(hwnd) != FALSE;
    }

    NativeHandle root_ancestor(NativeHandle window) override {
        const HWND hwnd = to_hwnd(window);
        return hwnd ? to_handle(GetAncestor(hwnd, GA_ROOT)) : 0;
    }

    std::optional<NativeRect> monitor_work_area(NativeHandle reference) override {
        const HWND hwnd = to_hwnd(reference);
        const HMONITOR monitor = hwnd ? MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST)
                                      : MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY);
        if (monitor == nullptr) return std::nullopt;
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
        return to_rect(info.rcWork);
    }

    bool is_zoomed(NativeHandle window) override {
        const HWND hwnd = to_hwnd(window);
        return hwnd != nullptr && IsZoomed(hwnd) != FALSE;
    }

    bool is_iconic(NativeHandle window) override {
        const HWND hwnd = to_hwnd(window);
        return hwnd != nullptr && IsIconic(hwnd) != FALSE;
    }

    std::optional<NativeRect> window_rect(NativeHandle window) override {
        const HWND hwnd = to_hwnd(window);
        RECT rect{};
        if (hwnd == nullptr || !GetWindowRect(hwnd, &rect)) return std::nullopt;
        return to_rect(rect);
    }

    bool show_window(NativeHandle window, ShowCommand command) override {
        const HWND hwnd = to_hwnd(window);
        if (hwnd == nullptr || !IsWindow(hwnd)) return false;
        ShowWindow(hwnd, static_cast<int>(command));
        return true;
    }

    void set_owner(NativeHandle window, NativeHandle owner) override {
        const HWND hwnd = to_hwnd(window);
        if (hwnd == nullptr) return;
        const auto owner_value = static_cast<std::uintptr_t>(owner);
#ifdef _WIN64
        SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, static_cast<LONG_PTR>(owner_value));
#else
        SetWindowLongW(hwnd, GWLP_HWNDPARENT, static_cast<LONG>(owner_value));
#endif
    }

    int system_metric(int index) override { return GetSystemMetrics(index); }

    NativeHandle load_icon_file(const std::filesystem::path& file, int size) override {
        const HANDLE icon = LoadImageW(nullptr, file.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE);
        return to_handle(icon);
    }

    void send_set_icon(NativeHandle window, IconKind kind, NativeHandle icon) override {
        const HWND hwnd = to_hwnd(window);
        if (hwnd == nullptr) return;
        SendMessageW(hwnd, WM_SETICON, static_cast<WPARAM>(kind),
                     static_cast<LPARAM>(static_cast<std::uintptr_t>(icon)));
    }

    bool set_process_dpi_awareness(int awareness) override {
        using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
        const auto set_awareness =
            procedure<SetProcessDpiAwarenessFn>(LoadLibraryW(L"shcore.dll"), "SetProcessDpiAwareness");
        if (set_awareness == nullptr) return false;
        set_awareness(awareness);
        return true;
    }

    void set_process_dpi_aware() override { SetProcessDPIAware(); }

    void set_app_user_model_id(const std::wstring& id) override {
        SetCurrentProcessExplicitAppUserModelID(id.c_str());
    }

    std::optional<std::uint16_t> user_default_ui_language() override {
        return static_cast<std::uint16_t>(GetUserDefaultUILanguage());
    }

    std::optional<std::filesystem::path> known_folder_pictures() override {
        PWSTR buffer = nullptr;
        const HRESULT result = SHGetKnownFolderPath(kFolderIdPictures, 0, nullptr, &buffer);
        std::optional<std::filesystem::path> folder;
        if (result == S_OK && buffer != nullptr && buffer[0] != L'\0') folder = std::filesystem::path(buffer);
        // The buffer is the caller's to free, also when the call failed.
        CoTaskMemFree(buffer);
        return folder;
    }

    std::optional<std::vector<std::string>> command_line_arguments() override {
        int count = 0;
        LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
        if (arguments == nullptr) return std::nullopt;
        std::optional<std::vector<std::string>> utf8;
        try {
            utf8.emplace();
            for (int i = 0; i < count; ++i) utf8->push_back(to_utf8(arguments[i]));
        } catch (const std::bad_alloc&) {
            // No memory for the converted arguments: the empty answer, as the interface promises.
            utf8.reset();
        }
        // The array is the caller's to free.
        LocalFree(arguments);
        return utf8;
    }
};

}  // namespace

Desktop& system_desktop() {
    static Win32Desktop desktop;
    return desktop;
}

}  // namespace orv
