#include "pixels/resample.h"

#include "pixels/bulk_memory.h"
#include "pixels/parallel.h"
#include "pixels/rgb_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ORV_RESAMPLE_SSE2 1
#endif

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
        const double center = from + (i + 0.5) * scale;
        // Truncation, not floor: below zero both clamp to the first pixel anyway.
        const int lo = std::max(int(center - support + 0.5), 0);
        const int hi = std::min(int(center + support + 0.5), source_size);
        const int n = std::min(std::max(hi - lo, 0), taps.width);
        double total = 0;
        for (int k = 0; k < n; ++k) {
            w[std::size_t(k)] = resample_kernel(filter, (lo + k - center + 0.5) / widening);
            total += w[std::size_t(k)];
        }
        float* out = taps.weights.data() + std::ptrdiff_t(i) * taps.width;
        for (int k = 0; k < n; ++k) out[k] = float(total != 0.0 ? w[std::size_t(k)] / total : w[std::size_t(k)]);
        taps.first[std::size_t(i)] = lo;
        taps.count[std::size_t(i)] = n;
    }
    return taps;
}

std::int64_t rows_per_chunk(std::int64_t work_per_row) {
    constexpr std::int64_t work_per_chunk = 200000;
    return std::max<std::int64_t>(1, work_per_chunk / std::max<std::int64_t>(1, work_per_row));
}

inline std::uint8_t to_byte(float v) {
    v += 0.5f;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return std::uint8_t(v);
}

// The rows of the picture being convolved, handed out one at a time: the source's own bytes.
struct PictureRows {
    Samples<std::uint8_t> bytes;
    struct Scratch {};
    int width() const { return bytes.width; }
    int height() const { return bytes.height; }
    const std::uint8_t* row(int y, Scratch&) const { return bytes.row(y); }
};

// The rows of the reducing step: the whole-pixel region [x0, x1) x [y0, y1) of the source
// averaged over blocks of fx x fy pixels (blocks cut by the region's right or bottom edge
// average what they hold). Each row is computed when asked, so the reduced picture is never
// held in memory as a whole.
struct ReducedRows {
    Samples<std::uint8_t> bytes;
    int x0, y0, x1, y1, fx, fy;
    struct Scratch {
        std::vector<std::uint32_t> columns;
        std::vector<float> row;
    };
    int width() const { return (x1 - x0 + fx - 1) / fx; }
    int height() const { return (y1 - y0 + fy - 1) / fy; }

    const float* row(int r, Scratch& scratch) const {
        const int values = (x1 - x0) * channels;
        scratch.columns.assign(std::size_t(values), 0u);
        scratch.row.resize(std::size_t(width()) * channels);
        // The rows summed column by column (a plain pass over every byte, vectorised once the
        // compiler is told that bytes and sums do not alias), then the column sums block by block.
        std::uint32_t* __restrict sums = scratch.columns.data();
        const int top = y0 + r * fy, bottom = std::min(top + fy, y1);
        for (int y = top; y < bottom; ++y) {
            const std::uint8_t* __restrict in = bytes.row(y) + std::ptrdiff_t(x0) * channels;
            for (int i = 0; i < values; ++i) sums[i] += in[i];
        }
        float* out = scratch.row.data();
        for (int c = 0, n_blocks = width(); c < n_blocks; ++c) {
            const int first = c * fx, n = std::min(fx, x1 - x0 - first);
            std::uint32_t sum[channels] = {0, 0, 0};
            const std::uint32_t* column = sums + std::ptrdiff_t(first) * channels;
            for (int k = 0; k < n; ++k, column += channels)
                for (int ch = 0; ch < channels; ++ch) sum[ch] += column[ch];
            const float inverse = 1.0f / float(n * (bottom - top));
            for (int ch = 0; ch < channels; ++ch) out[c * channels + ch] = float(sum[ch]) * inverse;
        }
        return out;
    }
};

