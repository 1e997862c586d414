// Whether a file can serve as the upscaling model: the runtime loads it from that file alone (no
// data files beside it), it takes one image of 1 x 3 x H x W floats (any height and width) and
// gives one of 1 x 3 x 4H x 4W, which a small probe run shows with finite values. Used before a
// model is put where the programs look for it. ONNX Runtime must have been loaded
// (load_onnx_runtime). Any thread.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace orv {

class ModelCheckError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns when model is usable; otherwise throws ModelCheckError whose message is one line: the
// runtime's reason, or what does not fit.
void check_upscale_model(const std::filesystem::path& model);

}  // namespace orv
