// The blend base of an upscale: what the AI result is mixed with at less than full strength.
// Pure; any thread.
#pragma once

#include <QImage>
#include <QSize>

namespace orv {

// The job's input itself (shared, not copied) when it already has result_size, else the input
// enlarged (or reduced) to result_size with the bicubic filter. Returns RGB888.
QImage sharpen_blend_base(const QImage& input, QSize result_size);

}  // namespace orv
