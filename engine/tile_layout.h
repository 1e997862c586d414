// How the tiled upscaler cuts a photo: tiles of SHARPEN_TILE pixels whose cores of
// SHARPEN_TILE - 2 x SHARPEN_OVERLAP pixels cover the photo without gaps or overlaps, each with a
// SHARPEN_OVERLAP margin of context, taken from a mirrored extension at the photo's borders.
// The extended photo is never built: each tile is read from the 8-bit photo when it is needed,
// so an upscale holds no float copy of the whole photo. Pure; any thread.
#pragma once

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

// rows = max(1, ceil(height / 224)), cols likewise; the extended photo (padded size)
// is what the tiles cover together.
SharpenTileGrid sharpen_tile_grid(QSize photo);

// Where margin position `position` (may be negative or beyond the end) of an axis of `length`
// pixels reads from: mirrored without repeating the border pixel, continuing across the far
// border as a triangle wave of period 2 x (length - 1); a one-pixel axis repeats its pixel.
int reflect_index(int position, int length);

// The floats of one tile: three planes of SHARPEN_TILE x SHARPEN_TILE.
inline constexpr int SHARPEN_TILE_VALUES = 3 * SHARPEN_TILE * SHARPEN_TILE;

// The tile whose top-left corner is (x, y) in the extended photo, which starts SHARPEN_OVERLAP
// pixels above and to the left of the photo: three planes (R, G, B) of SHARPEN_TILE rows of
// SHARPEN_TILE floats, each byte / 255, written to chw (SHARPEN_TILE_VALUES floats). Positions
// outside the photo read from the mirror of reflect_index. Throws std::invalid_argument for an
// empty photo or one that is not RGB888.
void cut_sharpen_tile(const QImage& rgb, int x, int y, float* chw);

}  // namespace orv
