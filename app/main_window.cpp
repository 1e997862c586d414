// The visible life of the application root: opening the main window without any intermediate
// frame, the help page, and the end of the program.
#include "app/application_root.h"

#include "app/help_page.h"
#include "core/text_format.h"
#include "i18n/dialogs.h"
#include "core/program_folders.h"
#include "workspace/canvas.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QShortcut>
#include <cstdio>
#include <iostream>

namespace orv {
namespace {

// Runs step and ignores its failure: the steps so marked may fail without stopping the rest.
template <typename Step>
void ignoring_failure(Step&& step) {
    try {
        step();
    } catch (...) {
    }
}

// Only a leading ~ that stands alone or is followed by a slash or backslash becomes the home
// folder: with home /home/u, "~/a.png" gives /home/u/a.png, while "~user/a.png" stays unchanged.
QString expand_home(const std::string& path) {
    QString text = QString::fromStdString(path);
    if (text == "~" || text.startsWith("~/") || text.startsWith("~\\")) text.replace(0, 1, QDir::homePath());
    return text;
}

}  // namespace

// The window is first shown at 1 x 1 pixel, far off-screen and transparent, so that it gets a
// native handle without a visible flash. It is then hidden natively, attached, maximized, made
// opaque and shown again, and maximizing is asked once more after that show.
void DarodoZidoredIru::_open_main_window() {
    _apply_language_to_all_windows();
    ignoring_failure([this] {
        const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                              : QRect(0, 0, 1, 1);
        // On a 1920 x 1080 screen at the origin, right() is 1919 and bottom() 1079, so the window
        // goes to (-30081, -30921); without a screen the 1 x 1 rectangle gives (-32000, -32000).
        setGeometry(screen.right() + 1 - 32000 - 1, screen.bottom() + 1 - 32000 - 1, 1, 1);
    });
    ignoring_failure([this] { setWindowOpacity(0.0); });
    show();
    _flush();
    QCoreApplication::processEvents();

    placement_._native_main_hwnd = 0;
    const NativeHandle handle = _main_window_hwnd();
    const bool native = desktop_.available() && handle != 0;
    if (native) ignoring_failure([&] { desktop_.show_window(handle, ShowCommand::hide); });
    _attach_to_owner_window();
    _ensure_main_window_maximized();
    _flush();
    ignoring_failure([this] { setWindowOpacity(1.0); });
    // Qt's own show is the fallback when there is no native handle or the native show reports
    // failure.
    if (!native || !desktop_.show_window(handle, ShowCommand::show)) show();
    _ensure_main_window_maximized();
    _flush();
    raise();
    activateWindow();
    _orv_start_zoom_retries();

    if (integrated_ && main_language_bar) main_language_bar->hide();
    // A path from the command line opens only when no picture is loaded yet, and only after the
    // event loop has gone idle rather than inside this sequence.
    if (input_path && !input_path->empty() && original_image.isNull()) {
        const QString file = expand_home(*input_path);
        after_idle([this, file] { _open_image(file); }, "_open_image");
    }
}

void DarodoZidoredIru::open_help_page() {
    auto target_of = [this](const std::string& code) {
        const auto it = help_targets.find(code);
        return it == help_targets.end() ? std::optional<std::string>() : it->second;
    };
    // A missing or valueless entry for the current language falls back to EN; an entry of only
    // spaces does not, and ends at the not-configured message after trimming.
    std::optional<std::string> configured = target_of(current_language_);
    if (!configured) configured = target_of("EN");
    const std::string target = configured ? QString::fromStdString(*configured).trimmed().toStdString() : std::string();
    if (target.empty()) {
        show_error(this, "help_not_configured_title", "help_not_configured_message");
        return;
    }
    HelpTarget help;
    bool opened = false;
    // A failure while resolving (such as a missing help file) or opening shows its own text; a
    // false answer from open_url_ shows the target, as help.shown names it.
    try {
        help = resolve_help_target(target, RUNTIME_BASE_DIRECTORY);
        opened = open_url_(help.url);
    } catch (const std::exception& failure) {
        show_error(this, "help_open_failed_title",
                   format_text(_tr("help_open_failed_message").toStdString(), {{"error", failure.what()}}));
        return;
    }
    if (!opened)
        show_error(this, "help_open_failed_title",
                   format_text(_tr("help_target_open_failed_message").toStdString(), {{"target", help.shown}}));
}

void DarodoZidoredIru::_close_application() {
    // A second close request during the shutdown returns here and does nothing.
    if (_closing) return;
    _closing = true;
    _processing = false;
    // Scheduled work is cancelled before the job counters and the canvas picture are dropped.
    ignoring_failure([this] { scheduler().cancel_all(); });
    _progress_job = 0;
    _render_job = 0;
    _canvas_photo = QImage();
    ignoring_failure([this] {
        if (canvas) canvas->delete_all_items();
    });
    ignoring_failure([this] {
        delete _open_shortcut;
        _open_shortcut = nullptr;
    });
    ignoring_failure([] { QCoreApplication::quit(); });
    ignoring_failure([this] {
        hide();
        // Deleted later: closing may run inside a click of one of these widgets.
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->deleteLater();
    });
    ignoring_failure([] {
        std::cout.flush();
        if (std::fflush(stdout) == 0) {
            std::cerr.flush();
            std::fflush(stderr);
        }
    });
    exit_process_(0);
}

}  // namespace orv
