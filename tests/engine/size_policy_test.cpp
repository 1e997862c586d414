/*
 * Checks how a photo's size and a selected factor or target side become a result size.
 * effective_factor caps the factor so the result stays near 80 million pixels, and never below 1.
 * sharpen_result_size then rounds each side, halves to even, to at least one pixel, and
 * result_size_note describes the outcome. target_plan derives its factor from the target side,
 * applies the same cap, and marks results beyond the network's own 4x as interpolated.
 */
#include "engine/size_policy.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(SizePolicy, CapsTheResultNearEightyMillionPixels) {
    const struct {
        QSize photo;
        double selected, factor;
        bool limited;
        QSize result;
    } cases[] = {
        {{4000, 3000}, 2.0, 2.0, false, {8000, 6000}},
        {{4000, 3000}, 4.0, 2.5819888974716112, true, {10328, 7746}},
        {{5000, 4000}, 2.0, 2.0, false, {10000, 8000}},  // exactly at the cap
        {{5000, 4000}, 4.0, 2.0, true, {10000, 8000}},
        {{8000, 9000}, 2.0, 1.0540925533894598, true, {8433, 9487}},
        {{9000, 9000}, 2.0, 1.0, true, {9000, 9000}},  // sqrt(80/81) is below 1.05
        {{2236, 2236}, 4.0, 4.0, false, {8944, 8944}},
        {{2237, 2236}, 4.0, 3.9992274, true, {8946, 8942}},
        {{1, 1}, 4.0, 4.0, false, {4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.photo.width() << " x " << c.photo.height() << " at " << c.selected);
        const EffectiveFactor got = effective_factor(c.photo, c.selected);
        // The expected factors are square roots written to a limited number of digits, so they are
        // compared within a tolerance.
        EXPECT_NEAR(got.factor, c.factor, 1e-7);
        EXPECT_EQ(got.limited, c.limited);
        EXPECT_EQ(sharpen_result_size(c.photo, got.factor), c.result);
    }
}

TEST(SizePolicy, TheLimitedFactorDependsOnlyOnThePixelCount) {
    const QSize photo(6000, 4000);  // above 20 MP even 2x exceeds the cap
    const EffectiveFactor two = effective_factor(photo, 2.0), four = effective_factor(photo, 4.0);
    EXPECT_TRUE(two.limited && four.limited);
    // 6000 x 4000 is 24 MP, so both selections come down to sqrt(80 / 24) ≈ 1.826: once limited,
    // the selection no longer matters.
    EXPECT_EQ(two.factor, four.factor);
    // The cap is applied before rounding, so the result may hold a few pixels more.
    const QSize result = sharpen_result_size({4000, 3000}, effective_factor({4000, 3000}, 4.0).factor);
    // 10328 x 7746 = 80000688, because both sides round up after the capped factor is applied.
    EXPECT_EQ(qint64(result.width()) * result.height(), 80000688);
}

TEST(SizePolicy, TheNoteSaysWhatHappensToTheSize) {
    const struct {
        QSize photo;
        double selected;
        const char* note;
    } cases[] = {
        {{40, 30}, 4.0, "40 x 30 -> 160 x 120"},
        {{4000, 3000}, 4.0, "4000 x 3000 -> 10328 x 7746 (limited to about 80 megapixels)"},
        {{16000, 15500}, 2.0, "16000 x 15500, kept at its size: results are limited to about 80 megapixels and this photo has 248 already"},
    };
    // 16000 x 15500 already holds 248 million pixels, so its factor stays at 1 and the note says
    // it keeps its size instead of giving an arrow.
    for (const auto& c : cases) EXPECT_EQ(result_size_note(c.photo, effective_factor(c.photo, c.selected)), c.note);
}

TEST(SizePolicy, RoundsHalvesToEvenAndNeverBelowOnePixel) {
    EXPECT_EQ(sharpen_result_size({5, 3}, 0.5), QSize(2, 2));    // 2.5 -> 2, 1.5 -> 2
    EXPECT_EQ(sharpen_result_size({7, 1}, 0.5), QSize(4, 1));    // 3.5 -> 4, 0.5 -> 0 -> 1
    // Even a factor that would shrink 1 x 1 to 0.1 x 0.1 leaves one pixel per side.
    EXPECT_EQ(sharpen_result_size({1, 1}, 0.1), QSize(1, 1));
}

