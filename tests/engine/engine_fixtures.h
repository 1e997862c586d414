// Shared by the engine's tests: the loaded runtime, the generated test models and small
// pictures.
#pragma once

#include "core/folders.h"
#include "engine/runtime_loader.h"
#include "engine/session.h"
#include "tests/support/test_support.h"

#include <QImage>
#include <gtest/gtest.h>
#include <cstdint>
#include <random>

namespace orv::test {

// Loads ONNX Runtime from beside the test executable (once per process). Fixtures whose members
// are runtime objects call it from SetUpTestSuite, before the members are built.
inline const OnnxRuntimeStatus& load_runtime() { return load_onnx_runtime(_runtime_base_directory()); }

inline void require_runtime() { ASSERT_TRUE(load_runtime().loaded) << load_runtime().problem; }

// A generated model (tools/make_test_models.py), e.g. model("nearest-x4").
inline std::filesystem::path model(const std::string& name) { return test_data_dir() / (name + ".onnx"); }

// A CPU session for a generated model, built as the program builds it.
inline std::unique_ptr<_OrvSafeSession> cpu_session(const std::string& name) {
    return open_sharpen_session(model(name), 1);
}

inline QImage noise_picture(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * 3; ++i) picture.scanLine(y)[i] = std::uint8_t(random() % 256);
    return picture;
}

inline QImage smooth_picture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixelColor(x, y, QColor((x * 3) % 256, (y * 2) % 256, ((x + y) / 2) % 256));
    return picture;
}

// Every pixel repeated factor x factor times.
inline QImage nearest_enlargement(const QImage& picture, int factor) {
    QImage out(picture.width() * factor, picture.height() * factor, QImage::Format_RGB888);
    for (int y = 0; y < out.height(); ++y) {
        const uchar* in = picture.constScanLine(y / factor);
        uchar* row = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x)
            for (int c = 0; c < 3; ++c) row[x * 3 + c] = in[(x / factor) * 3 + c];
    }
    return out;
}

}  // namespace orv::test
