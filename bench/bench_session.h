// The session the benchmarks run: the runtime loaded from beside the executable and the srvgg-x4
// test model opened as the program opens its model. Ends the process with the reason when the
// runtime cannot be loaded.
#pragma once

#include "core/folders.h"
#include "engine/runtime_loader.h"
#include "engine/session.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace orv::bench {

inline std::unique_ptr<_OrvSafeSession> open_test_session() {
    const OnnxRuntimeStatus& runtime = load_onnx_runtime(_runtime_base_directory());
    if (!runtime.loaded) {
        std::fprintf(stderr, "%s\n", runtime.problem.c_str());
        std::exit(1);
    }
    return open_sharpen_session(std::filesystem::path(ORV_TEST_DATA_DIR) / "srvgg-x4.onnx",
                                sharpen_intra_op_threads(std::thread::hardware_concurrency()));
}

}  // namespace orv::bench
