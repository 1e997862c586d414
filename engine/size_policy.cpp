#include "engine/size_policy.h"

#include "core/rounding.h"

#include <algorithm>
#include <cmath>

namespace orv {

double size_factor_for_key(std::string_view key) { return key == "size_4x" ? 4.0 : 2.0; }

EffectiveFactor effective_factor(QSize size, double selected) {
    const double pixels = double(size.width()) * double(size.height());
    if (pixels * selected * selected > double(SHARPEN_MAX_PIXELS)) {
        const double limited = std::sqrt(double(SHARPEN_MAX_PIXELS) / pixels);
        if (limited < 1.05) return {1.0, true};
        return {limited, true};
    }
    return {selected, false};
}

std::string result_size_note(QSize size, const EffectiveFactor& factor) {
    const auto text = [](QSize s) { return std::to_string(s.width()) + " x " + std::to_string(s.height()); };
    if (factor.limited && factor.factor == 1.0)
        return text(size) + ", kept at its size: results are limited to about 80 megapixels and this photo has " +
               std::to_string(std::llround(double(size.width()) * size.height() / 1e6)) + " already";
    return text(size) + " -> " + text(sharpen_result_size(size, factor.factor)) +
           (factor.limited ? " (limited to about 80 megapixels)" : "");
}

QSize sharpen_result_size(QSize size, double factor) {
    const auto side = [factor](int length) {
        return int(std::max<std::int64_t>(1, round_half_even(double(length) * factor)));
    };
    return {side(size.width()), side(size.height())};
}

}  // namespace orv
