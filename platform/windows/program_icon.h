// The program icon on the main window: through the toolkit (also as the default of later
// windows) and natively as the small and the big window icon, re-applied a few times in the first
// seconds because the window manager may replace them while the window opens. Windows only; away
// from Windows the operations do nothing. Every failure is silent and leaves the previous icon.
// Interface thread only.
#pragma once

#include "platform/windows/desktop.h"
#include "platform/windows/toolkit_window.h"

#include <array>
#include <filesystem>
#include <vector>

namespace orv {

inline constexpr const char* ORV_ICON_FILE = "_ORV_icon.ico";
// Delays of the native re-applications, each counted from the scheduling.
inline constexpr std::array<int, 4> ICON_REAPPLY_DELAYS_MS = {120, 400, 1000, 2500};
// Icon sizes used when the system metric is 0.
inline constexpr int SMALL_ICON_FALLBACK_SIZE = 16;
inline constexpr int BIG_ICON_FALLBACK_SIZE = 32;

// Every native icon handle loaded by _set_native_window_icon. Only appended to, never destroyed,
// so that every icon a window may still show stays valid until the process ends.
extern std::vector<NativeHandle> _NATIVE_ICON_HANDLES;

// The folders searched for ORV_ICON_FILE, in order: the executable's folder, then the current
// working folder.
std::vector<std::filesystem::path> icon_folder_candidates();

// The first folder/ORV_ICON_FILE that is an existing regular file; the first candidate when none
// is (even though it does not exist), or a bare ORV_ICON_FILE for an empty list.
std::filesystem::path _icon_path(const std::vector<std::filesystem::path>& folders = icon_folder_candidates());

// Loads icon_path at the system's small and big icon sizes and sends each loaded icon to the
// window's top-level frame. True when at least one icon was set.
bool _set_native_window_icon(Desktop& desktop, ToolkitWindow& window, const std::filesystem::path& icon_path);

// Sets the icon through the toolkit and natively. True when any way succeeded; false without an
// icon file. Away from Windows: true, and nothing happens.
bool _apply_windows_program_icon(Desktop& desktop, ToolkitWindow& window,
                                 const std::vector<std::filesystem::path>& folders = icon_folder_candidates());

// Applies the icon now and schedules native re-applications at ICON_REAPPLY_DELAYS_MS through
// the window's scheduler; a re-application does nothing once the window is gone or the icon file
// is missing. The desktop and the window must outlive those callbacks (closing cancels them).
// Away from Windows it does nothing.
void _schedule_windows_program_icon(Desktop& desktop, ToolkitWindow& window,
                                    std::vector<std::filesystem::path> folders = icon_folder_candidates());

}  // namespace orv
