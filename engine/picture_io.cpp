/*
 * Reads photos into 8-bit RGB QImages and writes results as JPEG, PNG or WebP. Reading opens the
 * file once, probes its format and size with one QImageReader, refuses pictures above
 * PICTURE_MAX_PIXELS, walks the container of PNG, JPEG, WebP and BMP files to refuse truncated
 * ones, and then decodes with a fresh reader. Each reader is prepared with
 * set_picture_allocation_limit, so Qt's process-wide limit fits the largest accepted photo.
 * Writing goes through QSaveFile, and the target changes only when the finished file is committed.
 * Failures throw PictureError whose message starts "cannot read" or "cannot write", then the path
 * and the problem.
 */
#include "engine/picture_io.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <turbojpeg.h>

namespace orv {
namespace fs = std::filesystem;

namespace {

// Built from UTF-16, so the path reaches Qt without passing through a narrow local encoding.
QString qt_path(const fs::path& file) { return QString::fromStdU16String(file.u16string()); }

// The path's UTF-8 bytes in a std::string, used only in messages.
std::string shown(const fs::path& file) {
    const std::u8string text = file.u8string();
    return std::string(text.begin(), text.end());
}

[[noreturn]] void fail(const fs::path& file, const std::string& problem) {
    throw PictureError("cannot read " + shown(file) + ": " + problem);
}

// ---- Completeness of the formats whose decoders accept a cut-off file in silence ----------------
// Qt's PNG, JPEG, WebP and BMP readers return a partly grey or black picture for a truncated
// file. These checks walk the container structure (not the pixel data) and say what is missing.

std::uint32_t big_endian32(const uchar* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t little_endian32(const uchar* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t little_endian16(const uchar* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

// An empty answer means complete.
std::string png_problem(const uchar* data, qint64 size) {
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence the step of
    // 12 + length. The header of IEND is enough; its CRC bytes are not required. Worked: a
    // signature plus a whole IHDR chunk (12 + 13 bytes) and nothing more leaves pos at 33 with no
    // further 8 bytes, so the file is reported truncated.
    qint64 pos = 8;  // after the signature
    while (pos + 8 <= size) {
        const qint64 length = big_endian32(data + pos);
        if (length > 0x7fffffff) return "the PNG file is damaged (bad chunk length)";
        if (std::memcmp(data + pos + 4, "IEND", 4) == 0) return {};
        pos += 12 + length;
    }
    return "the PNG file is truncated (its end chunk is missing)";
}

std::string jpeg_problem(const uchar* data, qint64 size) {
    qint64 pos = 2;  // after the start-of-image marker
    while (true) {
        while (pos < size && data[pos] != 0xFF) ++pos;  // stray bytes: the decoder skips them too
        while (pos < size && data[pos] == 0xFF) ++pos;  // fill bytes before a marker
        if (pos >= size) break;
        const uchar marker = data[pos++];
        if (marker == 0xD9) return {};  // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length field
        if (pos + 2 > size) break;
        // The big-endian length counts its own two bytes, so pos, which sits just after the
        // marker, lands on the next segment. Example: a segment whose length field reads 67 moves
        // pos 67 bytes on from that field.
        const qint64 length = (qint64(data[pos]) << 8) | data[pos + 1];
        if (length < 2) return "the JPEG file is damaged (bad segment length)";
        pos += length;
        if (pos > size) break;
        if (marker == 0xDA) {
            // Entropy-coded data runs to the next marker: 0xFF followed by neither a stuffed
            // zero nor a restart marker.
            while (pos + 1 < size &&
                   !(data[pos] == 0xFF && data[pos + 1] != 0x00 && !(data[pos + 1] >= 0xD0 && data[pos + 1] <= 0xD7)))
                ++pos;
            // Running out of data inside the scan leaves no end marker, which is reported as
            // truncated below.
            if (pos + 1 >= size) break;
        }
    }
    return "the JPEG file is truncated (its end marker is missing)";
}

std::string webp_problem(const uchar* data, qint64 size) {
    // A RIFF header holds "RIFF" and, at byte 4, a little-endian size counting everything after
    // the first 8 bytes. Example: a size field of 1000 needs 1008 bytes. A file longer than
    // declared passes.
    if (size < 12) return "the WebP file is truncated";
    const qint64 declared = 8 + qint64(little_endian32(data + 4));
    if (size < declared) return "the WebP file is truncated (" + std::to_string(size) + " of " +
                                std::to_string(declared) + " bytes)";
    return {};
}

std::string bmp_problem(const uchar* data, qint64 size) {
    // 26 bytes reach the last field of the OS/2 core header; the pixel data offset is at 10 and
    // the header size at 14.
    if (size < 26) return "the BMP file is truncated";
    const qint64 offset = little_endian32(data + 10);
    const std::uint32_t header = little_endian32(data + 14);
    qint64 width = 0, height = 0, bits = 0, compression = 0, image_size = 0;
    if (header == 12) {  // OS/2 core header
        if (size < 26) return "the BMP file is truncated";
        width = little_endian16(data + 18);
        height = little_endian16(data + 20);
        bits = little_endian16(data + 24);
    } else {
        if (size < 38) return "the BMP file is truncated";
        // In the larger headers width and height are signed; a negative height marks rows stored
        // top-down, hence std::abs below.
        width = std::int32_t(little_endian32(data + 18));
        height = std::int32_t(little_endian32(data + 22));
        bits = little_endian16(data + 28);
        compression = little_endian32(data + 30);
        image_size = little_endian32(data + 34);
    }
    qint64 needed = offset;
    // Compression values 0, 3 and 6 mean uncompressed rows.
    if (compression == 0 || compression == 3 || compression == 6) {  // uncompressed rows
        // Rows are padded to whole 4-byte words. Example: width 3 at 24 bits is 72 bits, so (72 +
        // 31) / 32 × 4 = 12 bytes a row.
        const qint64 stride = (std::abs(width) * bits + 31) / 32 * 4;
        needed += stride * std::abs(height);
    } else {
        needed += image_size;  // compressed: the header states the data size
    }
    if (size < needed) return "the BMP file is truncated (" + std::to_string(size) + " of " +
                              std::to_string(needed) + " bytes)";
    return {};
}

// Names are Qt's lower-case format names from header_of; any format not listed is not checked and
// counts as complete.
std::string completeness_problem(const std::string& format, const uchar* data, qint64 size) {
    if (format == "png") return png_problem(data, size);
    if (format == "jpeg" || format == "jpg") return jpeg_problem(data, size);
    if (format == "webp") return webp_problem(data, size);
    if (format == "bmp" || format == "dib") return bmp_problem(data, size);
    return {};
}

// ---- Reading ---------------------------------------------------------------------------------------

void open_for_reading(QFile& device, const fs::path& file) {
    if (!device.open(QIODevice::ReadOnly)) fail(file, device.errorString().toStdString());
}

// With the format decided from content, a file with a wrong extension is read as what it is; with
// auto-transform off, pixels stay as stored, without turning by an orientation tag.
void prepare(QImageReader& reader) {
    set_picture_allocation_limit();
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
}

// An empty format or canRead() false means the content was not recognised. The size may come back
// invalid when the format does not state it up front; read_picture allows for that.
PictureHeader header_of(QImageReader& reader, const fs::path& file) {
    PictureHeader header;
    header.format = reader.format().toLower().toStdString();
    if (header.format.empty() || !reader.canRead())
        fail(file, "not a picture in a known format (" + reader.errorString().toStdString() + ")");
    header.size = reader.size();
    return header;
}

void check_pixel_count(const fs::path& file, QSize size) {
    // The product is taken in 64 bits because two int sides can overflow int: 50000 × 50000 is
    // 2,500,000,000.
    const std::int64_t pixels = std::int64_t(size.width()) * size.height();
    if (pixels > PICTURE_MAX_PIXELS)
        fail(file, "the picture has " + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                       " = " + std::to_string(pixels) + " pixels, which exceeds limit of " +
                       std::to_string(PICTURE_MAX_PIXELS) + " pixels");
}

void check_complete(QFile& device, const fs::path& file, const std::string& format) {
    const qint64 size = device.size();
    // Mapping reads large files without copying them; a size of 0 is not mapped and takes the
    // reading path.
    uchar* mapped = size > 0 ? device.map(0, size) : nullptr;
    QByteArray copy;
    const uchar* data = mapped;
    if (!data) {  // not mappable (a pipe, a special file): read it instead
        device.seek(0);
        copy = device.readAll();
        data = reinterpret_cast<const uchar*>(copy.constData());
    }
    // The length must match the buffer actually used: the mapped size, or what readAll returned.
    const std::string problem = completeness_problem(format, data, data == mapped ? size : copy.size());
    // Unmapped before any throw, so the mapping ends with the check.
    if (mapped) device.unmap(mapped);
    if (!problem.empty()) fail(file, problem);
}

QImage to_rgb888(QImage decoded) {
    // Straight conversion: colour channels kept, alpha discarded, palettes and grey expanded,
    // 16-bit samples reduced.
    if (decoded.format() == QImage::Format_RGB888) return decoded;
    // Premultiplied pixels become straight ARGB32 first, so the colour channels kept are
    // unpremultiplied.
    if (decoded.hasAlphaChannel() && decoded.pixelFormat().premultiplied() == QPixelFormat::Premultiplied)
        decoded.convertTo(QImage::Format_ARGB32);
    return decoded.convertToFormat(QImage::Format_RGB888);
}

// ---- Writing ---------------------------------------------------------------------------------------

[[noreturn]] void fail_write(const fs::path& file, const std::string& problem) {
    throw PictureError("cannot write " + shown(file) + ": " + problem);
}

QByteArray encode_jpeg(const QImage& picture, const fs::path& file) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    // tjDestroy as the deleter frees the compressor on every way out, the throws below included.
    std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), tjDestroy);
    if (!encoder) fail_write(file, "the JPEG encoder cannot start");
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    // 4:4:4 keeps full colour resolution and 95 is the quality; the row stride is passed because
    // QImage rows are padded to 4 bytes. With buffer null, TurboJPEG allocates the output itself.
    const int status = tjCompress2(encoder.get(), rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()),
                                   rgb.height(), TJPF_RGB, &buffer, &length, TJSAMP_444, 95, 0);
    // Owned before the status is checked, so the buffer is freed on failure too, and after its
    // bytes are copied into the QByteArray.
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(buffer, tjFree);
    if (status != 0) fail_write(file, std::string("JPEG encoding failed: ") + tjGetErrorStr2(encoder.get()));
    return QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(length));
}

