// The factor an upscale really uses and the size of its result. A selected factor is capped so
// that the result holds about SHARPEN_MAX_PIXELS at most; the tiled upscaler produces exactly
// sharpen_result_size. Pure functions; any thread.
#pragma once

#include <QSize>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

inline constexpr std::int64_t SHARPEN_MAX_PIXELS = 80000000;

struct EffectiveFactor {
    double factor = 2.0;
    bool limited = false;  // the cap reduced the selected factor
};

// The factor of a size selector key: "size_4x" 4.0, "size_2x" and anything else 2.0.
double size_factor_for_key(std::string_view key);

// The factor used for a photo of `size` with the selected factor. When the result would exceed
// SHARPEN_MAX_PIXELS (strictly), the factor becomes sqrt(SHARPEN_MAX_PIXELS / pixels), or 1.0
// when that is below 1.05; the cap depends only on the photo's pixel count.
EffectiveFactor effective_factor(QSize size, double selected);

// What an upscale of a photo of `size` makes of it, for the tool's messages: "W x H -> W2 x H2",
// "(limited to about 80 megapixels)" when the cap reduced the factor, and for a photo that the cap
// leaves at factor 1 a sentence saying that it is not enlarged.
std::string result_size_note(QSize size, const EffectiveFactor& factor);

// max(1, round(width x factor)) x max(1, round(height x factor)), halves to even.
QSize sharpen_result_size(QSize size, double factor);

}  // namespace orv
