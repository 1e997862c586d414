#include "picture/transparency.h"

#include "pixels/bulk_memory.h"
#include "pixels/parallel.h"
#include "pixels/resample.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>
#include <stdexcept>

namespace orv {

namespace {

QImage straight_rgba(const QImage& picture) {
    if (picture.format() == QImage::Format_RGBA8888) return picture;
    QImage converted = picture.convertToFormat(QImage::Format_RGBA8888);
    if (converted.isNull()) throw std::bad_alloc();
    return converted;
}

// Runs band(first, last) over bands of rows that together cover the height rows of a picture,
// spread over the cores.
template <typename Band>
void each_band(int height, int width, const Band& band) {
    // Rows of some 256 kB at least to a thread, so that small pictures stay on the calling thread.
    const std::int64_t rows_per_chunk = std::max<std::int64_t>(1, (std::int64_t(1) << 18) / std::max(width, 1));
    parallel_ranges(height, rows_per_chunk, [&](std::int64_t first, std::int64_t last) { band(int(first), int(last)); });
}

// Runs row(y) for every row of a picture of height rows, spread over the cores.
template <typename Row>
void each_row(int height, int width, const Row& row) {
    each_band(height, width, [&](int first, int last) {
        for (int y = first; y < last; ++y) row(y);
    });
}

// (sum + count / 2) / count for a sum of at most 8 colour values and a count from 1 to 8, with a
// multiplication instead of the division: 2^16 / count rounded up is close enough to give the
// exact quotient for every such sum (its error times the largest sum stays below 2^16).
uchar rounded_quotient(int sum, int count) {
    static constexpr std::uint32_t reciprocal[9] = {0, 65536, 32768, 21846, 16384, 13108, 10923, 9363, 8192};
    return uchar((std::uint32_t(sum + count / 2) * reciprocal[count]) >> 16);
}

// The distance of hidden pixels beyond the edge fill's reach.
constexpr std::uint8_t BEYOND_REACH = EDGE_FILL_PIXELS + 1;

// to[x] = min(to[x], max(reach, from[x + offset])) for the x of [0, width) whose x + offset is too.
void take_nearer(std::uint8_t* __restrict to, const std::uint8_t* __restrict from, int width, int offset, std::uint8_t reach) {
    const int first = std::max(0, -offset), last = std::min(width, width - offset);
    for (int x = first; x < last; ++x) to[x] = std::min(to[x], std::max(reach, from[x + offset]));
}

// For each pixel of rgba (RGBA8888), row after row, its distance to the nearest visible pixel
// (alpha above 0) in steps to any of the eight neighbours: 0 for visible pixels, BEYOND_REACH for those
// further than EDGE_FILL_PIXELS. Such a distance is the larger of the two axes' distances, so the
// nearest visible pixel along each row is found first, then the nearest of those up and down.
BulkArray<std::uint8_t> distances_to_visible(const QImage& rgba) {
    const int width = rgba.width(), height = rgba.height();
    const auto row_of = [width](BulkArray<std::uint8_t>& rows, int y) { return rows.data() + std::size_t(y) * std::size_t(width); };
    BulkArray<std::uint8_t> across(std::size_t(width) * std::size_t(height));
    each_band(height, width, [&](int first, int last) {
        std::vector<std::uint8_t> visible(static_cast<std::size_t>(width));
        for (int y = first; y < last; ++y) {
            const uchar* pixel = rgba.constScanLine(y);
            for (int x = 0; x < width; ++x) visible[std::size_t(x)] = pixel[4 * x + 3] != 0 ? 0 : BEYOND_REACH;
            std::uint8_t* to = row_of(across, y);
            std::fill(to, to + width, BEYOND_REACH);
            for (int dx = -EDGE_FILL_PIXELS; dx <= EDGE_FILL_PIXELS; ++dx)
                take_nearer(to, visible.data(), width, dx, std::uint8_t(std::abs(dx)));
        }
    });
    BulkArray<std::uint8_t> distance(across.size());
    each_row(height, width, [&](int y) {
        std::uint8_t* to = row_of(distance, y);
        std::fill(to, to + width, BEYOND_REACH);
        for (int dy = -EDGE_FILL_PIXELS; dy <= EDGE_FILL_PIXELS; ++dy)
            if (y + dy >= 0 && y + dy < height) take_nearer(to, row_of(across, y + dy), width, 0, std::uint8_t(std::abs(dy)));
    });
    return distance;
}

// An RGB888 picture made pixel by pixel from the straight RGBA pixels of picture.
template <typename Pixel>
QImage rgb_from_rgba(const QImage& picture, const Pixel& pixel) {
    const QImage rgba = straight_rgba(picture);
    QImage rgb = new_picture(rgba.size());
    const int width = rgba.width();
    each_row(rgba.height(), width, [&](int y) {
        const uchar* in = rgba.constScanLine(y);
        uchar* out = rgb.scanLine(y);
        for (int x = 0; x < width; ++x) pixel(in + 4 * x, out + 3 * x);
    });
    return rgb;
}

// Fills the pixels at distance step in the rows [first, last) of the RGB888 pixels at bits from
// their neighbours at distance step - 1.
void fill_step(uchar* bits, std::size_t stride, const std::uint8_t* distance, int width, int height, int step, int first,
               int last) {
    std::vector<int> columns(static_cast<std::size_t>(width));
    for (int y = first; y < last; ++y) {
        const std::uint8_t* here = distance + std::size_t(y) * std::size_t(width);
        // Most rows have none beyond the first steps: passed over at the speed of a memory search.
        if (!std::memchr(here, step, std::size_t(width))) continue;
        // The row's pixels at this distance, gathered without a branch: where hidden and visible
        // pixels mix, which pixels those are is as good as random.
        std::size_t found = 0;
        for (int x = 0; x < width; ++x) {
            columns[found] = x;
            found += here[x] == step;
        }
        const int top = std::max(y - 1, 0), bottom = std::min(y + 1, height - 1);
        uchar* out = bits + std::size_t(y) * stride;
        for (std::size_t i = 0; i < found; ++i) {
            const int x = columns[i];
            int sum[3] = {0, 0, 0}, count = 0;
            const auto add = [&](const std::uint8_t* around, const uchar* colours, int nx) {
                // Without a branch, for the same reason.
                const int counts = around[nx] == step - 1;
                for (int k = 0; k < 3; ++k) sum[k] += counts * colours[3 * nx + k];
                count += counts;
            };
            for (int ny = top; ny <= bottom; ++ny) {
                const std::uint8_t* around = distance + std::size_t(ny) * std::size_t(width);
                const uchar* colours = bits + std::size_t(ny) * stride;
                if (x > 0 && x < width - 1) {  // the three columns, in a loop the compiler unrolls
                    for (int dx = -1; dx <= 1; ++dx) add(around, colours, x + dx);
                } else {
                    for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx) add(around, colours, nx);
                }
            }
            // count > 0: a neighbour on the way to the nearest visible pixel is one step nearer.
            for (int k = 0; k < 3; ++k) out[3 * x + k] = rounded_quotient(sum[k], count);
        }
    }
}

}  // namespace

