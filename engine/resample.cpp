/*
 * Resizes an RGB888 QImage to a target size with a separable Lanczos-3 or Keys cubic (a = −0.5)
 * filter, from the whole picture or a fractional source box. build_taps precomputes, for every
 * target pixel on one axis, the source span it reads and normalised weights. convolve runs a
 * horizontal pass into a float buffer over just the rows the vertical taps need, then a vertical
 * pass writes rounded bytes. When reducing_gap is at least 1 and the shrink is large, box_reduce
 * first averages whole blocks of pixels into floats, and the box is mapped into that smaller grid.
 * Invalid input throws std::invalid_argument.
 */
#include "engine/resample.h"

#include "engine/bulk_memory.h"
#include "engine/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace orv {

namespace {

constexpr int channels = 3;

// Interleaved RGB samples of type T, row by row.
template <typename T>
struct Samples {
    const T* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;  // elements from one row to the next
    // stride counts elements, not bytes: bytesPerLine for the source bytes, width × 3 for float
    // buffers.
    const T* row(int y) const { return data + y * stride; }
};

// For every target position along one axis: the first source position it reads, how many it
// reads, and their normalised weights. Built once per call; the loops only read it.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // target size x width, row-major
    int width = 0;
    const float* at(int i) const { return weights.data() + std::ptrdiff_t(i) * width; }
};

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

Taps build_taps(int source_size, double from, double to, int target_size, ResampleFilter filter) {
    // scale is source pixels per target pixel; when shrinking, widening stretches the kernel so it
    // also smooths. Example: a box 0...1000 to 250 pixels gives scale 4, Lanczos support 12 and 2
    // × 12 + 1 = 25 taps.
    const double scale = (to - from) / target_size;
    const double widening = std::max(scale, 1.0);
    const double support = resample_kernel_support(filter) * widening;
    Taps taps;
    taps.width = int(std::ceil(support)) * 2 + 1;
    taps.first.resize(std::size_t(target_size));
    taps.count.resize(std::size_t(target_size));
    taps.weights.assign(std::size_t(target_size) * std::size_t(taps.width), 0.0f);
    std::vector<double> w(std::size_t(taps.width));
    for (int i = 0; i < target_size; ++i) {
        // The target pixel's centre in source coordinates: with scale 4, target 0 sits at 2.
        const double center = from + (i + 0.5) * scale;
        // Truncation, not floor: below zero both clamp to the first pixel anyway.
        const int lo = std::max(int(center - support + 0.5), 0);
        const int hi = std::min(int(center + support + 0.5), source_size);
        const int n = std::min(std::max(hi - lo, 0), taps.width);
        double total = 0;
        for (int k = 0; k < n; ++k) {
            // The kernel is taken at the distance from source pixel centre lo + k + 0.5 to center,
            // shrunk back by widening.
            w[std::size_t(k)] = resample_kernel(filter, (lo + k - center + 0.5) / widening);
            total += w[std::size_t(k)];
        }
        float* out = taps.weights.data() + std::ptrdiff_t(i) * taps.width;
        // Normalised so the weights sum to 1 and flat areas keep their value; a zero total leaves
        // the weights as they are.
        for (int k = 0; k < n; ++k) out[k] = float(total != 0.0 ? w[std::size_t(k)] / total : w[std::size_t(k)]);
        taps.first[std::size_t(i)] = lo;
        taps.count[std::size_t(i)] = n;
    }
    return taps;
}

std::int64_t rows_per_chunk(std::int64_t work_per_row) {
    constexpr std::int64_t work_per_chunk = 200000;
    // Example: 1000 units of work a row gives chunks of 200 rows; more than 200000 a row gives one
    // row a chunk.
    return std::max<std::int64_t>(1, work_per_chunk / std::max<std::int64_t>(1, work_per_row));
}

// Rounds half up; negatives and NaN become 0 and anything from 255 up saturates: 254.4 gives 254,
// 254.6 gives 255.
inline std::uint8_t to_byte(float v) {
    v += 0.5f;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return std::uint8_t(v);
}

// Rows [row0, row0 + rows) of the source, resampled horizontally into a float buffer.
template <typename T>
BulkArray<float> horizontal_pass(const Samples<T>& source, const Taps& taps, int target_width, int row0, int rows) {
    BulkArray<float> out(std::size_t(rows) * std::size_t(target_width) * channels);
    const std::ptrdiff_t out_stride = std::ptrdiff_t(target_width) * channels;
    parallel_ranges(rows, rows_per_chunk(std::int64_t(target_width) * taps.width), [&](std::int64_t y0, std::int64_t y1) {
        for (std::int64_t y = y0; y < y1; ++y) {
            const T* in = source.row(row0 + int(y));
            float* dst = out.data() + y * out_stride;
            for (int x = 0; x < target_width; ++x) {
                const float* w = taps.at(x);
                const T* p = in + std::ptrdiff_t(taps.first[std::size_t(x)]) * channels;
                float r = 0, g = 0, b = 0;
                for (int k = 0, n = taps.count[std::size_t(x)]; k < n; ++k, p += channels) {
                    r += w[k] * float(p[0]);
                    g += w[k] * float(p[1]);
                    b += w[k] * float(p[2]);
                }
                dst[x * channels + 0] = r;
                dst[x * channels + 1] = g;
                dst[x * channels + 2] = b;
            }
        }
    });
    return out;
}

