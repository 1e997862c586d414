/*
 * Reads a model's output tensor as floats and decides from a first run whether the model answers
 * in 0...1 or 0...255. output_as_floats returns the tensor's own memory for floats and converts
 * the other listed element types into the caller's vector. output_range_of_answer reads the answer
 * through it, averages the finite values and passes the mean to output_range_for_mean.
 */
#include "engine/output_range.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace orv {

namespace {

// Copies count elements of type T into a new float vector; count is the tensor's element count,
// taken by the caller.
template <typename T>
std::vector<float> as_floats(const Ort::Value& value, std::size_t count) {
    const T* data = value.GetTensorData<T>();
    std::vector<float> floats(count);
    for (std::size_t i = 0; i < count; ++i) floats[i] = static_cast<float>(data[i]);
    return floats;
}

}  // namespace

const float* output_as_floats(const Ort::Value& output, std::vector<float>& converted) {
    if (!output.IsTensor()) throw std::runtime_error("The AI output is not a tensor.");
    const Ort::TensorTypeAndShapeInfo info = output.GetTensorTypeAndShapeInfo();
    const std::size_t count = info.GetElementCount();
    switch (info.GetElementType()) {
        // Floats need no copy: the pointer is the tensor's own and is valid only while output
        // lives; converted is left untouched.
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return output.GetTensorData<float>();
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: converted = as_floats<double>(output, count); break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: converted = as_floats<Ort::Float16_t>(output, count); break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: converted = as_floats<std::uint8_t>(output, count); break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: converted = as_floats<std::int32_t>(output, count); break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: converted = as_floats<std::int64_t>(output, count); break;
        default:
            throw std::runtime_error("Unexpected AI output type: element type " + std::to_string(int(info.GetElementType())));
    }
    return converted.data();
}

OutputRange output_range_for_mean(double answer_mean, double given) {
    // Worked: given 0.5 puts the threshold at 0.5 × 15.97 ≈ 7.98, so a mean of 0.6 reads as 0...1
    // and a mean of 120 as 0...255. A NaN mean compares false and gives unit.
    return answer_mean > given * std::sqrt(255.0) ? OutputRange::byte : OutputRange::unit;
}

OutputRange output_range_of_answer(const Ort::Value& answer, double given) {
    std::vector<float> converted;
    const float* values = nullptr;
    try {
        values = output_as_floats(answer, converted);
    } catch (const std::runtime_error&) {
        return OutputRange::unit;  // the tiles meet the same output and report it
    }
    const std::size_t count = answer.GetTensorTypeAndShapeInfo().GetElementCount();
    double sum = 0;
    std::size_t finite = 0;
    // NaN and infinite values are skipped, so one overflowing element cannot move the mean across
    // the threshold.
    for (std::size_t i = 0; i < count; ++i)
        if (std::isfinite(values[i])) {
            sum += values[i];
            ++finite;
        }
    return finite ? output_range_for_mean(sum / double(finite), given) : OutputRange::unit;
}

}  // namespace orv
