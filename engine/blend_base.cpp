#include "engine/blend_base.h"

#include "pixels/resample.h"
#include "picture/transparency.h"

namespace orv {

QImage sharpen_blend_base(const QImage& input, QSize result_size) {
    const QImage rgb = colour_channels(input);  // the colours alone, also of a photo with alpha
    if (rgb.size() == result_size) return rgb;
    ResampleOptions bicubic;
    bicubic.filter = ResampleFilter::bicubic;
    return resample(rgb, result_size, bicubic);
}

}  // namespace orv
