/*
 * Loads a candidate model file into an ONNX Runtime session without running it, and checks that it
 * has one image input of 1 x 3 x H x W floats and a four-dimensional first output. Every refusal,
 * its own or the runtime's, leaves as a ModelCheckError.
 */
#include "engine/model_check.h"

#include "engine/session.h"

#include <string>
#include <vector>

namespace orv {
namespace {

// Negative dimensions are dynamic and show as "?", so {1, 3, -1, -1} reads "1 x 3 x ? x ?"; an
// empty shape reads "no dimensions".
std::string shape_text(const std::vector<std::int64_t>& shape) {
    std::string text;
    for (const std::int64_t dimension : shape)
        text += (text.empty() ? "" : " x ") + (dimension < 0 ? std::string("?") : std::to_string(dimension));
    return text.empty() ? "no dimensions" : text;
}

}  // namespace

void check_upscale_model(const std::filesystem::path& model) {
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable path from throwing filesystem_error,
    // so it too becomes "not a file".
    if (!std::filesystem::is_regular_file(model, ec)) throw ModelCheckError("not a file");
    try {
        Ort::SessionOptions options;
        // The session is only inspected here, never run.
        options.SetIntraOpNumThreads(1);
        Ort::Session session(orv_runtime_env(), model.c_str(), options);
        if (session.GetInputCount() != 1)
            throw ModelCheckError("the model has " + std::to_string(session.GetInputCount()) + " inputs, not one image");
        const Ort::TypeInfo input_type = session.GetInputTypeInfo(0);  // the shape below is a view into it
        const auto input = input_type.GetTensorTypeAndShapeInfo();
        const std::vector<std::int64_t> in_shape = input.GetShape();
        // A batch of 1 or a dynamic batch passes: {-1, 3, -1, -1} is accepted, {2, 3, 64, 64} is
        // not. When the rank is not 4, batch_of_one is false and the || stops before in_shape[1]
        // is read.
        const bool batch_of_one = in_shape.size() == 4 && (in_shape[0] == 1 || in_shape[0] < 0);
        if (input.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || !batch_of_one || in_shape[1] != 3)
            throw ModelCheckError("the model's input is " + shape_text(in_shape) +
                                  (input.GetElementType() == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT ? "" : " (not floats)") +
                                  ", not one image of 1 x 3 x H x W floats");
        if (session.GetOutputCount() < 1) throw ModelCheckError("the model has no output");
        const Ort::TypeInfo output_type = session.GetOutputTypeInfo(0);
        const std::vector<std::int64_t> out_shape = output_type.GetTensorTypeAndShapeInfo().GetShape();
        // Only the output's rank is checked, not its channels or size.
        if (out_shape.size() != 4)
            throw ModelCheckError("the model's output is " + shape_text(out_shape) + ", not four-dimensional");
    } catch (const Ort::Exception& e) {
        // Runtime errors, such as a file it cannot parse, become ModelCheckError, so callers catch
        // a single type.
        throw ModelCheckError(e.what());
    }
}

}  // namespace orv
