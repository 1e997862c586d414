/*
 * Checks that an ONNX model file can serve as the x4 upscaler before it is used. It loads the file
 * into an ONNX Runtime session and checks that the declared input is one float image of 1 x 3 x H
 * x W and that the first output is declared as a 1 x 3 image. It then runs a 12 x 10 probe and
 * requires a float 1 x 3 x 48 x 40 output whose values are all finite. Every failure, runtime
 * exceptions included, surfaces as ModelCheckError.
 */
#include "model/model_check.h"

#include "engine/session.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace orv {
namespace {

// The probe: small, with a width and a height that differ, so that a transposed or otherwise
// reshaped output cannot pass.
constexpr std::int64_t PROBE_HEIGHT = 12, PROBE_WIDTH = 10, FACTOR = 4;

std::string shape_text(const std::vector<std::int64_t>& shape) {
    std::string text;
    for (const std::int64_t dimension : shape)
        text += (text.empty() ? "" : " x ") + (dimension < 0 ? std::string("?") : std::to_string(dimension));
    return text.empty() ? "no dimensions" : text;
}

// The runtime's message on one line: its reasons sometimes span several.
std::string one_line(const std::string& text) {
    std::string line;
    bool space = false;
    for (const char c : text) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            // Each run of whitespace becomes one space, written only before the next character, so
            // leading and trailing whitespace vanishes.
            space = !line.empty();
            continue;
        }
        if (space) line += ' ';
        space = false;
        line += c;
    }
    return line;
}

// A declared dimension fits when it is that value or left open.
bool fits(std::int64_t declared, std::int64_t wanted) { return declared < 0 || declared == wanted; }

void check_input(Ort::Session& session) {
    if (session.GetInputCount() != 1)
        throw ModelCheckError("the model has " + std::to_string(session.GetInputCount()) + " inputs, not one image");
    const Ort::TypeInfo type = session.GetInputTypeInfo(0);  // the shape below is a view into it
    const auto tensor = type.GetTensorTypeAndShapeInfo();
    const std::vector<std::int64_t> shape = tensor.GetShape();
    const bool floats = tensor.GetElementType() == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    // The batch may be left open, but the channels must be exactly 3; height and width are left to
    // the probe run.
    if (!floats || shape.size() != 4 || !fits(shape[0], 1) || shape[1] != 3)
        throw ModelCheckError("the model's input is " + shape_text(shape) + (floats ? "" : " (not floats)") +
                              ", not one image of 1 x 3 x H x W floats");
}

void check_declared_output(Ort::Session& session) {
    if (session.GetOutputCount() < 1) throw ModelCheckError("the model has no output");
    const Ort::TypeInfo type = session.GetOutputTypeInfo(0);
    const std::vector<std::int64_t> shape = type.GetTensorTypeAndShapeInfo().GetShape();
    // Only output 0 is checked and later read; unlike the input, its channel count may be left
    // open.
    if (shape.size() != 4 || !fits(shape[0], 1) || !fits(shape[1], 3))
        throw ModelCheckError("the model's output is " + shape_text(shape) + ", not one image of 1 x 3 x H x W");
}

// Runs the model once on a small picture and checks the enlargement it gives.
void check_probe_run(Ort::Session& session) {
    // 3 x 12 x 10 = 360 values.
    std::vector<float> pixels(std::size_t(3 * PROBE_HEIGHT * PROBE_WIDTH));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = float(i % 97) / 96.0f;  // every level from 0 to 1
    const std::array<std::int64_t, 4> in_shape{1, 3, PROBE_HEIGHT, PROBE_WIDTH};
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    // CreateTensor wraps pixels without copying them, so pixels must outlive the Run below.
    Ort::Value input = Ort::Value::CreateTensor<float>(memory, pixels.data(), pixels.size(), in_shape.data(), in_shape.size());
    Ort::AllocatorWithDefaultOptions allocator;
    const Ort::AllocatedStringPtr input_name = session.GetInputNameAllocated(0, allocator);
    const Ort::AllocatedStringPtr output_name = session.GetOutputNameAllocated(0, allocator);
    // The names belong to the AllocatedStringPtr objects above, which stay alive through Run.
    const char* input_names[] = {input_name.get()};
    const char* output_names[] = {output_name.get()};
    std::vector<Ort::Value> outputs = session.Run(Ort::RunOptions{}, input_names, &input, 1, output_names, 1);
    if (outputs.size() != 1 || !outputs[0].IsTensor()) throw ModelCheckError("the model's output is not a tensor");
    const auto info = outputs[0].GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        throw ModelCheckError("the model's output is not floats");
    // 1 x 3 x 48 x 40: the probe enlarged four times in each direction, with height and width kept
    // in their order.
    const std::vector<std::int64_t> expected{1, 3, PROBE_HEIGHT * FACTOR, PROBE_WIDTH * FACTOR};
    if (info.GetShape() != expected)
        throw ModelCheckError("for a picture of 1 x 3 x " + std::to_string(PROBE_HEIGHT) + " x " +
                              std::to_string(PROBE_WIDTH) + " the model gives " + shape_text(info.GetShape()) +
                              ", not " + shape_text(expected) + " (four times the size)");
    const float* values = outputs[0].GetTensorData<float>();
    // Every element is checked, so a single NaN or infinity anywhere in the output fails the
    // model.
    for (std::size_t i = 0, n = info.GetElementCount(); i < n; ++i)
        if (!std::isfinite(values[i])) throw ModelCheckError("the model gives values that are not numbers");
}

}  // namespace

void check_upscale_model(const std::filesystem::path& model) {
    std::error_code ec;
    // With ec, a missing or unreadable path does not throw filesystem_error; it is reported as not
    // a file.
    if (!std::filesystem::is_regular_file(model, ec)) throw ModelCheckError("not a file");
    try {
        Ort::SessionOptions options;
        // A single thread is enough for the small probe run.
        options.SetIntraOpNumThreads(1);
        // One small run: optimising the graph would cost more time and memory than it saves.
        options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_DISABLE_ALL);
        Ort::Session session(orv_runtime_env(), model.c_str(), options);
        check_input(session);
        check_declared_output(session);
        check_probe_run(session);
    } catch (const Ort::Exception& e) {
        throw ModelCheckError(one_line(e.what()));
    }
}

}  // namespace orv
