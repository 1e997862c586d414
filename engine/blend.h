// The strength mix of an AI result with its blend base: per pixel and channel
// base + amount x (ai - base), computed in float and truncated to a byte. Pure; any thread; the
// rows are spread over the processor's cores.
#pragma once

#include <QImage>

namespace orv {

// A new RGB888 picture mixing base (amount 0) and ai (amount 1); amount is clamped to 0...1.
// Both pictures must have the same size (std::invalid_argument otherwise); any format is
// accepted and read as RGB.
QImage blend_images(const QImage& base, const QImage& ai, double amount);

}  // namespace orv
