// Resizes RGB888 pictures by separable convolution, computed in float and rounded to bytes once
// at the end. The kernel's support widens with the reduction factor, so reductions do not alias;
// a source box with fractional edges selects the part of the source that is mapped onto the
// whole target; the target size is always exactly the one asked for. Working memory stays small:
// the target is made band by band. Pure; any thread; the rows are spread over the processor's
// cores.
#pragma once

#include <QImage>
#include <QSize>
#include <cstddef>
#include <optional>

namespace orv {

enum class ResampleFilter {
    lanczos,  // windowed sinc, a = 3
    bicubic,  // cubic convolution, a = -0.5
};

// Edges of a source region in pixels: pixel i spans [i, i + 1). Edges may be fractional and must
// lie within the picture, with left < right and top < bottom.
struct ResampleBox {
    double left = 0, top = 0, right = 0, bottom = 0;
};

struct ResampleOptions {
    ResampleFilter filter = ResampleFilter::lanczos;
    std::optional<ResampleBox> box;  // none: the whole picture
    // With a gap g >= 1, each axis whose source is at least 2 g times the target is first
    // reduced by the whole factor floor(source / target / g) with box averaging, which is much
    // cheaper than the wide kernel; the rest is done with the filter. 0: no such step.
    double reducing_gap = 0;
    // The target is made in bands of rows, holding only the float rows a band reads: about this
    // many bytes (at least one target row's worth). The result does not depend on it.
    std::size_t band_bytes = std::size_t(16) << 20;
};

// The picture's box (or whole picture) resampled to target. Throws std::invalid_argument for a
// null picture, an empty target or a box outside the picture.
QImage resample(const QImage& source, QSize target, const ResampleOptions& options = {});

// The kernels themselves, for tests: the weight at distance x (in source pixels at scale 1).
double resample_kernel(ResampleFilter filter, double x);
double resample_kernel_support(ResampleFilter filter);

}  // namespace orv
