// The program's pictures are 8-bit RGB (QImage::Format_RGB888): photos as opened, AI results,
// bases and mixes. Any thread.
#pragma once

#include <QImage>

namespace orv {

// picture itself when it is RGB888 already (sharing its pixels), else a converted copy (alpha
// dropped, palettes and grey expanded). A null picture stays null.
inline QImage as_rgb888(const QImage& picture) {
    return picture.format() == QImage::Format_RGB888 ? picture : picture.convertToFormat(QImage::Format_RGB888);
}

}  // namespace orv
