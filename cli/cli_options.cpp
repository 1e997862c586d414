#include "cli/cli_options.h"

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

int threads(const std::string& text) {
    const double value = number("--threads", text);
    if (value < 1 || value > 1024 || value != std::floor(value))
        throw UsageError("--threads needs a whole number from 1 to 1024, not " + text);
    return int(value);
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
           "  --threads N        processor threads for the model (default: processors - 1, at most 8)\n"
           "  -h, --help         this text\n"
           "\n"
           "OUTPUT ending in .jpg or .jpeg is written as JPEG (quality 95), .webp as WebP (quality 95),\n"
           "anything else as PNG. OUTPUT may not be INPUT. Ctrl+C stops and writes nothing.\n"
           "Exit status: 0 done, 1 failed, 2 bad command line, 130 interrupted.\n";
}

CliOptions parse_cli_options(const std::vector<std::string>& arguments) {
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
        if (name == "--threads") options.threads = threads(value);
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
