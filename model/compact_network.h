// The compact super-resolution network (SRVGGNetCompact) of realesr-general-x4v3, as weights:
// conv 3x3 3->F, PReLU(F), N x [conv 3x3 F->F, PReLU(F)], conv 3x3 F->48, PixelShuffle(4), plus
// the input enlarged by nearest x4. Its state dict names the layers body.0 ... body.(2N+2):
// convolutions (weight, bias) at even indices, PReLUs (weight of shape [F]) at odd ones. F and N
// are read from the weights, within the limits below, so small networks of the same shape work.
#pragma once

#include "model/pytorch_weights.h"

#include <vector>

namespace orv {

inline constexpr int COMPACT_MAX_FEATURES = 256;  // the published network has 64
inline constexpr int COMPACT_MAX_BLOCKS = 128;    // the published network has 32
inline constexpr int COMPACT_SCALE = 4;
inline constexpr int COMPACT_KERNEL = 3;

struct CompactConv {
    int out_channels = 0;
    int in_channels = 0;
    std::vector<float> weight;  // out x in x 3 x 3
    std::vector<float> bias;    // out
};

struct CompactNetwork {
    int features = 0;                       // F
    int blocks = 0;                         // N
    std::vector<CompactConv> convs;         // N + 2: 3->F, N x F->F, F->3*4*4
    std::vector<std::vector<float>> prelu;  // N + 1 slopes of F values, after each conv but the last
};

// Checks the state dict against the architecture: exact key names, none missing or extra, exact
// shapes, finite values; F and N within the limits above. Takes the values over. Throws
// ModelImportError naming the first fault ("the weight file lacks body.3.weight").
CompactNetwork compact_network_from_weights(WeightTensors weights);

}  // namespace orv
