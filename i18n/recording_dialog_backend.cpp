/*
 * Each dialog call goes through record first, which appends a Call and then rethrows failure if
 * one is set, so even a failing call shows in calls. Only after that is an answer taken. Questions
 * and file dialogs take theirs from the front of their queues, while open_files and choose_colour
 * return the same stored answer on every call.
 */
#include "i18n/recording_dialog_backend.h"

#include <stdexcept>

namespace orv {
namespace fs = std::filesystem;

void RecordingDialogBackend::record(Call call) {
    // Appending before the rethrow keeps the failing call in calls for the test to inspect.
    calls.push_back(std::move(call));
    if (failure) std::rethrow_exception(failure);
}

std::optional<fs::path> RecordingDialogBackend::next_file() {
    // An exhausted queue answers as a cancelled dialog; a queued nullopt does the same for one
    // call only.
    if (file_answers.empty()) return std::nullopt;
    std::optional<fs::path> answer = std::move(file_answers.front());
    file_answers.pop_front();
    return answer;
}

bool RecordingDialogBackend::message_box(DialogKind kind, QWidget* parent, const std::string& title,
                                         const std::string& message) {
    record({kind, parent, title, message, {}, {}});
    // These boxes consume no answer, so queued answers line up with questions alone: with answers
    // {false}, a warning and then a question give true, then false.
    if (kind == DialogKind::error || kind == DialogKind::warning || kind == DialogKind::information) return true;
    if (answers.empty()) return default_answer;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<fs::path> RecordingDialogBackend::open_file(QWidget* parent, const FileDialogOptions& options) {
    record({DialogKind::open_file, parent, options.title, {}, options, {}});
    return next_file();
}

std::vector<fs::path> RecordingDialogBackend::open_files(QWidget* parent, const FileDialogOptions& options) {
    record({DialogKind::open_files, parent, options.title, {}, options, {}});
    return files_answer;
}

std::optional<fs::path> RecordingDialogBackend::save_as(QWidget* parent, const FileDialogOptions& options) {
    record({DialogKind::save_as, parent, options.title, {}, options, {}});
    return next_file();
}

std::optional<fs::path> RecordingDialogBackend::choose_folder(QWidget* parent, const FileDialogOptions& options) {
    record({DialogKind::choose_folder, parent, options.title, {}, options, {}});
    return next_file();
}

std::optional<QColor> RecordingDialogBackend::choose_colour(QWidget* parent, const std::string& title,
                                                           const QColor& initial) {
    record({DialogKind::choose_colour, parent, title, {}, {}, initial});
    return colour_answer;
}

const RecordingDialogBackend::Call& RecordingDialogBackend::last() const {
    if (calls.empty()) throw std::logic_error("no dialog was shown");
    return calls.back();
}

}  // namespace orv
