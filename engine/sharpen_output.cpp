#include "engine/sharpen_output.h"

#include "engine/bulk_memory.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ORV_OUTPUT_SSE2 1
#endif

namespace orv {

namespace {

[[noreturn]] void unexpected_shape(const std::vector<std::int64_t>& shape) {
    throw std::runtime_error("Unexpected AI output shape: " + format_output_shape(shape));
}

std::int64_t element_count(const std::vector<std::int64_t>& shape) {
    std::int64_t n = 1;
    for (std::int64_t d : shape) n *= d;
    return n;
}

// A value divided by 255 when the model answers in 0...255, then clamped to 0...1; not-a-number
// passes unchanged.
template <bool Divide>
inline float finished(float v) {
    if (Divide) v /= 255.0f;
    return std::min(std::max(v, 0.0f), 1.0f);
}

// Three planes interleaved into pixels of three channels, each value finished.
template <bool Divide>
void interleave(const float* r, const float* g, const float* b, float* out, std::int64_t pixels) {
    for (std::int64_t i = 0; i < pixels; ++i) {
        out[i * 3 + 0] = finished<Divide>(r[i]);
        out[i * 3 + 1] = finished<Divide>(g[i]);
        out[i * 3 + 2] = finished<Divide>(b[i]);
    }
}

// The normalisation over values laid out as `shape` (row-major), written into out. The values
// are read once and out's memory is reused, as this runs for every tile of an upscale.
void normalize(std::vector<std::int64_t> shape, const float* values, OutputRange range, FloatImage& out) {
    if (std::any_of(shape.begin(), shape.end(), [](std::int64_t d) { return d < 0; }))
        unexpected_shape(shape);
    // Leading dimensions are dropped keeping their first element, which starts the array.
    while (shape.size() > 3) {
        if (shape.front() == 0) unexpected_shape(shape);  // there is no first element to keep
        shape.erase(shape.begin());
    }
    if (shape.size() != 3) unexpected_shape(shape);
    // A first dimension of 2 is read as channel-first too: a two-channel output must end in the
    // channel error, not pass as a picture two rows high with hundreds of channels.
    const bool channel_first = shape[0] >= 1 && shape[0] <= 4;
    const std::int64_t c = channel_first ? shape[0] : shape[2];
    const std::int64_t h = channel_first ? shape[1] : shape[0];
    const std::int64_t w = channel_first ? shape[2] : shape[1];
    const std::int64_t kept = (c == 1 || c >= 4) ? 3 : c;  // grey repeated, alpha and beyond dropped
    const std::int64_t pixels = h * w;
    out.height = int(h);
    out.width = int(w);
    out.channels = int(kept);
    out.values.resize(std::size_t(pixels * kept));
    float* dst = out.values.data();
    // Each kept channel's source: a plane (channel-first) or every c-th value (channel-last).
    std::vector<const float*> sources;
    for (std::int64_t ch = 0; ch < kept; ++ch) sources.push_back(values + (c == 1 ? 0 : ch) * (channel_first ? pixels : 1));
    const bool divide = range == OutputRange::byte;
    if (channel_first && kept == 3) {
        // The usual case, in one interleaving pass that also scales and clamps.
        if (divide)
            interleave<true>(sources[0], sources[1], sources[2], dst, pixels);
        else
            interleave<false>(sources[0], sources[1], sources[2], dst, pixels);
        return;
    }
    const std::int64_t step = channel_first ? 1 : c;
    for (std::int64_t i = 0; i < pixels; ++i)
        for (std::int64_t ch = 0; ch < kept; ++ch) dst[i * kept + ch] = sources[std::size_t(ch)][i * step];
    for (float& v : out.values) v = divide ? finished<true>(v) : finished<false>(v);
}

// value x 255 + 0.5 in float, truncated to a byte; not-a-number becomes 0.
void to_bytes(const float* in, uchar* out, std::size_t n) {
    std::size_t i = 0;
#ifdef ORV_OUTPUT_SSE2
    const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
    const auto four = [&](std::size_t at) {
        const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(in + at), scale), half);
        return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, zero), top));  // MAXPS turns not-a-number into 0
    };
    for (; i + 16 <= n; i += 16) {
        const __m128i low = _mm_packs_epi32(four(i), four(i + 4)), high = _mm_packs_epi32(four(i + 8), four(i + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < n; ++i) {
        const float v = in[i] * 255.0f + 0.5f;
        out[i] = std::isnan(v) ? 0 : uchar(std::clamp(v, 0.0f, 255.0f));
    }
}

}  // namespace

std::string format_output_shape(const std::vector<std::int64_t>& shape) {
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + (shape.size() == 1 ? ",)" : ")");
}

FloatImage _normalize_sharpen_output(std::vector<std::int64_t> shape, std::vector<float> values, OutputRange range) {
    if (std::int64_t(values.size()) != element_count(shape))
        throw std::invalid_argument("AI output: " + std::to_string(values.size()) + " values do not fill the shape " +
                                    format_output_shape(shape));
    FloatImage out;
    normalize(std::move(shape), values.data(), range, out);
    return out;
}

void normalize_sharpen_output_into(const Ort::Value& output, OutputRange range, FloatImage& out) {
    std::vector<float> converted;
    const float* values = output_as_floats(output, converted);
    normalize(output.GetTensorTypeAndShapeInfo().GetShape(), values, range, out);
}

FloatImage _normalize_sharpen_output(const Ort::Value& output, OutputRange range) {
    FloatImage out;
    normalize_sharpen_output_into(output, range, out);
    return out;
}

void sharpen_tile_image_into(const FloatImage& tile, QImage& out) {
    if (tile.channels != 3)
        throw std::runtime_error("Unexpected AI output channels: " + std::to_string(tile.channels) +
                                 " (an RGB picture needs 3)");
    if (tile.width < 1 || tile.height < 1)
        throw std::runtime_error("The AI output is empty: " + std::to_string(tile.height) + " x " +
                                 std::to_string(tile.width) + " pixels");
    if (out.size() != QSize(tile.width, tile.height) || out.format() != QImage::Format_RGB888)
        out = new_picture({tile.width, tile.height});
    for (int y = 0; y < tile.height; ++y) to_bytes(tile.row(y), out.scanLine(y), std::size_t(tile.width) * 3);
}

QImage sharpen_tile_image(const FloatImage& tile) {
    QImage out;
    sharpen_tile_image_into(tile, out);
    return out;
}

}  // namespace orv
