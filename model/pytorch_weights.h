// The tensors of a PyTorch weight file, read as data. Both containers torch.save writes:
//  - zip (the default since PyTorch 1.6): <folder>/data.pkl, <folder>/version and one
//    <folder>/data/<key> entry of raw little-endian float32 per storage (stored_zip.h);
//  - legacy: pickles of a magic number, a protocol number and the system's description, the main
//    pickle, the list of storage keys, then per key an int64 element count and the raw data.
// The main pickle is read by the restricted interpreter of pytorch_pickle.h. The dictionary it
// holds is the authors' `{'params': state_dict}` (or with 'params_ema', which wins). Every tensor
// is a float32 view that must fit inside its storage. Pure; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orv {

// Tensors hold at most a quarter of the file's size in values together (a file of
// MAX_PYTORCH_WEIGHTS_BYTES: 2^24), however their views share or repeat storages. The compact
// network's largest tensor has 64 x 64 x 3 x 3 = 36 864.
inline constexpr std::int64_t MAX_TENSOR_ELEMENTS = std::int64_t(1) << 24;

struct WeightTensor {
    std::vector<std::int64_t> shape;
    std::vector<float> values;  // row-major, as many as the shape's product
};

// The state dict's tensors, by name, in the file's order.
using WeightTensors = std::vector<std::pair<std::string, WeightTensor>>;

// Reads the state dict of a weight file of either container (MAX_PYTORCH_WEIGHTS_BYTES at most).
// Throws ModelImportError.
WeightTensors read_pytorch_state_dict(std::span<const std::uint8_t> bytes);

}  // namespace orv
