#include "engine/tile_layout.h"

#include "tests/engine/engine_fixtures.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>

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

// Where extended position p of an axis of n pixels reads from, found by walking the mirror one
// step at a time from the photo's first pixel, turning at each border pixel (which is not
// repeated): the reference the tile cutter must agree with.
int walked_source(int p, int n) {
    int at = 0, direction = p < 0 ? -1 : 1;
    for (int steps = std::abs(p); n > 1 && steps > 0; --steps) {
        if (at + direction < 0 || at + direction > n - 1) direction = -direction;
        at += direction;
    }
    return at;
}

TEST(TileLayout, CutsEveryTileOfTheMirroredPhotoFromItsBytes) {
    // Photos smaller than a tile's margins (mirrored many times over), a single row, and one
    // large enough for inner tiles that never touch a border.
    for (const QSize size : {QSize(1, 1), QSize(3, 2), QSize(2, 5), QSize(225, 1), QSize(500, 300)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        const QImage photo = test::noise_picture(size.width(), size.height(), unsigned(size.width() * 7 + size.height()));
        const SharpenTileGrid grid = sharpen_tile_grid(size);
        std::vector<float> chw(SHARPEN_TILE_VALUES, -1.0f);
        for (int r = 0; r < grid.rows; ++r)
            for (int c = 0; c < grid.cols; ++c) {
                const int x = c * SHARPEN_STEP, y = r * SHARPEN_STEP;
                cut_sharpen_tile(photo, x, y, chw.data());
                for (int row = 0; row < SHARPEN_TILE; ++row) {
                    const uchar* line = photo.constScanLine(walked_source(y + row - SHARPEN_OVERLAP, size.height()));
                    for (int col = 0; col < SHARPEN_TILE; ++col) {
                        const uchar* pixel = line + 3 * walked_source(x + col - SHARPEN_OVERLAP, size.width());
                        for (int ch = 0; ch < 3; ++ch)
                            ASSERT_EQ(chw[std::size_t((ch * SHARPEN_TILE + row) * SHARPEN_TILE + col)], float(pixel[ch]) / 255.0f)
                                << "tile " << r << "," << c << " row " << row << " column " << col << " channel " << ch;
                    }
                }
            }
    }
}

TEST(TileLayout, RefusesWhatIsNotAnRgbPhoto) {
    std::vector<float> chw(SHARPEN_TILE_VALUES);
    EXPECT_THROW(cut_sharpen_tile(QImage(), 0, 0, chw.data()), std::invalid_argument);
    EXPECT_THROW(cut_sharpen_tile(QImage(4, 4, QImage::Format_RGB32), 0, 0, chw.data()), std::invalid_argument);
}

}  // namespace
}  // namespace orv
