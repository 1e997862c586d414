// The range a model answers in, and a model's answer read as floats. Needs no Qt, so the session
// (engine/session.h) can decide the range wherever it is built. Pure; any thread.
#pragma once

#include <onnxruntime_cxx_api.h>

#include <vector>

namespace orv {

// The range a model answers in: 0...1, as the published model does, or 0...255. It belongs to
// the model, so it is decided once for a session (_OrvSafeSession::_decide_output_range) and
// every tile of every photo is read in it. A tile's own values cannot tell: super-resolution
// output overshoots 1 at edges and in noise (the published model's up to 1.8), so a 0...1 tile
// can hold values that look like a dark 0...255 one.
enum class OutputRange { unit, byte };

// The range of a model's answer to a picture whose values average `given` (0...1): 0...255 when
// the answer's mean is nearer, by ratio, to given x 255 than to given itself, that is above
// given x sqrt(255); otherwise, and for a mean that is not a number, 0...1. A model that answers
// in neither range (far too dark or far too bright) is read in the nearer one.
OutputRange output_range_for_mean(double answer_mean, double given);

// The same for the first output of a run: the mean of its finite values, whatever the element
// type and layout; 0...1 when it is not a tensor of a type read here or has no finite value.
OutputRange output_range_of_answer(const Ort::Value& answer, double given);

// A model output's elements as floats: the tensor's own memory when they are floats already,
// otherwise converted (double, float16, uint8, int32, int64) into `converted`, which then holds
// them. Throws std::runtime_error for a value that is not a tensor ("The AI output is not a
// tensor.") or of another element type ("Unexpected AI output type: element type N").
const float* output_as_floats(const Ort::Value& output, std::vector<float>& converted);

}  // namespace orv
