#include "processing/upscale_road.h"

#include "engine/blend_base.h"
#include "picture/transparency.h"
#include "tests/engine/engine_fixtures.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

// Whatever reaches the result ahead of time, and whenever the base is ready, the tool writes the
// pixels of the plain road: the AI result, or its mix with the bicubic base at the strength; and a
// PNG compressed on the way holds those pixels too.
TEST(EarlyResult, GivesThePixelsOfThePlainRoad) {
    const QImage photo = test::noise_picture(150, 100, 1);
    const QSize size(600, 400);
    const QImage ai = test::noise_picture(size.width(), size.height(), 2);
    const QImage base = sharpen_blend_base(photo, size);
    for (const double strength : {100.0, 99.95, 50.0, 0.05, 0.0}) {
        for (const PictureFormat format : {PictureFormat::png, PictureFormat::jpeg}) {
            for (const int step : {0, 37, 400}) {  // 0: no rows ahead of the end
                SCOPED_TRACE(testing::Message() << "strength " << strength << ", format " << int(format) << ", step " << step);
                EarlyResult early(photo, size, format, strength);
                const SharpenRowsFinal rows_final = early.rows_final();
                EXPECT_EQ(bool(rows_final), format == PictureFormat::png || strength < 99.95);
                for (int rows = step; rows_final && step > 0 && rows <= size.height(); rows += step) rows_final(ai, rows);
                const QImage result = early.result(ai);
                EXPECT_TRUE(result == mix_at_strength(base, ai, strength_amount(strength)));
                ASSERT_EQ(early.png_under_way() != nullptr, format == PictureFormat::png);
                if (early.png_under_way()) {
                    EXPECT_EQ(early.png_under_way()->finish(result), png_image_data(result));
                }
            }
        }
    }
}

TEST(UpscaleRoad, APhotoWithTransparencyHasItsColoursEnlargedByTheModelAndItsAlphaBicubically) {
    test::require_runtime();
    const auto session = test::cpu_session("nearest-x4");
    QImage photo(24, 10, QImage::Format_RGBA8888);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 24; ++x) {
            uchar* p = photo.scanLine(y) + 4 * x;
            p[0] = uchar(x * 10), p[1] = uchar(y * 25), p[2] = uchar((x * 7 + y * 13) % 256);
            p[3] = uchar(x * 255 / 23);  // the first column fully transparent, the last opaque
        }
    std::atomic<bool> cancel{false};
    Ort::RunOptions run_options;
    const UpscaleOutcome outcome = run_upscale(*session, photo, 4.0, cancel, run_options, {});
    ASSERT_EQ(outcome.ai.format(), QImage::Format_RGBA8888);
    ASSERT_EQ(outcome.base.format(), QImage::Format_RGBA8888);
    const QImage alpha = enlarged_alpha(photo, QSize(96, 40));
    EXPECT_TRUE(alpha_channel(outcome.ai) == alpha);
    EXPECT_TRUE(alpha_channel(outcome.base) == alpha);
    // The colours enlarged are the photo's with the hidden ones at the edge filled from the visible.
    const QImage colours = colours_for_enlargement(photo);
    EXPECT_FALSE(colours == colour_channels(photo));
    EXPECT_TRUE(colour_channels(outcome.ai) == test::nearest_enlargement(colours, 4));
    EXPECT_TRUE(colour_channels(outcome.base) == sharpen_blend_base(colours, QSize(96, 40)));
    // The window makes its base apart from the AI result (after the model's run): the same one.
    EXPECT_TRUE(upscale_blend_base(photo, outcome.ai) == outcome.base);
    // The alpha is the bicubic enlargement of the photo's: the fully transparent column stays so
    // away from its neighbours, and the opaque end stays opaque.
    EXPECT_EQ(outcome.ai.constScanLine(20)[3], 0);
    EXPECT_EQ(outcome.ai.constScanLine(20)[4 * 95 + 3], 255);

    for (const double strength : {100.0, 50.0, 0.0}) {
        SCOPED_TRACE(strength);
        const QImage mixed = mix_at_strength(outcome.base, outcome.ai, strength_amount(strength));
        ASSERT_EQ(mixed.format(), QImage::Format_RGBA8888);
        EXPECT_TRUE(alpha_channel(mixed) == alpha);
        // The tool's road gives the same pixels, and compresses nothing ahead from RGB rows.
        for (const PictureFormat format : {PictureFormat::png, PictureFormat::webp}) {
            EarlyResult early(photo, outcome.ai.size(), format, strength);
            const UpscaleOutcome ai_only =
                run_upscale(*session, photo, 4.0, cancel, run_options, {}, false, early.rows_final());
            EXPECT_TRUE(early.result(ai_only.ai) == mixed);
            EXPECT_EQ(early.png_under_way(), nullptr);
        }
    }
}

}  // namespace
}  // namespace orv
