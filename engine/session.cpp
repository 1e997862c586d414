#include "engine/session.h"

#include "engine/runtime_loader.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace orv {
namespace fs = std::filesystem;

namespace {

// The runtime's session behind the SharpenSession interface.
class OrtSharpenSession : public SharpenSession {
public:
    OrtSharpenSession(Ort::Env& runtime, const fs::path& model, const Ort::SessionOptions& options,
                      const std::vector<std::string>& providers)
        : session_(runtime, model.c_str(), with_providers(options, providers)) {}

    std::vector<std::string> input_names() override {
        std::vector<std::string> names;
        Ort::AllocatorWithDefaultOptions allocator;
        for (std::size_t i = 0, n = session_.GetInputCount(); i < n; ++i)
            names.emplace_back(session_.GetInputNameAllocated(i, allocator).get());
        return names;
    }

    std::vector<Ort::Value> run(const std::vector<std::string>& output_names, const SessionFeeds& feeds,
                                Ort::RunOptions& run_options) override {
        std::vector<std::string> outputs = output_names;
        if (outputs.empty()) {
            Ort::AllocatorWithDefaultOptions allocator;
            for (std::size_t i = 0, n = session_.GetOutputCount(); i < n; ++i)
                outputs.emplace_back(session_.GetOutputNameAllocated(i, allocator).get());
        }
        const std::vector<const char*> input_ptrs = c_strings(feeds.names);
        const std::vector<const char*> output_ptrs = c_strings(outputs);
        return session_.Run(run_options, input_ptrs.data(), feeds.values.data(), feeds.values.size(),
                            output_ptrs.data(), output_ptrs.size());
    }

private:
    static std::vector<const char*> c_strings(const std::vector<std::string>& texts) {
        std::vector<const char*> pointers;
        for (const std::string& text : texts) pointers.push_back(text.c_str());
        return pointers;
    }

    // A copy of the options with the providers appended in order of preference; the CPU
    // provider is always the runtime's last resort and needs no entry.
    static Ort::SessionOptions with_providers(const Ort::SessionOptions& options, const std::vector<std::string>& providers) {
        Ort::SessionOptions built = options.Clone();
        for (const std::string& provider : providers) {
            if (provider == CPU_PROVIDER) continue;
            if (provider == CUDA_PROVIDER) {
                built.AppendExecutionProvider_CUDA(OrtCUDAProviderOptions{});
            } else if (provider == DML_PROVIDER) {
                // The first graphics adapter as DXGI lists it. Without a device id the runtime
                // picks the adapter through dxcore.dll, which older Windows 10 lacks. Either way a
                // machine without a usable adapter fails here, in the append, and the session is
                // rebuilt on the processor.
                built.AppendExecutionProvider("DML", {{"device_id", "0"}});
            } else {
                built.AppendExecutionProvider(provider, {});
            }
        }
        return built;
    }

    Ort::Session session_;
};

}  // namespace

SessionFactory ort_session_factory(Ort::Env& runtime) {
    return [&runtime](const fs::path& model, const Ort::SessionOptions& options, const std::vector<std::string>& providers) {
        return std::make_unique<OrtSharpenSession>(runtime, model, options, providers);
    };
}

Ort::Env& orv_runtime_env() {
    static std::once_flag created;
    static Ort::Env* env = nullptr;  // kept to the end of the process, past every session
    if (!onnx_runtime_status().loaded)
        throw std::runtime_error("ONNX Runtime is not loaded: " + onnx_runtime_status().problem);
    std::call_once(created, [] { env = new Ort::Env(ORT_LOGGING_LEVEL_FATAL, "orv"); });
    return *env;
}

std::vector<std::string> choose_sharpen_providers(const std::vector<std::string>& available) {
    std::vector<std::string> chosen;
    for (const char* preferred : {CUDA_PROVIDER, DML_PROVIDER, CPU_PROVIDER})
        if (std::find(available.begin(), available.end(), preferred) != available.end()) chosen.emplace_back(preferred);
    return chosen.empty() ? available : chosen;
}

int sharpen_intra_op_threads(unsigned logical_processors) {
    if (logical_processors == 0) return 0;
    return std::clamp(int(logical_processors) - 1, 1, 8);
}

