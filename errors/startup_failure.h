// What the program does with a failure it cannot recover from at the place it happened:
//
// - a failure in a start-up stage replaces the content of the root window with a failure
//   screen naming the stage, the end of the failure report and the start-up log's path, with a
//   button that closes the program;
// - a failure that escapes an event callback once the program runs is written to the start-up
//   log and to standard error and shown in an error box, which the dialog layer turns into the
//   friendly text.
//
// Both write RUNTIME_BASE_DIRECTORY / "startup_error.log", which therefore holds the latest
// failure of either kind. Interface thread only.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QPushButton;
class QWidget;

namespace orv {

inline constexpr const char* ORV_STARTUP_LOG_FILE = "startup_error.log";
// How much of a report the failure screen and the error box show: its end, where the type and
// the message stand.
inline constexpr std::size_t STARTUP_FAILURE_REPORT_CHARACTERS = 4500;
inline constexpr std::size_t CALLBACK_FAILURE_REPORT_CHARACTERS = 3500;

// The last count characters (not bytes) of UTF-8 text; all of it when shorter.
std::string last_characters(std::string_view text, std::size_t count);

// Writes report as the whole content of folder / "startup_error.log" (UTF-8, the platform's line
// ends) and returns the file's path; nothing when writing failed.
std::optional<std::filesystem::path> _write_startup_log(const std::string& report,
                                                        const std::filesystem::path& folder);
std::optional<std::filesystem::path> _write_startup_log(const std::string& report);  // RUNTIME_BASE_DIRECTORY

// "Startabschnitt: <stage>", a blank line, the report's last 4500 characters and, when the log
// was written, "\n\nFehlerprotokoll:\n<log path>".
std::string startup_failure_detail(std::string_view stage, std::string_view report,
                                   const std::optional<std::filesystem::path>& log);

// What the failure screen shows and does. The texts arrive translated.
struct StartupFailure {
    std::string stage;
    std::string report;
    std::string title;        // startup_failed_title
    std::string close_text;   // close_program
    std::function<void()> close;  // the close button's command
    std::filesystem::path log_folder;
};

// Writes the log and standard error, then replaces every child of root by the failure screen
// and shows root (raised, focused). Failures while tearing down or showing are ignored; failures
// while building the screen reach the caller. Returns the close button.
QPushButton* _show_startup_failure(QWidget* root, const StartupFailure& failure);

// The callback-failure handler: formats the report of error (places: where it escaped), writes
// it to the log in log_folder and to standard error, and shows an error box owned by root titled
// with the application's text of program_error_title (the key itself without an application or
// text), whose message is the report's last 3500 characters. Never throws.
void report_callback_failure(QWidget* root, std::exception_ptr error, const std::string& place,
                             const std::filesystem::path& log_folder);

}  // namespace orv
