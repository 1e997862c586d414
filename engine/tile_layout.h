// How the tiled upscaler cuts a photo: tiles of SHARPEN_TILE pixels whose cores of
// SHARPEN_TILE - 2 x SHARPEN_OVERLAP pixels cover the photo without gaps or overlaps, each with a
// SHARPEN_OVERLAP margin of context, taken from a mirrored extension at the photo's borders.
// Pure; any thread.
#pragma once

#include "engine/float_image.h"

#include <QImage>
#include <QSize>

namespace orv {

inline constexpr int SHARPEN_TILE = 256;
inline constexpr int SHARPEN_OVERLAP = 16;
inline constexpr int SHARPEN_STEP = SHARPEN_TILE - 2 * SHARPEN_OVERLAP;  // 224: core side and tile distance

struct SharpenTileGrid {
    int rows = 1;
    int cols = 1;
    int padded_height = SHARPEN_TILE;
    int padded_width = SHARPEN_TILE;
    int total() const { return rows * cols; }
};

// rows = max(1, ceil(height / 224)), cols likewise; the padded image holds every tile.
SharpenTileGrid sharpen_tile_grid(QSize photo);

// Where margin position `position` (may be negative or beyond the end) of an axis of `length`
// pixels reads from: mirrored without repeating the border pixel, continuing across the far
// border as a triangle wave of period 2 x (length - 1); a one-pixel axis repeats its pixel.
int reflect_index(int position, int length);

// The RGB888 photo as floats 0...1 (each byte / 255), extended to the grid's padded size with
// SHARPEN_OVERLAP mirrored rows above and columns on the left and the rest below and on the
// right. Throws std::invalid_argument for an empty photo.
FloatImage pad_for_tiles(const QImage& rgb, const SharpenTileGrid& grid);

}  // namespace orv
