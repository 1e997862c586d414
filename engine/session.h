// The inference session the upscaler runs the model with. _OrvSafeSession prefers the graphics
// card providers and, after its first failed build or run on them, rebuilds on the CPU provider
// alone and tries once more; a run ended by the terminate flag of its run options is passed on
// as it is. ONNX Runtime must have been loaded (load_onnx_runtime) before any of this is used.
// A session is built and run on one thread at a time (the upscale worker); the only value other
// threads touch is the terminate flag of the run options passed to run().
#pragma once

#include "engine/output_range.h"

#include <onnxruntime_cxx_api.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv {

inline constexpr const char* CUDA_PROVIDER = "CUDAExecutionProvider";
inline constexpr const char* DML_PROVIDER = "DmlExecutionProvider";
inline constexpr const char* CPU_PROVIDER = "CPUExecutionProvider";

// The inputs of one run, by name. The values stay owned here, so a run can be repeated.
struct SessionFeeds {
    std::vector<std::string> names;
    std::vector<Ort::Value> values;
};

// What the tiled upscaler needs of a session; implemented by the runtime's session, by
// _OrvSafeSession, and by fakes in tests.
class SharpenSession {
public:
    virtual ~SharpenSession() = default;
    // The names of the model's inputs, in order.
    virtual std::vector<std::string> input_names() = 0;
    // Runs the model; no output names means every output, in the model's order. Throws what the
    // runtime throws (Ort::Exception).
    virtual std::vector<Ort::Value> run(const std::vector<std::string>& output_names, const SessionFeeds& feeds,
                                        Ort::RunOptions& run_options) = 0;
    // The range every output of the model is read in. A session that has not probed its model
    // reads it in 0...1, the published model's range.
    virtual OutputRange output_range() { return OutputRange::unit; }
};

// Builds a session for a model file with the given options and providers, or throws.
using SessionFactory = std::function<std::unique_ptr<SharpenSession>(
    const std::filesystem::path& model, const Ort::SessionOptions& options, const std::vector<std::string>& providers)>;

// The runtime's own sessions, created in `runtime`, which must outlive them.
SessionFactory ort_session_factory(Ort::Env& runtime);

// The process's ONNX Runtime environment, created on first use. It logs nothing below fatal:
// failures reach the caller as exceptions.
// Throws std::runtime_error when the runtime has not been loaded.
Ort::Env& orv_runtime_env();

// The providers to ask for, from those the runtime offers: CUDA, DirectML, CPU in this order,
// keeping those offered; when none of the three is offered, every offered provider.
std::vector<std::string> choose_sharpen_providers(const std::vector<std::string>& available);

// The intra-op thread count for a machine with `logical_processors`: one fewer, within 1...8;
// 0 (leave the runtime's default) when the count is unknown (0).
int sharpen_intra_op_threads(unsigned logical_processors);

// Full graph optimisation, sequential execution, and `intra_op_threads` threads when above 0.
Ort::SessionOptions make_sharpen_session_options(int intra_op_threads);

// True when `error` is a run that ended because the terminate flag of its run options was set.
bool run_was_terminated(const std::exception& error);

class _OrvSafeSession : public SharpenSession {
public:
    // Builds the inner session with `providers`; when that fails on a list that is not CPU-only,
    // rebuilds on the CPU provider alone. Throws the build error that remains.
    _OrvSafeSession(SessionFactory factory, std::filesystem::path model, Ort::SessionOptions options,
                    std::vector<std::string> providers);

    std::vector<std::string> input_names() override;
    // On failure away from the CPU (not a terminated run): _switch_to_cpu and the same run once
    // more, with the same run options.
    std::vector<Ort::Value> run(const std::vector<std::string>& output_names, const SessionFeeds& feeds,
                                Ort::RunOptions& run_options) override;
    // Rebuilds the inner session on the CPU provider alone. The wrapper changes only when that
    // build succeeded; otherwise it keeps its session and the error propagates.
    void _switch_to_cpu();

    // 0...1 until _decide_output_range has read the model's range; kept through a switch to the
    // processor, since the range is the model's.
    OutputRange output_range() override { return output_range_; }
    // Reads the range the model answers in from its answer to a mid-grey picture
    // (output_range_of_answer): RANGE_PROBE_SIZE pixels square, run on the inner session without
    // the fallback (a model with a fixed input size refuses it, which says nothing about the
    // graphics card); when that fails, one mid-grey tile of the tiler's size through run(), as
    // any tile runs. When both fail the range stays 0...1 and the tiles meet the same failure.
    // Throws nothing.
    void _decide_output_range();

    bool _on_cpu() const { return on_cpu_; }
    const std::vector<std::string>& providers() const { return providers_; }
    const std::filesystem::path& model_path() const { return model_; }

private:
    static bool cpu_only(const std::vector<std::string>& providers);

    // Constant after construction.
    const SessionFactory factory_;
    const std::filesystem::path model_;
    const Ort::SessionOptions options_;
    // Changed once at most, by _switch_to_cpu.
    std::vector<std::string> providers_;
    bool on_cpu_ = false;
    std::unique_ptr<SharpenSession> session_;
    // Set once, by _decide_output_range.
    OutputRange output_range_ = OutputRange::unit;
};

// A new wrapper built with exactly these arguments, on the runtime's own sessions.
std::unique_ptr<_OrvSafeSession> _orv_make_session(Ort::Env& runtime, const std::filesystem::path& model,
                                                   Ort::SessionOptions options, std::vector<std::string> providers);

// A graphics card's stack can run a model without an error and still answer nonsense (Wine's
// Direct3D 12 without a real graphics driver answers zeros), which would make every result
// black. So a session on a graphics card first upscales one smooth probe tile: unless each
// colour's mean comes back finite and within a tenth of the range, the session moves to the
// processor. A session already on the processor is left alone. Throws what the switch throws.
// The probe is one tile of the tiler's size (a model may accept no other).
inline constexpr int GRAPHICS_CARD_PROBE_SIZE = 256;
void _check_graphics_card_answer(_OrvSafeSession& session);

// The side of the small picture the output range is read from: some 10 ms of the published
// model's architecture on one processor core, against two seconds for a tile.
inline constexpr int RANGE_PROBE_SIZE = 16;

// The session as the program builds it: the process environment, the providers the runtime
// offers (choose_sharpen_providers), make_sharpen_session_options(intra_op_threads), the
// graphics card's answer checked (_check_graphics_card_answer), and then the model's output
// range read (_decide_output_range), on the provider that stays.
std::unique_ptr<_OrvSafeSession> open_sharpen_session(const std::filesystem::path& model, int intra_op_threads);

}  // namespace orv
