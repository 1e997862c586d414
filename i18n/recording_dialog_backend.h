// A dialog backend for tests: it shows nothing, records every call with the texts it would have
// shown, and gives scripted answers. Install it with ScopedDialogBackend. Interface thread only.
#pragma once

#include "i18n/dialogs.h"  // ScopedDialogBackend, which puts it in place

#include <deque>
#include <exception>

namespace orv {

class RecordingDialogBackend : public DialogBackend {
public:
    struct Call {
        DialogKind kind;
        QWidget* parent = nullptr;
        std::string title;
        std::string message;          // empty for file dialogs and the colour chooser
        FileDialogOptions options;    // file dialogs only
        QColor initial_colour;        // colour chooser only
    };

    // Everything the program asked for, in order.
    std::vector<Call> calls;

    // Answers: questions take the front of answers (then default_answer); file dialogs the
    // front of file_answers (then nothing); open_files the whole of files_answer.
    bool default_answer = true;
    std::deque<bool> answers;
    std::deque<std::optional<std::filesystem::path>> file_answers;
    std::vector<std::filesystem::path> files_answer;
    std::optional<QColor> colour_answer;
    // When set, every call records itself and then throws this, as a failing toolkit would.
    std::exception_ptr failure;

    bool message_box(DialogKind kind, QWidget* parent, const std::string& title, const std::string& message) override;
    std::optional<std::filesystem::path> open_file(QWidget* parent, const FileDialogOptions& options) override;
    std::vector<std::filesystem::path> open_files(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<std::filesystem::path> save_as(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<std::filesystem::path> choose_folder(QWidget* parent, const FileDialogOptions& options) override;
    std::optional<QColor> choose_colour(QWidget* parent, const std::string& title, const QColor& initial) override;

    // The last call; throws std::logic_error when there was none.
    const Call& last() const;

private:
    void record(Call call);
    std::optional<std::filesystem::path> next_file();
};

}  // namespace orv
