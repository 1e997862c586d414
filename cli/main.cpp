// orv-upscale: the program's upscaler for scripts, servers and measurement. The same size cap,
// tiled upscaler, blend base, strength mix and writer as the desktop program.
#include "cli/cli_options.h"
#include "cli/interrupt.h"
#include "cli/progress_line.h"
#include "cli/stderr_capture.h"
#include "core/folders.h"
#include "core/safe_files.h"
#include "engine/model_location.h"
#include "engine/picture_io.h"
#include "engine/runtime_loader.h"
#include "engine/session.h"
#include "engine/size_policy.h"
#include "engine/tiler.h"
#include "processing/upscale_road.h"

#include <QCoreApplication>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

namespace fs = std::filesystem;
using namespace orv;

#if defined(__SANITIZE_ADDRESS__)
// ONNX Runtime keeps a few bytes from its start-up to the end of the process; that is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }
#endif

namespace {

constexpr int exit_failed = 1, exit_usage = 2;

// A failure that ends the program with one line on standard error.
struct Failure : std::runtime_error {
    Failure(const std::string& text, int status) : std::runtime_error(text), status(status) {}
    int status;
};

void say(const std::string& line) { std::fprintf(stderr, "orv-upscale: %s\n", line.c_str()); }

std::string shown(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string size_text(QSize size) { return std::to_string(size.width()) + " x " + std::to_string(size.height()); }

// The same file, also through another spelling of its path or a link.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(fs::absolute(a, ec), ec) == fs::weakly_canonical(fs::absolute(b, ec), ec);
}

fs::path model_path(const cli::CliOptions& options) {
    const fs::path model =
        options.model ? *options.model : _resolve_sharpen_model_path(orv_ai_directory(_appdata_directory()));
    std::error_code ec;
    if (!fs::is_regular_file(model, ec)) throw Failure("model not found: " + shown(model), exit_failed);
    return model;
}

// OUTPUT as a file this run can create or replace, checked before any work so that a wrong name
// fails in a moment instead of after the whole upscale. Writes nothing that stays.
void check_output(const fs::path& output) {
    const std::string text = shown(output);
    if (text.empty()) throw Failure("OUTPUT is empty; name the file to write", exit_usage);
    const char last = text.back();
    if (last == '/' || last == fs::path::preferred_separator || !output.has_filename() ||
        output.filename() == "." || output.filename() == "..")
        throw Failure("OUTPUT " + text + " names a folder; name the file to write", exit_usage);
    std::error_code ec;
    if (fs::is_directory(output, ec)) throw Failure("OUTPUT " + text + " is a folder; name the file to write", exit_usage);
    // The nearest folder that exists is where the missing ones would be created; a test file
    // there tells whether anything can be written (a read-only file system, no permission).
    fs::path folder = fs::absolute(output, ec).parent_path();
    while (!folder.empty() && !fs::exists(folder, ec) && folder != folder.parent_path()) folder = folder.parent_path();
    if (!fs::is_directory(folder, ec))
        throw Failure("cannot create the folder for " + text + ": " + shown(folder) + " is not a folder", exit_failed);
    const bool folder_exists = fs::is_directory(output.parent_path().empty() ? fs::path(".") : output.parent_path(), ec);
    try {
        AtomicFile test_file(folder_exists ? output : folder / ".orv-upscale-probe");  // removed when it goes
    } catch (const FileError& e) {
        if (folder_exists || !e.code) throw Failure("cannot write " + std::string(e.what()), exit_failed);
        throw Failure("cannot create the folder " + shown(output.parent_path()) + " in " + shown(folder) + ": " +
                          e.code.message(),
                      exit_failed);
    }
}

void load_runtime() {
    const OnnxRuntimeStatus& runtime = load_onnx_runtime(_runtime_base_directory());
    if (!runtime.loaded) throw Failure("ONNX Runtime is not available: " + runtime.problem, exit_failed);
}

// The photo, or a failure whose one line includes what the decoding library printed itself.
QImage read_input(const fs::path& input) {
    cli::StderrCapture held_back;
    try {
        return read_picture(input);
    } catch (const PictureError& e) {
        const std::string said = held_back.take();
        std::string text = e.what();
        if (!said.empty() && text.find(said) == std::string::npos) text += " [" + said + "]";
        throw Failure(text, exit_failed);
    }
}

// The model over the photo, tile by tile, with the progress on standard error; the base only
// when the strength mixes it in.
UpscaleOutcome upscale(SharpenSession& session, const QImage& input, double factor, double strength,
                       std::atomic<bool>& cancel, Ort::RunOptions& run_options) {
    cli::ProgressLine progress(stderr);
    const bool with_base = settled_strength_amount(strength_amount(strength)) < 1.0;
    try {
        UpscaleOutcome outcome = run_upscale(
            session, input, factor, cancel, run_options,
            [&](std::string_view, int, int done, int total) { progress.tile_done(done, total); }, with_base);
        progress.finish();
        return outcome;
    } catch (...) {
        progress.finish();
        throw;
    }
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

void write_result(const QImage& picture, const fs::path& output) {
    const cli::FinalWrite finishing;  // an interrupt now waits for the whole file
    const PictureFormat format = picture_format_for(output);
    std::string extension = shown(output.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (format == PictureFormat::png && extension != ".png")
        say("note: " + shown(output) + " is written as PNG (only .jpg, .jpeg and .webp choose another format)");
    std::error_code ec;
    if (output.has_parent_path()) fs::create_directories(output.parent_path(), ec);
    write_picture(picture, output, format);
}

std::unique_ptr<_OrvSafeSession> open_session(const fs::path& model, const cli::CliOptions& options) {
    // Unlike the window, the tool has no interface to keep responsive: every processor works.
    const int threads = options.threads.value_or(std::clamp(int(std::thread::hardware_concurrency()), 1, 8));
    try {
        return open_sharpen_session(model, threads);
    } catch (const std::exception& e) {
        throw Failure("cannot use the model " + shown(model) + ": " + e.what(), exit_failed);
    }
}

int run(const cli::CliOptions& options, std::atomic<bool>& cancel) {
    const auto start = std::chrono::steady_clock::now();
    if (same_file(options.input, options.output))
        throw Failure("OUTPUT is the input file; refusing to write over it", exit_usage);
    check_output(options.output);
    load_runtime();
    const fs::path model = model_path(options);
    const auto session = open_session(model, options);
    static Ort::RunOptions* run_options = new Ort::RunOptions;  // the interrupt watcher may use it to the end
    cli::terminate_on_interrupt(*run_options);

    set_picture_allocation_limit();
    const QImage input = read_input(options.input);
    if (cancel.load()) throw SharpenCancelled();
    const EffectiveFactor factor = effective_factor(input.size(), options.scale);
    say(shown(options.input) + ": " + size_text(input.size()) + " -> " +
        size_text(sharpen_result_size(input.size(), factor.factor)) +
        (factor.limited ? " (limited to about 80 megapixels)" : "") + ", " +
        std::to_string(sharpen_tile_grid(input.size()).total()) + " tiles on " + joined(session->providers()));

    const UpscaleOutcome outcome = upscale(*session, input, factor.factor, options.strength, cancel, *run_options);
    const QImage final_picture = mix_at_strength(outcome.base, outcome.ai, strength_amount(options.strength));
    if (cancel.load()) throw SharpenCancelled();
    write_result(final_picture, options.output);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    say("wrote " + shown(options.output) + " (" + size_text(final_picture.size()) + ") in " +
        cli::ProgressLine::clock(seconds));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    static std::atomic<bool> cancel{false};
    cli::watch_interrupts(cancel);  // before any other thread starts
    QCoreApplication application(argc, argv);  // picture plug-ins and file names in the system's encoding

    cli::CliOptions options;
    try {
        std::vector<std::string> arguments;
        for (const QString& argument : QCoreApplication::arguments().mid(1)) arguments.push_back(argument.toStdString());
        options = cli::parse_cli_options(arguments, int(std::max(1u, std::thread::hardware_concurrency())));
    } catch (const cli::UsageError& e) {
        say(e.what());
        std::fputs("Try 'orv-upscale --help'.\n", stderr);
        return exit_usage;
    }
    if (options.help) {
        std::fputs(cli::cli_usage().c_str(), stdout);
        return 0;
    }
    try {
        return run(options, cancel);
    } catch (const SharpenCancelled&) {
        say("interrupted; nothing was written");
        return cli::interrupt_exit_status();
    } catch (const Failure& e) {
        say(e.what());
        return e.status;
    } catch (const std::bad_alloc&) {
        say("not enough memory");
        return exit_failed;
    } catch (const std::exception& e) {
        say(e.what());
        return exit_failed;
    }
}
