// A photo's colour profile and metadata (ICC profile, Exif, XMP, IPTC), carried over to a result
// made from it. Read and written with Exiv2, which knows these in JPEG, PNG, WebP and TIFF; a PNG
// result's Exif goes into its eXIf chunk (Exiv2 itself would write a legacy text chunk). Read from a
// copy of the photo's metadata blocks that holds them within limits (metadata/metadata_extract.h).
//
// On the way into a result: the Exif and XMP pixel dimensions that the photo states become the
// result's size; thumbnails (Exif's, XMP's) are dropped, since they show the photo as it was; the
// orientation is kept as it is, because results keep the pixels as stored, so viewers turn the
// result exactly as they turn the photo. WebP has no place for IPTC, so a WebP result gets the
// IPTC data as XMP's IPTC fields instead, its date as photoshop:DateCreated. A PNG photo's
// captions (its Title, Author, Description, Copyright and Comment texts) go into PNG results as
// they are, a JPEG photo's comment into JPEG results; elsewhere they become XMP's dc:title,
// dc:creator, dc:description and dc:rights where the XMP does not say these already.
//
// A PictureMetadata does not change once read; copies share it, and every function may be called
// from any thread.
#pragma once

#include "pixels/colour_conversion.h"

#include <QByteArray>
#include <QSize>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// A photo's print resolution: pixels per inch or per centimetre, across and down.
struct PrintResolution {
    double x = 0;
    double y = 0;
    bool per_centimetre = false;

    // PNG's and Qt's unit, rounded.
    int dots_per_meter_x() const;
    int dots_per_meter_y() const;
};

class PictureMetadata {
public:
    // None: results get no metadata.
    PictureMetadata() = default;

    // Reads the profile and metadata of a JPEG, PNG or WebP photo, within the limits of
    // metadata/metadata_extract.h, so that the time and memory it takes stay small whatever the
    // photo holds (well under a second). A TIFF photo's are read by Exiv2 from its directories
    // once its XMP is found within those limits (otherwise all are left out); the tags that state its storage (compression, strips, bit depth,
    // ...) are not carried into results. Never throws: what is beyond a limit or cannot be read is
    // left out, the rest is kept, and problem() says what and why. A photo in another format gives
    // empty metadata without a problem. Only a regular file (or a symbolic link to one) is read;
    // anything else is refused without waiting on it. Meant to be called once, before the work on
    // the photo, and the answer kept for the result.
    // A CMYK or grey profile is used only for pixels stored in its colour space: stored_colours_of
    // tells that of the photo (the picture reader's stored_colours), asked only for such a profile.
    static PictureMetadata read_from(const std::filesystem::path& photo,
                                     const std::function<StoredColours(const std::filesystem::path&)>& stored_colours_of);

    bool empty() const;
    // Whether results get a colour profile. A PNG or WebP picture given to written_into must then
    // hold a profile already (any one; it is replaced), because Exiv2 0.27 cannot add one to these
    // formats where there is none: it writes a PNG chunk without the name that readers require and
    // a WebP chunk of the wrong type.
    bool has_profile() const;
    // The photo's CMYK or grey profile, when its pixels are converted to sRGB through it (see
    // pixels/colour_conversion.h; read_picture does so): results then carry an sRGB profile in its
    // place. Empty otherwise.
    std::string_view conversion_profile() const;
    // What of the photo's metadata was left out and why, one item per part ("the XMP of
    // photo.png is left out: ...") separated by "; "; empty when all of it was read, or there was
    // none. Callers tell it on standard error, since results lack that part.
    const std::string& problem() const;
    // The photo's print resolution, which results state in their own fields (PNG's pHYs, JPEG's
    // JFIF density, TIFF's resolution tags) so that they agree with the Exif they carry: the Exif's
    // XResolution, YResolution and ResolutionUnit where the photo has them, else its container's
    // (PNG's pHYs, JPEG's JFIF density). None when the photo states none (or only an aspect ratio).
    const std::optional<PrintResolution>& print_resolution() const { return resolution_; }

    // The encoded picture (PNG, JPEG or WebP, size pixels) with this metadata written in and no
    // other: a profile the encoded picture holds is replaced or removed. Never throws for the
    // metadata's sake: what cannot be written is left out and appended, with the reason, to
    // problems (separated by "; "); when nothing at all can be written, the answer is empty and
    // the picture should be encoded again without a profile.
    std::optional<QByteArray> written_into(const QByteArray& encoded, QSize size, std::string& problems) const;

    struct Data;  // what was read; known only to the implementation

private:
    std::shared_ptr<const Data> data_;
    std::string problem_;
    std::optional<PrintResolution> resolution_;
};

}  // namespace orv
