#include "engine/tile_layout.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(TileLayout, CountsTilesAndPadsToWholeTiles) {
    const struct {
        QSize photo;
        int rows, cols, padded_width, padded_height;
    } cases[] = {
        {{1000, 700}, 4, 5, 1152, 928},  // 16 above, 212 below; 16 left, 136 right
        {{224, 224}, 1, 1, 256, 256},
        {{225, 225}, 2, 2, 480, 480},
        {{1, 1}, 1, 1, 256, 256},
        {{448, 1}, 1, 2, 480, 256},
    };
    for (const auto& c : cases) {
        const SharpenTileGrid grid = sharpen_tile_grid(c.photo);
        EXPECT_EQ(grid.rows, c.rows);
        EXPECT_EQ(grid.cols, c.cols);
        EXPECT_EQ(grid.total(), c.rows * c.cols);
        EXPECT_EQ(grid.padded_width, c.padded_width);
        EXPECT_EQ(grid.padded_height, c.padded_height);
    }
}

TEST(TileLayout, MirrorsWithoutRepeatingTheBorderAndContinuesAcrossTheFarSide) {
    // Along three pixels 0 1 2 the margins follow the triangle wave ... 0 1 2 1 0 1 2 1 0 ...
    const std::pair<int, int> three[] = {{-1, 1}, {-2, 2}, {-3, 1}, {-4, 0}, {-5, 1}, {0, 0},
                                         {2, 2},  {3, 1},  {4, 0},  {5, 1},  {6, 2},  {9, 1}};
    for (const auto& [position, source] : three) EXPECT_EQ(reflect_index(position, 3), source) << position;
    EXPECT_EQ(reflect_index(-16, 1), 0);
    EXPECT_EQ(reflect_index(239, 1), 0);
    EXPECT_EQ(reflect_index(-1, 2), 1);
    EXPECT_EQ(reflect_index(-2, 2), 0);
}

TEST(TileLayout, PadsThePhotoAsFloatsWithMirroredMargins) {
    QImage photo(3, 2, QImage::Format_RGB888);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) photo.setPixelColor(x, y, QColor(x * 100, y * 255, 51));
    const SharpenTileGrid grid = sharpen_tile_grid(photo.size());
    const FloatImage padded = pad_for_tiles(photo, grid);
    ASSERT_EQ(padded.width, 256);
    ASSERT_EQ(padded.height, 256);
    ASSERT_EQ(padded.channels, 3);
    for (int py = 0; py < 256; ++py)
        for (int px = 0; px < 256; ++px) {
            const int x = reflect_index(px - 16, 3), y = reflect_index(py - 16, 2);
            const float* v = padded.row(py) + px * 3;
            ASSERT_EQ(v[0], float(x * 100) / 255.0f);
            ASSERT_EQ(v[1], float(y * 255) / 255.0f);
            ASSERT_EQ(v[2], 51.0f / 255.0f);
        }
    // The photo itself sits at (16, 16).
    EXPECT_EQ(padded.row(16)[16 * 3], 0.0f);
    EXPECT_EQ(padded.row(17)[18 * 3 + 1], 1.0f);
    EXPECT_THROW(pad_for_tiles(QImage(), grid), std::invalid_argument);
}

}  // namespace
}  // namespace orv
