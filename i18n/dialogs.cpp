#include "i18n/dialogs.h"

#include "i18n/failure_reasons.h"
#include "i18n/language_context.h"
#include "i18n/qt_dialog_backend.h"

#include <QWidget>

namespace orv {
namespace fs = std::filesystem;

namespace {

struct DialogLayer {
    std::shared_ptr<DialogBackend> backend;
    bool installed = false;
    FriendlyReplacement friendly;
};

DialogLayer& layer() {
    static DialogLayer state;
    return state;
}

// A dialog runs a nested event loop, during which the backend may be replaced; each call holds
// its own reference.
std::shared_ptr<DialogBackend> current_backend() {
    DialogLayer& state = layer();
    if (!state.backend) state.backend = std::make_shared<QtDialogBackend>();
    return state.backend;
}

std::optional<std::string> ask_friendly(const QObject* parent, const std::string& title, const std::string& message) {
    const FriendlyReplacement& friendly = layer().friendly;
    if (!friendly) return std::nullopt;
    try {
        return friendly(parent, title, message);
    } catch (...) {
        return std::nullopt;
    }
}

// message with the English reasons it carries (from the engine, the system) in the language of
// the application found from parent; unchanged without one, or when anything fails.
std::string with_reasons_translated(const QObject* parent, const std::string& message) {
    try {
        if (const LanguageContext* application = _application_from_parent(parent))
            return translate_failure_reasons(message, application->current_language());
    } catch (...) {
        // The reasons could not be translated: the message as it came.
    }
    return message;
}

// The message an error box shows: the translated message, or its friendly replacement. The
// title is checked as the caller passed it (a key or a finished text) and, when that does not
// call for a replacement, as translated, so that a key whose text reads like a failure title
// is treated like that title.
std::string error_message(const QObject* parent, std::string_view title, const std::string& shown_title,
                          const std::string& shown_message) {
    if (!layer().installed) return shown_message;
    std::optional<std::string> replacement = ask_friendly(parent, std::string(title), shown_message);
    if (!replacement && shown_title != title) replacement = ask_friendly(parent, shown_title, shown_message);
    return replacement ? *replacement : with_reasons_translated(parent, shown_message);
}

bool message_box(DialogKind kind, QWidget* parent, std::string_view title, std::string_view message) {
    const std::string shown_title = _translate_dialog_value(parent, title);
    std::string shown_message = _translate_dialog_value(parent, message);
    if (kind == DialogKind::error) shown_message = error_message(parent, title, shown_title, shown_message);
    return current_backend()->message_box(kind, parent, shown_title, shown_message);
}

FileDialogOptions translated(QWidget* parent, FileDialogOptions options) {
    options.title = _translate_dialog_value(parent, options.title);
    return options;
}

}  // namespace

std::shared_ptr<DialogBackend> set_dialog_backend(std::shared_ptr<DialogBackend> replacement) {
    std::shared_ptr<DialogBackend> previous = std::move(layer().backend);
    layer().backend = std::move(replacement);
    return previous;
}

std::shared_ptr<DialogBackend> dialog_backend() { return current_backend(); }

ScopedDialogBackend::ScopedDialogBackend(std::shared_ptr<DialogBackend> replacement)
    : previous_(set_dialog_backend(std::move(replacement))) {}

ScopedDialogBackend::~ScopedDialogBackend() { set_dialog_backend(std::move(previous_)); }

void _install_dialog_translation_hooks(FriendlyReplacement friendly) {
    DialogLayer& state = layer();
    if (state.installed) return;
    state.friendly = std::move(friendly);
    state.installed = true;
}

bool dialog_translation_installed() { return layer().installed; }

void _reset_dialog_translation_hooks_for_tests() {
    layer().installed = false;
    layer().friendly = nullptr;
}

std::string _translate_dialog_value(const QObject* parent, std::string_view value) {
    if (!layer().installed) return std::string(value);
    const LanguageContext* application = _application_from_parent(parent);
    if (!application) return std::string(value);
    return application->_tr(value);
}

void show_error(QWidget* parent, std::string_view title, std::string_view message) {
    message_box(DialogKind::error, parent, title, message);
}

void show_warning(QWidget* parent, std::string_view title, std::string_view message) {
    message_box(DialogKind::warning, parent, title, message);
}

void show_info(QWidget* parent, std::string_view title, std::string_view message) {
    message_box(DialogKind::information, parent, title, message);
}

bool ask_yes_no(QWidget* parent, std::string_view title, std::string_view message) {
    return message_box(DialogKind::ask_yes_no, parent, title, message);
}

bool ask_ok_cancel(QWidget* parent, std::string_view title, std::string_view message) {
    return message_box(DialogKind::ask_ok_cancel, parent, title, message);
}

bool ask_retry_cancel(QWidget* parent, std::string_view title, std::string_view message) {
    return message_box(DialogKind::ask_retry_cancel, parent, title, message);
}

std::string ask_question(QWidget* parent, std::string_view title, std::string_view message) {
    return message_box(DialogKind::ask_question, parent, title, message) ? "yes" : "no";
}

std::optional<fs::path> ask_open_filename(QWidget* parent, FileDialogOptions options) {
    return current_backend()->open_file(parent, translated(parent, std::move(options)));
}

std::vector<fs::path> ask_open_filenames(QWidget* parent, FileDialogOptions options) {
    return current_backend()->open_files(parent, translated(parent, std::move(options)));
}

std::optional<fs::path> ask_save_as_filename(QWidget* parent, FileDialogOptions options) {
    return current_backend()->save_as(parent, translated(parent, std::move(options)));
}

std::optional<fs::path> ask_directory(QWidget* parent, FileDialogOptions options) {
    return current_backend()->choose_folder(parent, translated(parent, std::move(options)));
}

std::optional<QColor> ask_colour(QWidget* parent, std::string_view title, const QColor& initial) {
    std::optional<QColor> colour = current_backend()->choose_colour(parent, _translate_dialog_value(parent, title), initial);
    if (colour && !colour->isValid()) return std::nullopt;
    return colour;
}

}  // namespace orv
