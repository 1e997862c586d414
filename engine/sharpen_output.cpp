#include "engine/sharpen_output.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orv {

namespace {

[[noreturn]] void unexpected_shape(const std::vector<std::int64_t>& shape) {
    throw std::runtime_error("Unexpected AI output shape: " + format_output_shape(shape));
}

std::int64_t element_count(const std::vector<std::int64_t>& shape) {
    std::int64_t n = 1;
    for (std::int64_t d : shape) n *= d;
    return n;
}

// The normalisation over values laid out as `shape` (row-major), written into out. The values
// are read once and out's memory is reused, as this runs for every tile of an upscale.
void normalize(std::vector<std::int64_t> shape, const float* values, FloatImage& out) {
    if (std::any_of(shape.begin(), shape.end(), [](std::int64_t d) { return d < 0; }))
        unexpected_shape(shape);
    // Leading dimensions are dropped keeping their first element, which starts the array.
    while (shape.size() > 3) {
        if (shape.front() == 0) unexpected_shape(shape);  // there is no first element to keep
        shape.erase(shape.begin());
    }
    if (shape.size() != 3) unexpected_shape(shape);
    // A first dimension of 2 is read as channel-first too: a two-channel output must end in the
    // channel error, not pass as a picture two rows high with hundreds of channels.
    const bool channel_first = shape[0] >= 1 && shape[0] <= 4;
    const std::int64_t c = channel_first ? shape[0] : shape[2];
    const std::int64_t h = channel_first ? shape[1] : shape[0];
    const std::int64_t w = channel_first ? shape[2] : shape[1];
    const std::int64_t kept = (c == 1 || c >= 4) ? 3 : c;  // grey repeated, alpha and beyond dropped
    const std::int64_t pixels = h * w;
    out.height = int(h);
    out.width = int(w);
    out.channels = int(kept);
    out.values.resize(std::size_t(pixels * kept));
    float* dst = out.values.data();
    float largest = -INFINITY;
    for (std::int64_t ch = 0; ch < kept; ++ch) {
        const std::int64_t from = c == 1 ? 0 : ch;
        for (std::int64_t i = 0; i < pixels; ++i) {
            const float v = channel_first ? values[from * pixels + i] : values[i * c + from];
            dst[i * kept + ch] = v;
            if (v > largest) largest = v;  // false for not-a-number, which is ignored
        }
    }
    const float scale = largest > 1.5f ? 1.0f / 255.0f : 1.0f;
    for (float& v : out.values) {
        if (scale != 1.0f) v /= 255.0f;
        if (!std::isnan(v)) v = std::clamp(v, 0.0f, 1.0f);
    }
}

template <typename T>
std::vector<float> as_floats(const Ort::Value& value, std::size_t count) {
    const T* data = value.GetTensorData<T>();
    std::vector<float> floats(count);
    for (std::size_t i = 0; i < count; ++i) floats[i] = static_cast<float>(data[i]);
    return floats;
}

}  // namespace

std::string format_output_shape(const std::vector<std::int64_t>& shape) {
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + (shape.size() == 1 ? ",)" : ")");
}

FloatImage _normalize_sharpen_output(std::vector<std::int64_t> shape, std::vector<float> values) {
    if (std::int64_t(values.size()) != element_count(shape))
        throw std::invalid_argument("AI output: " + std::to_string(values.size()) + " values do not fill the shape " +
                                    format_output_shape(shape));
    FloatImage out;
    normalize(std::move(shape), values.data(), out);
    return out;
}

void normalize_sharpen_output_into(const Ort::Value& output, FloatImage& out) {
    if (!output.IsTensor()) throw std::runtime_error("The AI output is not a tensor.");
    const Ort::TensorTypeAndShapeInfo info = output.GetTensorTypeAndShapeInfo();
    const std::size_t count = info.GetElementCount();
    std::vector<float> converted;
    switch (info.GetElementType()) {
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: converted = as_floats<double>(output, count); break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: converted = as_floats<Ort::Float16_t>(output, count); break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: converted = as_floats<std::uint8_t>(output, count); break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: converted = as_floats<std::int32_t>(output, count); break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: converted = as_floats<std::int64_t>(output, count); break;
        default:
            throw std::runtime_error("Unexpected AI output type: element type " + std::to_string(int(info.GetElementType())));
    }
    const bool floats = info.GetElementType() == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    const float* values = floats ? output.GetTensorData<float>() : converted.data();
    normalize(info.GetShape(), values, out);
}

FloatImage _normalize_sharpen_output(const Ort::Value& output) {
    FloatImage out;
    normalize_sharpen_output_into(output, out);
    return out;
}

void sharpen_tile_image_into(const FloatImage& tile, QImage& out) {
    if (tile.channels != 3)
        throw std::runtime_error("Unexpected AI output channels: " + std::to_string(tile.channels) +
                                 " (an RGB picture needs 3)");
    if (tile.width < 1 || tile.height < 1)
        throw std::runtime_error("The AI output is empty: " + std::to_string(tile.height) + " x " +
                                 std::to_string(tile.width) + " pixels");
    if (out.size() != QSize(tile.width, tile.height) || out.format() != QImage::Format_RGB888) {
        out = QImage(tile.width, tile.height, QImage::Format_RGB888);
        if (out.isNull()) throw std::bad_alloc();
    }
    for (int y = 0; y < tile.height; ++y) {
        const float* in = tile.row(y);
        uchar* row = out.scanLine(y);
        for (int i = 0; i < tile.width * 3; ++i) {
            const float v = in[i] * 255.0f + 0.5f;
            row[i] = std::isnan(v) ? 0 : uchar(std::clamp(v, 0.0f, 255.0f));
        }
    }
}

QImage sharpen_tile_image(const FloatImage& tile) {
    QImage out;
    sharpen_tile_image_into(tile, out);
    return out;
}

}  // namespace orv
