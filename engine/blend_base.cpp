#include "engine/blend_base.h"

#include "engine/resample.h"
#include "engine/rgb_picture.h"

namespace orv {

QImage sharpen_blend_base(const QImage& input, QSize result_size) {
    const QImage rgb = as_rgb888(input);
    if (rgb.size() == result_size) return rgb;
    ResampleOptions bicubic;
    bicubic.filter = ResampleFilter::bicubic;
    return resample(rgb, result_size, bicubic);
}

}  // namespace orv
