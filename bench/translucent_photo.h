// The photo with transparency the benchmarks share: 8000 x 6000 RGBA with noisy colours
// everywhere, hidden ones too. speckled: alpha at random, half of it 0; else an ellipse of visible
// pixels (a soft edge of 8 pixels) on a hidden background, as a cut-out object.
#pragma once

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace orv::bench {

inline QImage translucent_photo(bool speckled) {
    QImage picture(8000, 6000, QImage::Format_RGBA8888);
    std::mt19937 random(7);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x, row += 4) {
            const std::uint32_t noise = random();
            row[0] = std::uint8_t(noise);
            row[1] = std::uint8_t(noise >> 8);
            row[2] = std::uint8_t(x / 32 + y / 32);
            if (speckled) {
                row[3] = (noise >> 16) & 1 ? std::uint8_t(noise >> 24) : 0;
            } else {
                const double dx = (x - 4000) / 3000.0, dy = (y - 3000) / 2200.0;
                const double inside = (1.0 - std::sqrt(dx * dx + dy * dy)) * 2200.0 / 8.0;  // in edge widths
                row[3] = std::uint8_t(std::clamp(inside, 0.0, 1.0) * 255.0);
            }
        }
    }
    return picture;
}

}  // namespace orv::bench