void encode_with_qt(QSaveFile& out, const QImage& picture, PictureFormat format, const fs::path& file) {
    // PNG and WebP are written from RGBA8888; an RGB888 picture gains full alpha.
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    QImageWriter writer(&out, format == PictureFormat::webp ? "webp" : "png");
    if (format == PictureFormat::webp) {
        constexpr int webp_max_side = 16383;  // the format's own limit
        if (rgba.width() > webp_max_side || rgba.height() > webp_max_side)
            fail_write(file, "WebP pictures can be at most 16383 pixels wide and high; this one is " +
                                 std::to_string(rgba.width()) + " x " + std::to_string(rgba.height()));
        writer.setQuality(95);  // below 100 the WebP writer encodes lossy
    }
    if (!writer.write(rgba)) fail_write(file, writer.errorString().toStdString());
}

}  // namespace

// The megabyte count is rounded up by one, so integer division never leaves the limit below what
// the largest photo needs. The current limit is compared first, so repeated calls leave it alone.
void set_picture_allocation_limit() {
    // Room for the largest accepted photo in the widest layout the decoders produce for photos
    // (16-bit RGBA, 8 bytes a pixel).
    constexpr std::int64_t limit_mb = PICTURE_MAX_PIXELS * 8 / (1024 * 1024) + 1;
    if (QImageReader::allocationLimit() != int(limit_mb)) QImageReader::setAllocationLimit(int(limit_mb));
}

