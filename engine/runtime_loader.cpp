/*
 * Finds and loads the ONNX Runtime shared library while the program runs, and keeps one answer
 * about it for the whole process. probe_onnx_runtime passes each path from onnx_runtime_candidates
 * to try_candidate through the replaceable LibraryCalls. It stops at the first library that loads,
 * exports OrtGetApiBase and offers the compiled API version; otherwise it keeps the failure with
 * the highest weight. load_onnx_runtime runs that probe once under g_load_mutex, initialises the
 * C++ API from the library that loaded, and stores the result in g_status, which
 * onnx_runtime_status reads under the same lock.
 */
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

// One candidate's outcome; probe_onnx_runtime compares weights so that its report names the
// failure that says most.
struct Attempt {
    OnnxRuntimeStatus status;
    // How telling a failure is: 0 not found, 1 unloadable, 2 wrong library, 3 too old, 4 the
    // Visual C++ runtime missing.
    int weight = 0;
};

#ifdef _WIN32
void* open_library(const fs::path& file, unsigned long& code, std::string& error) {
    // The current folder leaves the process's DLL search before the first load: the program is
    // started in photo folders ("Open with"), and a DLL that Windows lacks (the Visual C++
    // runtime, looked for by name) must never be taken from one.
    static std::once_flag search_hardened;
    std::call_once(search_hardened, [] { SetDllDirectoryW(L""); });
    // A path with a folder loads with LOAD_WITH_ALTERED_SEARCH_PATH, so the DLLs it imports are
    // searched for in that folder first; a bare name goes through the normal search.
    HMODULE handle = file.has_parent_path()
                         ? LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                         : LoadLibraryW(file.c_str());
    if (!handle) {
        code = GetLastError();
        error = "LoadLibrary failed with error " + std::to_string(code);
    }
    return reinterpret_cast<void*>(handle);
}
void* find_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}
void close_library(void* library) { FreeLibrary(reinterpret_cast<HMODULE>(library)); }
#else
void* open_library(const fs::path& file, unsigned long& code, std::string& error) {
    // RTLD_NOW resolves every symbol at load time, so a library with unresolved imports fails here
    // rather than at its first call.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        // dlopen gives no number, and 0 never equals kModuleNotFound, so the Visual C++ runtime
        // check never runs for these failures.
        code = 0;
        error = why ? why : "dlopen failed";
    }
    return handle;
}
void* find_symbol(void* library, const char* name) { return dlsym(library, name); }
void close_library(void* library) { dlclose(library); }
#endif

// Windows' ERROR_MOD_NOT_FOUND: the library, or a DLL it imports, was not found.
constexpr unsigned long kModuleNotFound = 126;

bool is_windows_library(const fs::path& file) {
    std::string extension = file.extension().string();
    // Only ASCII letters are lowered, which is enough for "ONNXRUNTIME.DLL" to count as ".dll".
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == ".dll";
}

