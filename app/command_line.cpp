/*
 * Turns the process's arguments into CommandLineOptions, or into an exit with text to print.
 * parse_into walks the arguments left to right, after reject_ambiguous_prefixes has looked up
 * every long option first. Each parser helper reports a bad argument by throwing UsageError, which
 * parse_command_line_arguments turns into exit code 2 with a usage line and an error line; a help
 * request yields the help text and exit code 0. _parse_command_line takes the program's name from
 * the first argument, prints and exits when an exit code is set, and otherwise returns the
 * options.
 */
#include "app/command_line.h"

#include "i18n/language_catalogs.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>

namespace orv {

CommandLineOptions COMMAND_LINE_OPTIONS;

namespace {

enum class Option { help, integrated, owner_hwnd, language, input, output };

// takes_value decides whether parse_into reads a value for the option or treats it as a bare flag.
struct LongOption {
    std::string_view name;
    Option option;
    bool takes_value;
};

// In the order the usage names them.
constexpr std::array<LongOption, 6> LONG_OPTIONS = {{
    {"--help", Option::help, false},
    {"--integrated", Option::integrated, false},
    {"--owner-hwnd", Option::owner_hwnd, true},
    {"--language", Option::language, true},
    {"--input", Option::input, true},
    {"--output", Option::output, true},
}};

std::string usage_line(std::string_view program) {
    return "usage: " + std::string(program) +
           " [-h] [--integrated] [--owner-hwnd OWNER_HWND] [--language {DE,EN,ES,FR,IT}] [--input INPUT]"
           " [--output OUTPUT]\n";
}

std::string help_text(std::string_view program) {
    return usage_line(program) +
           "\n"
           "Enlarges a photo 2x or 4x with the realesr-general-x4v3 super-resolution network.\n"
           "\n"
           "options:\n"
           "  -h, --help            show this help message and exit\n"
           "  --integrated          run inside a host application: open --input at once and write\n"
           "                        the applied result to --output as PNG\n"
           "  --owner-hwnd OWNER_HWND\n"
           "                        window handle of the host's window, in decimal; the main\n"
           "                        window opens on its monitor and is owned by it\n"
           "  --language {DE,EN,ES,FR,IT}\n"
           "                        interface language of this run (the saved choice stays)\n"
           "  --input INPUT         photo to open as soon as the main window is up\n"
           "  --output OUTPUT       file the result is written to in integrated mode\n";
}

// Raised inside the parser; becomes the error line and exit status 2.
struct UsageError {
    std::string message;
};

// A digit run with an optional fraction after one minus sign, so "-5", "-5.25" and "-.5" count,
// while "-5.", "-" and "-x" do not.
bool is_negative_number(std::string_view text) {
    if (text.size() < 2 || text[0] != '-') return false;
    std::size_t i = 1;
    bool digits_before = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, digits_before = true;
    if (i == text.size()) return digits_before;
    if (text[i] != '.') return false;
    ++i;
    bool digits_after = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, digits_after = true;
    return i == text.size() && digits_after;
}

// An argument that reads as an option cannot be the value of the option before it.
bool looks_like_option(std::string_view argument) {
    // Keeps negative numbers and arguments containing a blank usable as values: "-3" and "-" are
    // values, "--x" is an option.
    return argument.size() > 1 && argument[0] == '-' && !is_negative_number(argument) &&
           argument.find(' ') == std::string_view::npos;
}

// The long option that argument (up to an equals sign) spells out or is a unique prefix of;
// nullptr for none. An ambiguous prefix is a usage error.
const LongOption* find_long_option(std::string_view argument) {
    // An exact name wins before prefixes are tried. "--inp" only matches --input, while "--in"
    // matches both --integrated and --input and throws.
    const std::string_view name = argument.substr(0, argument.find('='));
    for (const LongOption& candidate : LONG_OPTIONS)
        if (candidate.name == name) return &candidate;
    std::vector<const LongOption*> matches;
    for (const LongOption& candidate : LONG_OPTIONS)
        if (candidate.name.substr(0, name.size()) == name) matches.push_back(&candidate);
    if (matches.size() > 1) {
        std::string names;
        for (const LongOption* match : matches) names += std::string(names.empty() ? "" : ", ") + std::string(match->name);
        throw UsageError{"ambiguous option: " + std::string(argument) + " could match " + names};
    }
    return matches.empty() ? nullptr : matches.front();
}

// Needs more than two characters, so a bare "--" is the separator, not a long option.
bool reads_as_long_option(std::string_view argument) { return argument.size() > 2 && argument.substr(0, 2) == "--"; }

// Every argument that reads as a long option is looked up before any is acted on, as the usual
// parsers do, so an ambiguous prefix ends the run wherever it stands, also after --help.
// Arguments after "--" are never options.
void reject_ambiguous_prefixes(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") return;
        if (reads_as_long_option(argument)) find_long_option(argument);
    }
}

std::string in_quotes(std::string_view value) { return "'" + std::string(value) + "'"; }

// A decimal integer with optional sign and surrounding blanks; a magnitude beyond 64 bits is
// held at the limit (no window has such a handle).
std::int64_t parse_handle(std::string_view text) {
    // Kept untrimmed so the error message quotes the argument exactly as given.
    const std::string_view original = text;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A sign alone or only blanks, e.g. "+" or "  ", has no digits to read.
    if (text.empty()) throw UsageError{"argument --owner-hwnd: invalid int value: " + in_quotes(original)};
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') throw UsageError{"argument --owner-hwnd: invalid int value: " + in_quotes(original)};
        // Saturates instead of overflowing: once the next digit would pass the limit, the value
        // stays at the int64 maximum, e.g. for "99999999999999999999".
        value = value > (limit - (c - '0')) / 10 ? limit : value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::string parse_language(std::string_view value) {
    if (!is_supported_language(value))
        throw UsageError{"argument --language: invalid choice: " + in_quotes(value) +
                         " (choose from 'DE', 'EN', 'ES', 'FR', 'IT')"};
    return std::string(value);
}

void apply_value(CommandLineOptions& options, Option option, std::string value) {
    switch (option) {
        // Negative handles collapse to 0, the "no owner" value; " -12 " parses to -12 and is
        // stored as 0.
        case Option::owner_hwnd: options.owner_hwnd = std::max<std::int64_t>(0, parse_handle(value)); break;
        case Option::language: options.language = parse_language(value); break;
        case Option::input: options.input_path = std::move(value); break;
        case Option::output: options.output_path = std::move(value); break;
        // Help and integrated take no value and never reach here.
        default: break;
    }
}

// Parses everything; returns true when help was asked for (the rest is then not read).
bool parse_into(CommandLineOptions& options, const std::vector<std::string>& arguments) {
    // Runs before the loop so an ambiguous prefix fails even when it stands after -h or --help.
    reject_ambiguous_prefixes(arguments);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Everything after the separator is stored in ignored unread, even text shaped like
        // options.
        if (argument == "--") {
            options.ignored.insert(options.ignored.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                   arguments.end());
            return false;
        }
        // Only the exact short form; "-hx" is not a long option and lands in ignored.
        if (argument == "-h") return true;
        if (!reads_as_long_option(argument)) {
            options.ignored.push_back(argument);
            continue;
        }
        const std::size_t equals = argument.find('=');
        const LongOption* option = find_long_option(argument);
        // Unknown long options, with or without "=value", are kept in ignored instead of failing.
        if (!option) {
            options.ignored.push_back(argument);
            continue;
        }
        // Help and integrated are the only flag options, so any other flag reaching this branch
        // sets integrated. A value such as "--integrated=yes" is an error.
        if (!option->takes_value) {
            if (equals != std::string::npos)
                throw UsageError{"argument " + std::string(option->name) + ": ignored explicit argument " +
                                 in_quotes(argument.substr(equals + 1))};
            if (option->option == Option::help) return true;
            options.integrated = true;
            continue;
        }
        // A value after "=" is taken as it stands, even when empty or starting with a minus sign.
        if (equals != std::string::npos) {
            apply_value(options, option->option, argument.substr(equals + 1));
        } else if (i + 1 < arguments.size() && !looks_like_option(arguments[i + 1])) {
            apply_value(options, option->option, arguments[++i]);
        } else {
            throw UsageError{"argument " + std::string(option->name) + ": expected one argument"};
        }
    }
    return false;
}

}  // namespace

