// The desktop away from Windows: there is no native window, monitor, icon, language or folder to
// ask about, so every query gives its empty answer and every command does nothing. The callers'
// portable paths (toolkit geometry, screen size, locale, home folder) take over from there.
#include "platform/windows/desktop.h"

namespace orv {
namespace {

class FallbackDesktop final : public Desktop {
public:
    bool available() const override { return false; }

    bool is_window(NativeHandle) override { return false; }
    NativeHandle root_ancestor(NativeHandle) override { return 0; }
    std::optional<NativeRect> monitor_work_area(NativeHandle) override { return std::nullopt; }
    bool is_zoomed(NativeHandle) override { return false; }
    bool is_iconic(NativeHandle) override { return false; }
    std::optional<NativeRect> window_rect(NativeHandle) override { return std::nullopt; }
    bool show_window(NativeHandle, ShowCommand) override { return false; }
    void set_owner(NativeHandle, NativeHandle) override {}

    int system_metric(int) override { return 0; }
    NativeHandle load_icon_file(const std::filesystem::path&, int) override { return 0; }
    void send_set_icon(NativeHandle, IconKind, NativeHandle) override {}

    bool set_process_dpi_awareness(int) override { return false; }
    void set_process_dpi_aware() override {}
    void set_app_user_model_id(const std::wstring&) override {}

    std::optional<std::uint16_t> user_default_ui_language() override { return std::nullopt; }
    std::optional<std::filesystem::path> known_folder_pictures() override { return std::nullopt; }
    std::optional<std::vector<std::string>> command_line_arguments() override { return std::nullopt; }
};

}  // namespace

Desktop& system_desktop() {
    static FallbackDesktop desktop;
    return desktop;
}

}  // namespace orv