// The Visual C++ runtime's DLLs that cannot be loaded from the system's search path.
std::vector<std::string> missing_visual_cpp_dlls(const LibraryCalls& calls) {
    std::vector<std::string> missing;
    for (std::string_view dll : VISUAL_CPP_RUNTIME_DLLS) {
        unsigned long code = 0;
        std::string error;
        // Each DLL is opened by its bare name, so through the search path, and closed again at
        // once, so the check leaves nothing loaded.
        if (void* library = calls.open(fs::path(dll), code, error))
            calls.close(library);
        else
            missing.emplace_back(dll);
    }
    return missing;
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

Attempt try_candidate(const fs::path& file, const LibraryCalls& calls) {
    Attempt attempt;
    attempt.status.library = file;
    std::error_code ec;
    // A bare name is not checked on disk, because only the search path can say whether it exists;
    // a missing file keeps weight 0.
    if (file.has_parent_path() && !fs::exists(file, ec)) {
        attempt.status.problem = "ONNX Runtime library not found: " + file.string();
        return attempt;
    }
    unsigned long code = 0;
    std::string error;
    void* library = calls.open(file, code, error);
    if (!library) {
        // A bare name that fails to load has most likely just not been found, so it weighs no more
        // than a missing file.
        attempt.weight = file.has_parent_path() ? 1 : 0;
        attempt.status.problem = "cannot load ONNX Runtime library " + file.string() + ": " + error;
        // The file is there, so a DLL it imports is missing: most often the Visual C++ runtime,
        // which Windows does not always have and which the user can install.
        if (file.has_parent_path() && code == kModuleNotFound && is_windows_library(file)) {
            attempt.status.missing_visual_cpp_dlls = missing_visual_cpp_dlls(calls);
            if (!attempt.status.missing_visual_cpp_dlls.empty()) {
                attempt.weight = 4;
                attempt.status.problem =
                    "cannot load ONNX Runtime library " + file.string() +
                    ": the Microsoft Visual C++ 2015-2022 runtime (x64) that it needs is missing (" +
                    listed(attempt.status.missing_visual_cpp_dlls) + " cannot be loaded); install it from " +
                    std::string(VISUAL_CPP_RUNTIME_ADDRESS);
            }
        }
        return attempt;
    }
    auto get_api_base = reinterpret_cast<GetApiBaseFn>(calls.symbol(library, "OrtGetApiBase"));
    if (!get_api_base) {
        calls.close(library);
        attempt.weight = 2;
        attempt.status.problem = file.string() + " is not an ONNX Runtime library (no OrtGetApiBase)";
        return attempt;
    }
    const OrtApiBase* base = get_api_base();
    const char* version = base ? base->GetVersionString() : nullptr;
    attempt.status.version = version ? version : "";
    // GetApi answers null when the library is older than ORT_API_VERSION, and the reported version
    // string still goes into the message.
    if (!base || !base->GetApi(ORT_API_VERSION)) {
        calls.close(library);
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
// The fields in order: loaded, version, library, problem and the missing DLLs, so
// onnx_runtime_status reports "not loaded" until a load is tried.
OnnxRuntimeStatus g_status{false, "", "", "ONNX Runtime has not been loaded", {}};
bool g_attempted = false;

}  // namespace

const LibraryCalls& system_library_calls() {
    static const LibraryCalls calls{open_library, find_symbol, close_library};
    return calls;
}

std::vector<fs::path> onnx_runtime_candidates(const fs::path& directory) {
#ifdef _WIN32
    const std::vector<fs::path> names{"onnxruntime.dll"};
#else
    // The versioned name is tried first, then the plain one.
    const std::vector<fs::path> names{"libonnxruntime.so.1", "libonnxruntime.so"};
#endif
    std::vector<fs::path> candidates;
    // An empty directory leaves only the bare names.
    if (!directory.empty())
        for (const fs::path& name : names) candidates.push_back(directory / name);
    for (const fs::path& name : names) candidates.push_back(name);
    return candidates;
}

OnnxRuntimeStatus probe_onnx_runtime(const std::vector<fs::path>& candidates, const LibraryCalls& calls) {
    Attempt best;
    // At -1, the first attempt always replaces this placeholder, which is returned only when there
    // are no candidates; with the strict > in the loop, ties keep the earlier candidate.
    best.weight = -1;
    best.status.problem = "no ONNX Runtime library was looked for";
    for (const fs::path& file : candidates) {
        Attempt attempt = try_candidate(file, calls);
        if (attempt.status.loaded) return attempt.status;
        if (attempt.weight > best.weight) best = attempt;
    }
    return best.status;
}

const OnnxRuntimeStatus& load_onnx_runtime(const fs::path& directory) {
    std::lock_guard lock(g_load_mutex);
    if (g_attempted) return g_status;
    // This is set before probing, so a failed first attempt is never retried, even when a later
    // call passes another directory.
    g_attempted = true;
    OnnxRuntimeStatus status = probe_onnx_runtime(onnx_runtime_candidates(directory));
    if (status.loaded) {
        unsigned long code = 0;
        std::string error;
        // This uses the platform's own calls rather than the probe's LibraryCalls, and the
        // reference it takes is never released.
        void* library = open_library(status.library, code, error);  // already loaded: only a new reference
        auto get_api_base = reinterpret_cast<GetApiBaseFn>(find_symbol(library, "OrtGetApiBase"));
        Ort::InitApi(get_api_base()->GetApi(ORT_API_VERSION));
    }
    // g_status is static, so the reference returned here stays valid, and it never changes after
    // this call.
    g_status = status;
    return g_status;
}

const OnnxRuntimeStatus& onnx_runtime_status() {
    std::lock_guard lock(g_load_mutex);
    return g_status;
}

}  // namespace orv
