// Saving the result: a save dialog stand-alone, the host's output path as PNG in integrated mode
// (then the program ends), never over the photo that was opened. Files are written atomically.
#include "workspace/panel.h"

#include "core/text_format.h"
#include "picture/picture_io.h"
#include "i18n/dialogs.h"
#include "core/paths.h"

#include <QLabel>
#include <QRegularExpression>

namespace orv {
namespace fs = std::filesystem;

namespace {
const std::vector<FileType> SAVE_FILE_TYPES = {{"PNG", "*.png"}, {"JPEG", "*.jpg *.jpeg"}, {"WebP", "*.webp"}};

// The host's output file, always written as PNG: a different extension is replaced.
fs::path integrated_png_target(fs::path target) {
    if (path_to_qstring(target.extension()).toLower() != ".png") target.replace_extension(".png");
    return target;
}
}  // namespace

QString RuzovaZorazudPanel::_filename_suffix(const QString& key, const QString& fallback) {
    QString suffix = _language_setting(key, fallback).trimmed();
    if (suffix.isEmpty()) suffix = fallback;
    if (!suffix.startsWith('_')) suffix.prepend('_');
    static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    suffix.replace(forbidden, QStringLiteral("_"));
    suffix.replace(blanks, QStringLiteral("_"));
    return suffix;
}

bool RuzovaZorazudPanel::_is_original_file(const QString& file_name) {
    return source_path && !file_name.isEmpty() && same_file(qstring_to_path(file_name), *source_path);
}

bool RuzovaZorazudPanel::_confirm_overwrite(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error)) return true;
    const std::string message = format_text(_tr("overwrite_message").toStdString(),
                                            {{"file", path_to_qstring(file.filename()).toStdString()}});
    return ask_yes_no(this, _tr("overwrite_title").toStdString(), message);
}

void RuzovaZorazudPanel::_warn_original_protected() {
    show_warning(this, _tr("original_protected_title").toStdString(), _tr("original_protected_message").toStdString());
}

std::optional<fs::path> RuzovaZorazudPanel::_ask_save_file_name(const QString& proposed) {
    FileDialogOptions options;
    options.title = _tr("save_result").toStdString();
    options.default_extension = ".png";
    options.initial_file = proposed.toStdString();
    options.file_types = SAVE_FILE_TYPES;
    // The dialog's own overwrite question would come before the check for the opened photo, and
    // its "yes" would then be refused: the photo is checked first, and only another existing file
    // is asked about, here.
    options.confirm_overwrite = false;
    for (;;) {
        std::optional<fs::path> chosen;
        try {
            chosen = ask_save_as_filename(this, options);
        } catch (...) {
            _restore_after_native_dialog();
            throw;  // a failing dialog is the callback guard's to report
        }
        _restore_after_native_dialog();
        if (!chosen || chosen->empty()) return std::nullopt;
        if (_is_original_file(path_to_qstring(*chosen))) {
            _warn_original_protected();
            continue;
        }
        if (_confirm_overwrite(*chosen)) return chosen;
    }
}

void RuzovaZorazudPanel::_save_result() {
    if (result_image.isNull()) return;
    std::optional<fs::path> target;
    if (const std::optional<QString> output = output_path(); integrated_mode() && output && !output->isEmpty())
        target = integrated_png_target(expand_user(qstring_to_path(*output)));

    // The saved file always matches the slider, even when a mix is still on its way.
    try {
        _settle_strength();
    } catch (...) {
        _show_error_box("save_failed_title", "save_failed_message", std::current_exception());
        return;
    }
    const QImage picture = result_image;

    fs::path file;
    if (target) {
        if (_is_original_file(path_to_qstring(*target))) {
            _warn_original_protected();
            return;
        }
        file = *target;
    } else {
        const QString stem = source_path ? path_to_qstring(source_path->stem()) : QStringLiteral("photo");
        const QString proposed = stem + _filename_suffix("filename_suffix_result", "_sharpened") + ".png";
        const std::optional<fs::path> chosen = _ask_save_file_name(proposed);
        if (!chosen) return;
        file = *chosen;
    }

    const PictureFormat format = target ? PictureFormat::png : picture_format_for(file);
    try {
        if (file.has_parent_path()) fs::create_directories(file.parent_path());
        // The result carries the photo's colour profile and metadata, read when it was opened.
        write_picture(picture, file, format, &source_metadata);
    } catch (...) {
        _show_error_box("save_failed_title", "save_failed_message", std::current_exception());
        return;
    }
    // A JPEG has no place for transparency: the result is flattened onto white, which is said.
    if (status_label)
        status_label->setText(_tr(flattens_transparency(picture, format) ? "result_saved_flattened" : "result_saved"));
    if (target) after_idle([this] { _close_application(); }, "_close_application");
}

}  // namespace orv
