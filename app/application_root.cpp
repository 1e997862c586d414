#include "app/application_root.h"

#include "app/constants.h"
#include "app/orv_application.h"
#include "core/failure_report.h"
#include "core/text_format.h"
#include "errors/startup_failure.h"
#include "i18n/language_detection.h"
#include "core/program_folders.h"
#include "i18n/toolkit_translation.h"
#include "platform/windows/program_icon.h"
#include "workspace/theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <cstdlib>

namespace orv {
namespace {

// The boot screen's frame: keeps its label centred at 50 % of its width and 46 % of its height.
class BootFrame final : public QFrame {
public:
    using QFrame::QFrame;
    QLabel* label = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QFrame::resizeEvent(event);
        if (!label) return;
        label->adjustSize();
        label->move(width() / 2 - label->width() / 2, height() * 46 / 100 - label->height() / 2);
    }
};

RootEnvironment with_defaults(RootEnvironment environment) {
    if (!environment.scheduler) environment.scheduler = std::make_unique<QtScheduler>();
    if (!environment.desktop) environment.desktop = &system_desktop();
    if (!environment.exit_process) environment.exit_process = [](int code) { std::_Exit(code); };
    if (!environment.open_url) environment.open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return environment;
}

}  // namespace

DarodoZidoredIru::DarodoZidoredIru() : DarodoZidoredIru(RootEnvironment{}) {}

DarodoZidoredIru::DarodoZidoredIru(RootEnvironment environment)
    : DarodoZidoredIru(with_defaults(std::move(environment)), 0) {}

DarodoZidoredIru::DarodoZidoredIru(RootEnvironment&& environment, int)
    : RootSchedulerHolder{std::move(environment.scheduler)},
      RuzovaZorazudPanel(*owned_scheduler),
      desktop_(*environment.desktop),
      exit_process_(std::move(environment.exit_process)),
      open_url_(std::move(environment.open_url)),
      toolkit_window_(
          this, [this](int ms, std::function<void()> fn, const char* place) { after(ms, std::move(fn), place); },
          [this] { _schedule_render(); }),
      placement_(desktop_, toolkit_window_) {
    const CommandLineOptions& options = environment.options;
    integrated_ = options.integrated;
    if (integrated_) _hide_from_the_first_moment();
    placement_.owner_hwnd = options.owner_hwnd > 0 ? static_cast<NativeHandle>(options.owner_hwnd) : 0;
    input_path = options.input_path;
    if (options.output_path) output_path_ = QString::fromStdString(*options.output_path);
    placement_._native_main_hwnd = 0;
    placement_._applying_full_work_area = false;
    for (const auto& [code, target] : ORV_HELP_URL) help_targets.emplace(code, target);
    _resource_directory = RUNTIME_BASE_DIRECTORY;
    _model_directory = ORV_AI_DIR;

    hide();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        theme::apply_dark_appearance(*app);
        // Every window of the program carries its icon, on every platform (Windows also sets the
        // native icons itself, below).
        app->setWindowIcon(QIcon(QString::fromStdU16String(_icon_path().u16string())));
    }
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(theme::ROOT_BACKGROUND));
    setPalette(background);
    _flush();

    current_language_ = options.language ? *options.language : _load_application_language();
    // Qt's own texts follow from the first moment, so that also a start-up failure screen has them.
    install_toolkit_translation(current_language_, RUNTIME_BASE_DIRECTORY);
    _refresh_app_title();
    _schedule_windows_program_icon(desktop_, toolkit_window_);
    _startup_stage = "Grundfenster";
    const FailureHandler handler = [this](std::exception_ptr error, const std::string& place) {
        _report_callback_failure(error, place);
    };
    scheduler().set_failure_handler(handler);
    if (auto* app = dynamic_cast<OrvApplication*>(QCoreApplication::instance())) app->set_failure_handler(handler);
    _build_boot_screen();
    _run_startup_stages();
}

DarodoZidoredIru::~DarodoZidoredIru() {
    // Callbacks still pending would reach a root that is gone.
    scheduler().cancel_all();
    if (auto* app = dynamic_cast<OrvApplication*>(QCoreApplication::instance())) app->set_failure_handler({});
}

QString DarodoZidoredIru::_tr(const QString& key) const {
    return QString::fromStdString(LanguageContext::_tr(key.toStdString()));
}

QString DarodoZidoredIru::_canonical_text(const QString& text) const {
    return QString::fromStdString(LanguageContext::_canonical_text(text.toStdString()));
}

QString DarodoZidoredIru::_language_setting(const QString& key, const QString& fallback) const {
    return QString::fromStdString(LanguageContext::_language_setting(key.toStdString(), fallback.toStdString()));
}

QString DarodoZidoredIru::_refresh_app_title() {
    app_title_ = QString::fromStdString(_compose_app_title());
    setWindowTitle(app_title_);
    return app_title_;
}

// Integrated mode: tiny, far outside every monitor and fully transparent before anything else
// happens, so that the host never sees a frame before the main window opens.
void DarodoZidoredIru::_hide_from_the_first_moment() {
    // Each step on its own: one that fails (no memory) leaves the others to do their part.
    try {
        hide();
    } catch (...) {
    }
    try {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->geometry() : QRect(0, 0, 1, 1);
        setGeometry(area.right() + 1 - 32000 - 1, area.bottom() + 1 - 32000 - 1, 1, 1);
    } catch (...) {
    }
    try {
        setWindowOpacity(0.0);
    } catch (...) {
    }
}