bool has_transparency(const QImage& picture) {
    if (!picture.hasAlphaChannel()) return false;
    const QImage rgba = straight_rgba(picture);
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* p = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x)
            if (p[4 * x + 3] != 255) return true;
    }
    return false;
}

QImage colour_channels(const QImage& picture) {
    if (picture.format() == QImage::Format_RGB888) return picture;
    if (!picture.hasAlphaChannel()) {
        QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
        if (rgb.isNull()) throw std::bad_alloc();
        return rgb;
    }
    return rgb_from_rgba(picture, [](const uchar* in, uchar* out) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    });
}

QImage colours_for_enlargement(const QImage& picture) {
    QImage rgb = colour_channels(picture);
    if (!picture.hasAlphaChannel()) return rgb;
    const QImage rgba = straight_rgba(picture);
    // The fill spreads one pixel a step: a hidden pixel is filled in the step that equals its
    // distance to the nearest visible pixel, from its neighbours one step nearer, which the step
    // before filled (or which are visible). So the distances are worked out first, and each step
    // then writes only the pixels at its distance and reads only those one nearer: in place, and
    // the rows of a step in any order.
    const BulkArray<std::uint8_t> distance = distances_to_visible(rgba);
    const int width = rgba.width(), height = rgba.height();
    uchar* const bits = rgb.bits();  // detached here once, not by every row on every thread
    const std::size_t stride = std::size_t(rgb.bytesPerLine());
    for (int step = 1; step <= EDGE_FILL_PIXELS; ++step)
        each_band(height, width, [&](int first, int last) { fill_step(bits, stride, distance.data(), width, height, step, first, last); });
    return rgb;
}

