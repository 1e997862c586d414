// orv-upscale: the program's upscaler for scripts, servers and measurement. The same size cap,
// tiled upscaler, blend base, strength mix and writer as the desktop program.
#include "cli/cli_options.h"
#include "cli/interrupt.h"
#include "cli/progress_line.h"
#include "cli/stderr_capture.h"
#ifdef ORV_TEST_GATES
#include "cli/test_gate.h"
#endif
#include "core/paths.h"
#include "core/program_folders.h"
#include "core/safe_files.h"
#include "engine/model_download.h"
#include "engine/model_install.h"
#include "engine/model_location.h"
#include "engine/metadata.h"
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
#include <memory>
#include <vector>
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

std::string shown(const fs::path& path) { return path_to_utf8(path); }

std::string size_text(QSize size) { return std::to_string(size.width()) + " x " + std::to_string(size.height()); }

fs::path model_path(const cli::CliOptions& options) {
    const fs::path model =
        options.model ? *options.model : _resolve_sharpen_model_path(orv_ai_directory(APPDATA_DIRECTORY));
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
    try {
        check_file_name_length(output);
    } catch (const FileError& e) {
        throw Failure("cannot write " + std::string(e.what()), exit_failed);
    }
    std::error_code ec;
    // (An existing folder is not checked here: it takes the many-photos form.)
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
    // Last, so that a name that cannot be written at all (a device, a missing folder) says so first.
    if (!picture_format_named(output))
        throw Failure("OUTPUT " + text + " names no format this tool writes; it writes " + WRITTEN_FORMATS, exit_usage);
}