#ifdef ORV_RESAMPLE_SSE2
// Four lanes from one pixel: its R, G and B, and the next pixel's R, which is only carried along.
inline __m128 pixel_lanes(const float* p) { return _mm_loadu_ps(p); }
inline __m128 pixel_lanes(const std::uint8_t* p) {
    int bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
}
#endif

// One row filtered horizontally. The vector path computes exactly what the plain path does
// (the same products summed in the same order), three channels at once.
template <typename T>
void filter_row(const T* in, const Taps& taps, int source_width, int target_width, float* out) {
    for (int x = 0; x < target_width; ++x) {
        const float* w = taps.at(x);
        const int first = taps.first[std::size_t(x)], n = taps.count[std::size_t(x)];
        const T* p = in + std::ptrdiff_t(first) * channels;
#ifdef ORV_RESAMPLE_SSE2
        // The lanes read one value past each pixel and store one past each result: the row's
        // last source pixel and last target pixel take the plain path.
        if (first + n < source_width && x + 1 < target_width) {
            __m128 acc = _mm_setzero_ps();
            for (int k = 0; k < n; ++k, p += channels) acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), pixel_lanes(p)));
            _mm_storeu_ps(out + x * channels, acc);
            continue;
        }
#endif
        float r = 0, g = 0, b = 0;
        for (int k = 0; k < n; ++k, p += channels) {
            r += w[k] * float(p[0]);
            g += w[k] * float(p[1]);
            b += w[k] * float(p[2]);
        }
        out[x * channels + 0] = r;
        out[x * channels + 1] = g;
        out[x * channels + 2] = b;
    }
}

// Rows [row0, row1) filtered horizontally with taps_x, or only turned into floats without
// taps, into `out`: out_width pixels a row, the first row being row0.
template <typename Rows>
void horizontal_pass(const Rows& rows, const Taps* taps_x, int out_width, int row0, int row1, float* out) {
    const std::ptrdiff_t stride = std::ptrdiff_t(out_width) * channels;
    const std::int64_t work = stride * (taps_x ? taps_x->width : 1) + std::int64_t(rows.width()) * channels;
    parallel_ranges(row1 - row0, rows_per_chunk(work), [&](std::int64_t first, std::int64_t last) {
        typename Rows::Scratch scratch;
        for (std::int64_t y = first; y < last; ++y) {
            const auto* in = rows.row(row0 + int(y), scratch);
            float* dst = out + y * stride;
            if (taps_x)
                filter_row(in, *taps_x, rows.width(), out_width, dst);
            else
                std::copy_n(in, std::size_t(stride), dst);
        }
    });
}

// Target rows [t0, t1) resampled vertically from the filtered rows, whose first row is row
// `row0` of the taps' coordinates.
void vertical_pass(const Samples<float>& rows, const Taps& taps, int row0, int t0, int t1, QImage& target) {
    const int values = target.width() * channels;
    parallel_ranges(t1 - t0, rows_per_chunk(std::int64_t(values) * taps.width), [&](std::int64_t y0, std::int64_t y1) {
        std::vector<float> acc(std::size_t(values), 0.0f);
        for (std::int64_t y = t0 + y0; y < t0 + y1; ++y) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            const float* w = taps.at(int(y));
            const int first = taps.first[std::size_t(y)] - row0;
            for (int k = 0, n = taps.count[std::size_t(y)]; k < n; ++k) {
                const float* in = rows.row(first + k);
                const float wk = w[k];
                for (int i = 0; i < values; ++i) acc[std::size_t(i)] += wk * in[i];
            }
            std::uint8_t* dst = target.scanLine(int(y));
            for (int i = 0; i < values; ++i) dst[i] = to_byte(acc[std::size_t(i)]);
        }
    });
}

// Target rows [t0, t1) rounded from the filtered rows, whose first row is target row t0.
void to_bytes(const Samples<float>& rows, int t0, int t1, QImage& target) {
    const int values = target.width() * channels;
    parallel_ranges(t1 - t0, rows_per_chunk(values), [&](std::int64_t y0, std::int64_t y1) {
        for (std::int64_t y = y0; y < y1; ++y) {
            const float* in = rows.row(int(y));
            std::uint8_t* dst = target.scanLine(t0 + int(y));
            for (int i = 0; i < values; ++i) dst[i] = to_byte(in[i]);
        }
    });
}

