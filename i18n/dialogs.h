// The one door to every message box, file dialog and colour chooser of the program. Titles and
// messages may be language keys: once the translating layer is installed they are translated
// for the language of the application found from the parent (a call without a parent stays
// untranslated), and error boxes are offered to the friendly replacement first; a message that
// keeps its text has the English reasons in it translated too (i18n/failure_reasons.h). The dialogs
// themselves come from a backend: Qt in the program, a recording double in tests.
// Interface thread only. A backend's failure reaches the caller unchanged.
#pragma once

#include "i18n/dialog_backend.h"

#include <QColor>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class QWidget;

namespace orv {

// Replaces the backend (nullptr restores the Qt one) and returns the previous one.
std::shared_ptr<DialogBackend> set_dialog_backend(std::shared_ptr<DialogBackend> backend);
std::shared_ptr<DialogBackend> dialog_backend();

// Puts a backend in place for one scope (tests) and restores the previous one after.
class ScopedDialogBackend {
public:
    explicit ScopedDialogBackend(std::shared_ptr<DialogBackend> backend);
    ~ScopedDialogBackend();
    ScopedDialogBackend(const ScopedDialogBackend&) = delete;
    ScopedDialogBackend& operator=(const ScopedDialogBackend&) = delete;

private:
    std::shared_ptr<DialogBackend> previous_;
};

// The friendly replacement for an error box: given the parent, the title and the translated
// message, a replacement message or nothing to show the message unchanged. Must not throw.
using FriendlyReplacement =
    std::function<std::optional<std::string>(const QObject* parent, const std::string& title, const std::string& message)>;

// Turns translation on for every dialog, with friendly as the error boxes' replacement.
// Installing again changes nothing.
void _install_dialog_translation_hooks(FriendlyReplacement friendly);
bool dialog_translation_installed();

// value translated for the application found from parent (`_tr`); unchanged when no
// application is found, when parent is nullptr, or before the layer is installed.
std::string _translate_dialog_value(const QObject* parent, std::string_view value);

// Message boxes. title and message may be keys or finished texts.
void show_error(QWidget* parent, std::string_view title, std::string_view message);
void show_warning(QWidget* parent, std::string_view title, std::string_view message);
void show_info(QWidget* parent, std::string_view title, std::string_view message);
bool ask_yes_no(QWidget* parent, std::string_view title, std::string_view message);
bool ask_ok_cancel(QWidget* parent, std::string_view title, std::string_view message);
bool ask_retry_cancel(QWidget* parent, std::string_view title, std::string_view message);
std::string ask_question(QWidget* parent, std::string_view title, std::string_view message);  // "yes" / "no"

// File dialogs and the colour chooser: only the title is translated; file-type labels are the
// caller's to translate. Nothing (or an empty list) when the user cancels.
std::optional<std::filesystem::path> ask_open_filename(QWidget* parent, FileDialogOptions options);
std::vector<std::filesystem::path> ask_open_filenames(QWidget* parent, FileDialogOptions options);
std::optional<std::filesystem::path> ask_save_as_filename(QWidget* parent, FileDialogOptions options);
std::optional<std::filesystem::path> ask_directory(QWidget* parent, FileDialogOptions options);
std::optional<QColor> ask_colour(QWidget* parent, std::string_view title, const QColor& initial = QColor());

// Tests only: undoes the installation, so that a test can see the untranslated state. The
// program never uninstalls.
void _reset_dialog_translation_hooks_for_tests();

}  // namespace orv
