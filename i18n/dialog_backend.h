// What a dialog backend shows: the kinds of message box and file dialog, their options, and the
// interface the toolkit's dialogs (qt_dialog_backend.h) and the tests' recording double implement.
// The facade in dialogs.h hands them their texts final. Interface thread only.
#pragma once

#include <QColor>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace orv {

enum class DialogKind {
    error,
    warning,
    information,
    ask_yes_no,        // answered true or false
    ask_ok_cancel,
    ask_retry_cancel,
    ask_question,      // answered with the text "yes" or "no"
    open_file,
    open_files,
    save_as,
    choose_folder,
    choose_colour,
};

// One choice of the file-type list: a label and its patterns, "*.png *.jpg".
struct FileType {
    std::string label;
    std::string patterns;
};

struct FileDialogOptions {
    std::string title;
    std::filesystem::path initial_folder;  // empty: the toolkit's choice
    std::string initial_file;              // proposed file name (save as)
    std::string default_extension;         // ".png", added when the user types none (save as)
    std::vector<FileType> file_types;      // in the order offered; the first is preselected
    bool confirm_overwrite = true;         // save as: the dialog asks before naming an existing file
};

// The dialogs as the toolkit shows them. Texts arrive final (translated, replaced).
class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    // A message box of one of the seven message kinds; the answer of a question (true for
    // yes, OK, retry), true for the three plain boxes.
    virtual bool message_box(DialogKind kind, QWidget* parent, const std::string& title, const std::string& message) = 0;
    virtual std::optional<std::filesystem::path> open_file(QWidget* parent, const FileDialogOptions& options) = 0;
    virtual std::vector<std::filesystem::path> open_files(QWidget* parent, const FileDialogOptions& options) = 0;
    virtual std::optional<std::filesystem::path> save_as(QWidget* parent, const FileDialogOptions& options) = 0;
    virtual std::optional<std::filesystem::path> choose_folder(QWidget* parent, const FileDialogOptions& options) = 0;
    // An invalid answer colour never reaches the caller: the facade turns it into nothing.
    virtual std::optional<QColor> choose_colour(QWidget* parent, const std::string& title, const QColor& initial) = 0;
};

}  // namespace orv
