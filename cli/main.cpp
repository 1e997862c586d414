// orv-upscale: the program's upscaler for scripts, servers and measurement. The same size cap,
// tiled upscaler, blend base, strength mix and writer as the desktop program.
#include "cli/cli_options.h"
#include "cli/interrupt.h"
#include "cli/photo_tree.h"
#include "cli/progress_line.h"
#include "cli/report.h"
#include "cli/result_names.h"
#include "cli/shard.h"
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
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <set>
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
// scale is a factor or the result's exact size (run_upscale takes either).
template <typename Scale>
QImage upscale(SharpenSession& session, const QImage& input, Scale scale, std::atomic<bool>& cancel,
               Ort::RunOptions& run_options, const std::string& prefix, const SharpenRowsFinal& rows_final) {
    cli::ProgressLine progress(stderr, prefix);
    try {
        UpscaleOutcome outcome = run_upscale(
            session, input, scale, cancel, run_options,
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

std::string target_option(TargetSide side) {
    return side == TargetSide::width ? "--width" : side == TargetSide::height ? "--height" : "--long-edge";
}

// Why a photo of `size` is not upscaled to target: the side it names is that long already.
Failure target_refusal(QSize size, TargetSize target) {
    const std::string side = target.side == TargetSide::width    ? "width"
                             : target.side == TargetSide::height ? "height"
                                                                 : "long edge";
    return Failure("refused: " + target_option(target.side) + " " + std::to_string(target.pixels) +
                       " is not larger than the photo's " + side + " (" + size_text(size) + "); it is not upscaled",
                   exit_failed);
}

// A photo whose header shows it already as large as the target is refused before it is decoded.
void refuse_early(const fs::path& input, TargetSize target) {
    QSize size;
    {
        cli::StderrCapture held_back;
        try {
            size = read_picture_header(input).size;
        } catch (const std::exception&) {
            // Unreadable: read_input says why.
        }
        held_back.take();
    }
    if (size.isValid() && !target_plan(size, target)) throw target_refusal(size, target);
}

// One photo through the whole road into output. label names the photo in messages; progress_prefix
// starts its progress lines; replace says whether an existing output may be replaced.
QSize upscale_one(Engine& engine, const cli::CliOptions& options, const fs::path& input, const fs::path& output,
                  const std::string& label, const std::string& progress_prefix, std::atomic<bool>& cancel,
                  AtomicFile::Replace replace) {
    if (options.target) refuse_early(input, *options.target);
    const QImage photo = read_input(input);
    if (cancel.load()) throw SharpenCancelled();
    // Read now, within its limits, so that the final write only writes; what is left out is told
    // before the work.
    const PictureMetadata metadata = PictureMetadata::read_from(input);
    if (!metadata.problem().empty())
        say("note: " + shown(output) + " is written without some of its photo's metadata: " + metadata.problem());
    if (cancel.load()) throw SharpenCancelled();
    const std::string tiles = std::to_string(sharpen_tile_grid(photo.size()).total()) + " tiles on " +
                              joined(engine.session->providers());
    const auto finish = [&](auto scale, QSize size) {
        EarlyResult early(photo, size, picture_format_for(output), options.strength);
        const QImage ai =
            upscale(*engine.session, photo, scale, cancel, *engine.run_options, progress_prefix, early.rows_final());
        const QImage result = early.result(ai);
        if (cancel.load()) throw SharpenCancelled();
        write_result(result, output, metadata, early.png_under_way(), replace);
        return result.size();
    };
    if (options.target) {
        // Each photo its own factor: the network's 4x, resampled to the size asked for.
        const std::optional<TargetPlan> plan = target_plan(photo.size(), *options.target);
        if (!plan) throw target_refusal(photo.size(), *options.target);
        say(label + ": " + result_size_note(photo.size(), *plan) + ", " + tiles);
        if (plan->interpolated) {
            char factor[32];
            std::snprintf(factor, sizeof factor, "%.2f", plan->factor.factor);
            say("note: " + label + ": " + factor + "x is beyond the network's 4x; the detail above 4x is interpolated");
        }
        return finish(plan->size, plan->size);
    }
    const EffectiveFactor factor = effective_factor(photo.size(), options.scale);
    say(label + ": " + result_size_note(photo.size(), factor) + ", " + tiles);
    return finish(factor.factor, sharpen_result_size(photo.size(), factor.factor));
}

// The report of a run that asked for one (--report), opened before the work so that a report that
// cannot be written stops the run before any photo. It may not be one of the photos or the one
// result: lines appended to a photo would spoil it.
std::unique_ptr<cli::RunReport> open_report(const cli::CliOptions& options) {
    if (!options.report) return nullptr;
    const fs::path& file = *options.report;
    for (const fs::path& photo : options.inputs)
        if (same_file(file, photo)) throw Failure("--report " + shown(file) + " is one of the photos", exit_usage);
    if (same_file(file, options.output)) throw Failure("--report " + shown(file) + " is the OUTPUT", exit_usage);
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) {
        bool photo = false;
        try {
            photo = cli::is_photo_by_content(file);
        } catch (const FileError&) {
            // Unreadable: opening it for the report says why.
        }
        if (photo) throw Failure("--report " + shown(file) + " is a photo, not a report", exit_usage);
    }
    try {
        return std::make_unique<cli::RunReport>(file);
    } catch (const FileError& e) {
        throw Failure(e.what(), exit_failed);
    }
}

// Appends a photo's line to the report, if there is one. A line that cannot be written ends the
// run: a report that leaves out photos silently would mislead whoever reads it.
void add_to_report(cli::RunReport* report, const cli::PhotoOutcome& outcome) {
    if (!report) return;
    try {
        report->add(outcome);
    } catch (const FileError& e) {
        throw Failure(std::string(e.what()) + "; stopping", exit_failed);
    }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run_one(const cli::CliOptions& options, std::atomic<bool>& cancel) {
    const auto start = std::chrono::steady_clock::now();
    const fs::path& input = options.inputs.front();
    if (same_file(input, options.output)) throw Failure("OUTPUT is the input file; refusing to write over it", exit_usage);
    check_output(options.output);
    const std::unique_ptr<cli::RunReport> report = open_report(options);
    remove_abandoned_temporaries(options.output.parent_path());
    Engine engine = start_engine(options);
    const auto photo_start = std::chrono::steady_clock::now();
    cli::PhotoOutcome outcome;
    outcome.input = input;
    outcome.output = options.output;
    std::exception_ptr failure;
    try {
        outcome.size =
            upscale_one(engine, options, input, options.output, shown(input), "", cancel, AtomicFile::Replace::existing);
    } catch (const SharpenCancelled&) {
        outcome.reason = "interrupted; not written";
        failure = std::current_exception();
    } catch (const std::bad_alloc&) {
        outcome.reason = "not enough memory";
        failure = std::current_exception();
    } catch (const std::exception& e) {
        outcome.reason = e.what();
        failure = std::current_exception();
    }
    if (failure) {
        outcome.seconds = seconds_since(photo_start);
        add_to_report(report.get(), outcome);
        std::rethrow_exception(failure);  // the failure, now in the report, ends the run as it would without one
    }
    outcome.status = cli::PhotoStatus::written;
    outcome.seconds = seconds_since(photo_start);
    add_to_report(report.get(), outcome);
    const QSize written = outcome.size;
    const double seconds = seconds_since(start);
    say("wrote " + shown(options.output) + " (" + size_text(written) + ") in " + cli::ProgressLine::clock(seconds));
    // A request that came while the file was written: it is complete, and the run says it was stopped.
    if (cancel.load()) return cli::interrupt_exit_status();
    return 0;
}

// One photo of a many-photos run: where it comes from and where its result goes, or, for a file
// or folder of a tree that could not be read, why (it is counted as failed).
struct BatchPhoto {
    fs::path input;
    fs::path output;
    std::string problem;
};

std::vector<BatchPhoto> named_photos(const std::vector<fs::path>& inputs, const std::vector<fs::path>& folders,
                                     const std::string& extension) {
    const std::vector<fs::path> outputs = cli::result_names(inputs, folders, extension);
    std::vector<BatchPhoto> photos;
    photos.reserve(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) photos.push_back({inputs[i], outputs[i], {}});
    return photos;
}

// INPUT... FOLDER: the photos in the order given, into the folder, which must exist (a missing one
// would take OUTPUT for a file name).
std::vector<BatchPhoto> listed_photos(const cli::CliOptions& options, const std::string& extension) {
    std::error_code ec;
    if (!fs::is_directory(options.output, ec))
        throw Failure("with more than one INPUT the last argument must be an existing folder, not " + shown(options.output),
                      exit_usage);
    return named_photos(options.inputs, std::vector<fs::path>(options.inputs.size(), options.output), extension);
}

// SRC_FOLDER DEST_FOLDER: the photos of the tree in the order of their paths, each into its
// folder's place below DEST_FOLDER, which is made when it is missing. DEST_FOLDER may lie inside
// the tree (the walk passes over it) but not hold it: the next run would take results for photos.
std::vector<BatchPhoto> tree_photos(const fs::path& source, const fs::path& destination, const std::string& extension) {
    std::error_code ec;
    if (fs::exists(destination, ec) && !fs::is_directory(destination, ec))
        throw Failure("DEST_FOLDER " + shown(destination) + " is not a folder", exit_usage);
    if (cli::lies_within(source, destination))
        throw Failure("DEST_FOLDER " + shown(destination) + " holds SRC_FOLDER " + shown(source) +
                          ": its results would be photos of the tree; choose a folder outside it",
                      exit_usage);
    fs::create_directories(destination, ec);
    if (ec) throw Failure("cannot create the folder " + shown(destination) + ": " + ec.message(), exit_failed);
    std::vector<cli::TreeEntry> entries;
    try {
        entries = cli::photos_in_tree(source, destination);
    } catch (const FileError& e) {
        throw Failure("cannot read " + std::string(e.what()), exit_failed);
    }
    // Only the photos take names: what could not be read must not move the names of the others.
    std::vector<fs::path> inputs, folders;
    for (const cli::TreeEntry& entry : entries) {
        if (!entry.problem.empty()) continue;
        inputs.push_back(source / entry.relative);
        folders.push_back(destination / entry.relative.parent_path());
    }
    const std::vector<BatchPhoto> named = named_photos(inputs, folders, extension);
    std::vector<BatchPhoto> photos;
    photos.reserve(entries.size());
    auto next = named.begin();
    for (const cli::TreeEntry& entry : entries)
        photos.push_back(entry.problem.empty() ? *next++ : BatchPhoto{source / entry.relative, {}, entry.problem});
    return photos;
}

// The share of this run: --shard, else a Slurm job array's task, else all (none).
std::optional<cli::Shard> run_shard(const cli::CliOptions& options) {
    if (options.shard) return options.shard;
    try {
        return cli::shard_of_slurm_array([](const char* name) { return std::getenv(name); });
    } catch (const cli::ShardError& e) {
        throw Failure(e.what(), exit_usage);
    }
}

// Many photos with one session: a list into one folder, or a folder tree into another. A photo
// that fails is reported and the others go on; an existing result is never overwritten.
int run_many(const cli::CliOptions& options, bool tree, std::atomic<bool>& cancel) {
    const std::string extension = "." + options.format.value_or("png");
    std::vector<BatchPhoto> all = tree ? tree_photos(options.inputs.front(), options.output, extension)
                                       : listed_photos(options, extension);
    const fs::path& folder = options.output;
    try {
        AtomicFile probe(folder / ".orv-upscale-probe");  // removed again when it goes
    } catch (const FileError& e) {
        throw Failure("cannot write " + std::string(e.what()), exit_failed);
    }
    // The names come from the whole list, so that every shard gives each photo the same one.
    std::vector<BatchPhoto> photos;
    if (const std::optional<cli::Shard> shard = run_shard(options)) {
        for (std::size_t i = 0; i < all.size(); ++i)
            if (shard->takes(i)) photos.push_back(std::move(all[i]));
        say("shard " + shard->text() +
            (options.shard ? std::string() : " (from SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT)") + ": " +
            std::to_string(photos.size()) + " of " + std::to_string(all.size()) + " photos");
    } else {
        photos = std::move(all);
    }
    const std::unique_ptr<cli::RunReport> report = open_report(options);
    std::set<fs::path> folders{folder};
    for (const BatchPhoto& photo : photos)
        if (!photo.output.empty()) folders.insert(photo.output.parent_path());
    for (const fs::path& used : folders) remove_abandoned_temporaries(used);
    Engine engine = start_engine(options);
    const int total = int(photos.size());
    int written = 0, skipped = 0, failed = 0;
    auto summary = [&] {
        return std::to_string(written) + " written, " + std::to_string(skipped) + " skipped, " +
               std::to_string(failed) + " failed";
    };
    const auto start = std::chrono::steady_clock::now();
    double working_seconds = 0;  // the time spent on photos that were upscaled, for the estimate
    int worked = 0;
    for (int i = 0; i < total; ++i) {
        const BatchPhoto& photo = photos[std::size_t(i)];
        const fs::path& input = photo.input;
        const std::string label = std::to_string(i + 1) + "/" + std::to_string(total) + " " + shown(input.filename());
        const fs::path& output = photo.output;
        if (i > 0 && worked > 0) {
            say("run: " + std::to_string(i) + " of " + std::to_string(total) + " photos done, elapsed " +
                cli::ProgressLine::clock(seconds_since(start)) + ", left about " +
                cli::ProgressLine::clock(working_seconds / worked * (total - i)));
        }
        const auto photo_start = std::chrono::steady_clock::now();
        cli::PhotoOutcome outcome;
        outcome.input = input;
        outcome.output = output;
        const auto skip = [&] {
            say(label + ": skipped, " + shown(output) + " exists");
            ++skipped;
            outcome.status = cli::PhotoStatus::skipped;
            outcome.reason = "the result exists";
        };
        const auto fail = [&](const std::string& reason) {
            say(label + ": " + reason);
            ++failed;
            outcome.reason = reason;
        };
        std::error_code ec;
        if (!photo.problem.empty()) {
            fail(photo.problem);
        } else if (fs::exists(fs::symlink_status(output, ec))) {
            skip();
        } else {
            const auto count_work = [&] {
                working_seconds += seconds_since(photo_start);
                ++worked;
            };
            try {
                check_file_name_length(output);  // before the work, not after it
                // Another run may write the same name meanwhile: whichever is first keeps it.
                outcome.size =
                    upscale_one(engine, options, input, output, label, label + " ", cancel, AtomicFile::Replace::never);
                outcome.status = cli::PhotoStatus::written;
                ++written;
                count_work();
            } catch (const FileError& e) {
                // A result that appeared meanwhile, or (before any work) a name too long to write.
                if (e.code == std::errc::file_exists)
                    skip();
                else
                    fail("cannot write " + std::string(e.what()));
            } catch (const SharpenCancelled&) {
                say(label + ": interrupted; this photo was not written");
                outcome.reason = "interrupted; not written";
                outcome.seconds = seconds_since(photo_start);
                add_to_report(report.get(), outcome);
                say(summary());
                return cli::interrupt_exit_status();
            } catch (const Failure& e) {
                fail(e.what());
                count_work();
            } catch (const std::bad_alloc&) {
                fail("not enough memory");
                count_work();
            } catch (const std::exception& e) {
                fail(e.what());
                count_work();
            }
        }
        outcome.seconds = seconds_since(photo_start);
        try {
            add_to_report(report.get(), outcome);
        } catch (const Failure&) {
            say(summary());
            throw;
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
    const bool tree = options.inputs.size() == 1 && fs::is_directory(options.inputs.front(), ec);
    if (tree || options.inputs.size() > 1 || fs::is_directory(options.output, ec)) return run_many(options, tree, cancel);
    if (options.format) throw Failure("--format chooses the format of results written into a folder; "
                                      "for one photo the name of OUTPUT does", exit_usage);
    if (options.shard) throw Failure("--shard splits many photos between runs; one photo is not split", exit_usage);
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
