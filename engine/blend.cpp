/*
 * blend_images reads both pictures as RGB888, then fills a new picture through blend_rows_into.
 * blend_rows_into checks the sizes and formats, clamps the row range and amount, and hands the
 * rows to parallel_ranges in chunks. Each row then goes through mix_row. Where SSE2 is available,
 * mix_row does 16 bytes at a time and leaves the tail to the scalar mix.
 */
#include "engine/blend.h"

#include "pixels/bulk_memory.h"
#include "pixels/parallel.h"
#include "pixels/rgb_picture.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
// Defined where the compiler targets SSE2, or builds for x64, where SSE2 is always present.
#define ORV_BLEND_SSE2 1
#endif

namespace orv {

namespace {

inline std::uint8_t mix(std::uint8_t base, std::uint8_t ai, float amount) {
    // The operands lie in 0...255 and amount in 0...1, so the value does too; truncation drops
    // the fractional part.
    return std::uint8_t(float(base) + amount * float(int(ai) - int(base)));
}

#ifdef ORV_BLEND_SSE2
// Four lanes of 32-bit floats from four bytes widened to 32 bits.
inline __m128 mix4(__m128i base32, __m128i ai32, __m128 amount) {
    const __m128 b = _mm_cvtepi32_ps(base32);
    const __m128 d = _mm_cvtepi32_ps(_mm_sub_epi32(ai32, base32));
    return _mm_add_ps(b, _mm_mul_ps(amount, d));
}

// 16 bytes at a time, with exactly the arithmetic of mix(): (float) base + amount x (float) diff.
std::size_t mix_simd(const std::uint8_t* base, const std::uint8_t* ai, std::uint8_t* out, std::size_t n, float amount) {
    const __m128i zero = _mm_setzero_si128();
    const __m128 a = _mm_set1_ps(amount);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        const __m128i a8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ai + i));
        // The bytes are widened with zeros to 16 bits here, then to 32-bit lanes below, which
        // gives four groups of four values.
        const __m128i b16[2] = {_mm_unpacklo_epi8(b8, zero), _mm_unpackhi_epi8(b8, zero)};
        const __m128i a16[2] = {_mm_unpacklo_epi8(a8, zero), _mm_unpackhi_epi8(a8, zero)};
        __m128i packed[2];
        for (int h = 0; h < 2; ++h) {
            // Truncating conversion, the same as the cast in mix.
            const __m128i lo = _mm_cvttps_epi32(
                mix4(_mm_unpacklo_epi16(b16[h], zero), _mm_unpacklo_epi16(a16[h], zero), a));
            const __m128i hi = _mm_cvttps_epi32(
                mix4(_mm_unpackhi_epi16(b16[h], zero), _mm_unpackhi_epi16(a16[h], zero), a));
            // Results lie in 0 to 255, so this signed 16-bit pack and the unsigned byte pack at
            // the store keep them unchanged. The lanes keep their byte order: low before high,
            // half 0 before half 1.
            packed[h] = _mm_packs_epi32(lo, hi);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(packed[0], packed[1]));
    }
    // This count is a multiple of 16. A row of fewer than 16 values is left entirely to the scalar
    // loop.
    return i;
}
#endif

void mix_row(const std::uint8_t* base, const std::uint8_t* ai, std::uint8_t* out, std::size_t n, float amount) {
    std::size_t i = 0;
#ifdef ORV_BLEND_SSE2
    i = mix_simd(base, ai, out, n, amount);
#endif
    for (; i < n; ++i) out[i] = mix(base[i], ai[i], amount);
}

}  // namespace

QImage blend_images(const QImage& base_picture, const QImage& ai_picture, double amount) {
    if (base_picture.size() != ai_picture.size())
        throw std::invalid_argument("blend: the base and the AI result differ in size");
    const QImage base = as_rgb888(base_picture);
    const QImage ai = as_rgb888(ai_picture);
    QImage out = new_picture(base.size());
    blend_rows_into(base, ai, amount, 0, base.height(), out);
    return out;
}

void blend_rows_into(const QImage& base, const QImage& ai, double amount, int first, int end, QImage& out) {
    if (base.size() != ai.size() || out.size() != base.size())
        throw std::invalid_argument("blend: the base, the AI result and the mix differ in size");
    if (base.format() != QImage::Format_RGB888 || ai.format() != QImage::Format_RGB888 ||
        out.format() != QImage::Format_RGB888)
        throw std::invalid_argument("blend: rows are mixed between RGB888 pictures only");
    // For example, first -5 with end past the last row becomes 0 to height. An empty range leaves
    // out untouched.
    first = std::max(first, 0);
    end = std::min(end, base.height());
    if (first >= end) return;
    // An amount of 1.3 becomes 1, and -0.2 becomes 0.
    const float a = float(std::clamp(amount, 0.0, 1.0));
    // Only the pixel bytes are mixed; padding at the end of a scan line is not written.
    const std::size_t values = std::size_t(base.width()) * 3;
    uchar* const bits = out.bits();  // detached once, here; the rows are written through it
    const qsizetype stride = out.bytesPerLine();
    // The second argument is 65536 / values, at least 1. For example, width 1000 gives 3000 values
    // and 21 rows, while a row of more than 65536 values gives 1.
    parallel_ranges(end - first, std::max<std::int64_t>(1, 65536 / std::max<std::int64_t>(1, values)),
                    [&](std::int64_t r0, std::int64_t r1) {
                        // r0 and r1 count from first, so the rows written are first + r0 up to
                        // first + r1.
                        for (std::int64_t y = first + r0; y < first + r1; ++y)
                            mix_row(base.constScanLine(int(y)), ai.constScanLine(int(y)), bits + y * stride, values, a);
                    });
}

}  // namespace orv