void load_runtime() {
    const OnnxRuntimeStatus& runtime = load_onnx_runtime(RUNTIME_BASE_DIRECTORY);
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

// The model over the photo, tile by tile, with the progress on standard error; rows_final takes
// the result's rows as they are done (the base and the mix are made there, see EarlyResult).
QImage upscale(SharpenSession& session, const QImage& input, double factor, std::atomic<bool>& cancel,
               Ort::RunOptions& run_options, const std::string& prefix, const SharpenRowsFinal& rows_final) {
    cli::ProgressLine progress(stderr, prefix);
    try {
        UpscaleOutcome outcome = run_upscale(
            session, input, factor, cancel, run_options,
            [&](std::string_view, int, int done, int total) { progress.tile_done(done, total); }, false, rows_final);
        progress.finish();
        return outcome.ai;
    } catch (...) {
        // The progress line ends before the failure is reported below it.
        progress.finish();
        throw;
    }
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// The photo's colour profile and metadata, read before the work, go with the result. With
// Replace::never an existing file stays as it is and FileError(errc::file_exists) is thrown.
void write_result(const QImage& picture, const fs::path& output, const PictureMetadata& metadata,
                  PngImageData* png_under_way, AtomicFile::Replace replace) {
    const cli::FinalWrite finishing;  // an interrupt now waits for the whole file
    const PictureFormat format = picture_format_for(output);  // a format it names: see check_output
    std::error_code ec;
    if (output.has_parent_path()) fs::create_directories(output.parent_path(), ec);
    write_picture(picture, output, format, &metadata, png_under_way, replace);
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

// The session and run options one run of the tool works with, built once.
struct Engine {
    std::unique_ptr<_OrvSafeSession> session;
    Ort::RunOptions* run_options = nullptr;
};

Engine start_engine(const cli::CliOptions& options) {
    load_runtime();
    const fs::path model = model_path(options);
    Engine engine;
    engine.session = open_session(model, options);
    static Ort::RunOptions* run_options = new Ort::RunOptions;  // the interrupt watcher may use it to the end
    engine.run_options = run_options;
    cli::terminate_on_interrupt(*run_options);
    set_picture_allocation_limit();
    return engine;
}

// One photo through the whole road into output. label names the photo in messages; progress_prefix
// starts its progress lines; replace says whether an existing output may be replaced.
QSize upscale_one(Engine& engine, const cli::CliOptions& options, const fs::path& input, const fs::path& output,
                  const std::string& label, const std::string& progress_prefix, std::atomic<bool>& cancel,
                  AtomicFile::Replace replace) {
    const QImage photo = read_input(input);
    if (cancel.load()) throw SharpenCancelled();
    // Read now, within its limits, so that the final write only writes; what is left out is told
    // before the work.
    const PictureMetadata metadata = PictureMetadata::read_from(input);
    if (!metadata.problem().empty())
        say("note: " + shown(output) + " is written without some of its photo's metadata: " + metadata.problem());
    if (cancel.load()) throw SharpenCancelled();
    const EffectiveFactor factor = effective_factor(photo.size(), options.scale);
    say(label + ": " + result_size_note(photo.size(), factor) + ", " + std::to_string(sharpen_tile_grid(photo.size()).total()) +
        " tiles on " + joined(engine.session->providers()));
    EarlyResult early(photo, sharpen_result_size(photo.size(), factor.factor), picture_format_for(output),
                      options.strength);
    const QImage ai =
        upscale(*engine.session, photo, factor.factor, cancel, *engine.run_options, progress_prefix, early.rows_final());
    const QImage result = early.result(ai);
    if (cancel.load()) throw SharpenCancelled();
    write_result(result, output, metadata, early.png_under_way(), replace);
    return result.size();
}

int run_one(const cli::CliOptions& options, std::atomic<bool>& cancel) {
    const auto start = std::chrono::steady_clock::now();
    const fs::path& input = options.inputs.front();
    if (same_file(input, options.output)) throw Failure("OUTPUT is the input file; refusing to write over it", exit_usage);
    check_output(options.output);
    remove_abandoned_temporaries(options.output.parent_path());
    Engine engine = start_engine(options);
    const QSize written =
        upscale_one(engine, options, input, options.output, shown(input), "", cancel, AtomicFile::Replace::existing);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    say("wrote " + shown(options.output) + " (" + size_text(written) + ") in " + cli::ProgressLine::clock(seconds));
    // A request that came while the file was written: it is complete, and the run says it was stopped.
    if (cancel.load()) return cli::interrupt_exit_status();
    return 0;
}

// The result name of each photo of a many-photos run: FOLDER/<name>_upscaled<extension>, and for
// a later photo of the same name (from another folder, say two camera cards)
// "<name>_upscaled (2)<extension>", "(3)" and so on, in the order given. The names depend only on
// the inputs and their order, so a run resumed with the same arguments skips exactly what it wrote.
// Names are compared without letter case, as Windows' and macOS's file systems do; a file given
// twice keeps one name.
std::vector<fs::path> result_names(const std::vector<fs::path>& inputs, const fs::path& folder, const std::string& extension) {
    const auto folded = [](const fs::path& name) {
        std::string text = shown(name);
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    std::vector<fs::path> names;
    std::vector<std::pair<std::string, fs::path>> taken;  // folded name, the photo it belongs to
    for (const fs::path& input : inputs) {
        fs::path name;
        for (int n = 1;; ++n) {
            name = input.stem();
            name += "_upscaled" + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + extension;
            const auto owner = std::find_if(taken.begin(), taken.end(), [&](const auto& t) { return t.first == folded(name); });
            if (owner == taken.end()) {
                taken.emplace_back(folded(name), input);
                break;
            }
            if (same_file(owner->second, input)) break;
        }
        names.push_back(folder / name);
    }
    return names;
}

// Many photos into one folder, with one session. A photo that fails is reported and the others go
// on; an existing result is never overwritten.
int run_many(const cli::CliOptions& options, std::atomic<bool>& cancel) {
    const fs::path& folder = options.output;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw Failure("with more than one INPUT the last argument must be an existing folder, not " + shown(folder),
                      exit_usage);
    try {
        AtomicFile probe(folder / ".orv-upscale-probe");  // removed again when it goes
    } catch (const FileError& e) {
        throw Failure("cannot write " + std::string(e.what()), exit_failed);
    }
    remove_abandoned_temporaries(folder);
    Engine engine = start_engine(options);
    const std::string extension = "." + options.format.value_or("png");
    const int total = int(options.inputs.size());
    const std::vector<fs::path> outputs = result_names(options.inputs, folder, extension);
    int written = 0, skipped = 0, failed = 0;
    auto summary = [&] {
        return std::to_string(written) + " written, " + std::to_string(skipped) + " skipped, " +
               std::to_string(failed) + " failed";
    };
    const auto start = std::chrono::steady_clock::now();
    double working_seconds = 0;  // the time spent on photos that were upscaled, for the estimate
    int worked = 0;
    for (int i = 0; i < total; ++i) {
        const fs::path& input = options.inputs[std::size_t(i)];
        const std::string label = std::to_string(i + 1) + "/" + std::to_string(total) + " " + shown(input.filename());
        const fs::path& output = outputs[std::size_t(i)];
        if (i > 0 && worked > 0) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            say("run: " + std::to_string(i) + " of " + std::to_string(total) + " photos done, elapsed " +
                cli::ProgressLine::clock(elapsed) + ", left about " +
                cli::ProgressLine::clock(working_seconds / worked * (total - i)));
        }
        if (fs::exists(fs::symlink_status(output, ec))) {
            say(label + ": skipped, " + shown(output) + " exists");
            ++skipped;
            continue;
        }
        try {
            check_file_name_length(output);  // before the work, not after it
        } catch (const FileError& e) {
            say(label + ": cannot write " + e.what());
            ++failed;
            continue;
        }
        const auto photo_start = std::chrono::steady_clock::now();
        const auto count_work = [&] {
            working_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - photo_start).count();
            ++worked;
        };
        try {
            // Another run may write the same name meanwhile: whichever is first keeps it.
            upscale_one(engine, options, input, output, label, label + " ", cancel, AtomicFile::Replace::never);
            ++written;
            count_work();
        } catch (const FileError& e) {
            if (e.code != std::errc::file_exists) throw;
            say(label + ": skipped, " + shown(output) + " exists");
            ++skipped;
        } catch (const SharpenCancelled&) {
            say(label + ": interrupted; this photo was not written");
            say(summary());
            return cli::interrupt_exit_status();
        } catch (const Failure& e) {
            say(label + ": " + e.what());
            ++failed;
            count_work();
        } catch (const std::bad_alloc&) {
            say(label + ": not enough memory");
            ++failed;
            count_work();
        } catch (const std::exception& e) {
            say(label + ": " + e.what());
            ++failed;
            count_work();
        }
        if (cancel.load()) {
            say(summary());
            return cli::interrupt_exit_status();
        }
    }
    say(summary());
    // Skipped results are there already: a resumed run that finds its earlier work is no failure.
    return failed == 0 ? 0 : exit_failed;
}

// Puts a model where the desktop program and this tool look for it: from a file or an address,
// as ONNX or as the authors' PyTorch weights. Nothing changes unless the new model passed its check.
int install_model(const std::string& source, std::atomic<bool>& cancel) {
    load_runtime();
    const fs::path target = orv_ai_path(orv_ai_directory(APPDATA_DIRECTORY));
    try {
        if (is_download_address(source)) {
            cli::ProgressLine progress(stderr, "");
            try {
                install_model_from_address(
                    source, target,
                    [&](std::int64_t received, std::int64_t total) { progress.bytes_received(received, total); },
                    [&] { progress.finish(); }, cancel);
            } catch (...) {
                // The progress line ends before the failure is reported below it.
                progress.finish();
                throw;
            }
        } else {
            const fs::path file(std::u8string(source.begin(), source.end()));
            if (same_file(file, target)) {
                say(shown(target) + " is in place already");
                return 0;
            }
            install_model_file(file, target, &cancel);
        }
    } catch (const ModelDownloadError& e) {
        if (cancel.load()) throw SharpenCancelled();
        throw Failure(std::string(e.what()) + "; nothing was changed", exit_failed);
    } catch (const ModelInstallError& e) {
        if (cancel.load()) throw SharpenCancelled();
        throw Failure(e.what(), exit_failed);
    }
    say("installed " + (is_download_address(source) ? shown_address(source) : source) + " as " + shown(target));
    return cancel.load() ? cli::interrupt_exit_status() : 0;
}

int run(const cli::CliOptions& options, std::atomic<bool>& cancel) {
    if (options.install_model) return install_model(*options.install_model, cancel);
    std::error_code ec;
    if (options.inputs.size() > 1 || fs::is_directory(options.output, ec)) return run_many(options, cancel);
    if (options.format) throw Failure("--format chooses the format of results written into a folder; "
                                      "for one photo the name of OUTPUT does", exit_usage);
    return run_one(options, cancel);
}

}  // namespace

int main(int argc, char** argv) {
    static std::atomic<bool> cancel{false};
    cli::watch_interrupts(cancel);  // before any other thread starts
#ifdef ORV_TEST_GATES
    const cli::TestGate gate;
#endif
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
