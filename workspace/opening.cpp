// Opening a photo: the open dialog (or a name from the host or a drop), the large-image
// question, decoding to RGB on a worker thread, and the editor state a new photo starts with. Also the folder the
// open dialog starts in, remembered across runs.
#include "workspace/panel.h"

#include "core/failure_report.h"
#include "core/folders.h"
#include "core/safe_files.h"
#include "core/text_format.h"
#include "engine/metadata.h"
#include "engine/model_download.h"
#include "engine/picture_io.h"
#include "errors/friendly_errors.h"
#include "i18n/dialogs.h"
#include "core/program_folders.h"
#include "platform/windows/desktop.h"
#include "core/paths.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace orv {
namespace fs = std::filesystem;

namespace {
constexpr int SECOND_RENDER_MS = 120;

// Calls fn when the scope ends, however it ends. fn must not throw.
template <typename F>
struct AtScopeExit {
    F fn;
    ~AtScopeExit() { fn(); }
};

// How a photo's orientation tag turns it for viewers, as Qt reads the tag (Exif in JPEG, and
// whatever else Qt's decoders know); none when there is no tag or it cannot be read. The file is
// opened as the photo is, so a special file is refused without waiting.
QImageIOHandler::Transformations orientation_tag(const fs::path& path) {
    try {
        QFile device;
        if (!device.open(open_regular_file_for_reading(path), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return QImageIOHandler::TransformationNone;
        QImageReader reader(&device);
        reader.setDecideFormatFromContent(true);
        return reader.transformation();
    } catch (...) {
        return QImageIOHandler::TransformationNone;
    }
}

// The file types the open dialog offers; labels starting with "filetype_" are language keys.
const std::pair<const char*, const char*> SUPPORTED_FILE_PATTERNS[] = {
    {"filetype_images", "*.png *.jpg *.jpeg *.webp *.bmp"},
    {"PNG", "*.png"},
    {"JPEG", "*.jpg *.jpeg"},
    {"WebP", "*.webp"},
    {"filetype_all", "*.*"},
};
}  // namespace

std::filesystem::path RuzovaZorazudPanel::_folderpx1_path() { return ORV_REG_PATH / ORV_FOLDER_FILE; }

QString RuzovaZorazudPanel::_windows_pictures_directory() {
    std::error_code ec;
    if (const auto known = system_desktop().known_folder_pictures(); known && fs::is_directory(*known, ec))
        return path_to_qstring(*known);
    const fs::path home = home_directory();
    if (fs::is_directory(home / "Pictures", ec)) return path_to_qstring(home / "Pictures");
    return path_to_qstring(home);
}

QString RuzovaZorazudPanel::_load_last_image_directory() {
    try {
        const fs::path file = _folderpx1_path();
        if (fs::is_regular_file(file)) {
            std::ifstream in(file, std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            const QString text = QString::fromUtf8(content.str()).trimmed();
            if (!text.isEmpty()) {
                const fs::path folder = expand_user(qstring_to_path(text));
                if (fs::is_directory(folder)) return path_to_qstring(folder);
            }
        }
    } catch (const std::exception&) {
        // The remembered file unreadable, or its folder no longer a usable path: Pictures instead.
    }
    return _windows_pictures_directory();
}

void RuzovaZorazudPanel::_save_last_image_directory(const QString& chosen) {
    try {
        const fs::path folder = expand_user(qstring_to_path(chosen)).parent_path();
        if (folder.empty() || !fs::is_directory(folder)) return;
        fs::create_directories(ORV_REG_PATH);
        const QByteArray text = path_to_qstring(fs::absolute(folder)).toUtf8();
        // Replaced whole or not at all: a full disk keeps the folder remembered before.
        AtomicFile out(_folderpx1_path());
        out.write(text.constData(), std::size_t(text.size()));
        out.commit();
    } catch (...) {
        // Remembering the folder is a convenience; the previous content stays.
    }
}

void RuzovaZorazudPanel::_restore_after_native_dialog() {
    QWidget* top = window();
    if (!top || _closing) return;
    if (top->isMinimized()) top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
    top->show();
    _ensure_main_window_maximized();
    top->raise();
    top->activateWindow();
    // The keyboard focus goes back into the window, to the control that had it (the open button).
    (top->focusWidget() ? top->focusWidget() : top)->setFocus(Qt::OtherFocusReason);
}

QString RuzovaZorazudPanel::_ask_open_file_name() {
    _update_idletasks();
    FileDialogOptions options;
    options.title = _tr("open_image").toStdString();
    for (const auto& [label, patterns] : SUPPORTED_FILE_PATTERNS) {
        const QString shown = QString::fromLatin1(label).startsWith("filetype_") ? _tr(label) : QString(label);
        options.file_types.push_back({shown.toStdString(), patterns});
    }
    if (!integrated_mode()) options.initial_folder = qstring_to_path(_load_last_image_directory());
    const std::optional<fs::path> chosen = ask_open_filename(this, options);
    return chosen ? path_to_qstring(*chosen) : QString();
}

void RuzovaZorazudPanel::_open_image(const QString& file_name) { _open_image_from(file_name, file_name.isEmpty()); }

void RuzovaZorazudPanel::_open_image_from(QString file_name, bool chosen_by_user) {
    if (busy()) return;
    const bool dialog_shown = file_name.isEmpty();
    if (dialog_shown) _file_dialog_open = true;
    bool failed = false;
    {
        // In every case, also when the error box itself fails: otherwise the flag would refuse
        // every later open and the button would stay disabled.
        const AtScopeExit clean_up{[&] {
            if (dialog_shown) _file_dialog_open = false;
            if (open_button) open_button->setEnabled(!_processing);
            if (dialog_shown) _restore_after_native_dialog();
        }};
        try {
            if (open_button) open_button->setEnabled(false);
            if (dialog_shown) file_name = _ask_open_file_name();
        } catch (...) {
            failed = true;
            _show_error_box("file_dialog_open_failed_title", "file_dialog_open_failed_message",
                            std::current_exception());
        }
    }
    if (failed || file_name.isEmpty()) return;

    const fs::path path = qstring_to_path(file_name);
    try {
        // The header is small and a special file is refused without waiting, so this never
        // keeps the window busy; the question needs the size before anything is decoded.
        const PictureHeader header = read_picture_header(path);
        if (header.size.isValid() && !_orv_confirm_large_image(this, header.size.width(), header.size.height()))
            return;
    } catch (...) {
        _show_error_box("image_open_failed_title", "image_open_failed_message", std::current_exception());
        return;
    }
    _start_reading_photo(path, chosen_by_user);
}

// Decoding a large photo takes seconds, so it happens on a worker thread while the window stays
// responsive (it repaints and can be closed) with a wait cursor and a status text. Its metadata is
// read there too, once, so that saving a result only writes. Until the photo arrives, nothing can
// be started on the old one: opening, upscaling and saving wait.
void RuzovaZorazudPanel::_start_reading_photo(const fs::path& path, bool chosen_by_user) {
    _reading_photo = true;
    _reading_state = {};
    for (QWidget* widget : std::initializer_list<QWidget*>{open_button, remove_button, save_button})
        if (widget) {
            _reading_state.disabled.emplace_back(widget, widget->isEnabled());
            widget->setEnabled(false);
        }
    if (status_label) {
        _reading_state.status = status_label->text();
        status_label->setText(_tr("photo_loading"));
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);  // over the canvas' own cursors too
    _update_idletasks();
    try {
        // Decoding has no stop point: the owner's stop waits for the photo to be read.
        _workers.start([this, path, chosen_by_user](std::stop_token) {
            QImage decoded;
            PictureMetadata metadata;
            QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;
            std::exception_ptr error;
            try {
                decoded = read_picture(path);
                metadata = PictureMetadata::read_from(path);
                orientation = orientation_tag(path);
            } catch (...) {
                error = std::current_exception();
            }
            _post_ui([this, path, decoded, chosen_by_user, error, metadata, orientation] {
                _photo_read(path, decoded, chosen_by_user, error, metadata, orientation);
            });
        });
    } catch (const std::exception&) {
        _photo_read(path, {}, chosen_by_user, std::current_exception());
    }
}

void RuzovaZorazudPanel::_photo_read(const fs::path& path, QImage photo, bool chosen_by_user, std::exception_ptr error,
                                     PictureMetadata metadata, QImageIOHandler::Transformations orientation) {
    _reading_photo = false;
    QGuiApplication::restoreOverrideCursor();
    if (error || photo.isNull()) {
        // Everything as it was before the request: the previous photo, if any, stays.
        for (const auto& [widget, enabled] : _reading_state.disabled)
            if (widget) widget->setEnabled(enabled);
        if (status_label) status_label->setText(_reading_state.status);
        _reading_state = {};
        _show_error_box("image_open_failed_title", "image_open_failed_message",
                        error ? error : std::make_exception_ptr(PictureError("the picture is empty")));
        return;
    }
    _reading_state = {};
    _adopt_opened_photo(path, std::move(photo), chosen_by_user, std::move(metadata), orientation);
}

void RuzovaZorazudPanel::_adopt_opened_photo(const std::filesystem::path& path, QImage photo, bool chosen_by_user,
                                             PictureMetadata metadata, QImageIOHandler::Transformations orientation) {
    source_path = path;
    source_metadata = std::move(metadata);
    _photo_orientation = orientation;
    // What results will lack, told where a user who starts the program from a terminal sees it.
    if (!source_metadata.problem().empty())
        std::fprintf(stderr, "%s: note: results are written without some of the photo's metadata: %s\n",
                     QCoreApplication::applicationName().toLocal8Bit().constData(), source_metadata.problem().c_str());
    if (chosen_by_user && !integrated_mode()) _save_last_image_directory(path_to_qstring(path));
    original_image = photo;
    result_image = photo;  // pictures are never changed in place, so sharing the pixels is safe
    _sharpened = QImage();
    _sharp_base = QImage();
    _forget_strength_result();
    _pan_center.reset();
    _pan_start.reset();
    if (canvas) canvas->setCursor(Qt::ArrowCursor);
    tool_mode.set(_tr("preview_result"));
    _set_editor_enabled(true);
    _stop_progress(false);
    if (status_label) status_label->setText(_tr("photo_ready"));
    _update_size_info();
    _update_idletasks();
    _schedule_render();
    after(SECOND_RENDER_MS, [this] { _schedule_render(); }, "_schedule_render");
}

void RuzovaZorazudPanel::_show_error_box(const QString& title_key, const QString& message_key,
                                         std::exception_ptr error) {
    // The message's placeholder is filled here, so it is translated here; the title stays a key
    // so that the dialog layer can tell which failure it is.
    std::string text;
    try {
        text = format_text(_tr(message_key).toStdString(), {{"error", exception_message(error)}});
    } catch (...) {
        text = exception_message(error);
    }
    show_error(this, _tr(title_key).toStdString(), text);
}

// A picture file dropped onto the window opens as if it had been chosen in the open dialog; a
// model file is offered for installing.
bool RuzovaZorazudPanel::_dropped_file(const QMimeData* mime, QString* file_name) const {
    if (!mime || !mime->hasUrls()) return false;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) continue;
        if (file_name) *file_name = url.toLocalFile();
        return true;
    }
    return false;
}

void RuzovaZorazudPanel::_bind_editing_shortcuts() {
    setAcceptDrops(true);
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    save->setContext(Qt::WindowShortcut);
    QObject::connect(save, &QShortcut::activated, this, [this] {
        // Exactly what the save button does, and only when the button could be pressed.
        if (!save_button || !save_button->isEnabled()) return;
        run_guarded([this] { _save_result(); }, "_save_result", scheduler().failure_handler());
    });
}

bool RuzovaZorazudPanel::_dropped_model_address(const QMimeData* mime, std::string* address) const {
    if (!mime || !mime->hasUrls()) return false;
    for (const QUrl& url : mime->urls()) {
        const std::string text = url.toString().toStdString();
        if (!is_download_address(text) || !_is_model_file_name(url.path())) continue;
        if (address) *address = text;
        return true;
    }
    return false;
}

void RuzovaZorazudPanel::dragEnterEvent(QDragEnterEvent* event) {
    if (!busy() && (_dropped_file(event->mimeData(), nullptr) || _dropped_model_address(event->mimeData(), nullptr)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void RuzovaZorazudPanel::dropEvent(QDropEvent* event) {
    QString file_name;
    std::string address;
    if (!busy() && !_dropped_file(event->mimeData(), &file_name) && _dropped_model_address(event->mimeData(), &address)) {
        // A link to a model file: offered for downloading and installing, as the file would be.
        event->acceptProposedAction();
        after_idle([this, address] { _offer_dropped_model({{}, address}); }, "_offer_dropped_model");
        return;
    }
    if (busy() || file_name.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Handled once the drop has finished, so that no dialog shows inside the drag. A model file
    // is offered for installing (model_setup.cpp); anything else opens as a photo.
    if (_is_model_file_name(file_name))
        after_idle([this, file_name] { _offer_dropped_model({qstring_to_path(file_name), {}}); }, "_offer_dropped_model");
    else
        after_idle([this, file_name] { _open_image_from(file_name, true); }, "_open_dropped_file");
}

}  // namespace orv
