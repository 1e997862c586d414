// Photos whose embedded colour profile is for other pixels than RGB (CMYK, grey) are converted to
// sRGB through that profile with LittleCMS (Qt's colour spaces handle RGB alone, and Qt turns CMYK
// into RGB by plain inversion); their results carry an sRGB profile, so that no result ever holds
// a profile for other pixels than its own. Relative colorimetric with black point compensation, as
// photo editors convert by default. A profile that LittleCMS cannot use (damaged, or of another
// kind) converts nothing: such photos keep Qt's RGB and lose the profile.
// Pure functions; any thread; failures throw std::bad_alloc (memory) or std::runtime_error.
#pragma once

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <string>
#include <string_view>

namespace orv {

// The colour space a profile's header states.
enum class ProfileSpace { rgb, cmyk, grey, other };
ProfileSpace profile_space(std::string_view icc);

// The colour space a photo's pixels are stored in, which a CMYK or grey profile must match for
// its pixels to be converted through it; unconvertible, for CMYK only, says why the inks cannot be
// taken as they are stored (empty otherwise). picture/picture_io.h's stored_colours reads it.
struct StoredColours {
    ProfileSpace space = ProfileSpace::other;
    std::string unconvertible;
};

// Whether icc is a CMYK or grey profile through which LittleCMS converts pixels to sRGB.
bool converts_to_srgb(std::string_view icc);

// The sRGB profile results of converted photos carry (LittleCMS's).
const QByteArray& srgb_profile();

// CMYK pixels (4 bytes each, rows stride bytes apart) converted to sRGB (RGB888) through icc.
// inverted: 0 is full ink (as Adobe's JPEGs store CMYK), else 255 is. Throws std::runtime_error
// when icc cannot convert them (see converts_to_srgb).
QImage cmyk_to_srgb(const uchar* cmyk, int width, int height, std::size_t stride, bool inverted, std::string_view icc);

// CMYK pixels (4 bytes each, 255 is full ink, rows stride bytes apart) turned into RGB888 by plain
// inversion, for photos without a profile that converts them: R = (255 - C) * (255 - K) / 255,
// rounded down, and so on, the same bytes as Qt's TIFF reader (through libtiff) gives for them.
QImage plain_cmyk_to_rgb(const uchar* cmyk, int width, int height, std::size_t stride);

// A grey picture (Grayscale8) converted to sRGB (RGB888) through the grey profile icc. Throws
// std::runtime_error when icc cannot convert it.
QImage grey_to_srgb(const QImage& grey, std::string_view icc);

}  // namespace orv
