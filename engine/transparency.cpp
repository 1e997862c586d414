/*
 * Splits pictures into colour and alpha, fills the colour hidden under transparent pixels so that
 * enlarging does not bleed it in, enlarges the alpha, joins colours and alpha again, and flattens
 * onto white. Every reader first brings the picture to straight RGBA8888 through straight_rgba, so
 * the colours are never scaled by their alpha. The per-pixel work runs row by row through
 * each_row, which hands chunks of rows to parallel_ranges. Each row writes only its own output
 * row, so the rows need no locking.
 */
#include "engine/transparency.h"

#include "engine/blend_base.h"
#include "engine/bulk_memory.h"
#include "engine/parallel.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>
#include <stdexcept>

namespace orv {

namespace {

// An RGBA8888 picture is returned as it is; a conversion that gives a null image is reported as
// running out of memory.
QImage straight_rgba(const QImage& picture) {
    if (picture.format() == QImage::Format_RGBA8888) return picture;
    QImage converted = picture.convertToFormat(QImage::Format_RGBA8888);
    if (converted.isNull()) throw std::bad_alloc();
    return converted;
}

// Runs row(y) for every row of a picture of height rows, spread over the cores.
template <typename Row>
void each_row(int height, int width, const Row& row) {
    // Rows of some 256 kB at least to a thread, so that small pictures stay on the calling thread.
    const std::int64_t rows_per_chunk = std::max<std::int64_t>(1, (std::int64_t(1) << 18) / std::max(width, 1));
    // Each chunk holds about 2^18 pixels: a width of 1000 gives 262 rows per chunk, and a width of
    // 0 is counted as 1.
    parallel_ranges(height, rows_per_chunk, [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t y = first; y < last; ++y) row(int(y));
    });
}

// An RGB888 picture made pixel by pixel from the straight RGBA pixels of picture.
template <typename Pixel>
QImage rgb_from_rgba(const QImage& picture, const Pixel& pixel) {
    const QImage rgba = straight_rgba(picture);
    QImage rgb = new_picture(rgba.size());
    each_row(rgba.height(), rgba.width(), [&](int y) {
        const uchar* in = rgba.constScanLine(y);
        uchar* out = rgb.scanLine(y);
        for (int x = 0; x < rgba.width(); ++x) pixel(in + 4 * x, out + 3 * x);
    });
    return rgb;
}

}  // namespace

bool has_transparency(const QImage& picture) {
    // A format without alpha is opaque, so there is no scan; otherwise the scan stops at the first
    // pixel whose alpha is below 255.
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
    // With an alpha channel, the stored colours are copied without blending, so the colour under a
    // fully transparent pixel stays as stored.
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
    const int width = rgba.width(), height = rgba.height();
    // known: visible, or filled by an earlier pass; each pass fills the hidden pixels next to one.
    std::vector<std::uint8_t> known(std::size_t(width) * std::size_t(height));
    // The pixels seeded as known are those with any alpha above 0.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) known[std::size_t(y) * width + x] = rgba.constScanLine(y)[4 * x + 3] != 0;
    // Each pass grows the filled band by one pixel, so hidden pixels more than EDGE_FILL_PIXELS
    // away from a visible one keep their stored colour.
    for (int pass = 0; pass < EDGE_FILL_PIXELS; ++pass) {
        std::vector<std::uint8_t> next = known;
        // The pass reads only from the copies made before it, so a pixel filled in this pass,
        // possibly on another thread's row, cannot feed its neighbours before the next pass, and
        // the result does not depend on the order of the rows.
        const QImage before = rgb.copy();
        each_row(height, width, [&](int y) {
            uchar* out = rgb.scanLine(y);
            for (int x = 0; x < width; ++x) {
                if (known[std::size_t(y) * width + x]) continue;
                int sum[3] = {0, 0, 0}, count = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height || !known[std::size_t(ny) * width + nx]) continue;
                        const uchar* c = before.constScanLine(ny) + 3 * nx;
                        for (int k = 0; k < 3; ++k) sum[k] += c[k];
                        ++count;
                    }
                // A hidden pixel with no known neighbour stays unknown and keeps its colour for
                // now.
                if (count == 0) continue;
                // The average is rounded to the nearest: neighbours of 100 and 101 give (201 + 1)
                // / 2 = 101.
                for (int k = 0; k < 3; ++k) out[3 * x + k] = uchar((sum[k] + count / 2) / count);
                next[std::size_t(y) * width + x] = 1;
            }
        });
        known.swap(next);
    }
    return rgb;
}

QImage alpha_channel(const QImage& picture) {
    // A picture without an alpha channel gets an opaque alpha of 255 everywhere.
    QImage alpha = new_picture(picture.size(), QImage::Format_Grayscale8);
    if (!picture.hasAlphaChannel()) {
        alpha.fill(255);
        return alpha;
    }
    const QImage rgba = straight_rgba(picture);
    each_row(rgba.height(), rgba.width(), [&](int y) {
        const uchar* in = rgba.constScanLine(y);
        uchar* out = alpha.scanLine(y);
        for (int x = 0; x < rgba.width(); ++x) out[x] = in[4 * x + 3];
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
    // The result is read as 3 bytes a pixel, and only its first channel is kept as the alpha.
    const QImage enlarged = sharpen_blend_base(grey, size);
    QImage out = new_picture(size, QImage::Format_Grayscale8);
    each_row(size.height(), size.width(), [&](int y) {
        const uchar* in = enlarged.constScanLine(y);
        uchar* o = out.scanLine(y);
        for (int x = 0; x < size.width(); ++x) o[x] = in[3 * x];
    });
    return out;
}

QImage with_alpha(const QImage& colours, const QImage& alpha) {
    // The alpha must be Grayscale8 and of exactly the colours' size; any alpha the colours carry
    // themselves is dropped by colour_channels and replaced with this one.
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
        // With c = 200 and a = 128 this gives (25600 + 32385 + 127) / 255 = 227; an alpha of 0
        // gives 255, and an alpha of 255 gives c unchanged.
        for (int c = 0; c < 3; ++c) out[c] = uchar((in[c] * a + 255 * (255 - a) + 127) / 255);
    });
}

}  // namespace orv
