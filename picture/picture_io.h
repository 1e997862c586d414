// Reading photos and writing results. Photos are decoded to 8-bit RGB (QImage::Format_RGB888), or
// to straight 8-bit RGBA (Format_RGBA8888) when some pixel is not fully opaque (see
// picture/transparency.h): palettes are expanded, grey is widened, 16-bit samples are reduced, and
// an orientation tag is not applied. Results are written atomically: a failed
// write leaves no partial file and an existing target untouched.
// Every function may be called from any thread; failures throw PictureError.
#pragma once

#include "core/safe_files.h"
#include "metadata/metadata.h"
#include "picture/picture_limits.h"
#include "pixels/colour_conversion.h"

#include <QImage>
#include <QSize>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace orv {

class PictureMetadata;
class PngImageData;

class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PictureHeader {
    QSize size;          // invalid when the header does not tell
    std::string format;  // as recognised from the content: "png", "jpeg", "webp", "bmp", ...
};

// Sets the decoder's allocation limit so that every photo up to PICTURE_MAX_PIXELS can be
// decoded (Qt refuses pictures above 128 MB by default). The application calls it once at
// start-up; read_picture applies it as well. Idempotent.
void set_picture_allocation_limit();

// Reads only the header: the format from the content and the size before decoding.
// Throws PictureError when the file cannot be opened or is no picture the decoders know. Only a
// regular file (or a symbolic link to one) is opened; a FIFO, device or socket is refused
// without waiting on it.
PictureHeader read_picture_header(const std::filesystem::path& file);

// Decodes the whole photo to RGB888, or to RGBA8888 when it has transparency. A CMYK or grey photo
// whose profile PictureMetadata::conversion_profile gives is converted to sRGB through it, its alpha
// kept (a CMYK TIFF's unassociated alpha, a grey PNG's or TIFF's); otherwise Qt's conversion
// stands (CMYK by plain inversion, grey widened), and the unassociated alpha of an 8-bit CMYK or
// grey TIFF, which Qt's reader drops, is kept all the same (picture/tiff_samples.h). A photo with more than 8 bits per channel is reduced to 8,
// and that is said in one line on standard error, naming the photo. A photo above PICTURE_MAX_PIXELS is refused before it is
// decoded, with a message containing "exceeds limit of 250000000 pixels". Unreadable, truncated
// and damaged files throw PictureError naming the file and the problem (with what the decoding
// library said, which is not printed). A file far larger than its declared picture can be, or a
// PNG whose compressed data exceeds what its picture can hold, is refused before decoding, so the
// time and memory spent follow the picture's size, not the file's.
QImage read_picture(const std::filesystem::path& file);

// The colour space a photo's pixels are stored in, which a CMYK or grey profile must match for
// read_picture to convert them through it (pixels/colour_conversion.h): CMYK for a JPEG of four
// components and a TIFF of four inks; grey for a JPEG of one component, a grey PNG (with or without
// alpha) and a grey TIFF; RGB for the other JPEG, PNG, TIFF and WebP photos; other for any other
// format, or a file that cannot be read. unconvertible, for CMYK only, says why read_picture cannot
// take the inks as they are stored (Qt's plain conversion then stands, picture/tiff_samples.h); empty
// otherwise. Reads a few headers, not the pixels; never throws.
StoredColours stored_colours(const std::filesystem::path& photo);

// The photo's metadata as PictureMetadata::read_from reads it, told by stored_colours whether a
// CMYK or grey profile fits the pixels the photo stores.
PictureMetadata read_photo_metadata(const std::filesystem::path& photo);

enum class PictureFormat { png, jpeg, webp, tiff };

// The format a result is written in, from the file name's extension in any letter case:
// ".jpg" and ".jpeg" JPEG, ".webp" WebP, ".tif" and ".tiff" TIFF, anything else (or none) PNG.
PictureFormat picture_format_for(const std::filesystem::path& file);

// Whether the file name's extension names a format results are written in (".png" or one of those
// above); the formats, for a message that refuses another.
bool picture_format_named(const std::filesystem::path& file);
inline constexpr const char* WRITTEN_FORMATS = "PNG (.png), JPEG (.jpg, .jpeg), WebP (.webp) and TIFF (.tif, .tiff)";

// Writes picture (any format; converted as needed) to file: PNG as RGBA (picture/png_encoder.h),
// JPEG as RGB at quality 95 without chroma subsampling (accurate DCT), WebP as RGBA, lossy,
// quality 95, TIFF as 8-bit RGB with lossless LZW compression. A picture with an alpha channel
// keeps it in PNG, WebP and TIFF (RGBA); in JPEG it is flattened onto white, which is said in one
// line on standard error.
// The photo's print resolution (PictureMetadata::print_resolution) goes into the format's own
// fields: PNG's pHYs, JPEG's JFIF density, TIFF's resolution tags.
// Only the pixels are taken from picture; a colour space or texts attached to it are not written.
// With from_photo (read before the work, see metadata/metadata.h), the result carries that colour
// profile and metadata; what cannot be written in does not fail the write: the picture is written
// without it and the reason goes to standard error in one line (what could not be read is the
// reader's to tell: from_photo->problem()). The data goes
// to a temporary file in the target's folder that is flushed to the disk and replaces the target
// only once complete, metadata included (see core/safe_files.h). The folder must exist. A target
// that exists but is not a regular file is refused; a symbolic link is written through. On
// failure the message names the system's reason, an existing target keeps its bytes and no
// temporary file is left. For a PNG, png_under_way may hold the picture's image data already
// being compressed while the picture was made; it is finished here. With AtomicFile::Replace::never
// an existing file is never replaced, also one that appears while the picture is written: then
// FileError with errc::file_exists is thrown (every other failure is a PictureError).
void write_picture(const QImage& picture, const std::filesystem::path& file, PictureFormat format,
                   const PictureMetadata* from_photo = nullptr, PngImageData* png_under_way = nullptr,
                   AtomicFile::Replace replace = AtomicFile::Replace::existing);

// Whether write_picture flattens picture onto white in this format (a JPEG of a picture with alpha).
bool flattens_transparency(const QImage& picture, PictureFormat format);

}  // namespace orv