CommandLineParse parse_command_line_arguments(const std::vector<std::string>& arguments, std::string_view program_name) {
    CommandLineParse result;
    try {
        // exit_code stays empty when neither help nor an error occurred; callers test that to run
        // the program.
        if (parse_into(result.options, arguments)) {
            result.exit_code = 0;
            result.standard_output = help_text(program_name);
        }
    } catch (const UsageError& error) {
        result.exit_code = 2;
        // Usage line first, then "name: error: message".
        result.standard_error = usage_line(program_name) + std::string(program_name) + ": error: " + error.message + "\n";
    }
    return result;
}

CommandLineOptions _parse_command_line(const std::vector<std::string>& arguments_with_program) {
    // Used when no arguments are given or the first one ends in a path separator.
    std::string program = "orv-upscaler";
    if (!arguments_with_program.empty()) {
        // Cut by hand: a path made from UTF-8 bytes reads them in the ANSI code page on Windows.
        const std::string& path = arguments_with_program.front();
        // With no separator find_last_of returns npos, and npos + 1 wraps to 0, so the whole
        // argument is the name.
        const std::string name = path.substr(path.find_last_of("/\\") + 1);
        if (!name.empty()) program = name;
    }
    // Drops the program's own name; an empty list gives an empty range.
    const std::vector<std::string> arguments(
        arguments_with_program.empty() ? arguments_with_program.end() : arguments_with_program.begin() + 1,
        arguments_with_program.end());
    CommandLineParse parsed = parse_command_line_arguments(arguments, program);
    // No exit code means a normal run, so the options go back to the caller.
    if (!parsed.exit_code) return std::move(parsed.options);
    std::cout << parsed.standard_output << std::flush;
    std::cerr << parsed.standard_error << std::flush;
    // Ends the process here, after flushing both streams, with 0 for help or 2 for a usage error.
    std::exit(*parsed.exit_code);
}

CommandLineOptions _parse_command_line(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    // Null argv entries become empty strings, so the parser never reads a null pointer.
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
    return _parse_command_line(arguments);
}


}  // namespace orv
