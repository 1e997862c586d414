/*
 * Converts CMYK or grey pixels to sRGB through an embedded ICC profile with LittleCMS, and reads a
 * profile's header for the colour space it states. Profiles and transforms are held in unique_ptrs
 * whose deleters close them, so they are freed on every return and throw. Each conversion builds
 * its own transform without LittleCMS's cache and shares it across parallel_ranges workers, each
 * writing its own rows of a picture from new_picture. plain_cmyk_to_rgb needs no profile and runs
 * on the calling thread alone.
 */
#include "pixels/colour_conversion.h"

#include "pixels/bulk_memory.h"
#include "pixels/parallel.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>

namespace orv {

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

Profile open_profile(std::string_view icc) {
    // LittleCMS takes the length as a 32-bit count, so an empty profile or one too long for it
    // opens nothing, and callers see that as an unusable profile.
    if (icc.empty() || icc.size() > UINT32_MAX) return nullptr;
    return Profile(cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())));
}

// A transform from icc's pixels in format to sRGB bytes, or none when LittleCMS cannot build it
// (a damaged profile, missing tags). Without a cache, so that rows can be converted on every
// core at once.
Transform transform_to_srgb(std::string_view icc, cmsUInt32Number format) {
    const Profile source = open_profile(icc);
    const Profile srgb(cmsCreate_sRGBProfile());
    if (!source || !srgb) return nullptr;
    return Transform(cmsCreateTransform(source.get(), format, srgb.get(), TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                        cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE));
}

// Converts the rows of a picture with the transform, spread over the cores.
QImage converted(const Transform& transform, const uchar* bits, int width, int height, std::size_t stride) {
    QImage rgb = new_picture(QSize(width, height));
    // Chunks of about 64 K pixels: a 4000-pixel row gives 65536 / 4000 = 16 rows a chunk, and rows
    // wider than 65536 pixels give 1; max(width, 1) keeps a zero width from dividing by zero.
    const std::int64_t rows_per_chunk = std::max<std::int64_t>(1, (std::int64_t(1) << 16) / std::max(width, 1));
    parallel_ranges(height, rows_per_chunk, [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t y = first; y < last; ++y)
            cmsDoTransform(transform.get(), bits + std::size_t(y) * stride, rgb.scanLine(int(y)), cmsUInt32Number(width));
    });
    return rgb;
}

}  // namespace

ProfileSpace profile_space(std::string_view icc) {
    // The ICC header holds the colour space signature in bytes 16 to 19, padded with spaces, hence
    // "RGB " with its trailing space; anything shorter cannot hold it.
    if (icc.size() < 20) return ProfileSpace::other;
    const std::string_view space = icc.substr(16, 4);
    if (space == "RGB ") return ProfileSpace::rgb;
    if (space == "CMYK") return ProfileSpace::cmyk;
    if (space == "GRAY") return ProfileSpace::grey;
    return ProfileSpace::other;
}

bool converts_to_srgb(std::string_view icc) {
    switch (profile_space(icc)) {
        // The transform is built only to learn whether it can be, then dropped.
        case ProfileSpace::cmyk: return bool(transform_to_srgb(icc, TYPE_CMYK_8));
        case ProfileSpace::grey: return bool(transform_to_srgb(icc, TYPE_GRAY_8));
        default: return false;
    }
}

const QByteArray& srgb_profile() {
    static const QByteArray bytes = [] {
        const Profile srgb(cmsCreate_sRGBProfile());
        // The first save, with no buffer, only reports the size needed; the second fills a buffer
        // of that size.
        cmsUInt32Number size = 0;
        if (!srgb || !cmsSaveProfileToMem(srgb.get(), nullptr, &size)) throw std::runtime_error("LittleCMS cannot make sRGB");
        QByteArray saved(qsizetype(size), Qt::Uninitialized);
        if (!cmsSaveProfileToMem(srgb.get(), saved.data(), &size)) throw std::runtime_error("LittleCMS cannot make sRGB");
        return saved;
    }();
    return bytes;
}

QImage cmyk_to_srgb(const uchar* cmyk, int width, int height, std::size_t stride, bool inverted, std::string_view icc) {
    const Transform transform = transform_to_srgb(icc, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8);
    if (!transform) throw std::runtime_error("the CMYK profile cannot be used");
    return converted(transform, cmyk, width, height, stride);
}

QImage plain_cmyk_to_rgb(const uchar* cmyk, int width, int height, std::size_t stride) {
    // A null QImage means its pixels could not be allocated.
    QImage rgb(width, height, QImage::Format_RGB888);
    if (rgb.isNull()) throw std::bad_alloc();
    for (int y = 0; y < height; ++y) {
        const uchar* in = cmyk + std::size_t(y) * stride;
        uchar* out = rgb.scanLine(y);
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            // For example C = 128, K = 64: white = 191, and 191 * 127 / 255 = 95.1, stored as 95.
            const unsigned white = 255u - in[3];
            for (int k = 0; k < 3; ++k) out[k] = uchar(white * (255u - in[k]) / 255u);
        }
    }
    return rgb;
}

QImage grey_to_srgb(const QImage& grey, std::string_view icc) {
    // TYPE_GRAY_8 reads one byte a pixel, which only Grayscale8 stores.
    if (grey.format() != QImage::Format_Grayscale8) throw std::invalid_argument("grey_to_srgb: not a Grayscale8 picture");
    const Transform transform = transform_to_srgb(icc, TYPE_GRAY_8);
    if (!transform) throw std::runtime_error("the grey profile cannot be used");
    return converted(transform, grey.constBits(), grey.width(), grey.height(), std::size_t(grey.bytesPerLine()));
}

}  // namespace orv
