// Whether a file can serve as the upscaling model: the runtime loads it, and it takes one image
// of 1 x 3 x H x W floats (any height and width) and gives a four-dimensional output. Used
// before a model is put where the programs look for it. ONNX Runtime must have been loaded
// (load_onnx_runtime). Any thread.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace orv {

class ModelCheckError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns when model is usable; otherwise throws ModelCheckError with the runtime's reason or the
// shape that does not fit.
void check_upscale_model(const std::filesystem::path& model);

}  // namespace orv
