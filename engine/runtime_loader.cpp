#include "engine/runtime_loader.h"

#include <mutex>
#include <onnxruntime_cxx_api.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orv {
namespace fs = std::filesystem;

namespace {

using GetApiBaseFn = const OrtApiBase* (*)();

struct Attempt {
    OnnxRuntimeStatus status;
    int weight = 0;  // how telling a failure is: 0 not found, 1 unloadable, 2 wrong library, 3 too old
};

#ifdef _WIN32
void* open_library(const fs::path& file, std::string& error) {
    HMODULE handle = file.has_parent_path()
                         ? LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                         : LoadLibraryW(file.c_str());
    if (!handle) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(handle);
}
void* find_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}
void close_library(void* library) { FreeLibrary(reinterpret_cast<HMODULE>(library)); }
#else
void* open_library(const fs::path& file, std::string& error) {
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "dlopen failed";
    }
    return handle;
}
void* find_symbol(void* library, const char* name) { return dlsym(library, name); }
void close_library(void* library) { dlclose(library); }
#endif

Attempt try_candidate(const fs::path& file) {
    Attempt attempt;
    attempt.status.library = file;
    std::error_code ec;
    if (file.has_parent_path() && !fs::exists(file, ec)) {
        attempt.status.problem = "ONNX Runtime library not found: " + file.string();
        return attempt;
    }
    std::string error;
    void* library = open_library(file, error);
    if (!library) {
        attempt.weight = file.has_parent_path() ? 1 : 0;
        attempt.status.problem = "cannot load ONNX Runtime library " + file.string() + ": " + error;
        return attempt;
    }
    auto get_api_base = reinterpret_cast<GetApiBaseFn>(find_symbol(library, "OrtGetApiBase"));
    if (!get_api_base) {
        close_library(library);
        attempt.weight = 2;
        attempt.status.problem = file.string() + " is not an ONNX Runtime library (no OrtGetApiBase)";
        return attempt;
    }
    const OrtApiBase* base = get_api_base();
    const char* version = base ? base->GetVersionString() : nullptr;
    attempt.status.version = version ? version : "";
    if (!base || !base->GetApi(ORT_API_VERSION)) {
        close_library(library);
        attempt.weight = 3;
        attempt.status.problem = "ONNX Runtime " + attempt.status.version + " in " + file.string() +
                                 " is too old: API version " + std::to_string(ORT_API_VERSION) + " is needed";
        return attempt;
    }
    // The library stays loaded for the life of the process.
    attempt.status.loaded = true;
    attempt.status.problem.clear();
    return attempt;
}

std::mutex g_load_mutex;
OnnxRuntimeStatus g_status{false, "", "", "ONNX Runtime has not been loaded"};
bool g_attempted = false;

}  // namespace

std::vector<fs::path> onnx_runtime_candidates(const fs::path& directory) {
#ifdef _WIN32
    const std::vector<fs::path> names{"onnxruntime.dll"};
#else
    const std::vector<fs::path> names{"libonnxruntime.so.1", "libonnxruntime.so"};
#endif
    std::vector<fs::path> candidates;
    if (!directory.empty())
        for (const fs::path& name : names) candidates.push_back(directory / name);
    for (const fs::path& name : names) candidates.push_back(name);
    return candidates;
}

OnnxRuntimeStatus probe_onnx_runtime(const std::vector<fs::path>& candidates) {
    Attempt best;
    best.weight = -1;
    best.status.problem = "no ONNX Runtime library was looked for";
    for (const fs::path& file : candidates) {
        Attempt attempt = try_candidate(file);
        if (attempt.status.loaded) return attempt.status;
        if (attempt.weight > best.weight) best = attempt;
    }
    return best.status;
}

const OnnxRuntimeStatus& load_onnx_runtime(const fs::path& directory) {
    std::lock_guard lock(g_load_mutex);
    if (g_attempted) return g_status;
    g_attempted = true;
    OnnxRuntimeStatus status = probe_onnx_runtime(onnx_runtime_candidates(directory));
    if (status.loaded) {
        std::string error;
        void* library = open_library(status.library, error);  // already loaded: only a new reference
        auto get_api_base = reinterpret_cast<GetApiBaseFn>(find_symbol(library, "OrtGetApiBase"));
        Ort::InitApi(get_api_base()->GetApi(ORT_API_VERSION));
    }
    g_status = status;
    return g_status;
}

const OnnxRuntimeStatus& onnx_runtime_status() {
    std::lock_guard lock(g_load_mutex);
    return g_status;
}

}  // namespace orv
