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

// Height x width x channels from channels x height x width.
std::vector<float> channels_last(const std::vector<float>& chw, std::int64_t c, std::int64_t h, std::int64_t w) {
    std::vector<float> hwc(chw.size());
    for (std::int64_t ch = 0; ch < c; ++ch)
        for (std::int64_t i = 0; i < h * w; ++i) hwc[std::size_t(i * c + ch)] = chw[std::size_t(ch * h * w + i)];
    return hwc;
}

// Exactly three channels: the one channel repeated, or the first three of more.
std::vector<float> three_channels(const std::vector<float>& values, std::int64_t pixels, std::int64_t c) {
    std::vector<float> rgb(std::size_t(pixels * 3));
    for (std::int64_t i = 0; i < pixels; ++i)
        for (int ch = 0; ch < 3; ++ch) rgb[std::size_t(i * 3 + ch)] = values[std::size_t(i * c + (c == 1 ? 0 : ch))];
    return rgb;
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
    if (std::any_of(shape.begin(), shape.end(), [](std::int64_t d) { return d < 0; }) ||
        std::int64_t(values.size()) != element_count(shape))
        throw std::invalid_argument("AI output: " + std::to_string(values.size()) +
                                    " values do not fill the shape " + format_output_shape(shape));
    while (shape.size() > 3) {
        if (shape.front() == 0) unexpected_shape(shape);  // there is no first element to keep
        shape.erase(shape.begin());
        values.resize(std::size_t(element_count(shape)));
    }
    if (shape.size() != 3) unexpected_shape(shape);
    std::int64_t h = shape[0], w = shape[1], c = shape[2];
    // A first dimension of 2 is read as channel-first too: a two-channel output must end in the
    // channel error, not pass as a picture two rows high with hundreds of channels.
    if (shape[0] >= 1 && shape[0] <= 4) {
        c = shape[0], h = shape[1], w = shape[2];
        values = channels_last(values, c, h, w);
    }
    if (c == 1 || c >= 4) {
        values = three_channels(values, h * w, c);
        c = 3;
    }
    float largest = -INFINITY;
    for (float v : values)
        if (!std::isnan(v)) largest = std::max(largest, v);
    if (largest > 1.5f)
        for (float& v : values) v /= 255.0f;
    for (float& v : values)
        if (!std::isnan(v)) v = std::clamp(v, 0.0f, 1.0f);
    return FloatImage{int(h), int(w), int(c), std::move(values)};
}

FloatImage _normalize_sharpen_output(const Ort::Value& output) {
    if (!output.IsTensor()) throw std::runtime_error("The AI output is not a tensor.");
    const Ort::TensorTypeAndShapeInfo info = output.GetTensorTypeAndShapeInfo();
    const std::vector<std::int64_t> shape = info.GetShape();
    const std::size_t count = info.GetElementCount();
    std::vector<float> values;
    switch (info.GetElementType()) {
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: {
            const float* data = output.GetTensorData<float>();
            values.assign(data, data + count);
            break;
        }
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: values = as_floats<double>(output, count); break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: values = as_floats<Ort::Float16_t>(output, count); break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: values = as_floats<std::uint8_t>(output, count); break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: values = as_floats<std::int32_t>(output, count); break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: values = as_floats<std::int64_t>(output, count); break;
        default:
            throw std::runtime_error("Unexpected AI output type: element type " +
                                     std::to_string(int(info.GetElementType())));
    }
    return _normalize_sharpen_output(shape, std::move(values));
}

QImage sharpen_tile_image(const FloatImage& tile) {
    if (tile.channels != 3)
        throw std::runtime_error("Unexpected AI output channels: " + std::to_string(tile.channels) +
                                 " (an RGB picture needs 3)");
    if (tile.width < 1 || tile.height < 1)
        throw std::runtime_error("The AI output is empty: " + std::to_string(tile.height) + " x " +
                                 std::to_string(tile.width) + " pixels");
    QImage image(tile.width, tile.height, QImage::Format_RGB888);
    if (image.isNull()) throw std::bad_alloc();
    for (int y = 0; y < tile.height; ++y) {
        const float* in = tile.row(y);
        uchar* out = image.scanLine(y);
        for (int i = 0; i < tile.width * 3; ++i) {
            const float v = in[i] * 255.0f + 0.5f;
            out[i] = std::isnan(v) ? 0 : uchar(std::clamp(v, 0.0f, 255.0f));
        }
    }
    return image;
}

}  // namespace orv