// For DirectML the runtime itself turns memory patterns off and keeps sequential execution,
// whatever these options say; they are set here for every provider alike.
Ort::SessionOptions make_sharpen_session_options(int intra_op_threads) {
    Ort::SessionOptions options;
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
    if (intra_op_threads > 0) options.SetIntraOpNumThreads(intra_op_threads);
    // The runtime's helper threads sleep between the model's steps instead of spinning: a tile's
    // steps are long enough that waking costs nothing measurable, and the processor time they
    // would burn goes to the interface and to the result's compression (measured with
    // upscale_bench's WholeRoad on two threads: the runtime's own time unchanged).
    options.AddConfigEntry("session.intra_op.allow_spinning", "0");
    return options;
}

bool run_was_terminated(const std::exception& error) {
    // The runtime offers no way to read the flag back; it ends such a run with this message.
    return std::string_view(error.what()).find("terminate flag") != std::string_view::npos;
}

// ---- _OrvSafeSession ------------------------------------------------------------------------------

_OrvSafeSession::_OrvSafeSession(SessionFactory factory, fs::path model, Ort::SessionOptions options,
                                 std::vector<std::string> providers)
    : factory_(std::move(factory)), model_(std::move(model)), options_(std::move(options)),
      providers_(std::move(providers)), on_cpu_(cpu_only(providers_)) {
    try {
        session_ = factory_(model_, options_, providers_);
    } catch (...) {
        // The graphics card's provider could not make the session (the runtime's and the driver's
        // failures come in any type): the processor's session stands in; its own failure is thrown.
        if (on_cpu_) throw;
        _switch_to_cpu();
    }
}

bool _OrvSafeSession::cpu_only(const std::vector<std::string>& providers) {
    return !providers.empty() &&
           std::all_of(providers.begin(), providers.end(), [](const std::string& p) { return p == CPU_PROVIDER; });
}

std::vector<std::string> _OrvSafeSession::input_names() { return session_->input_names(); }

std::vector<Ort::Value> _OrvSafeSession::run(const std::vector<std::string>& output_names, const SessionFeeds& feeds,
                                             Ort::RunOptions& run_options) {
    try {
        return session_->run(output_names, feeds, run_options);
    } catch (const std::exception& error) {
        // A cancelled run says nothing about the provider: switching would only make every
        // later job run on the processor.
        if (on_cpu_ || run_was_terminated(error)) throw;
    } catch (...) {
        // A failure of another type on the graphics card: the processor runs the tiles from now on.
        if (on_cpu_) throw;
    }
    _switch_to_cpu();
    return session_->run(output_names, feeds, run_options);
}

void _OrvSafeSession::_switch_to_cpu() {
    std::vector<std::string> cpu{CPU_PROVIDER};
    std::unique_ptr<SharpenSession> rebuilt = factory_(model_, options_, cpu);
    session_ = std::move(rebuilt);
    providers_ = std::move(cpu);
    on_cpu_ = true;
}

std::unique_ptr<_OrvSafeSession> _orv_make_session(Ort::Env& runtime, const fs::path& model,
                                                   Ort::SessionOptions options, std::vector<std::string> providers) {
    return std::make_unique<_OrvSafeSession>(ort_session_factory(runtime), model, std::move(options),
                                             std::move(providers));
}

namespace {

// The probe: one tile whose red rises from left to right, green is flat and blue falls from top
// to bottom, channel after channel; and each channel's mean.
constexpr float kProbeMeans[3] = {0.4f, 0.5f, 0.7f};
std::vector<float> probe_tile() {
    constexpr int size = GRAPHICS_CARD_PROBE_SIZE;
    std::vector<float> chw(std::size_t(3) * size * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const std::size_t at = std::size_t(y) * size + std::size_t(x);
            chw[at] = 0.2f + 0.4f * float(x) / (size - 1);
            chw[std::size_t(size) * size + at] = 0.5f;
            chw[std::size_t(2) * size * size + at] = 0.8f - 0.2f * float(y) / (size - 1);
        }
    return chw;
}

// Whether an answer to the probe keeps its colours: every value finite, each channel's mean within
// a tenth of the probe's, read in the range the answer's mean points to (a model may answer in
// 0...255). Only the usual float 1 x 3 x H x W answer is judged; any other is left to the tiler,
// which reads more layouts.
bool keeps_probe_colours(const std::vector<Ort::Value>& outputs) {
    if (outputs.empty() || !outputs.front().IsTensor()) return false;
    const Ort::TensorTypeAndShapeInfo info = outputs.front().GetTensorTypeAndShapeInfo();
    const std::vector<std::int64_t> shape = info.GetShape();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || shape.size() != 4 || shape[0] != 1 ||
        shape[1] != 3 || shape[2] <= 0 || shape[3] <= 0)
        return true;
    const std::size_t plane = std::size_t(shape[2]) * std::size_t(shape[3]);
    const float* values = outputs.front().GetTensorData<float>();
    double sums[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < plane; ++i) {
            const float value = values[std::size_t(c) * plane + i];
            if (!std::isfinite(value)) return false;
            sums[c] += value;
        }
    const double probe_mean = (kProbeMeans[0] + kProbeMeans[1] + kProbeMeans[2]) / 3.0;
    const double answer_mean = (sums[0] + sums[1] + sums[2]) / 3.0 / double(plane);
    const double scale = output_range_for_mean(answer_mean, probe_mean) == OutputRange::byte ? 255.0 : 1.0;
    for (int c = 0; c < 3; ++c)
        if (std::abs(sums[c] / double(plane) / scale - kProbeMeans[c]) > 0.1) return false;
    return true;
}

}  // namespace

