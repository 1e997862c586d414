// The command line: parsed once, before any window exists, into COMMAND_LINE_OPTIONS.
//
//   --integrated           run inside a host application
//   --owner-hwnd N         the host's window handle (decimal)
//   --language CODE        DE, EN, ES, FR or IT, for this run only
//   --input PATH           photo opened when the main window is up
//   --output PATH          target of the result in integrated mode
//   -h, --help             usage summary, exit status 0
//
// A value follows its option after a blank or an equals sign; a unique prefix of a long option
// stands for it (--lang); arguments the parser does not know are ignored. A bad value, a missing
// value or an ambiguous prefix ends the program with a usage line, an error line and exit
// status 2. Pure apart from _parse_command_line, which prints and exits; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct CommandLineOptions {
    bool integrated = false;
    // Native handle of the host's window; 0 for none. A negative value is taken as 0.
    std::int64_t owner_hwnd = 0;
    std::optional<std::string> language;     // one of SUPPORTED_LANGUAGES
    std::optional<std::string> input_path;
    std::optional<std::string> output_path;
    std::vector<std::string> ignored;        // arguments the parser did not recognise
};

// The outcome of parsing: the options, or the end of the program with what to print.
struct CommandLineParse {
    CommandLineOptions options;
    std::optional<int> exit_code;   // 0 after help, 2 after an error; nothing to run the program
    std::string standard_output;    // the help text
    std::string standard_error;     // the usage line and the error line
};

// Parses arguments (UTF-8, without the program's own name). program_name appears in the usage.
CommandLineParse parse_command_line_arguments(const std::vector<std::string>& arguments,
                                              std::string_view program_name = "orv-upscaler");

// Parses the process's arguments, the program's own name first. On help or a bad command line
// it prints what parse_command_line_arguments says and ends the process with its exit status;
// otherwise it returns the options. The arguments must be UTF-8: on Windows take them from the
// wide command line, not from main's argv, which holds them in the ANSI code page.
CommandLineOptions _parse_command_line(const std::vector<std::string>& arguments_with_program);
CommandLineOptions _parse_command_line(int argc, const char* const* argv);

// The parsed command line of this run; set once at start-up, read-only after.
extern CommandLineOptions COMMAND_LINE_OPTIONS;

}  // namespace orv