// The source resampled vertically into the target picture; source row 0 is row `row0` of the
// taps' coordinates.
template <typename T>
void vertical_pass(const Samples<T>& source, const Taps& taps, int row0, QImage& target) {
    const int values = target.width() * channels;
    parallel_ranges(target.height(), rows_per_chunk(std::int64_t(values) * taps.width), [&](std::int64_t y0, std::int64_t y1) {
        // One accumulator a chunk, cleared for each row, so rows share no state across chunks.
        std::vector<float> acc(std::size_t(values), 0.0f);
        for (std::int64_t y = y0; y < y1; ++y) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            const float* w = taps.at(int(y));
            // Relative to the rows source holds, which start at row row0 of the taps' coordinates.
            const int first = taps.first[std::size_t(y)] - row0;
            for (int k = 0, n = taps.count[std::size_t(y)]; k < n; ++k) {
                const T* in = source.row(first + k);
                const float wk = w[k];
                for (int i = 0; i < values; ++i) acc[std::size_t(i)] += wk * float(in[i]);
            }
            std::uint8_t* dst = target.scanLine(int(y));
            for (int i = 0; i < values; ++i) dst[i] = to_byte(acc[std::size_t(i)]);
        }
    });
}

void to_bytes(const Samples<float>& source, QImage& target) {
    const int values = target.width() * channels;
    parallel_ranges(target.height(), rows_per_chunk(values), [&](std::int64_t y0, std::int64_t y1) {
        for (std::int64_t y = y0; y < y1; ++y) {
            const float* in = source.row(int(y));
            std::uint8_t* dst = target.scanLine(int(y));
            for (int i = 0; i < values; ++i) dst[i] = to_byte(in[i]);
        }
    });
}

// The reducing step: the whole-pixel region [x0, x1) x [y0, y1) averaged over blocks of
// fx x fy pixels; blocks cut by the region's right or bottom edge average what they hold.
struct Reduced {
    // samples points into values, so the two must be kept together.
    BulkArray<float> values;
    Samples<float> samples;
};

Reduced box_reduce(const Samples<std::uint8_t>& source, int x0, int y0, int x1, int y1, int fx, int fy) {
    // Ceiling division: a region 1001 wide with fx 4 gives 251 blocks, the last holding one
    // column.
    const int width = (x1 - x0 + fx - 1) / fx;
    const int height = (y1 - y0 + fy - 1) / fy;
    Reduced reduced;
    reduced.values = BulkArray<float>(std::size_t(width) * std::size_t(height) * channels);
    const int values = (x1 - x0) * channels;
    parallel_ranges(height, rows_per_chunk(std::int64_t(values) * fy), [&](std::int64_t r0, std::int64_t r1) {
        // Each block row: the source rows summed column by column (a plain vectorisable pass
        // over every byte), then the column sums summed block by block.
        std::vector<std::uint32_t> columns(static_cast<std::size_t>(values));
        for (std::int64_t r = r0; r < r1; ++r) {
            std::fill(columns.begin(), columns.end(), 0u);
            const int top = y0 + int(r) * fy;
            const int bottom = std::min(top + fy, y1);
            // Bytes may alias anything: the compiler vectorises only once told they do not.
            std::uint32_t* __restrict sums = columns.data();
            const int count = values;
            for (int y = top; y < bottom; ++y) {
                const std::uint8_t* __restrict in = source.row(y) + std::ptrdiff_t(x0) * channels;
                for (int i = 0; i < count; ++i) sums[i] += in[i];
            }
            float* out = reduced.values.data() + r * std::ptrdiff_t(width) * channels;
            for (int c = 0; c < width; ++c) {
                const int first = c * fx, n = std::min(fx, x1 - x0 - first);
                std::uint32_t sum[channels] = {0, 0, 0};
                const std::uint32_t* column = columns.data() + std::ptrdiff_t(first) * channels;
                for (int k = 0; k < n; ++k, column += channels)
                    for (int ch = 0; ch < channels; ++ch) sum[ch] += column[ch];
                // The block's own pixel count, so blocks cut by the region's edge average only
                // what they hold.
                const float inverse = 1.0f / float(n * (bottom - top));
                for (int ch = 0; ch < channels; ++ch) out[c * channels + ch] = float(sum[ch]) * inverse;
            }
        }
    });
    reduced.samples = {reduced.values.data(), width, height, std::ptrdiff_t(width) * channels};
    return reduced;
}