QImage alpha_channel(const QImage& picture) {
    QImage alpha = new_picture(picture.size(), QImage::Format_Grayscale8);
    if (!picture.hasAlphaChannel()) {
        alpha.fill(255);
        return alpha;
    }
    const QImage rgba = straight_rgba(picture);
    const int width = rgba.width();
    each_row(rgba.height(), width, [&](int y) {
        const uchar* in = rgba.constScanLine(y);
        uchar* out = alpha.scanLine(y);
        for (int x = 0; x < width; ++x) out[x] = in[4 * x + 3];
    });
    return alpha;
}

QImage enlarged_alpha(const QImage& picture, QSize size) {
    const QImage alpha = alpha_channel(picture);
    if (alpha.size() == size) return alpha;
    // The resampler works on three channels: the alpha goes through as grey and comes back from
    // the first.
    const QImage grey = alpha.convertToFormat(QImage::Format_RGB888);
    if (grey.isNull()) throw std::bad_alloc();
    ResampleOptions bicubic;
    bicubic.filter = ResampleFilter::bicubic;
    const QImage enlarged = resample(grey, size, bicubic);
    QImage out = new_picture(size, QImage::Format_Grayscale8);
    each_row(size.height(), size.width(), [&](int y) {
        const uchar* in = enlarged.constScanLine(y);
        uchar* o = out.scanLine(y);
        for (int x = 0; x < size.width(); ++x) o[x] = in[3 * x];
    });
    return out;
}

QImage with_alpha(const QImage& colours, const QImage& alpha) {
    if (colours.size() != alpha.size() || alpha.format() != QImage::Format_Grayscale8)
        throw std::invalid_argument("transparency: the alpha channel does not match the colours");
    const QImage rgb = colour_channels(colours);
    QImage rgba = new_picture(rgb.size(), QImage::Format_RGBA8888);
    each_row(rgb.height(), rgb.width(), [&](int y) {
        const uchar* in = rgb.constScanLine(y);
        const uchar* a = alpha.constScanLine(y);
        uchar* out = rgba.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            out[4 * x] = in[3 * x];
            out[4 * x + 1] = in[3 * x + 1];
            out[4 * x + 2] = in[3 * x + 2];
            out[4 * x + 3] = a[x];
        }
    });
    return rgba;
}

QImage flattened_on_white(const QImage& picture) {
    if (!picture.hasAlphaChannel()) return colour_channels(picture);
    return rgb_from_rgba(picture, [](const uchar* in, uchar* out) {
        // colour x a + white x (1 - a), rounded: (c a + 255 (255 - a) + 127) / 255.
        const int a = in[3];
        for (int c = 0; c < 3; ++c) out[c] = uchar((in[c] * a + 255 * (255 - a) + 127) / 255);
    });
}

}  // namespace orv
