// DarodoZidoredIru, the application root: the one main window, carrying the editor panel, the
// language of the interface and the application's own operations (start-up stages, opening the
// main window, help, language switching, shutdown). Created once by
// _create_application_root_hidden and alive until the process ends.
//
// Construction runs the start-up of the window: hidden from the first moment, dark appearance,
// language and title, the boot screen, then the named stages. A failure in a stage shows the
// start-up failure screen instead of the main window; the constructor still returns normally.
// Interface thread only.
#pragma once

#include "app/command_line.h"
#include "core/scheduler.h"
#include "i18n/language_context.h"
#include "platform/windows/desktop.h"
#include "platform/windows/main_window_placement.h"
#include "platform/windows/qt_toolkit_window.h"
#include "workspace/panel.h"

#include <QPointer>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QShortcut;

namespace orv {

// What the root takes from its surroundings; the defaults are the program's own. Tests replace
// the scheduler (a manual clock), the desktop, the end of the process and the browser.
struct RootEnvironment {
    CommandLineOptions options = COMMAND_LINE_OPTIONS;
    std::unique_ptr<Scheduler> scheduler;                // default: the Qt event loop
    Desktop* desktop = nullptr;                          // default: system_desktop()
    std::function<void(int)> exit_process;               // default: std::_Exit
    std::function<bool(const QUrl&)> open_url;           // default: the desktop's browser
};

// Holds the scheduler so that it exists before the panel, which keeps a reference to it.
struct RootSchedulerHolder {
    std::unique_ptr<Scheduler> owned_scheduler;
};

class DarodoZidoredIru : private RootSchedulerHolder, public RuzovaZorazudPanel, public LanguageContext {
public:
    DarodoZidoredIru();
    explicit DarodoZidoredIru(RootEnvironment environment);
    ~DarodoZidoredIru() override;

    // ---- Language (LanguageContext and the panel's lookups) ---------------------------------------
    std::string current_language() const override { return current_language_; }
    QString _tr(const QString& key) const override;
    QString _canonical_text(const QString& text) const override;
    QString _language_setting(const QString& key, const QString& fallback) const override;
    QString app_title() const override { return app_title_; }
    QString _refresh_app_title() override;

    // ---- Start-up -----------------------------------------------------------------------------
    // Creates the settings folder ORV_REG_PATH with its parents; an existing folder is fine.
    // Raises std::filesystem::filesystem_error when it cannot be created.
    static void _ensure_application_directories();
    // The stage running now, or the one that failed.
    std::string _startup_stage;
    // Shows the failure screen for the failure being handled (call inside a catch block).
    void _show_startup_failure();
    // The handler for failures that escape event callbacks.
    void _report_callback_failure(std::exception_ptr error, const std::string& place);

    // ---- Opening, help, shutdown ----------------------------------------------------------------
    void _open_main_window();
    void open_help_page() override;
    // Ends the program with exit code 0; returns only when the exit was substituted (tests) or a
    // close is already under way.
    void _close_application() override;
    // Help targets per language code (ORV_HELP_URL).
    std::map<std::string, std::string> help_targets;

    // ---- Placement (the platform layer does the work) -------------------------------------------
    NativeHandle _main_window_hwnd() { return placement_._main_window_hwnd(); }
    void _ensure_main_window_maximized() override { placement_._ensure_main_window_maximized(); }
    void _attach_to_owner_window() { placement_._attach_to_owner_window(); }
    void _orv_start_zoom_retries() { placement_._orv_start_zoom_retries(); }
    MainWindowPlacement& placement() { return placement_; }

    // ---- Language switching -------------------------------------------------------------------
    using FlagImages = std::map<std::string, std::optional<QImage>, std::less<>>;
    // One flag bar: its buttons by language code, in the order of SUPPORTED_LANGUAGES.
    using FlagBar = std::vector<std::pair<std::string, QPointer<QPushButton>>>;
    FlagImages _load_language_flag_images();
    QWidget* _build_language_flag_bar(QWidget* parent) override;
    void _refresh_language_buttons();
    // Writes code as the saved preference; raises std::filesystem::filesystem_error on failure.
    void _save_language_preference(const std::string& code);
    void _select_language(const std::string& code);
    void _apply_language_to_all_windows();
    std::vector<FlagBar> _language_button_groups;
    FlagImages _language_flag_images;

    // ---- Fields set before the workspace exists ------------------------------------------------
    bool integrated_mode() const override { return integrated_; }
    std::optional<QString> output_path() const override { return output_path_; }
    std::optional<std::string> input_path;
    NativeHandle owner_hwnd() const { return placement_.owner_hwnd; }
    // The boot screen, null once it is gone (replaced by the workspace or the start-up failure).
    QPointer<QFrame> _boot_frame;
    QPointer<QLabel> _boot_label;
    bool _close_request_bound = false;
    QShortcut* _open_shortcut = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    DarodoZidoredIru(RootEnvironment&& environment, int);  // environment with its defaults filled in
    void _hide_from_the_first_moment();
    void _build_boot_screen();
    void _run_startup_stages();
    void _bind_window_events();
    void _schedule_first_renders();
    void _show_failure_window();
    void _flush();

    bool integrated_ = false;
    std::optional<QString> output_path_;
    std::string current_language_;
    QString app_title_;
    Desktop& desktop_;
    std::function<void(int)> exit_process_;
    std::function<bool(const QUrl&)> open_url_;
    QtToolkitWindow toolkit_window_;
    MainWindowPlacement placement_;
};

}  // namespace orv
