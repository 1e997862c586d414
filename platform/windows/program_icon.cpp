#include "platform/windows/program_icon.h"

#include "core/folders.h"

#include <system_error>
#include <utility>

namespace orv {
namespace fs = std::filesystem;

std::vector<NativeHandle> _NATIVE_ICON_HANDLES;

namespace {

bool is_existing_file(const fs::path& file) {
    std::error_code error;
    return fs::is_regular_file(file, error);
}

struct NativeIcon {
    IconKind kind;
    int metric;
    int fallback_size;
};

constexpr NativeIcon kNativeIcons[] = {
    {IconKind::small, METRIC_SMALL_ICON_WIDTH, SMALL_ICON_FALLBACK_SIZE},
    {IconKind::big, METRIC_ICON_WIDTH, BIG_ICON_FALLBACK_SIZE},
};

bool try_set_icon(ToolkitWindow& window, const fs::path& icon, bool as_default) {
    try {
        return window.set_icon(icon, as_default);
    } catch (...) {
        // The toolkit refused the icon (its calls may throw anything): the caller tries the other way.
        return false;
    }
}

void reapply_native_icon(Desktop& desktop, ToolkitWindow& window, const std::vector<fs::path>& folders) {
    try {
        if (!window.exists()) return;
        const fs::path icon = _icon_path(folders);
        if (is_existing_file(icon)) _set_native_window_icon(desktop, window, icon);
    } catch (...) {
        // The icon already shown stays.
    }
}

}  // namespace

std::vector<fs::path> icon_folder_candidates() {
    // A compiled program has no separate main-file folder and no unpacked resource folder: the
    // executable's folder stands for both.
    std::vector<fs::path> folders{_runtime_base_directory()};
    std::error_code error;
    if (fs::path current = fs::current_path(error); !error) folders.push_back(std::move(current));
    return folders;
}

fs::path _icon_path(const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders) {
        if (is_existing_file(folder / ORV_ICON_FILE)) return folder / ORV_ICON_FILE;
    }
    return folders.empty() ? fs::path(ORV_ICON_FILE) : folders.front() / ORV_ICON_FILE;
}

bool _set_native_window_icon(Desktop& desktop, ToolkitWindow& window, const fs::path& icon_path) {
    try {
        const NativeHandle client = window.client_handle();
        const NativeHandle root = desktop.root_ancestor(client);
        const NativeHandle frame = root != 0 ? root : client;
        if (frame == 0) return false;  // nowhere to send an icon: load none
        bool any_set = false;
        for (const NativeIcon& icon : kNativeIcons) {
            int size = desktop.system_metric(icon.metric);
            if (size == 0) size = icon.fallback_size;
            const NativeHandle handle = desktop.load_icon_file(icon_path, size);
            if (handle == 0) continue;
            _NATIVE_ICON_HANDLES.push_back(handle);
            desktop.send_set_icon(frame, icon.kind, handle);
            any_set = true;
        }
        return any_set;
    } catch (...) {
        // The toolkit's handle (or memory for the handle list) failed: the toolkit's own icon stays.
        return false;
    }
}

bool _apply_windows_program_icon(Desktop& desktop, ToolkitWindow& window, const std::vector<fs::path>& folders) {
    if (!desktop.available()) return true;
    const fs::path icon = _icon_path(folders);
    if (!is_existing_file(icon)) return false;
    // As the default of later windows too; failing that, for this window alone.
    const bool toolkit_set = try_set_icon(window, icon, true) || try_set_icon(window, icon, false);
    const bool native_set = _set_native_window_icon(desktop, window, icon);
    return toolkit_set || native_set;
}

void _schedule_windows_program_icon(Desktop& desktop, ToolkitWindow& window, std::vector<fs::path> folders) {
    if (!desktop.available()) return;
    _apply_windows_program_icon(desktop, window, folders);
    try {
        for (const int delay : ICON_REAPPLY_DELAYS_MS) {
            window.after(
                delay, [&desktop, &window, folders] { reapply_native_icon(desktop, window, folders); },
                "program icon");
        }
    } catch (...) {
        // The re-applications already scheduled still run; the rest are dropped.
    }
}

}  // namespace orv