void _check_graphics_card_answer(_OrvSafeSession& session) {
    if (session._on_cpu()) return;
    const std::vector<std::string> inputs = session.input_names();
    if (inputs.empty()) return;  // the tiler reports a model without an input
    std::vector<float> chw = probe_tile();
    const std::int64_t shape[] = {1, 3, GRAPHICS_CARD_PROBE_SIZE, GRAPHICS_CARD_PROBE_SIZE};
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    SessionFeeds feeds;
    feeds.names.push_back(inputs.front());
    feeds.values.push_back(Ort::Value::CreateTensor<float>(memory, chw.data(), chw.size(), shape, 4));
    Ort::RunOptions run_options;
    bool sensible = false;
    try {
        sensible = keeps_probe_colours(session.run({}, feeds, run_options));
    } catch (const std::exception&) {
        // The run failed on the processor too (the session's own fallback went there): the tiles
        // will meet the same error and report it.
        return;
    }
    // A failed run on the graphics card has already moved the session to the processor.
    if (!sensible && !session._on_cpu()) session._switch_to_cpu();
}

namespace {

// The mid-grey the output range is read from: far from black, where a model's answer would be
// dark in either range, and from white, where a 0...1 answer overshoots most.
constexpr float kRangeProbeGrey = 0.5f;

// One mid-grey picture of size x size, as the model's only feed.
struct GreyProbe {
    explicit GreyProbe(const std::string& input, int size)
        : pixels(std::size_t(3) * std::size_t(size) * std::size_t(size), kRangeProbeGrey) {
        const std::int64_t shape[] = {1, 3, size, size};
        const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        feeds.names.push_back(input);
        feeds.values.push_back(Ort::Value::CreateTensor<float>(memory, pixels.data(), pixels.size(), shape, 4));
    }
    std::vector<float> pixels;  // the feed's memory
    SessionFeeds feeds;
};

OutputRange range_of_outputs(const std::vector<Ort::Value>& outputs) {
    return outputs.empty() ? OutputRange::unit : output_range_of_answer(outputs.front(), kRangeProbeGrey);
}

}  // namespace

void _OrvSafeSession::_decide_output_range() {
    const std::vector<std::string> inputs = input_names();
    if (inputs.empty()) return;  // the tiler reports a model without an input
    Ort::RunOptions run_options;
    try {
        const GreyProbe small(inputs.front(), RANGE_PROBE_SIZE);
        output_range_ = range_of_outputs(session_->run({}, small.feeds, run_options));
        return;
    } catch (const std::exception&) {
        // Refused: most likely a model that takes only the tiler's size.
    }
    try {
        const GreyProbe tile(inputs.front(), GRAPHICS_CARD_PROBE_SIZE);
        output_range_ = range_of_outputs(run({}, tile.feeds, run_options));
    } catch (const std::exception&) {
        // The model fails on a tile too, or the processor's session could not be built: the
        // tiles will meet that failure and report it.
    }
}

std::unique_ptr<_OrvSafeSession> open_sharpen_session(const fs::path& model, int intra_op_threads) {
    Ort::Env& runtime = orv_runtime_env();
    std::unique_ptr<_OrvSafeSession> session = _orv_make_session(
        runtime, model, make_sharpen_session_options(intra_op_threads), choose_sharpen_providers(Ort::GetAvailableProviders()));
    _check_graphics_card_answer(*session);
    session->_decide_output_range();
    return session;
}

}  // namespace orv
