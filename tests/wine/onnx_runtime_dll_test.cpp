// ONNX Runtime's own Windows DLL through the program's runtime loader and session: loading it
// from beside the executable, the reasons given when a library is not usable, the providers it
// offers, an exact run of a model in a folder with a non-ASCII name, and a run stopped through
// the terminate flag. The build puts the DLLs and the test model (test-data/) beside this program.
// WithoutVisualCpp runs alone, with Wine's Visual C++ runtime DLLs switched off as on a Windows
// machine that lacks that runtime.
#include "core/folders.h"
#include "engine/runtime_loader.h"
#include "engine/session.h"
#include "tests/support/test_support.h"
#include "tests/wine/nearest_x4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace orv {
namespace {
namespace fs = std::filesystem;

class OnnxRuntimeDll : public testing::Test {
protected:
    // Before the members: they are runtime objects.
    static void SetUpTestSuite() { load_onnx_runtime(_runtime_base_directory()); }
    void SetUp() override { ASSERT_TRUE(onnx_runtime_status().loaded) << onnx_runtime_status().problem; }

    // The generated model that enlarges its input x4 by repeating pixels, copied into a folder
    // whose name no ANSI code page can spell.
    fs::path nearest_x4_model() {
        const fs::path folder = dir.path() / fs::path(u8"Modelle äöü 日本 😀");
        fs::create_directories(folder);
        fs::copy_file(_runtime_base_directory() / "test-data" / "nearest-x4.onnx", folder / "nearest-x4.onnx");
        return folder / "nearest-x4.onnx";
    }

    test::TempDir dir;
};

TEST_F(OnnxRuntimeDll, IsLoadedFromBesideTheExecutable) {
    const OnnxRuntimeStatus& status = onnx_runtime_status();
    EXPECT_EQ(status.version, "1.29.0");
    EXPECT_EQ(status.library, _runtime_base_directory() / "onnxruntime.dll");
    EXPECT_TRUE(status.problem.empty()) << status.problem;
}

TEST_F(OnnxRuntimeDll, ExplainsWhyALibraryIsNotUsable) {
    test::write_file(dir / "onnxruntime.dll", "not a library");
    const fs::path absent = dir / "absent" / "onnxruntime.dll";
    const fs::path garbage = dir / "onnxruntime.dll";
    const struct {
        fs::path candidate;
        std::string problem;
    } cases[] = {
        {absent, "ONNX Runtime library not found: " + absent.string()},
        {garbage, "cannot load ONNX Runtime library " + garbage.string() + ": LoadLibrary failed with error 193"},
        {"absent-runtime.dll", "cannot load ONNX Runtime library absent-runtime.dll: LoadLibrary failed with error 126"},
        // A real library that is not the runtime.
        {"kernel32.dll", "kernel32.dll is not an ONNX Runtime library (no OrtGetApiBase)"},
    };
    for (const auto& c : cases) {
        const OnnxRuntimeStatus status = probe_onnx_runtime({c.candidate});
        EXPECT_FALSE(status.loaded) << c.candidate;
        EXPECT_EQ(status.problem, c.problem);
    }
}

// This DLL is the runtime's CPU build: it offers no DirectML (README, "Graphics cards"), and the
// program's choice keeps the processor alone.
TEST_F(OnnxRuntimeDll, OffersTheProcessorAndTheSessionRunsOnIt) {
    const std::vector<std::string> available = Ort::GetAvailableProviders();
    EXPECT_NE(std::find(available.begin(), available.end(), CPU_PROVIDER), available.end());
    EXPECT_EQ(std::find(available.begin(), available.end(), DML_PROVIDER), available.end());
    EXPECT_EQ(std::find(available.begin(), available.end(), CUDA_PROVIDER), available.end());
    EXPECT_EQ(choose_sharpen_providers(available), std::vector<std::string>{CPU_PROVIDER});

    const auto session = open_sharpen_session(nearest_x4_model(), 1);
    EXPECT_TRUE(session->_on_cpu());
    EXPECT_EQ(session->providers(), std::vector<std::string>{CPU_PROVIDER});
}

TEST_F(OnnxRuntimeDll, RunsAModelFromANonAsciiFolderExactly) {
    const auto session = open_sharpen_session(nearest_x4_model(), 1);
    ASSERT_EQ(session->input_names(), std::vector<std::string>{"input"});

    std::vector<float> pixels = test::counting_pixels(5, 7);
    const SessionFeeds feeds = test::picture_feeds(pixels, 5, 7);
    Ort::RunOptions options;
    EXPECT_EQ(test::nearest_x4_mismatches(session->run({}, feeds, options), pixels, 5, 7), 0);
}

TEST_F(OnnxRuntimeDll, TheTerminateFlagStopsARun) {
    const auto session = open_sharpen_session(nearest_x4_model(), 1);
    std::vector<float> pixels(3 * 8 * 8, 0.5f);
    const SessionFeeds feeds = test::picture_feeds(pixels, 8, 8);
    Ort::RunOptions options;
    options.SetTerminate();
    try {
        session->run({}, feeds, options);
        FAIL() << "the run was not stopped";
    } catch (const Ort::Exception& e) {
        EXPECT_TRUE(run_was_terminated(e)) << e.what();
    }
    EXPECT_TRUE(session->_on_cpu());
    EXPECT_EQ(session->run({}, feeds, options.UnsetTerminate()).size(), 1u);
}

// Windows' own loader fails onnxruntime.dll for want of the runtime's DLLs (error 126): the
// reason given is the Visual C++ runtime, named with where to get it, and not the error code.
TEST(WithoutVisualCpp, TheMissingRuntimeIsNamedInsteadOfTheErrorCode) {
    const fs::path dll = _runtime_base_directory() / "onnxruntime.dll";
    const OnnxRuntimeStatus status = probe_onnx_runtime(onnx_runtime_candidates(_runtime_base_directory()));
    EXPECT_FALSE(status.loaded);
    EXPECT_EQ(status.library, dll);
    EXPECT_EQ(status.missing_visual_cpp_dlls,
              std::vector<std::string>(VISUAL_CPP_RUNTIME_DLLS.begin(), VISUAL_CPP_RUNTIME_DLLS.end()));
    EXPECT_EQ(status.problem, "cannot load ONNX Runtime library " + dll.string() +
                                  ": the Microsoft Visual C++ 2015-2022 runtime (x64) that it needs is missing "
                                  "(MSVCP140.dll, MSVCP140_1.dll, MSVCP140_ATOMIC_WAIT.dll, VCRUNTIME140.dll and "
                                  "VCRUNTIME140_1.dll cannot be loaded); install it from "
                                  "https://aka.ms/vs/17/release/vc_redist.x64.exe");
}

}  // namespace
}  // namespace orv
