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

QSize sharpen_result_size(QSize size, double factor) {
    const auto side = [factor](int length) {
        return int(std::max<std::int64_t>(1, round_half_even(double(length) * factor)));
    };
    return {side(size.width()), side(size.height())};
}

}  // namespace orv