PictureHeader read_picture_header(const fs::path& file) {
    // Only the header: no pixel-count or completeness check and no decoding.
    QFile device(qt_path(file));
    open_for_reading(device, file);
    QImageReader reader(&device);
    prepare(reader);
    return header_of(reader, file);
}

QImage read_picture(const fs::path& file) {
    QFile device(qt_path(file));
    open_for_reading(device, file);
    PictureHeader header;
    {
        QImageReader probe(&device);
        prepare(probe);
        header = header_of(probe, file);
    }
    // Checked before decoding, so an oversized picture is refused without being allocated; an
    // invalid size defers to the check after decoding.
    if (header.size.isValid()) check_pixel_count(file, header.size);
    check_complete(device, file, header.format);
    // A fresh reader: the probe's decoder state does not survive the completeness check's reads.
    device.seek(0);
    QImageReader reader(&device, QByteArray::fromStdString(header.format));
    prepare(reader);
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull())
        fail(file, "the " + header.format + " data cannot be decoded (" + reader.errorString().toStdString() + ")");
    // Checked again on the decoded size, for formats whose header gave none or a different one.
    check_pixel_count(file, decoded.size());
    QImage rgb = to_rgb888(std::move(decoded));
    // convertToFormat gives a null image when it cannot allocate, which becomes this error.
    if (rgb.isNull()) fail(file, "not enough memory to convert the picture to RGB");
    return rgb;
}

// Only the extension decides, in any case of letters; anything but .jpg, .jpeg or .webp, no
// extension included, is written as PNG.
PictureFormat picture_format_for(const fs::path& file) {
    std::string extension = shown(file.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".jpg" || extension == ".jpeg") return PictureFormat::jpeg;
    if (extension == ".webp") return PictureFormat::webp;
    return PictureFormat::png;
}

void write_picture(const QImage& picture, const fs::path& file, PictureFormat format) {
    if (picture.isNull()) fail_write(file, "there is no picture to write");
    QSaveFile out(qt_path(file));
    // Without the direct-write fallback, a folder where no temporary file can be made makes open
    // fail instead of writing over the target in place.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) fail_write(file, out.errorString().toStdString());
    if (format == PictureFormat::jpeg) {
        const QByteArray encoded = encode_jpeg(picture, file);
        if (out.write(encoded) != encoded.size()) fail_write(file, out.errorString().toStdString());
    } else {
        encode_with_qt(out, picture, format, file);
    }
    // commit puts the finished temporary file in the target's place; a throw before it leaves the
    // target unchanged, and the temporary file is discarded when out is destroyed.
    if (!out.commit()) fail_write(file, out.errorString().toStdString());
}

}  // namespace orv
