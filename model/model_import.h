// The upscaling model from its authors' own PyTorch weight file (`.pth`), without PyTorch: the
// file is read as data (zip or legacy container, a pickle subset that only builds float tensors,
// see pytorch_weights.h), its weights are checked against the compact network's architecture
// (compact_network.h), and the ONNX model of that network is written (onnx_model_writer.h).
// Nothing in a weight file is ever run; anything the reader does not know is refused.
#pragma once

#include "model/import_error.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orv {

// True when bytes begin like a file PyTorch writes: a zip local header, or the legacy format's
// pickled magic number. Reads a few bytes only; says nothing about whether the rest converts.
bool looks_like_pytorch_weights(std::span<const std::uint8_t> bytes);

// The ONNX model (serialized ModelProto bytes, IR 8, opset 13) of the compact network whose
// weights a PyTorch file holds: `params_ema` when the file has it, else `params`. Input "input"
// (1 x 3 x H x W floats), output "output" (1 x 3 x 4H x 4W). The same weights give the same bytes
// whatever the container. Pure: touches no file, keeps no state, any thread.
// Throws ModelImportError for anything that is not such a file (hostile, truncated, another
// network, another number type), and std::bad_alloc only when memory runs out.
std::vector<std::uint8_t> onnx_model_from_pytorch_weights(std::span<const std::uint8_t> bytes);

}  // namespace orv
