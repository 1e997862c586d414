// The factor an upscale really uses and the size of its result. A selected factor, or a size asked
// for in pixels, is capped so that the result holds about SHARPEN_MAX_PIXELS at most; the tiled
// upscaler produces exactly sharpen_result_size (or a target plan's size). Pure functions; any
// thread.
#pragma once

#include <QSize>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

inline constexpr std::int64_t SHARPEN_MAX_PIXELS = 80000000;
// The network's own enlargement: beyond it the result's detail comes from the resampler.
inline constexpr double SHARPEN_MODEL_FACTOR = 4.0;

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

// A result size asked for in pixels: its width, its height or its long edge; the other side
// follows the photo's aspect.
enum class TargetSide { width, height, long_edge };
struct TargetSize {
    TargetSide side = TargetSide::long_edge;
    std::int64_t pixels = 0;
};

// What an upscale to a target size makes of a photo.
struct TargetPlan {
    QSize size;              // the result, to the pixel
    EffectiveFactor factor;  // the enlargement; limited when the cap reduced it
    bool interpolated = false;  // above SHARPEN_MODEL_FACTOR: the rest is the resampler's
};

// The plan for a photo of `size`, or none when the target is not larger than the side of the
// photo it names (an upscale that would shrink or keep the photo). The named side becomes the
// target; the other one is the photo's other side x target / named side, rounded to the nearest
// pixel with halves to even (at least 1), computed exactly. The cap works as for a selected
// factor, with target / named side in its place: beyond it the plan is effective_factor's limited
// factor and sharpen_result_size's size, and the note says so.
std::optional<TargetPlan> target_plan(QSize size, TargetSize target);

// result_size_note for a target plan: "W x H -> W2 x H2", with the cap's note when it applied.
std::string result_size_note(QSize size, const TargetPlan& plan);

}  // namespace orv
