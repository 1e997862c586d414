/*
 * Qt implementation of the dialog backend. A message box takes its icon, buttons and "true" button
 * from DialogKind through look_of. File and folder dialogs are configured from FileDialogOptions
 * and run through run_modal, which restores activation and focus to the originating window
 * afterwards. Texts pass as UTF-8 std::string, and paths cross into and out of Qt as UTF-16.
 */
#include "i18n/qt_dialog_backend.h"

#include <QApplication>
#include <QColorDialog>
#include <QPointer>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace orv {
namespace fs = std::filesystem;

namespace {

QString qstr(const std::string& text) { return QString::fromStdString(text); }

fs::path to_path(const QString& file) { return fs::path(file.toStdU16String()); }

QString from_path(const fs::path& path) { return QString::fromStdU16String(path.u16string()); }

// yes is both the default button and the only answer that makes message_box return true.
struct BoxLook {
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton yes;  // the button that answers true
};

BoxLook look_of(DialogKind kind) {
    switch (kind) {
        case DialogKind::error: return {QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok};
        case DialogKind::warning: return {QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok};
        case DialogKind::ask_yes_no:
        case DialogKind::ask_question:
            return {QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes};
        case DialogKind::ask_ok_cancel:
            return {QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok};
        case DialogKind::ask_retry_cancel:
            return {QMessageBox::Warning, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry};
        // Information kinds and any other value fall back to an information box with just Ok.
        default: return {QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok};
    }
}

// A configured file dialog; the caller sets the mode and runs it.
void prepare(QFileDialog& dialog, const FileDialogOptions& options) {
    QStringList filters;
    // Without file types, Qt's default filter is left in place.
    for (const FileType& type : options.file_types) filters << qt_name_filter(type);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!options.initial_folder.empty()) dialog.setDirectory(from_path(options.initial_folder));
    if (!options.initial_file.empty()) dialog.selectFile(qstr(options.initial_file));
    QString suffix = qstr(options.default_extension);
    // Qt wants the suffix without the dot, e.g. ".png" becomes "png"; an empty extension sets
    // none.
    if (suffix.startsWith('.')) suffix.remove(0, 1);
    if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
}

// Runs dialog modally; once it has closed, the window it was opened from is active again (if
// the dialog had taken the activation) with the focus where it was.
int run_modal(QDialog& dialog) {
    // QPointer becomes null if the window is deleted while the dialog runs, so it is not touched
    // afterwards.
    const QPointer<QWidget> parent = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    const int answer = dialog.exec();
    // Nothing is active, or still the dialog (the system's word that it is not may come later).
    const QWidget* active = QApplication::activeWindow();
    // Reactivates only when the parent is still shown and no other visible window has taken the
    // activation.
    if (parent && parent->isVisible() && (!active || active == &dialog || !active->isVisible())) {
        parent->activateWindow();
        (parent->focusWidget() ? parent->focusWidget() : parent.data())->setFocus(Qt::OtherFocusReason);
    }
    return answer;
}

QStringList run(QFileDialog& dialog) {
    // A cancelled dialog yields an empty list, which every caller turns into no result.
    if (run_modal(dialog) != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

}  // namespace

// Example: label "Images" and patterns "*.png *.jpg" give "Images (*.png *.jpg)".
QString qt_name_filter(const FileType& type) {
    return qstr(type.label) + " (" + qstr(type.patterns) + ")";
}

bool QtDialogBackend::message_box(DialogKind kind, QWidget* parent, const std::string& title, const std::string& message) {
    const BoxLook look = look_of(kind);
    QMessageBox box(look.icon, qstr(title), qstr(message), look.buttons, parent);
    box.setDefaultButton(look.yes);
    // Any other button, or closing the box without choosing yes, gives false.
    return run_modal(box) == look.yes;
}

std::optional<fs::path> QtDialogBackend::open_file(QWidget* parent, const FileDialogOptions& options) {
    QFileDialog dialog(parent, qstr(options.title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Only a single file that already exists can be accepted.
    dialog.setFileMode(QFileDialog::ExistingFile);
    prepare(dialog, options);
    const QStringList files = run(dialog);
    if (files.isEmpty()) return std::nullopt;
    return to_path(files.first());
}

std::vector<fs::path> QtDialogBackend::open_files(QWidget* parent, const FileDialogOptions& options) {
    QFileDialog dialog(parent, qstr(options.title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    prepare(dialog, options);
    std::vector<fs::path> chosen;
    // Cancelling yields an empty vector.
    for (const QString& file : run(dialog)) chosen.push_back(to_path(file));
    return chosen;
}

std::optional<fs::path> QtDialogBackend::save_as(QWidget* parent, const FileDialogOptions& options) {
    QFileDialog dialog(parent, qstr(options.title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's overwrite prompt is turned off exactly when confirm_overwrite is false.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.confirm_overwrite);
    prepare(dialog, options);
    const QStringList files = run(dialog);
    if (files.isEmpty()) return std::nullopt;
    return to_path(files.first());
}

std::optional<fs::path> QtDialogBackend::choose_folder(QWidget* parent, const FileDialogOptions& options) {
    QFileDialog dialog(parent, qstr(options.title));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // prepare is not used here, so file types, initial file and default extension are ignored;
    // only the starting folder applies.
    if (!options.initial_folder.empty()) dialog.setDirectory(from_path(options.initial_folder));
    const QStringList folders = run(dialog);
    if (folders.isEmpty()) return std::nullopt;
    return to_path(folders.first());
}

std::optional<QColor> QtDialogBackend::choose_colour(QWidget* parent, const std::string& title, const QColor& initial) {
    // An invalid initial colour is replaced by white. Cancelling the dialog returns an invalid
    // colour, which becomes nothing.
    const QColor colour = QColorDialog::getColor(initial.isValid() ? initial : QColor(Qt::white), parent, qstr(title));
    if (!colour.isValid()) return std::nullopt;
    return colour;
}

}  // namespace orv
