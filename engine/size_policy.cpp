/*
 * Turns a selected factor or a target size in pixels into the factor and exact pixel size an
 * upscale produces, and into the note the tool shows. effective_factor applies the pixel cap,
 * target_plan builds on it for a target size, and both notes go through size_note, which formats
 * whatever result size it is given.
 */
#include "engine/size_policy.h"

#include "core/rounding.h"

#include <algorithm>
#include <cmath>

namespace orv {

double size_factor_for_key(std::string_view key) { return key == "size_4x" ? 4.0 : 2.0; }

EffectiveFactor effective_factor(QSize size, double selected) {
    const double pixels = double(size.width()) * double(size.height());
    // Example: 10000 x 6000 (60 MP) at 2.0 would give 240 MP, so the factor becomes sqrt(80/60),
    // about 1.155.
    if (pixels * selected * selected > double(SHARPEN_MAX_PIXELS)) {
        const double limited = std::sqrt(double(SHARPEN_MAX_PIXELS) / pixels);
        // A photo near or above the cap, such as 9000 x 9000 (sqrt(80/81) about 0.994), keeps its
        // size rather than shrinking or growing by under 5%.
        if (limited < 1.05) return {1.0, true};
        return {limited, true};
    }
    return {selected, false};
}

namespace {

std::string size_note(QSize size, QSize result, const EffectiveFactor& factor) {
    const auto text = [](QSize s) { return std::to_string(s.width()) + " x " + std::to_string(s.height()); };
    // Only the cap returns exactly 1.0 with limited set, so this sentence is for a photo left at
    // its size.
    if (factor.limited && factor.factor == 1.0)
        return text(size) + ", kept at its size: results are limited to about 80 megapixels and this photo has " +
               std::to_string(std::llround(double(size.width()) * size.height() / 1e6)) + " already";
    return text(size) + " -> " + text(result) + (factor.limited ? " (limited to about 80 megapixels)" : "");
}

// numerator / denominator (both positive), to the nearest integer with halves to even.
std::int64_t divided_half_even(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t quotient = numerator / denominator, rest = numerator % denominator;
    // Exact ties go to the even quotient: 7 / 2 gives 4, while 5 / 2 gives 2.
    const bool up = 2 * rest > denominator || (2 * rest == denominator && quotient % 2 != 0);
    return quotient + (up ? 1 : 0);
}

}  // namespace

std::string result_size_note(QSize size, const EffectiveFactor& factor) {
    return size_note(size, sharpen_result_size(size, factor.factor), factor);
}

std::string result_size_note(QSize size, const TargetPlan& plan) { return size_note(size, plan.size, plan.factor); }

std::optional<TargetPlan> target_plan(QSize size, TargetSize target) {
    const bool by_width = target.side == TargetSide::width ||
                          (target.side == TargetSide::long_edge && size.width() >= size.height());
    const std::int64_t named = by_width ? size.width() : size.height();
    const std::int64_t other = by_width ? size.height() : size.width();
    // An empty photo, or a target not beyond the named side, yields no plan.
    if (size.isEmpty() || target.pixels <= named) return std::nullopt;
    TargetPlan plan;
    plan.factor = effective_factor(size, double(target.pixels) / double(named));
    if (plan.factor.limited) {
        plan.size = sharpen_result_size(size, plan.factor.factor);
    } else {
        // Both sides fit an int here: the cap holds the result near 80 million pixels.
        const int side = int(target.pixels), follows = int(std::max<std::int64_t>(1, divided_half_even(other * target.pixels, named)));
        plan.size = by_width ? QSize(side, follows) : QSize(follows, side);
    }
    plan.interpolated = plan.factor.factor > SHARPEN_MODEL_FACTOR;
    return plan;
}

QSize sharpen_result_size(QSize size, double factor) {
    const auto side = [factor](int length) {
        return int(std::max<std::int64_t>(1, round_half_even(double(length) * factor)));
    };
    return {side(size.width()), side(size.height())};
}

}  // namespace orv
