// The nearest-x4 test model's run, shared by the Wine tests of ONNX Runtime's Windows DLLs: the
// model enlarges its input "input" x4 by repeating pixels, so every output value is known exactly.
#pragma once

#include "engine/session.h"

#include <cstdint>
#include <vector>

namespace orv::test {

// A 1 x 3 x height x width picture whose values are all different (i / 128).
inline std::vector<float> counting_pixels(std::int64_t height, std::int64_t width) {
    std::vector<float> pixels(3 * height * width);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i) / 128.0f;
    return pixels;
}

// The input "input" of a model: the 1 x 3 x height x width floats in pixels, which must outlive it.
inline SessionFeeds picture_feeds(std::vector<float>& pixels, std::int64_t height, std::int64_t width) {
    const std::int64_t shape[] = {1, 3, height, width};
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    SessionFeeds feeds;
    feeds.names = {"input"};
    feeds.values.push_back(Ort::Value::CreateTensor<float>(memory, pixels.data(), pixels.size(), shape, 4));
    return feeds;
}

// How many output values differ from the input's pixel they repeat; -1 when the outputs are not
// one tensor of 1 x 3 x 4height x 4width.
inline long nearest_x4_mismatches(const std::vector<Ort::Value>& outputs, const std::vector<float>& pixels,
                                  std::int64_t height, std::int64_t width) {
    if (outputs.size() != 1) return -1;
    const std::vector<std::int64_t> shape = outputs[0].GetTensorTypeAndShapeInfo().GetShape();
    if (shape != std::vector<std::int64_t>{1, 3, 4 * height, 4 * width}) return -1;
    const float* out = outputs[0].GetTensorData<float>();
    long mismatches = 0;
    for (std::int64_t c = 0; c < 3; ++c)
        for (std::int64_t y = 0; y < 4 * height; ++y)
            for (std::int64_t x = 0; x < 4 * width; ++x)
                mismatches += out[(c * 4 * height + y) * 4 * width + x] != pixels[(c * height + y / 4) * width + x / 4];
    return mismatches;
}

}  // namespace orv::test
