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

// Rows [first, end) of the same mix, written into out. base, ai and out are RGB888 pictures of one
// size (std::invalid_argument otherwise); out's other rows are left as they are, so a mix can be
// made a band at a time as the AI result's rows become final.
void blend_rows_into(const QImage& base, const QImage& ai, double amount, int first, int end, QImage& out);

}  // namespace orv