void DarodoZidoredIru::_flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (isVisible()) repaint();
}

void DarodoZidoredIru::_ensure_application_directories() {
    std::filesystem::create_directories(ORV_REG_PATH);
    // Some libraries accept an existing file in the folder's place; the settings cannot live there.
    if (!std::filesystem::is_directory(ORV_REG_PATH))
        throw std::filesystem::filesystem_error("cannot create the settings folder", ORV_REG_PATH,
                                                std::make_error_code(std::errc::not_a_directory));
}

void DarodoZidoredIru::_build_boot_screen() {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto* frame = new BootFrame(this);
    frame->setObjectName("boot_frame");
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet("#boot_frame { background: #0b0d12; border: none; border-radius: 0; }");
    const std::string text = format_text(_tr("startup_message").toStdString(), {{"app_title", app_title_.toStdString()}});
    _boot_label = new QLabel(QString::fromStdString(text), frame);
    _boot_label->setFont(theme::ui_font(20, true));
    _boot_label->setStyleSheet("QLabel { color: #f4f7fb; background: transparent; }");
    _boot_label->setAlignment(Qt::AlignCenter);
    frame->label = _boot_label;
    grid->addWidget(frame, 0, 0, 2, 2);
    _boot_frame = frame;
    _flush();
}

void DarodoZidoredIru::_run_startup_stages() {
    const auto stage = [this](const char* name, const std::function<void()>& work) {
        _startup_stage = name;
        work();
    };
    try {
        stage("Anwendungsordner", [] { _ensure_application_directories(); });
        stage("Sprache und Flaggen", [this] {
            _language_button_groups.clear();
            _language_flag_images = _load_language_flag_images();
        });
        stage("Programmstatus", [this] { _init_object_remover_state(); });
        stage("Bedienoberfläche", [this] {
            delete _boot_frame.data();  // its label goes with it
            _build_object_remover_workspace();
            _bind_editing_shortcuts();
            _bind_view_and_cancel_shortcuts();
        });
        stage("Übersetzungen", [this] {
            _apply_language_to_all_windows();
            if (integrated_ && main_language_bar) main_language_bar->hide();
        });
        stage("Fensterereignisse", [this] { _bind_window_events(); });
        stage("Bildbereich", [this] { _schedule_first_renders(); });
    } catch (...) {
        _show_startup_failure();
    }
}

void DarodoZidoredIru::_bind_window_events() {
    _open_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    _open_shortcut->setContext(Qt::ApplicationShortcut);
    connect(_open_shortcut, &QShortcut::activated, this, _command("_open_image", [this] { _open_image(); }));
    _close_request_bound = true;
}

void DarodoZidoredIru::_schedule_first_renders() {
    after_idle([this] { _render_canvas(); }, "_render_canvas");
    after(150, [this] { _render_canvas(); }, "_render_canvas");
    after_idle([this] { _open_main_window(); }, "_open_main_window");
}

void DarodoZidoredIru::closeEvent(QCloseEvent* event) {
    if (!_close_request_bound) {
        RuzovaZorazudPanel::closeEvent(event);
        return;
    }
    event->ignore();
    _close_application();
}

// ---- Failures ----------------------------------------------------------------------------------

void DarodoZidoredIru::_show_startup_failure() {
    const std::string report = failure_report(std::current_exception(), {"start-up stage " + _startup_stage});
    // Nothing scheduled for the workspace may run over the screen that replaces it.
    scheduler().cancel_all();
    StartupFailure failure;
    failure.stage = _startup_stage;
    failure.report = report;
    failure.title = _tr("startup_failed_title").toStdString();
    failure.close_text = _tr("close_program").toStdString();
    failure.close = _command("_close_application", [this] { _close_application(); });
    failure.log_folder = RUNTIME_BASE_DIRECTORY;
    _close_request_bound = true;
    _show_failure_window();
    // The boot screen (when a stage before the workspace failed) or the workspace goes with the
    // old content; their pointers read null from then on.
    orv::_show_startup_failure(this, failure);
}

// In integrated mode the root is still tiny, off-screen and transparent; the failure must be seen,
// so it gets the normal size on the work area and full opacity.
void DarodoZidoredIru::_show_failure_window() {
    try {
        if (integrated_) {
            setGeometry([this] {
                const ScreenArea area = normal_window_geometry(placement_._integrated_work_area());
                return QRect(area.x, area.y, area.width, area.height);
            }());
            setWindowOpacity(1.0);
        } else if (!testAttribute(Qt::WA_Resized)) {
            resize(WINDOW_WIDTH, WINDOW_HEIGHT);
        }
    } catch (...) {
        // The placement's work area or the geometry failed: the screen shows where the window is.
    }
}

void DarodoZidoredIru::_report_callback_failure(std::exception_ptr error, const std::string& place) {
    report_callback_failure(this, error, place, RUNTIME_BASE_DIRECTORY);
}

}  // namespace orv
