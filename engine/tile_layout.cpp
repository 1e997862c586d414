/*
 * Works out how many tiles cover a photo and cuts each tile from an 8-bit RGB888 photo as float
 * planes. sharpen_tile_grid counts the tiles, and cut_sharpen_tile reads each tile pixel through
 * reflect_index on both axes, so that the margins around the photo come from its mirror.
 */
#include "engine/tile_layout.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>

namespace orv {

SharpenTileGrid sharpen_tile_grid(QSize photo) {
    // Ceiling division, never below one tile: a width of 500 gives (500 + 223) / 224 = 3 columns
    // and a padded width of 3 x 224 + 32 = 704, while a width of 0 still gives one column.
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
    // C++ % keeps the sign of a negative position, so it is moved into [0, period): with length 5
    // the period is 8, and position -2 gives -2, then 6, which is past the end, so it reads 8 - 6
    // = 2; position 5 reads 3.
    int p = position % period;
    if (p < 0) p += period;
    return p < length ? p : period - p;
}

void cut_sharpen_tile(const QImage& rgb, int x, int y, float* chw) {
    if (rgb.isNull() || rgb.width() < 1 || rgb.height() < 1)
        throw std::invalid_argument("there is no picture to upscale");
    if (rgb.format() != QImage::Format_RGB888) throw std::invalid_argument("a tile is cut from an RGB888 picture");
    // Every byte / 255 as the division gives it, looked up instead of divided per value.
    static const std::array<float, 256> unit = [] {
        std::array<float, 256> values{};
        for (int v = 0; v < 256; ++v) values[std::size_t(v)] = float(v) / 255.0f;
        return values;
    }();
    // The mirrored column offsets are the same for every row, so they are worked out once per tile
    // instead of once per pixel.
    std::array<int, SHARPEN_TILE> columns{};  // byte offset of each tile column within a photo row
    for (int col = 0; col < SHARPEN_TILE; ++col)
        columns[std::size_t(col)] = 3 * reflect_index(x + col - SHARPEN_OVERLAP, rgb.width());
    constexpr std::ptrdiff_t plane = std::ptrdiff_t(SHARPEN_TILE) * SHARPEN_TILE;
    for (int row = 0; row < SHARPEN_TILE; ++row) {
        // Rows are mirrored the same way, starting SHARPEN_OVERLAP above the tile's corner in the
        // photo.
        const uchar* in = rgb.constScanLine(reflect_index(y + row - SHARPEN_OVERLAP, rgb.height()));
        // Channel-major layout: row `row` of the R plane, with the G and B planes each one whole
        // plane further on.
        float* r = chw + std::ptrdiff_t(row) * SHARPEN_TILE;
        float* g = r + plane;
        float* b = g + plane;
        for (int col = 0; col < SHARPEN_TILE; ++col) {
            const uchar* pixel = in + columns[std::size_t(col)];
            r[col] = unit[pixel[0]];
            g[col] = unit[pixel[1]];
            b[col] = unit[pixel[2]];
        }
    }
}

}  // namespace orv
