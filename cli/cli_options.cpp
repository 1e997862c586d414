/*
 * Turns the upscale tool's argument list into a CliOptions value and holds its usage text.
 * parse_cli_options walks the arguments once, separating operands from options, which take their
 * value as "--name=value" or as the next argument. Each value goes through a small helper that
 * checks its form and range and throws UsageError with a message naming the option. After the
 * loop, checks that involve several options run: a single size option, --install-model alone. The
 * operands then split into the inputs and the last one, the output. The caller supplies the
 * processor count that bounds --threads.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace orv::cli {

namespace {

// from_chars must consume the whole text, so "12abc" and an empty string are refused; it skips no
// spaces and takes no leading '+'. isfinite then refuses "inf" and "nan", which from_chars does
// parse.
double number(const std::string& option, const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        throw UsageError(option + " needs a number, not \"" + text + "\"");
    return value;
}

// Only these four exact spellings pass; "4.0", "x4" or "3" are refused rather than rounded.
double scale(const std::string& text) {
    if (text == "2" || text == "2x") return 2.0;
    if (text == "4" || text == "4x") return 4.0;
    throw UsageError("--scale is 2 or 4, not \"" + text + "\"");
}

// Both ends count as valid and fractions pass, so "0", "100" and "62.5" are accepted; the message
// repeats the text as typed.
double strength(const std::string& text) {
    const double value = number("--strength", text);
    if (value < 0 || value > 100) throw UsageError("--strength lies between 0 and 100, not " + text);
    return value;
}

// A plain whole number from 1 to the machine's logical processors: more threads than processors
// only make the model's threads wait for each other.
int threads(const std::string& text, int processors) {
    // Allowing at most 9 digits keeps std::stoi within int, since 999999999 fits, so it can never
    // throw. Signs, spaces and decimals fail the digit test, while leading zeros pass: "007" gives
    // 7. "0" passes the digits and fails below.
    const bool digits = !text.empty() && text.size() <= 9 &&
                        std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    if (!digits) throw UsageError("--threads needs a whole number, not \"" + text + "\"");
    const int value = std::stoi(text);
    if (value < 1) throw UsageError("--threads is at least 1, not " + text);
    if (value > processors)
        throw UsageError("--threads is at most " + std::to_string(processors) + ", the logical processors of this machine, not " + text);
    return value;
}

// A side of the result in pixels: a plain whole number from 1.
std::int64_t pixels(const std::string& option, const std::string& text) {
    // The same 9-digit cap keeps std::stoll far from overflow; "0" is refused by the < 1 test, so
    // every returned side is at least 1.
    const bool digits = !text.empty() && text.size() <= 9 &&
                        std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoll(text) < 1) throw UsageError(option + " needs a whole number of pixels, not \"" + text + "\"");
    return std::stoll(text);
}

// Arguments arrive as UTF-8; the path type reads plain strings in the system's code page.
std::filesystem::path utf8_path(const std::string& text) { return std::filesystem::path(std::u8string(text.begin(), text.end())); }

}  // namespace

std::string cli_usage() {
    return "usage: orv-upscale [options] INPUT OUTPUT\n"
           "       orv-upscale [options] INPUT... FOLDER\n"
           "       orv-upscale [options] SRC_FOLDER DEST_FOLDER\n"
           "       orv-upscale --install-model SOURCE\n"
           "\n"
           "Enlarges photos with the realesr-general-x4v3 model. INPUT may be a PNG, JPEG, WebP,\n"
           "TIFF or BMP photo; 16-bit photos are reduced to 8 bits per channel.\n"
           "\n"
           "  --scale 2|4         enlargement (default 2); results are capped near 80 megapixels\n"
           "  --width W, --height H, --long-edge L\n"
           "                      instead of --scale: the result's width, height or longer side in\n"
           "                      pixels, the other side following the photo's aspect (each photo\n"
           "                      its own factor). The model enlarges 4x and the result is resampled\n"
           "                      to the size; beyond 4x the detail is interpolated (said in a note).\n"
           "                      Capped near 80 megapixels like --scale; a photo whose side is not\n"
           "                      smaller than the size asked for is refused (counted as failed)\n"
           "  --strength 0-100    mix with a plain bicubic enlargement; 100 (default) is the AI alone\n"
           "  --model FILE        the ONNX model (default: <APPDATA>/Talvenor/AI-Bibliothek/\n"
           "                      realesr-general-x4v3.onnx, APPDATA or ~/AppData/Roaming)\n"
           "  --threads N         processor threads for the model, at most the logical processors\n"
           "                      (default: all of them, at most 8; the desktop program leaves one\n"
           "                      free for its window)\n"
           "  --format FORMAT     png (default), jpg or webp: the format of results written into a\n"
           "                      FOLDER or DEST_FOLDER\n"
           "  --report FILE       appends one JSON object per line for each photo as it ends:\n"
           "                      input, output, status (written, skipped or failed), reason (for\n"
           "                      skipped and failed), width and height of the result, seconds\n"
           "  --shard K/N         with many photos, only those whose place in the list (from 0)\n"
           "                      leaves K when divided by N: N runs with K = 0 ... N-1, on as many\n"
           "                      machines, do each photo once. In a Slurm job array\n"
           "                      (sbatch --array=0-N-1) the task's share is taken without it, from\n"
           "                      SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT\n"
           "  --install-model SOURCE\n"
           "                      puts the model where the desktop program and this tool read it\n"
           "                      (the default model path above). SOURCE is an ONNX file, the\n"
           "                      network authors' PyTorch weight file (realesr-general-x4v3.pth,\n"
           "                      converted without PyTorch), or an http:// or https:// address of\n"
           "                      either. The model is checked with a small test run (one image of\n"
           "                      1 x 3 x H x W floats in, four times the size out) before it\n"
           "                      replaces an installed one; anything that fails changes nothing\n"
           "  -h, --help          this text\n"
           "\n"
           "One photo: OUTPUT ending in .png is written as PNG, .jpg or .jpeg as JPEG (quality 95),\n"
           ".webp as WebP (quality 95), .tif or .tiff as TIFF (8-bit, LZW); any other name is\n"
           "refused (exit status 2). OUTPUT may not be INPUT, a folder or a special file;\n"
           "it is checked before the work starts. The file is written whole or not at all: an\n"
           "existing OUTPUT keeps its bytes when writing fails.\n"
           "\n"
           "Many photos: when the last argument is an existing folder (it must be one when more than\n"
           "one INPUT is given), each INPUT is written to FOLDER/<name>_upscaled.<format>; later\n"
           "photos of the same name get \"<name>_upscaled (2).<format>\", \"(3)\"... in the order\n"
           "given. The model is loaded once. An existing result is never overwritten, also not one\n"
           "another run writes meanwhile: that photo is skipped. A photo that fails is reported and\n"
           "the others go on. The last line counts what was written, skipped and failed.\n"
           "\n"
           "A folder tree: every photo below SRC_FOLDER (found by its content; other files are\n"
           "passed over, as are hidden files and folders and links that lead back into the tree) is\n"
           "written to DEST_FOLDER/<its folder below SRC_FOLDER>/<name>_upscaled.<format>, the\n"
           "folders made as needed, in the order of their paths; otherwise as for many photos.\n"
           "DEST_FOLDER may lie inside SRC_FOLDER (it is passed over), not around it.\n"
           "\n"
           "Ctrl+C (or SIGTERM) stops the work; the photo in progress is not written, finished ones\n"
           "stay. Once a result is being written, that file is finished first and nothing else is\n"
           "started. A second Ctrl+C stops at once.\n"
           "Exit status: 0 done (for many photos: none failed; skipped ones are done already),\n"
           "1 failed, 2 bad command line, 130 interrupted (Ctrl+C), 143 terminated (SIGTERM).\n";
}

// For example, "--scale=4 a.png b.png out" gives scale 4.0, inputs a.png and b.png, and output
// out. Options and operands may be interleaved in any order.
CliOptions parse_cli_options(const std::vector<std::string>& arguments, int processors) {
    CliOptions options;
    std::vector<std::string> operands;
    std::vector<std::string> sizes;  // the options that set the result's size, as given
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is shorter than 2 characters and so counts as an operand. After "--" every
        // argument is an operand, so a file named "--scale" can still be given.
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        // Help does not end the loop, so an unknown option or a bad value after "-h" still throws.
        // The return after the loop only skips the checks on operands and sizes.
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            continue;
        }
        std::string name = argument, value;
        // Only long options take "=". The split is at the first '=', so "--model=a=b.onnx" gives
        // the value "a=b.onnx", and "--scale=" gives an empty value for the helper to refuse.
        // Other single-dash forms fall through to "unknown option".
        const bool inline_value = argument.rfind("--", 0) == 0 && argument.find('=') != std::string::npos;
        if (inline_value) {
            name = argument.substr(0, argument.find('='));
            value = argument.substr(argument.find('=') + 1);
        }
        static const char* const known[] = {"--scale", "--strength", "--model", "--threads", "--format", "--install-model",
                                            "--width", "--height", "--long-edge", "--report", "--shard"};
        // The name is checked before any value is taken, so an unknown option never swallows the
        // argument after it.
        if (std::none_of(std::begin(known), std::end(known), [&](const char* option) { return name == option; }))
            throw UsageError("unknown option " + name);
        if (!inline_value) {
            // The next argument is taken as the value even when it starts with '-': "--strength
            // -5" reaches strength() and fails its range check, not a "needs a value" check.
            if (i + 1 >= arguments.size()) throw UsageError(name + " needs a value");
            value = arguments[++i];
        }
        // The branches are independent ifs, and each known name matches exactly one of them. A
        // repeated option simply overwrites the earlier value.
        if (name == "--scale") {
            options.scale = scale(value);
            sizes.push_back(name);
        }
        if (name == "--width" || name == "--height" || name == "--long-edge") {
            const TargetSide side = name == "--width"    ? TargetSide::width
                                    : name == "--height" ? TargetSide::height
                                                         : TargetSide::long_edge;
            // Only one target is kept, so "--width 800 --height 600" would lose the width; the
            // size check after the loop refuses that pair.
            options.target = TargetSize{side, pixels(name, value)};
            sizes.push_back(name);
        }
        if (name == "--report") {
            if (value.empty()) throw UsageError("--report needs a file");
            options.report = utf8_path(value);
        }
        if (name == "--shard") {
            // A bad shard becomes a UsageError with the same message, so the caller handles one
            // kind of command-line error.
            try {
                options.shard = parse_shard(value);
            } catch (const ShardError& e) {
                throw UsageError(e.what());
            }
        }
        if (name == "--strength") options.strength = strength(value);
        // Clamping to 1 keeps "--threads 1" valid even when the processor count passed in is zero
        // or negative.
        if (name == "--threads") options.threads = threads(value, std::max(processors, 1));
        if (name == "--model") {
            if (value.empty()) throw UsageError("--model needs a file");
            options.model = utf8_path(value);
        }
        if (name == "--install-model") {
            if (value.empty()) throw UsageError("--install-model needs a file or an address");
            options.install_model = value;
        }
        if (name == "--format") {
            // "jpeg" is folded into "jpg" so later code sees a single spelling; the comparisons
            // are case-sensitive, so "PNG" is refused.
            if (value == "jpeg") value = "jpg";
            if (value != "png" && value != "jpg" && value != "webp")
                throw UsageError("--format is png, jpg or webp, not \"" + value + "\"");
            options.format = value;
        }
    }
    // Returning here lets "-h" stand alone, with no INPUT or OUTPUT and any size options left
    // unchecked.
    if (options.help) return options;
    // One size: a scale, or a side in pixels. The same option twice is one size given again.
    for (const std::string& size : sizes)
        if (size != sizes.front())
            throw UsageError(sizes.front() + " and " + size + " both set the size of the result; give one of them");
    // Installing uses no operands and no output, so the operand split below never runs for it.
    // Options such as --scale are accepted and kept.
    if (options.install_model) {
        if (!operands.empty()) throw UsageError("--install-model takes the model file alone");
        if (options.report) throw UsageError("--report reports upscaled photos, not the model's installation");
        return options;
    }
    // The last operand is always the output and every earlier one is an input, so two operands
    // give one input and three give two.
    if (operands.size() < 2) throw UsageError("INPUT and OUTPUT are needed");
    for (std::size_t i = 0; i + 1 < operands.size(); ++i) options.inputs.push_back(utf8_path(operands[i]));
    options.output = utf8_path(operands.back());
    return options;
}

}  // namespace orv::cli
