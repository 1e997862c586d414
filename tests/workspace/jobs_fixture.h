// The editor with ONNX Runtime loaded and a test model installed where the program looks for
// the real one, for tests that run upscale jobs end to end.
#pragma once

#include "model/model_location.h"
#include "engine/runtime_loader.h"
#include "tests/workspace/editor_fixture.h"

#include <set>

namespace orv::test {

class JobsFixture : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        const OnnxRuntimeStatus& runtime = load_onnx_runtime(std::filesystem::current_path());
        ASSERT_TRUE(runtime.loaded) << runtime.problem;
    }

    // Installs a generated test model ("tiny-x4", "srvgg-x4", ...) as the program's model file.
    void install_model(const std::string& name) {
        const std::filesystem::path folder = orv_ai_directory(APPDATA_DIRECTORY);
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(test_data_dir() / (name + ".onnx"), orv_ai_path(folder),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    void open(const QImage& photo, const std::string& name = "photo.png") {
        const std::filesystem::path file = write_photo(name, photo, "PNG");
        open_and_wait(QString::fromStdString(file.string()));
        ASSERT_FALSE(panel.original_image.isNull());
    }

    // Runs the pump until the job has finished, keeping every status text shown on the way.
    std::set<QString> finish_job(const std::function<void()>& on_step = {}) {
        std::set<QString> seen;
        EXPECT_TRUE(run_until([&] {
            seen.insert(status());
            if (on_step) on_step();
            return !panel._processing;
        }, 120000));
        return seen;
    }
};

}  // namespace orv::test
