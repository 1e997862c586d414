// A picture of 32-bit float samples, row-major as height x width x channels. Owns its values,
// which live in bulk memory (these arrays are large and made for every upscale).
#pragma once

#include "pixels/bulk_memory.h"

#include <cstddef>
#include <vector>

namespace orv {

struct FloatImage {
    int height = 0;
    int width = 0;
    int channels = 0;
    std::vector<float, BulkAllocator<float>> values;

    float* row(int y) { return values.data() + std::ptrdiff_t(y) * width * channels; }
    const float* row(int y) const { return values.data() + std::ptrdiff_t(y) * width * channels; }
};

}  // namespace orv