// Resamples the box of the rows to the target picture: horizontally row by row, then
// vertically, in float, rounding once at the end. The target is made in bands of rows, so that
// only the filtered rows one band reads are held (about band_bytes); rows that a band shares
// with the one before are kept, not filtered again, so the bands change nothing in the result.
template <typename Rows>
QImage convolve(const Rows& rows, const ResampleBox& box, QSize size, ResampleFilter filter, std::size_t band_bytes) {
    QImage target = new_picture(size);
    const bool horizontal = size.width() != rows.width() || box.left != 0.0 || box.right != rows.width();
    const bool vertical = size.height() != rows.height() || box.top != 0.0 || box.bottom != rows.height();
    std::optional<Taps> taps_x;
    if (horizontal) taps_x = build_taps(rows.width(), box.left, box.right, size.width(), filter);
    std::optional<Taps> taps_y;
    if (vertical) taps_y = build_taps(rows.height(), box.top, box.bottom, size.height(), filter);
    // The source rows [first(y), end(y)) that target row y reads; both only grow with y.
    const auto first = [&](int y) { return vertical ? taps_y->first[std::size_t(y)] : y; };
    const auto end = [&](int y) { return vertical ? taps_y->first[std::size_t(y)] + taps_y->count[std::size_t(y)] : y + 1; };

    const int width = horizontal ? size.width() : rows.width();
    const std::ptrdiff_t stride = std::ptrdiff_t(width) * channels;
    const std::size_t row_bytes = std::size_t(stride) * sizeof(float);
    // Room for at least one target row's reach, and never more than the target reads in all.
    const int reach = vertical ? taps_y->width : 1;
    const int needed = end(size.height() - 1) - first(0);
    const int room = int(std::min<std::size_t>(std::max<std::size_t>(band_bytes / row_bytes, std::size_t(reach)),
                                               std::size_t(std::max(needed, 1))));
    BulkArray<float> filtered(std::size_t(room) * std::size_t(stride));
    int held0 = 0, held1 = 0;  // the source rows at the start of `filtered`
    for (int t0 = 0, t1 = 0; t0 < size.height(); t0 = t1) {
        const int from = first(t0);
        for (t1 = t0 + 1; t1 < size.height() && end(t1) - from <= room;) ++t1;
        const int to = std::max(end(t1 - 1), from);
        if (from < held1)  // the rows this band shares with the last one move to the front
            std::memmove(filtered.data(), filtered.data() + (from - held0) * stride, std::size_t(held1 - from) * row_bytes);
        else
            held1 = from;
        held0 = from;
        horizontal_pass(rows, taps_x ? &*taps_x : nullptr, width, held1, to, filtered.data() + (held1 - held0) * stride);
        held1 = to;
        const Samples<float> samples{filtered.data(), width, held1 - held0, stride};
        if (vertical)
            vertical_pass(samples, *taps_y, held0, t0, t1, target);
        else
            to_bytes(samples, t0, t1, target);
    }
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
    const QImage source = as_rgb888(picture);
    ResampleBox box = options.box.value_or(ResampleBox{0, 0, double(source.width()), double(source.height())});
    validate(source, target, box);
    const Samples<std::uint8_t> bytes{source.constBits(), source.width(), source.height(), source.bytesPerLine()};

    if (options.reducing_gap >= 1.0) {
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
            const ResampleBox inner{(box.left - x0) / fx, (box.top - y0) / fy, (box.right - x0) / fx,
                                    (box.bottom - y0) / fy};
            return convolve(ReducedRows{bytes, x0, y0, x1, y1, fx, fy}, inner, target, options.filter, options.band_bytes);
        }
    }
    if (target == source.size() && box.left == 0 && box.top == 0 && box.right == source.width() &&
        box.bottom == source.height())
        return source;
    return convolve(PictureRows{bytes}, box, target, options.filter, options.band_bytes);
}

}  // namespace orv
