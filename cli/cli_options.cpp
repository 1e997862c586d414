#include "cli/cli_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orv::cli {

namespace {

double number(const std::string& option, const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        throw UsageError(option + " needs a number, not \"" + text + "\"");
    return value;
}

double scale(const std::string& text) {
    if (text == "2" || text == "2x") return 2.0;
    if (text == "4" || text == "4x") return 4.0;
    throw UsageError("--scale is 2 or 4, not \"" + text + "\"");
}

double strength(const std::string& text) {
    const double value = number("--strength", text);
    if (value < 0 || value > 100) throw UsageError("--strength lies between 0 and 100, not " + text);
    return value;
}

// A plain whole number from 1 to the machine's logical processors: more threads than processors
// only make the model's threads wait for each other.
int threads(const std::string& text, int processors) {
    const bool digits = !text.empty() && text.size() <= 9 &&
                        std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    if (!digits) throw UsageError("--threads needs a whole number, not \"" + text + "\"");
    const int value = std::stoi(text);
    if (value < 1) throw UsageError("--threads is at least 1, not " + text);
    if (value > processors)
        throw UsageError("--threads is at most " + std::to_string(processors) + ", the logical processors of this machine, not " + text);
    return value;
}

// Arguments arrive as UTF-8; the path type reads plain strings in the system's code page.
std::filesystem::path utf8_path(const std::string& text) { return std::filesystem::path(std::u8string(text.begin(), text.end())); }

}  // namespace

std::string cli_usage() {
    return "usage: orv-upscale [--scale 2|4] [--strength 0-100] [--model FILE] [--threads N] INPUT OUTPUT\n"
           "\n"
           "Enlarges the photo INPUT with the realesr-general-x4v3 model and writes OUTPUT.\n"
           "\n"
           "  --scale 2|4        enlargement (default 2); results are capped near 80 megapixels\n"
           "  --strength 0-100   mix with a plain bicubic enlargement; 100 (default) is the AI alone\n"
           "  --model FILE       the ONNX model (default: <APPDATA>/Talvenor/AI-Bibliothek/\n"
           "                     realesr-general-x4v3.onnx, APPDATA or ~/AppData/Roaming)\n"
           "  --threads N        processor threads for the model, at most the logical processors\n"
           "                     (default: all of them, at most 8; the desktop program leaves one\n"
           "                     free for its window)\n"
           "  -h, --help         this text\n"
           "\n"
           "OUTPUT ending in .jpg or .jpeg is written as JPEG (quality 95), .webp as WebP (quality 95),\n"
           "anything else as PNG. OUTPUT may not be INPUT, a folder or a special file; it is checked\n"
           "before the work starts. The file is written whole or not at all: an existing OUTPUT keeps\n"
           "its bytes when writing fails.\n"
           "\n"
           "Ctrl+C (or SIGTERM) stops the work and writes nothing; once the result is being written,\n"
           "the file is finished first and the run ends as done. A second Ctrl+C stops at once.\n"
           "Exit status: 0 done, 1 failed, 2 bad command line, 130 interrupted (Ctrl+C),\n"
           "143 terminated (SIGTERM).\n";
}

CliOptions parse_cli_options(const std::vector<std::string>& arguments, int processors) {
    CliOptions options;
    std::vector<std::string> operands;
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            continue;
        }
        std::string name = argument, value;
        const bool inline_value = argument.rfind("--", 0) == 0 && argument.find('=') != std::string::npos;
        if (inline_value) {
            name = argument.substr(0, argument.find('='));
            value = argument.substr(argument.find('=') + 1);
        }
        if (name != "--scale" && name != "--strength" && name != "--model" && name != "--threads")
            throw UsageError("unknown option " + name);
        if (!inline_value) {
            if (i + 1 >= arguments.size()) throw UsageError(name + " needs a value");
            value = arguments[++i];
        }
        if (name == "--scale") options.scale = scale(value);
        if (name == "--strength") options.strength = strength(value);
        if (name == "--threads") options.threads = threads(value, std::max(processors, 1));
        if (name == "--model") {
            if (value.empty()) throw UsageError("--model needs a file");
            options.model = utf8_path(value);
        }
    }
    if (options.help) return options;
    if (operands.size() != 2)
        throw UsageError(operands.size() < 2 ? "INPUT and OUTPUT are needed" : "only INPUT and OUTPUT may follow the options");
    options.input = utf8_path(operands[0]);
    options.output = utf8_path(operands[1]);
    return options;
}

}  // namespace orv::cli
