// Turning one model output into an RGB tile: the output's shape is read generously (batch
// dimensions dropped, channel-first or channel-last, grey or with alpha), its values in the range
// the model answers in (0...1 or 0...255), and anything it cannot make sense of ends in a runtime
// error naming the shape. Pure; any thread.
#pragma once

#include "engine/float_image.h"
#include "engine/output_range.h"

#include <onnxruntime_cxx_api.h>

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace orv {

// The output as height x width x 3 floats in 0...1, in this order: leading dimensions dropped
// (the first element kept) while more than 3 remain; exactly 3 needed, otherwise
// std::runtime_error "Unexpected AI output shape: (d1, d2)"; a first dimension of 1 to 4 read as
// the channels (channel-first) and moved last; 1 channel repeated to 3, 4 or more cut to 3;
// everything divided by 255 for a model answering in 0...255; clamped to 0...1, not-a-number
// left as it is. Any other channel count stays as it is.
FloatImage _normalize_sharpen_output(std::vector<std::int64_t> shape, std::vector<float> values, OutputRange range);

// The same for a tensor returned by the runtime, whose elements are converted to float first.
// The second form writes into `out`, reusing its memory: the tiler normalises tile after tile.
FloatImage _normalize_sharpen_output(const Ort::Value& output, OutputRange range);
void normalize_sharpen_output_into(const Ort::Value& output, OutputRange range, FloatImage& out);

// The dimensions as the error texts show them: "(1024, 1024)", "(5,)", "()".
std::string format_output_shape(const std::vector<std::int64_t>& shape);

// A normalised output as an RGB888 picture: every value x 255 + 0.5 in float, truncated (so
// rounded half up); not-a-number becomes 0. Throws std::runtime_error unless it has 3 channels
// and at least one pixel. The second form reuses `out` when it has the right size already.
QImage sharpen_tile_image(const FloatImage& tile);
void sharpen_tile_image_into(const FloatImage& tile, QImage& out);

}  // namespace orv
