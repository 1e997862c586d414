/*
 * Checks how a sharpening model's raw output (a shape, flat floats and the model's declared range)
 * becomes an interleaved float image through _normalize_sharpen_output, then an 8-bit tile through
 * sharpen_tile_image. The first step keeps the first batch, turns channel-first planes into
 * channel-last pixels, repeats grey to three channels, drops channels past the third, and scales
 * or clamps by range alone. The second step rounds half up, maps not-a-number to zero and refuses
 * anything but three channels. Both report failure as std::runtime_error, whose text is compared
 * exactly.
 */
#include "engine/sharpen_output.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace orv {
namespace {

// Each element's value gives its position: with step 0.05, element 5 holds 0.25.
std::vector<float> ramp(std::size_t n, float step) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = float(i) * step;
    return v;
}

std::vector<float> plain(const FloatImage& image) { return {image.values.begin(), image.values.end()}; }

// Fills a tensor of the given shape with 0.5 and returns the normaliser's exception text, or "no
// error".
std::string error_of(std::vector<std::int64_t> shape) {
    // The count is the product of the dimensions: 1 for an empty shape, 0 when any dimension is 0.
    std::int64_t n = 1;
    for (auto d : shape) n *= d;
    try {
        _normalize_sharpen_output(shape, std::vector<float>(std::size_t(n), 0.5f), OutputRange::unit);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(SharpenOutput, DropsBatchesAndMovesChannelsLast) {
    // 1 x 3 x 2 x 2, channel-first, values 0...1.
    const FloatImage image = _normalize_sharpen_output({1, 3, 2, 2}, ramp(12, 0.05f), OutputRange::unit);
    ASSERT_EQ(image.height, 2);
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.channels, 3);
    // Pixel (x 1, y 0) holds element 1 of each channel plane.
    EXPECT_FLOAT_EQ(image.row(0)[3 + 0], 0.05f);
    // The green plane starts at element 4 (0.20), so its element 1 is 0.25; blue starts at element
    // 8 (0.40), giving 0.45.
    EXPECT_FLOAT_EQ(image.row(0)[3 + 1], 0.25f);
    EXPECT_FLOAT_EQ(image.row(0)[3 + 2], 0.45f);
    // Only the first of several batches is kept.
    std::vector<float> two_batches(24, 0.9f);
    std::fill(two_batches.begin(), two_batches.begin() + 12, 0.1f);
    const FloatImage first = _normalize_sharpen_output({2, 3, 2, 2}, two_batches, OutputRange::unit);
    // The first batch is 0.1 and the second 0.9, so a last value of 0.1 shows the second batch was
    // not appended.
    EXPECT_FLOAT_EQ(first.values.back(), 0.1f);
}

// The model's range alone decides the scale, never the tile's values: a 0...1 answer that
// overshoots far beyond 1.5 is clamped, a 0...255 answer that stays below 1 is divided. Both the
// channel-first planes and the other layouts.
TEST(SharpenOutput, ReadsValuesInTheModelsRange) {
    const float nan = std::nanf("");
    const struct {
        const char* name;
        std::vector<std::int64_t> shape;
        std::vector<float> values;
        OutputRange range;
        std::vector<float> want;
    } cases[] = {
        {"0...1 overshooting, planes", {1, 3, 1, 2}, {1.8f, 0.7f, 200.0f, -0.2f, 0.4f, 1.0f}, OutputRange::unit,
         {1.0f, 1.0f, 0.4f, 0.7f, 0.0f, 1.0f}},
        {"0...1 overshooting, channel-last", {5, 1, 3}, {1.8f, 1.5f, 0.7f, 200.0f, -0.2f, 0.4f, 0.1f, 0.2f, 0.3f, 0.4f,
                                                         0.5f, 0.6f, 0.7f, 0.8f, 0.9f},
         OutputRange::unit, {1.0f, 1.0f, 0.7f, 1.0f, 0.0f, 0.4f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}},
        {"0...255, planes", {1, 3, 1, 2}, {51.0f, 255.0f, 0.5f, 300.0f, 255.0f, -3.0f}, OutputRange::byte,
         {0.2f, 0.5f / 255.0f, 1.0f, 1.0f, 1.0f, 0.0f}},
        {"0...255 and dark, grey channel-last", {5, 1, 1}, {0.9f, 1.4f, 0.0f, 255.0f, 510.0f}, OutputRange::byte,
         {0.9f / 255.0f, 0.9f / 255.0f, 0.9f / 255.0f, 1.4f / 255.0f, 1.4f / 255.0f, 1.4f / 255.0f, 0.0f, 0.0f, 0.0f, 1.0f,
          1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
    };
    // In the first case, planes R {1.8, 0.7}, G {200, -0.2} and B {0.4, 1.0} interleave to (1.8,
    // 200, 0.4) and (0.7, -0.2, 1.0), which clamp to the wanted values.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> got = plain(_normalize_sharpen_output(c.shape, c.values, c.range));
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.want[i]) << "value " << i;
    }
    // Not-a-number passes in either range.
    for (const OutputRange range : {OutputRange::unit, OutputRange::byte})
        EXPECT_TRUE(std::isnan(_normalize_sharpen_output({3, 1, 1}, {nan, 200.0f, 1.0f}, range).values[0]));
}

TEST(SharpenOutput, RepeatsGreyAndDropsAlpha) {
    // Channel-last: a first dimension above 4 is the height.
    const FloatImage grey = _normalize_sharpen_output({5, 1, 1}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, OutputRange::unit);
    ASSERT_EQ(grey.channels, 3);
    ASSERT_EQ(grey.height, 5);
    // Pixel 1 starts at value 3, and its single grey sample 0.2 fills all three channels.
    EXPECT_EQ(std::vector<float>(grey.values.begin() + 3, grey.values.begin() + 6), (std::vector<float>{0.2f, 0.2f, 0.2f}));
    const FloatImage rgba = _normalize_sharpen_output({4, 1, 1}, {0.1f, 0.2f, 0.3f, 0.9f}, OutputRange::unit);  // channel-first
    EXPECT_EQ(plain(rgba), (std::vector<float>{0.1f, 0.2f, 0.3f}));
    const FloatImage many = _normalize_sharpen_output({5, 1, 6}, ramp(30, 0.01f), OutputRange::unit);  // channel-last
    ASSERT_EQ(many.values.size(), 15u);
    // The last pixel is row 4, whose channels begin at element 4 x 6 = 24, so it keeps 0.24, 0.25
    // and 0.26.
    EXPECT_EQ(std::vector<float>(many.values.end() - 3, many.values.end()), (std::vector<float>{0.24f, 0.25f, 0.26f}));
}

TEST(SharpenOutput, NamesShapesItCannotRead) {
    // The shape is printed as a Python-style tuple, with a trailing comma for one dimension.
    EXPECT_EQ(error_of({1024, 1024}), "Unexpected AI output shape: (1024, 1024)");
    EXPECT_EQ(error_of({1, 1, 1024, 1024}), "no error");
    EXPECT_EQ(error_of({5}), "Unexpected AI output shape: (5,)");
    EXPECT_EQ(error_of({}), "Unexpected AI output shape: ()");
    // A zero batch is rejected by its shape alone.
    EXPECT_EQ(error_of({0, 3, 4, 4}), "Unexpected AI output shape: (0, 3, 4, 4)");
}

TEST(SharpenOutput, TwoChannelsCannotBecomeAnRgbTile) {
    for (const std::vector<std::int64_t>& shape : {std::vector<std::int64_t>{1, 2, 8, 8}, {8, 8, 2}}) {
        // Normalisation keeps two channels; only the conversion to a tile refuses them.
        const FloatImage two = _normalize_sharpen_output(shape, std::vector<float>(128, 0.5f), OutputRange::unit);
        EXPECT_EQ(two.channels, 2);
        try {
            sharpen_tile_image(two);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unexpected AI output channels: 2 (an RGB picture needs 3)");
        }
    }
}

TEST(SharpenOutput, RoundsToBytesHalfUpAndTurnsNotANumberIntoZero) {
    const float nan = std::nanf("");
    // Channel-first planes: R {0.6, 255}, G {nan, 0.4}, B {254.6, 0} in 255ths.
    const FloatImage image = _normalize_sharpen_output(
        {3, 1, 2}, {0.6f / 255.0f, 1.0f, nan, 0.4f / 255.0f, 254.6f / 255.0f, 0.0f}, OutputRange::unit);
    EXPECT_TRUE(std::isnan(image.values[1]));  // clamping leaves it alone
    const QImage tile = sharpen_tile_image(image);
    ASSERT_EQ(tile.size(), QSize(2, 1));
    const uchar* p = tile.constScanLine(0);
    // Each byte is value x 255 + 0.5, truncated: 0.6 gives 1.1 and so 1, 254.6 gives 255, 0.4
    // gives 0.9 and so 0, and not-a-number gives 0.
    EXPECT_EQ(std::vector<int>(p, p + 6), (std::vector<int>{1, 0, 255, 255, 0, 0}));
}

TEST(SharpenOutput, ConvertsLongRowsLikeSingleValues) {
    // Long enough for the vectorised conversion, with values at every edge.
    const float specials[] = {std::nanf(""), -1.0f, 0.0f, 0.5f / 255.0f, 1.4f / 255.0f, 0.5f, 254.4f / 255.0f, 1.0f, 2.0f,
                              INFINITY, -INFINITY, 0.999f};
    FloatImage row{1, 40, 3, {}};
    // Each special recurs ten times; the offset 0.001 x (i mod 7), skipped when i is a multiple of
    // 5, moves most copies off the exact edge. For i = 3, 0.5/255 + 0.003 becomes 0.5 + 0.765 +
    // 0.5 = 1.765, byte 1.
    for (int i = 0; i < 120; ++i) row.values.push_back(specials[i % 12] + (i % 5 == 0 ? 0.0f : 0.001f * float(i % 7)));
    const QImage tile = sharpen_tile_image(row);
    for (int i = 0; i < 120; ++i) {
        const float v = row.values[std::size_t(i)] * 255.0f + 0.5f;
        // Infinities survive the addition and clamp to 0 or 255; only not-a-number needs its own
        // case.
        const int expected = std::isnan(v) ? 0 : int(std::clamp(v, 0.0f, 255.0f));
        EXPECT_EQ(tile.constScanLine(0)[i], expected) << "value " << row.values[std::size_t(i)];
    }
}

TEST(SharpenOutput, RefusesAnEmptyTile) {
    // The throw may come from either call, since both run inside the check.
    EXPECT_THROW(sharpen_tile_image(_normalize_sharpen_output({1, 3, 0, 0}, {}, OutputRange::unit)), std::runtime_error);
}

}  // namespace
}  // namespace orv
