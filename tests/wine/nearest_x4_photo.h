// What the Windows package tests check of a photo's result made with the nearest-x4 test model:
// every result pixel is the photo's pixel it enlarges (4 x 4 each).
#pragma once

#include <QImage>

namespace orv::test {

// The result's pixels that differ from the photo's pixel under them; -1 when the result is not
// four times the photo's size.
inline long nearest_x4_mismatches(const QImage& photo, const QImage& result) {
    const QImage a = photo.convertToFormat(QImage::Format_RGB888), b = result.convertToFormat(QImage::Format_RGB888);
    if (b.size() != a.size() * 4) return -1;
    long mismatches = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) mismatches += b.pixel(x, y) != a.pixel(x / 4, y / 4);
    return mismatches;
}

}  // namespace orv::test
