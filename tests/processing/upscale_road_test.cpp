#include "processing/upscale_road.h"

#include "engine/blend_base.h"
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

}  // namespace
}  // namespace orv
