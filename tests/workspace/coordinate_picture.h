// A picture whose every pixel tells where it came from, for preview tests that check which photo
// pixel lands on which screen pixel: red and green carry x and y modulo 256, blue the high bits.
#pragma once

#include <QImage>
#include <QPoint>

namespace orv::test {

inline QImage coordinate_picture(int w, int h) {
    QImage picture(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<uchar>(x & 255);
            row[3 * x + 1] = static_cast<uchar>(y & 255);
            row[3 * x + 2] = static_cast<uchar>(((x >> 8) << 4) | (y >> 8));
        }
    }
    return picture;
}

// The photo pixel a coordinate picture's pixel came from.
inline QPoint source_of(QRgb pixel) {
    const int high = qBlue(pixel);
    return {((high >> 4) << 8) | qRed(pixel), ((high & 15) << 8) | qGreen(pixel)};
}

}  // namespace orv::test
