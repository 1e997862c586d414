// The session the benchmarks run: the runtime loaded from beside the executable and a generated
// test model (srvgg-x4, the public model's architecture, unless named) opened as the program
// opens its model. Ends the process with the reason when the runtime cannot be loaded.
#pragma once

#include "core/folders.h"
#include "engine/runtime_loader.h"
#include "engine/session.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace orv::bench {

inline void load_test_runtime() {
    const OnnxRuntimeStatus& runtime = load_onnx_runtime(_runtime_base_directory());
    if (!runtime.loaded) {
        std::fprintf(stderr, "%s\n", runtime.problem.c_str());
        std::exit(1);
    }
}

inline std::filesystem::path test_model(const std::string& name) {
    return std::filesystem::path(ORV_TEST_DATA_DIR) / (name + ".onnx");
}

// threads 0: as the program chooses for this machine.
inline std::unique_ptr<_OrvSafeSession> open_test_session(const std::string& model = "srvgg-x4", int threads = 0) {
    load_test_runtime();
    return open_sharpen_session(test_model(model),
                                threads > 0 ? threads : sharpen_intra_op_threads(std::thread::hardware_concurrency()));
}

}  // namespace orv::bench
