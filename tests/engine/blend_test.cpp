/*
 * Tests blend_images, which mixes two same-size RGB888 pictures by an amount clamped to 0 to 1. It
 * also tests sharpen_blend_base, which returns the picture to blend against: the input itself when
 * it already has the target size, otherwise its bicubic enlargement.
 */
#include "engine/blend.h"
#include "engine/blend_base.h"
#include "pixels/resample.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>

namespace orv {
namespace {

// Every (base, ai) byte pair once: base varies along a row, ai down the columns. The odd width
// leaves a tail after the vectorised part of each row.
struct AllPairs {
    QImage base{257, 256, QImage::Format_RGB888};
    QImage ai{257, 256, QImage::Format_RGB888};
    AllPairs() {
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 257; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Each channel is offset by 85, so a pixel's channels differ. x runs over 257
                    // values, so every byte appears in every channel of every row.
                    base.scanLine(y)[x * 3 + c] = std::uint8_t((x + c * 85) % 256);
                    // ai equals the row number, so each row pairs every base byte with one ai
                    // byte.
                    ai.scanLine(y)[x * 3 + c] = std::uint8_t(y);
                }
    }
};

TEST(Blend, MixesInFloatAndDropsTheFraction) {
    const AllPairs pairs;
    for (const double amount : {0.01, 0.37, 0.5, 0.73, 0.99}) {
        SCOPED_TRACE(amount);
        const QImage mixed = blend_images(pairs.base, pairs.ai, amount);
        ASSERT_EQ(mixed.format(), QImage::Format_RGB888);
        ASSERT_EQ(mixed.size(), pairs.base.size());
        const float a = float(amount);
        int wrong = 0;
        for (int y = 0; y < 256; ++y)
            for (int i = 0; i < 257 * 3; ++i) {
                const float b = pairs.base.constScanLine(y)[i], s = pairs.ai.constScanLine(y)[i];
                // The reference mixes in float and truncates. For example, b = 10, s = 200 and
                // amount 0.37 give 10 + 0.37 × 190 = 80.3, so 80.
                const int expected = int(std::trunc(b + a * (s - b)));
                wrong += mixed.constScanLine(y)[i] != expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Blend, EndsOfTheRangeGiveEitherPicture) {
    const AllPairs pairs;
    // The end values must give back an input byte for byte. At 1.0, b + (s − b) is exactly s.
    EXPECT_EQ(blend_images(pairs.base, pairs.ai, 0.0), pairs.base);
    EXPECT_EQ(blend_images(pairs.base, pairs.ai, 1.0), pairs.ai);
    EXPECT_EQ(blend_images(pairs.base, pairs.ai, -3.0), pairs.base);  // clamped
    EXPECT_EQ(blend_images(pairs.base, pairs.ai, 7.0), pairs.ai);
}

TEST(Blend, RefusesPicturesOfDifferentSizes) {
    EXPECT_THROW(blend_images(QImage(4, 4, QImage::Format_RGB888), QImage(4, 5, QImage::Format_RGB888), 0.5),
                 std::invalid_argument);
}

TEST(BlendBase, IsTheInputItselfWhenTheSizesMatch) {
    QImage input(30, 20, QImage::Format_RGB888);
    input.fill(QColor(10, 200, 30));
    const QImage base = sharpen_blend_base(input, input.size());
    EXPECT_EQ(base.constBits(), input.constBits());  // shared, not copied
}

TEST(BlendBase, IsTheBicubicEnlargementOtherwise) {
    QImage input(30, 20, QImage::Format_RGB888);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) input.setPixelColor(x, y, QColor(x * 8, y * 12, (x * y) % 256));
    const QImage base = sharpen_blend_base(input, {77, 51});
    ASSERT_EQ(base.size(), QSize(77, 51));
    ResampleOptions bicubic;
    bicubic.filter = ResampleFilter::bicubic;
    EXPECT_EQ(base, resample(input, {77, 51}, bicubic));
    EXPECT_NE(base, resample(input, {77, 51}));  // not the Lanczos one
}

}  // namespace
}  // namespace orv
