// ONNX Runtime's DirectML build, the runtime the Windows package ships (onnxruntime.dll 1.30 and
// DirectML.dll beside this program), on a machine where no graphics adapter can serve DirectML:
// Wine has none, so appending the provider fails. The program's provider choice must then end on
// the processor after exactly one rebuild, run the model exactly there, and not try DirectML again
// on a later run. The provider's error text is the runtime's and is not checked.
#include "core/folders.h"
#include "engine/runtime_loader.h"
#include "engine/session.h"
#include "tests/support/test_support.h"
#include "tests/wine/nearest_x4.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv {
namespace {
namespace fs = std::filesystem;

using Providers = std::vector<std::string>;

class DirectMlRuntime : public testing::Test {
protected:
    static void SetUpTestSuite() { load_onnx_runtime(_runtime_base_directory()); }
    void SetUp() override {
        ASSERT_TRUE(onnx_runtime_status().loaded) << onnx_runtime_status().problem;
        fs::create_directories(model.parent_path());
        fs::copy_file(_runtime_base_directory() / "test-data" / "nearest-x4.onnx", model);
    }

    test::TempDir dir;
    const fs::path model = dir.path() / fs::path(u8"Modelle äöü 日本") / "nearest-x4.onnx";
};

TEST_F(DirectMlRuntime, IsTheDirectMlBuildAndTheProgramChoosesItBeforeTheProcessor) {
    EXPECT_EQ(onnx_runtime_status().version, "1.30.0");
    EXPECT_EQ(onnx_runtime_status().library, _runtime_base_directory() / "onnxruntime.dll");
    EXPECT_EQ(choose_sharpen_providers(Ort::GetAvailableProviders()), (Providers{DML_PROVIDER, CPU_PROVIDER}));
}

TEST_F(DirectMlRuntime, WithoutAnAdapterTheSessionEndsOnTheProcessorAfterOneRebuild) {
    // Every build the wrapper asks for, with the runtime's own sessions behind it.
    const SessionFactory runtime_sessions = ort_session_factory(orv_runtime_env());
    std::vector<Providers> builds;
    const SessionFactory recording = [&](const fs::path& file, const Ort::SessionOptions& options,
                                         const Providers& providers) {
        builds.push_back(providers);
        return runtime_sessions(file, options, providers);
    };
    const Providers chosen = choose_sharpen_providers(Ort::GetAvailableProviders());
    ASSERT_EQ(chosen, (Providers{DML_PROVIDER, CPU_PROVIDER}));
    // The failure the fallback answers: DirectML cannot be set up here at all.
    EXPECT_THROW(runtime_sessions(model, make_sharpen_session_options(1), chosen), Ort::Exception);

    _OrvSafeSession session(recording, model, make_sharpen_session_options(1), chosen);
    EXPECT_EQ(builds, (std::vector<Providers>{{DML_PROVIDER, CPU_PROVIDER}, {CPU_PROVIDER}}));
    EXPECT_TRUE(session._on_cpu());
    EXPECT_EQ(session.providers(), Providers{CPU_PROVIDER});

    std::vector<float> pixels = test::counting_pixels(6, 9);
    const SessionFeeds feeds = test::picture_feeds(pixels, 6, 9);
    Ort::RunOptions options;
    for (int run = 1; run <= 2; ++run) {
        EXPECT_EQ(test::nearest_x4_mismatches(session.run({}, feeds, options), pixels, 6, 9), 0) << "run " << run;
        EXPECT_EQ(builds.size(), 2u) << "run " << run << " built another session";
    }
}

// The session as the program opens it, from the providers the runtime offers.
TEST_F(DirectMlRuntime, TheProgramsSessionRunsOnTheProcessorExactly) {
    const auto session = open_sharpen_session(model, 1);
    EXPECT_TRUE(session->_on_cpu());
    std::vector<float> pixels = test::counting_pixels(4, 4);
    const SessionFeeds feeds = test::picture_feeds(pixels, 4, 4);
    Ort::RunOptions options;
    EXPECT_EQ(test::nearest_x4_mismatches(session->run({}, feeds, options), pixels, 4, 4), 0);
}

}  // namespace
}  // namespace orv
