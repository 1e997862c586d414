#include "engine/runtime_loader.h"

#include "core/folders.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace orv {
namespace {

TEST(RuntimeLoader, LoadsTheRuntimeBesideTheExecutable) {
    const OnnxRuntimeStatus& status = load_onnx_runtime(_runtime_base_directory());
    ASSERT_TRUE(status.loaded) << status.problem;
    EXPECT_EQ(status.version, "1.29.0");
    EXPECT_EQ(status.library.parent_path(), _runtime_base_directory());
    EXPECT_TRUE(status.problem.empty());
    EXPECT_EQ(&onnx_runtime_status(), &status);
}

TEST(RuntimeLoader, ExplainsWhyNothingUsableWasFound) {
    test::TempDir dir;
    test::write_file(dir / "libonnxruntime.so.1", "not a shared library");
    const struct { std::vector<std::filesystem::path> candidates; const char* says; } cases[] = {
        {{dir / "absent" / "libonnxruntime.so.1"}, "not found"},
        {{dir / "libonnxruntime.so.1"}, "cannot load"},
        // A real library that is not the runtime: the C library itself.
        {{dir / "absent.so", "libc.so.6"}, "not an ONNX Runtime library"},
    };
    for (const auto& c : cases) {
        const OnnxRuntimeStatus status = probe_onnx_runtime(c.candidates);
        EXPECT_FALSE(status.loaded);
        EXPECT_NE(status.problem.find(c.says), std::string::npos) << status.problem;
    }
}

// Loads as Windows does on a machine set up as the test says: each name the machine cannot load
// fails with its error code, everything else loads (and has no symbols).
struct FakeWindowsLoader {
    std::map<std::string, unsigned long> failing;  // file name -> GetLastError
    std::vector<std::string> opened;
    int open_handles = 0;

    LibraryCalls calls() {
        return {[this](const std::filesystem::path& file, unsigned long& code, std::string& error) -> void* {
                    opened.push_back(file.filename().string());
                    if (const auto it = failing.find(file.filename().string()); it != failing.end()) {
                        code = it->second;
                        error = "LoadLibrary failed with error " + std::to_string(code);
                        return nullptr;
                    }
                    ++open_handles;
                    return this;
                },
                [](void*, const char*) -> void* { return nullptr; }, [this](void*) { --open_handles; }};
    }
};

constexpr unsigned long kModuleNotFound = 126, kBadImage = 193;

TEST(RuntimeLoader, NamesTheMissingVisualCppRuntimeWhenTheDllBesideTheProgramCannotLoadForIt) {
    test::TempDir dir;
    test::write_file(dir / "onnxruntime.dll", "a library whose imports are missing");
    const std::vector<std::filesystem::path> candidates{dir / "onnxruntime.dll", "onnxruntime.dll"};
    const struct {
        const char* machine;
        std::map<std::string, unsigned long> failing;
        std::vector<std::string> missing;
        std::string reason;  // after "cannot load ONNX Runtime library FILE: "
    } cases[] = {
        {"without the runtime",
         {{"onnxruntime.dll", kModuleNotFound}, {"MSVCP140.dll", kModuleNotFound}, {"MSVCP140_1.dll", kModuleNotFound},
          {"MSVCP140_ATOMIC_WAIT.dll", kModuleNotFound}, {"VCRUNTIME140.dll", kModuleNotFound},
          {"VCRUNTIME140_1.dll", kModuleNotFound}},
         {"MSVCP140.dll", "MSVCP140_1.dll", "MSVCP140_ATOMIC_WAIT.dll", "VCRUNTIME140.dll", "VCRUNTIME140_1.dll"},
         "the Microsoft Visual C++ 2015-2022 runtime (x64) that it needs is missing (MSVCP140.dll, MSVCP140_1.dll, "
         "MSVCP140_ATOMIC_WAIT.dll, VCRUNTIME140.dll and VCRUNTIME140_1.dll cannot be loaded); install it from "
         "https://aka.ms/vs/17/release/vc_redist.x64.exe"},
        // An older runtime, before the DLLs of Visual Studio 2019 and 2022.
        {"with an older runtime",
         {{"onnxruntime.dll", kModuleNotFound}, {"MSVCP140_ATOMIC_WAIT.dll", kModuleNotFound},
          {"VCRUNTIME140_1.dll", kModuleNotFound}},
         {"MSVCP140_ATOMIC_WAIT.dll", "VCRUNTIME140_1.dll"},
         "the Microsoft Visual C++ 2015-2022 runtime (x64) that it needs is missing (MSVCP140_ATOMIC_WAIT.dll and "
         "VCRUNTIME140_1.dll cannot be loaded); install it from https://aka.ms/vs/17/release/vc_redist.x64.exe"},
        // The runtime is there: another import is missing, and the system's code says so.
        {"with the runtime", {{"onnxruntime.dll", kModuleNotFound}}, {}, "LoadLibrary failed with error 126"},
        // A damaged file is not a missing import: the runtime is not looked for.
        {"with a damaged library", {{"onnxruntime.dll", kBadImage}, {"MSVCP140.dll", kModuleNotFound}}, {},
         "LoadLibrary failed with error 193"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        FakeWindowsLoader loader{c.failing};
        const OnnxRuntimeStatus status = probe_onnx_runtime(candidates, loader.calls());
        EXPECT_FALSE(status.loaded);
        EXPECT_EQ(status.library, dir / "onnxruntime.dll");  // the DLL beside the program, not the search path's
        EXPECT_EQ(status.missing_visual_cpp_dlls, c.missing);
        EXPECT_EQ(status.problem, "cannot load ONNX Runtime library " + (dir / "onnxruntime.dll").string() + ": " + c.reason);
        EXPECT_EQ(loader.open_handles, 0) << "every runtime DLL that loaded for the check is let go";
        if (c.failing.at("onnxruntime.dll") == kBadImage)
            EXPECT_EQ(std::set<std::string>(loader.opened.begin(), loader.opened.end()),
                      std::set<std::string>{"onnxruntime.dll"});
    }
}

// Only the library beside the program has its imports judged: a bare name that fails was simply
// not found on the search path, and on other systems there is no Visual C++ runtime to look for.
TEST(RuntimeLoader, LooksForTheVisualCppRuntimeOnlyForAWindowsLibraryThatIsThere) {
    test::TempDir dir;
    test::write_file(dir / "libonnxruntime.so.1", "x");
    const struct {
        std::filesystem::path candidate;
        std::string name;
    } cases[] = {{"onnxruntime.dll", "onnxruntime.dll"}, {dir / "libonnxruntime.so.1", "libonnxruntime.so.1"}};
    for (const auto& c : cases) {
        FakeWindowsLoader loader{{{c.name, kModuleNotFound}, {"MSVCP140.dll", kModuleNotFound}}};
        const OnnxRuntimeStatus status = probe_onnx_runtime({c.candidate}, loader.calls());
        EXPECT_TRUE(status.missing_visual_cpp_dlls.empty()) << c.candidate;
        EXPECT_EQ(loader.opened, std::vector<std::string>{c.name});
    }
}

TEST(RuntimeLoader, LooksBesideTheProgramBeforeTheSearchPath) {
    const auto candidates = onnx_runtime_candidates("/opt/orv");
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(candidates.front().parent_path(), std::filesystem::path("/opt/orv"));
    EXPECT_FALSE(candidates.back().has_parent_path());
}

}  // namespace
}  // namespace orv
