// Loads the ONNX Runtime library while the program runs, so that the program starts, and says
// why, when the runtime is missing or too old. The C++ API (Ort::) may be used only after
// load_onnx_runtime() answered loaded.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct OnnxRuntimeStatus {
    bool loaded = false;
    std::string version;             // what the library reports, e.g. "1.29.0"
    std::filesystem::path library;   // the file or name that was loaded
    std::string problem;             // why nothing usable was loaded; empty when loaded
    // The DLLs of the Visual C++ runtime that could not be loaded when the Windows runtime
    // library beside the program failed for want of a DLL it imports; empty otherwise. When
    // set, problem says that runtime is missing and where to get it.
    std::vector<std::string> missing_visual_cpp_dlls;
};

// ONNX Runtime's Windows builds are made with Microsoft's compiler and need its Visual C++
// 2015-2022 x64 runtime, installed separately: these are the DLLs of it they import, and the
// address of Microsoft's installer for it.
inline constexpr std::array<std::string_view, 5> VISUAL_CPP_RUNTIME_DLLS = {
    "MSVCP140.dll", "MSVCP140_1.dll", "MSVCP140_ATOMIC_WAIT.dll", "VCRUNTIME140.dll", "VCRUNTIME140_1.dll"};
inline constexpr std::string_view VISUAL_CPP_RUNTIME_ADDRESS = "https://aka.ms/vs/17/release/vc_redist.x64.exe";

// The system calls the loader makes (LoadLibrary and GetProcAddress on Windows, dlopen and dlsym
// elsewhere), so that a test can fail them as a machine would.
struct LibraryCalls {
    // The library, or null with the system's error code (GetLastError; 0 from dlopen) and its
    // reason in words. A file with a folder is loaded from there, a bare name from the search path.
    std::function<void*(const std::filesystem::path& file, unsigned long& code, std::string& error)> open;
    std::function<void*(void* library, const char* name)> symbol;
    std::function<void(void* library)> close;
};

// The real calls of this platform.
const LibraryCalls& system_library_calls();

// The file names tried, in order: in `directory` (normally the executable's folder) first, then
// the bare names for the system's search path.
std::vector<std::filesystem::path> onnx_runtime_candidates(const std::filesystem::path& directory);

// Tries each candidate in turn and reports the first usable library, or the reason the most
// telling one failed (a file that exists but fails beats a file that is not there). A Windows
// library that exists but cannot be loaded because a DLL it imports is not found (error 126) has
// the Visual C++ runtime's DLLs tried: when one of them cannot be loaded either, that runtime is
// named as the reason. Does not initialise the C++ API. Thread-safe.
OnnxRuntimeStatus probe_onnx_runtime(const std::vector<std::filesystem::path>& candidates,
                                     const LibraryCalls& calls = system_library_calls());

// Loads the runtime once per process from `directory` or the search path and initialises the
// C++ API. Later calls return the first answer whatever the directory. Thread-safe.
const OnnxRuntimeStatus& load_onnx_runtime(const std::filesystem::path& directory);

// The answer of load_onnx_runtime, or a "not loaded yet" status when it was never called.
const OnnxRuntimeStatus& onnx_runtime_status();

}  // namespace orv
