// Loads the ONNX Runtime library while the program runs, so that the program starts, and says
// why, when the runtime is missing or too old. The C++ API (Ort::) may be used only after
// load_onnx_runtime() answered loaded.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orv {

struct OnnxRuntimeStatus {
    bool loaded = false;
    std::string version;             // what the library reports, e.g. "1.29.0"
    std::filesystem::path library;   // the file or name that was loaded
    std::string problem;             // why nothing usable was loaded; empty when loaded
};

// The file names tried, in order: in `directory` (normally the executable's folder) first, then
// the bare names for the system's search path.
std::vector<std::filesystem::path> onnx_runtime_candidates(const std::filesystem::path& directory);

// Tries each candidate in turn and reports the first usable library, or the reason the most
// telling one failed (a file that exists but fails beats a file that is not there). Does not
// initialise the C++ API. Thread-safe.
OnnxRuntimeStatus probe_onnx_runtime(const std::vector<std::filesystem::path>& candidates);

// Loads the runtime once per process from `directory` or the search path and initialises the
// C++ API. Later calls return the first answer whatever the directory. Thread-safe.
const OnnxRuntimeStatus& load_onnx_runtime(const std::filesystem::path& directory);

// The answer of load_onnx_runtime, or a "not loaded yet" status when it was never called.
const OnnxRuntimeStatus& onnx_runtime_status();

}  // namespace orv
