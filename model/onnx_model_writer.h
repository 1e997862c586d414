// Writes the ONNX model of the compact network (compact_network.h) in the protobuf wire format,
// for exactly this graph, so the program needs no protobuf library: IR 8, opset 13;
// Conv (3x3, pads 1) and PRelu per layer, the slopes stored as [F, 1, 1] so they broadcast over
// channels (a slope of shape [F] would broadcast over the width); DepthToSpace (blocksize 4,
// CRD, which is PixelShuffle); Resize nearest x4 (asymmetric, floor) of the input; Add.
// Input "input" 1 x 3 x height x width floats, output "output" 1 x 3 x 4height x 4width.
#pragma once

#include "model/compact_network.h"

#include <cstdint>
#include <vector>

namespace orv {

// The serialized ModelProto. Deterministic: the same network gives the same bytes. Any thread.
std::vector<std::uint8_t> write_onnx_model(const CompactNetwork& network);

}  // namespace orv
