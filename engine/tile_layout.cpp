#include "engine/tile_layout.h"

#include "engine/parallel.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace orv {

SharpenTileGrid sharpen_tile_grid(QSize photo) {
    const auto tiles = [](int length) { return std::max(1, (length + SHARPEN_STEP - 1) / SHARPEN_STEP); };
    SharpenTileGrid grid;
    grid.rows = tiles(photo.height());
    grid.cols = tiles(photo.width());
    grid.padded_height = grid.rows * SHARPEN_STEP + 2 * SHARPEN_OVERLAP;
    grid.padded_width = grid.cols * SHARPEN_STEP + 2 * SHARPEN_OVERLAP;
    return grid;
}

int reflect_index(int position, int length) {
    if (length <= 1) return 0;
    const int period = 2 * (length - 1);
    int p = position % period;
    if (p < 0) p += period;
    return p < length ? p : period - p;
}

FloatImage pad_for_tiles(const QImage& rgb, const SharpenTileGrid& grid) {
    if (rgb.isNull() || rgb.width() < 1 || rgb.height() < 1)
        throw std::invalid_argument("there is no picture to upscale");
    const QImage source = rgb.format() == QImage::Format_RGB888 ? rgb : rgb.convertToFormat(QImage::Format_RGB888);
    FloatImage padded{grid.padded_height, grid.padded_width, 3, {}};
    padded.values.resize(std::size_t(grid.padded_height) * std::size_t(grid.padded_width) * 3);
    std::vector<int> columns(std::size_t(grid.padded_width));
    for (int x = 0; x < grid.padded_width; ++x) columns[std::size_t(x)] = reflect_index(x - SHARPEN_OVERLAP, source.width());
    parallel_ranges(grid.padded_height, 16, [&](std::int64_t y0, std::int64_t y1) {
        for (std::int64_t y = y0; y < y1; ++y) {
            const uchar* in = source.constScanLine(reflect_index(int(y) - SHARPEN_OVERLAP, source.height()));
            float* out = padded.row(int(y));
            for (int x = 0; x < grid.padded_width; ++x) {
                const uchar* pixel = in + columns[std::size_t(x)] * 3;
                out[x * 3 + 0] = float(pixel[0]) / 255.0f;
                out[x * 3 + 1] = float(pixel[1]) / 255.0f;
                out[x * 3 + 2] = float(pixel[2]) / 255.0f;
            }
        }
    });
    return padded;
}

}  // namespace orv
