#include "engine/runtime_loader.h"

#include "core/folders.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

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

TEST(RuntimeLoader, LooksBesideTheProgramBeforeTheSearchPath) {
    const auto candidates = onnx_runtime_candidates("/opt/orv");
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(candidates.front().parent_path(), std::filesystem::path("/opt/orv"));
    EXPECT_FALSE(candidates.back().has_parent_path());
}

}  // namespace
}  // namespace orv