// Resamples the box of any source (bytes or floats) to the target picture.
template <typename T>
QImage convolve(const Samples<T>& source, const ResampleBox& box, QSize size, ResampleFilter filter) {
    QImage target = new_picture(size);
    // An axis needs a pass when its size changes or the box does not cover it whole.
    const bool horizontal = size.width() != source.width || box.left != 0.0 || box.right != source.width;
    const bool vertical = size.height() != source.height || box.top != 0.0 || box.bottom != source.height;
    if (!vertical) {
        if (!horizontal) {
            // Identity: only the representation changes.
            if constexpr (std::is_same_v<T, float>) {
                to_bytes(source, target);
            } else {
                for (int y = 0; y < source.height; ++y)
                    std::copy_n(source.row(y), std::size_t(source.width) * channels, target.scanLine(y));
            }
            return target;
        }
        const Taps taps_x = build_taps(source.width, box.left, box.right, size.width(), filter);
        const BulkArray<float> rows = horizontal_pass(source, taps_x, size.width(), 0, source.height);
        to_bytes({rows.data(), size.width(), source.height, std::ptrdiff_t(size.width()) * channels}, target);
        return target;
    }
    const Taps taps_y = build_taps(source.height, box.top, box.bottom, size.height(), filter);
    if (!horizontal) {
        vertical_pass(source, taps_y, 0, target);
        return target;
    }
    // Only the rows the vertical pass reads are resampled horizontally.
    int row0 = source.height, row1 = 0;
    for (int y = 0; y < size.height(); ++y) {
        row0 = std::min(row0, taps_y.first[std::size_t(y)]);
        row1 = std::max(row1, taps_y.first[std::size_t(y)] + taps_y.count[std::size_t(y)]);
    }
    // Keeps the row count non-negative when no target row reads any source row.
    row1 = std::max(row1, row0);
    const Taps taps_x = build_taps(source.width, box.left, box.right, size.width(), filter);
    const BulkArray<float> rows = horizontal_pass(source, taps_x, size.width(), row0, row1 - row0);
    vertical_pass(Samples<float>{rows.data(), size.width(), row1 - row0, std::ptrdiff_t(size.width()) * channels},
                  taps_y, row0, target);
    return target;
}

void validate(const QImage& source, QSize target, const ResampleBox& box) {
    if (source.isNull()) throw std::invalid_argument("resample: there is no source picture");
    if (target.width() < 1 || target.height() < 1)
        throw std::invalid_argument("resample: the target size must be at least 1 x 1");
    if (!(box.left >= 0 && box.top >= 0 && box.right <= source.width() && box.bottom <= source.height() &&
          box.left < box.right && box.top < box.bottom))
        throw std::invalid_argument("resample: the source box lies outside the picture or is empty");
}

}  // namespace

double resample_kernel_support(ResampleFilter filter) { return filter == ResampleFilter::lanczos ? 3.0 : 2.0; }

double resample_kernel(ResampleFilter filter, double x) {
    x = std::abs(x);
    if (filter == ResampleFilter::lanczos) return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
    constexpr double a = -0.5;
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

QImage resample(const QImage& picture, QSize target, const ResampleOptions& options) {
    const QImage source =
        picture.format() == QImage::Format_RGB888 ? picture : picture.convertToFormat(QImage::Format_RGB888);
    // Without a box, the whole picture.
    ResampleBox box = options.box.value_or(ResampleBox{0, 0, double(source.width()), double(source.height())});
    validate(source, target, box);
    const Samples<std::uint8_t> bytes{source.constBits(), source.width(), source.height(), source.bytesPerLine()};

    if (options.reducing_gap >= 1.0) {
        // Example: a box 4000 wide to 500 with reducing_gap 2 gives fx = int(8 / 2) = 4, so blocks
        // of 4 are averaged first and the convolution does the last factor of 2.
        const int fx = std::max(1, int((box.right - box.left) / target.width() / options.reducing_gap));
        const int fy = std::max(1, int((box.bottom - box.top) / target.height() / options.reducing_gap));
        if (fx > 1 || fy > 1) {
            // Reduce the box together with the margin the filter still reads around it.
            const double margin = resample_kernel_support(options.filter) - 0.5;
            const double mx = margin * (box.right - box.left) / target.width();
            const double my = margin * (box.bottom - box.top) / target.height();
            const int x0 = std::max(0, int(box.left - mx));
            const int y0 = std::max(0, int(box.top - my));
            const int x1 = std::min(source.width(), int(std::ceil(box.right + mx)));
            const int y1 = std::min(source.height(), int(std::ceil(box.bottom + my)));
            const Reduced reduced = box_reduce(bytes, x0, y0, x1, y1, fx, fy);
            // The box in reduced coordinates: measured from the reduced region's corner and
            // divided by the block size.
            const ResampleBox inner{(box.left - x0) / fx, (box.top - y0) / fy, (box.right - x0) / fx,
                                    (box.bottom - y0) / fy};
            return convolve(reduced.samples, inner, target, options.filter);
        }
    }
    // Same size and the whole picture: the RGB888 source is returned without resampling.
    if (target == source.size() && box.left == 0 && box.top == 0 && box.right == source.width() &&
        box.bottom == source.height())
        return source;
    return convolve(bytes, box, target, options.filter);
}

}  // namespace orv
