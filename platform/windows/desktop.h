// Every Windows API call the program makes, behind one interface.
//
// The Win32 implementation (desktop_win32.cpp) is built only on Windows; elsewhere the fallback
// (desktop_fallback.cpp) answers every query with "nothing there" (no window, no monitor, no
// icon, no language, no folder), which makes the callers take their portable paths. Placement,
// owner attachment and icons are written once against this interface, so tests drive them with a
// fake desktop. No operation throws: a failed call gives the empty answer stated beside it.
// Call from the interface thread (the process-wide DPI and identity calls before any window).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orv {

// A native window or icon handle as an integer; 0 is "none". Wide enough for any handle the
// command line may carry; a value that does not fit the platform's pointers names no window.
using NativeHandle = std::uint64_t;

// A rectangle in virtual-screen pixels, edges as Windows reports them (right and bottom
// exclusive).
struct NativeRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const NativeRect&) const = default;
};

// Commands for show_window, with the values the Windows API uses.
enum class ShowCommand : int { hide = 0, maximize = 3, show = 5, restore = 9 };

// The two native window icons, with their WM_SETICON parameter values.
enum class IconKind : int { small = 0, big = 1 };

// System metrics that the program asks for: the values of SM_CXICON and SM_CXSMICON, under names
// of their own, since <windows.h> defines those two as macros and may come before this header.
inline constexpr int METRIC_ICON_WIDTH = 11;
inline constexpr int METRIC_SMALL_ICON_WIDTH = 49;

class Desktop {
public:
    virtual ~Desktop() = default;

    // True when this is the real Windows API; the fallback and non-Windows fakes say false.
    virtual bool available() const = 0;

    // IsWindow.
    virtual bool is_window(NativeHandle window) = 0;
    // GetAncestor with GA_ROOT: the top-level window that contains window, or 0.
    virtual NativeHandle root_ancestor(NativeHandle window) = 0;
    // The work area (rcWork) of the monitor nearest to reference, or of the primary monitor when
    // reference is 0 (MonitorFromWindow + GetMonitorInfoW); nothing when either call fails.
    virtual std::optional<NativeRect> monitor_work_area(NativeHandle reference) = 0;
    // IsZoomed, IsIconic; false for anything that is not a window.
    virtual bool is_zoomed(NativeHandle window) = 0;
    virtual bool is_iconic(NativeHandle window) = 0;
    // GetWindowRect: the outer rectangle, frame included; nothing when the read fails.
    virtual std::optional<NativeRect> window_rect(NativeHandle window) = 0;
    // ShowWindow. False when the call could not be made (no such window, or no Windows API);
    // true otherwise, whatever ShowWindow itself answers (its result is the previous visibility).
    virtual bool show_window(NativeHandle window, ShowCommand command) = 0;
    // Makes owner the owner window of window (GWLP_HWNDPARENT through SetWindowLongPtrW, or
    // SetWindowLongW where pointers are 4 bytes wide). The result is not examined.
    virtual void set_owner(NativeHandle window, NativeHandle owner) = 0;

    // GetSystemMetrics; 0 when unknown.
    virtual int system_metric(int index) = 0;
    // LoadImageW of an ICO file at size x size pixels (IMAGE_ICON, LR_LOADFROMFILE); 0 when
    // nothing was loaded. The handle is never destroyed by this interface.
    virtual NativeHandle load_icon_file(const std::filesystem::path& file, int size) = 0;
    // SendMessageW(window, WM_SETICON, kind, icon); the result is not examined.
    virtual void send_set_icon(NativeHandle window, IconKind kind, NativeHandle icon) = 0;

    // SetProcessDpiAwareness (shcore) with the given level. False only when that function could
    // not be called at all (library or function missing); its own result is not examined.
    virtual bool set_process_dpi_awareness(int awareness) = 0;
    // SetProcessDPIAware (user32), the older call.
    virtual void set_process_dpi_aware() = 0;
    // SetCurrentProcessExplicitAppUserModelID; the result is not examined.
    virtual void set_app_user_model_id(const std::wstring& id) = 0;

    // GetUserDefaultUILanguage (a LANGID); nothing without the Windows API.
    virtual std::optional<std::uint16_t> user_default_ui_language() = 0;
    // The user's Pictures folder from SHGetKnownFolderPath(FOLDERID_Pictures); nothing when the
    // call fails or gives an empty path. Whether the folder exists is not checked here.
    virtual std::optional<std::filesystem::path> known_folder_pictures() = 0;

    // The process's arguments in UTF-8, the program's own name first, from the wide command line
    // (GetCommandLineW, CommandLineToArgvW): main's argv holds them in the ANSI code page, which
    // cannot spell every file name. Nothing when the command line cannot be read, or away from
    // Windows, where main's argv is already the right source.
    virtual std::optional<std::vector<std::string>> command_line_arguments() = 0;
};

// The desktop of this process: the Windows API on Windows, the fallback elsewhere. Lives until
// the process ends.
Desktop& system_desktop();

}  // namespace orv
