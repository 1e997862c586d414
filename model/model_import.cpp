/*
 * Converts the bytes of a PyTorch weight file into ONNX model bytes: the state dict is read,
 * turned into the compact network, and that network is written.
 */
#include "model/model_import.h"

#include "model/compact_network.h"
#include "model/onnx_model_writer.h"
#include "model/pytorch_weights.h"

namespace orv {

std::vector<std::uint8_t> onnx_model_from_pytorch_weights(std::span<const std::uint8_t> bytes) {
    return write_onnx_model(compact_network_from_weights(read_pytorch_state_dict(bytes)));
}

}  // namespace orv
