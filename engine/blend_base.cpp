#include "engine/blend_base.h"

#include "engine/resample.h"

namespace orv {

QImage sharpen_blend_base(const QImage& input, QSize result_size) {
    const QImage rgb = input.format() == QImage::Format_RGB888 ? input : input.convertToFormat(QImage::Format_RGB888);
    if (rgb.size() == result_size) return rgb;
    ResampleOptions bicubic;
    bicubic.filter = ResampleFilter::bicubic;
    return resample(rgb, result_size, bicubic);
}

}  // namespace orv