// The named side takes the target and the other follows the aspect: 64 x 48 at width 96 is factor
// 1.5, giving height 72. Interpolated marks a result past 4x of the photo: 320 / 64 = 5 is, 256 /
// 64 = 4 is not.
TEST(SizePolicy, ATargetSizeSetsOneSideAndTheAspectTheOther) {
    const TargetSide width = TargetSide::width, height = TargetSide::height, long_edge = TargetSide::long_edge;
    const struct {
        QSize photo;
        TargetSize target;
        QSize result;
        bool limited, interpolated;
    } cases[] = {
        {{64, 48}, {width, 96}, {96, 72}, false, false},
        {{64, 48}, {height, 72}, {96, 72}, false, false},
        {{64, 48}, {long_edge, 160}, {160, 120}, false, false},
        {{64, 48}, {long_edge, 200}, {200, 150}, false, false},
        {{64, 48}, {long_edge, 256}, {256, 192}, false, false},  // the network's own 4x
        {{64, 48}, {long_edge, 320}, {320, 240}, false, true},   // beyond it
        {{48, 64}, {long_edge, 160}, {120, 160}, false, false},
        {{50, 50}, {long_edge, 101}, {101, 101}, false, false},
        // The other side rounded to the nearest pixel, halves to even, computed exactly.
        {{6, 3}, {width, 7}, {7, 4}, false, false},     // 3.5 -> 4
        {{10, 3}, {width, 15}, {15, 4}, false, false},  // 4.5 -> 4
        {{6, 5}, {width, 7}, {7, 6}, false, false},     // 5.83 -> 6
        {{1000, 1}, {width, 1001}, {1001, 1}, false, false},
        // The cap, as for --scale: the factor target / side stands for the selection.
        {{4000, 3000}, {width, 16000}, {10328, 7746}, true, false},
        {{64, 48}, {width, 20000}, {10328, 7746}, true, true},  // capped, still far beyond 4x
        {{9000, 9000}, {long_edge, 18000}, {9000, 9000}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.photo.width() << " x " << c.photo.height() << " to " << c.target.pixels);
        const std::optional<TargetPlan> plan = target_plan(c.photo, c.target);
        // ASSERT ends this row before plan is dereferenced when no plan comes back.
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->size, c.result);
        EXPECT_EQ(plan->factor.limited, c.limited);
        EXPECT_EQ(plan->interpolated, c.interpolated);
    }
    EXPECT_EQ(result_size_note({4000, 3000}, *target_plan({4000, 3000}, {width, 16000})),
              "4000 x 3000 -> 10328 x 7746 (limited to about 80 megapixels)");
    EXPECT_EQ(result_size_note({64, 48}, *target_plan({64, 48}, {width, 96})), "64 x 48 -> 96 x 72");
}

// A target equal to or below the photo's matching side, 0 included, yields no plan at all.
TEST(SizePolicy, ATargetNotLargerThanThePhotoGivesNoPlan) {
    const struct {
        QSize photo;
        TargetSize target;
    } cases[] = {
        {{64, 48}, {TargetSide::width, 64}},
        {{64, 48}, {TargetSide::width, 10}},
        {{64, 48}, {TargetSide::height, 48}},
        {{64, 48}, {TargetSide::long_edge, 64}},
        {{48, 64}, {TargetSide::width, 48}},
        {{64, 48}, {TargetSide::height, 0}},
    };
    for (const auto& c : cases) EXPECT_FALSE(target_plan(c.photo, c.target)) << c.target.pixels;
}

TEST(SizePolicy, SelectorKeysMapToFactors) {
    EXPECT_EQ(size_factor_for_key("size_2x"), 2.0);
    EXPECT_EQ(size_factor_for_key("size_4x"), 4.0);
    // Besides the two factor keys, size_8x and the empty key both give 2.0.
    EXPECT_EQ(size_factor_for_key("size_8x"), 2.0);
    EXPECT_EQ(size_factor_for_key(""), 2.0);
}

}  // namespace
}  // namespace orv
