#include "picture/picture_io.h"

#include "core/byte_order.h"
#include "core/paths.h"
#include "core/safe_files.h"
#include "pixels/colour_conversion.h"
#include "metadata/metadata.h"
#include "picture/png_colour_key.h"
#include "picture/png_encoder.h"
#include "picture/tiff_samples.h"
#include "picture/transparency.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <new>
#include <memory>
#include <string_view>
#include <turbojpeg.h>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace orv {
namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& file) { return path_to_utf8(file); }

[[noreturn]] void fail(const fs::path& file, const std::string& problem) {
    throw PictureError("cannot read " + shown(file) + ": " + problem);
}

// ---- Completeness of the formats whose decoders accept a cut-off file in silence ----------------
// Qt's PNG, JPEG, WebP and BMP readers return a partly grey or black picture for a truncated
// file. These checks walk the container structure (not the pixel data) and say what is missing.
// They read through a small window, never the whole file at once, and refuse a file that is far
// larger than its declared picture can be before walking it: the cost follows the picture, not
// the file (a 4 GB sparse file behind a small header is refused at once).

// Reads a file through one window of WINDOW bytes that moves as the walk goes on.
class FileWindow {
public:
    static constexpr qint64 WINDOW = 1 << 16;
    explicit FileWindow(QIODevice& device) : device_(device), size_(device.size()) {}
    qint64 size() const { return size_; }

    // The byte at pos, or -1 past the end (or when the file cannot be read there).
    int byte_at(qint64 pos) {
        if (!load(pos)) return -1;
        return uchar(data_[pos - start_]);
    }
    // Copies count bytes at pos into out; false when the file is shorter.
    bool read_at(qint64 pos, uchar* out, qint64 count) {
        for (qint64 i = 0; i < count; ++i) {
            const int b = byte_at(pos + i);
            if (b < 0) return false;
            out[i] = uchar(b);
        }
        return true;
    }
    // The position of the first byte equal to value at or after pos, or -1.
    qint64 find(qint64 pos, uchar value) {
        while (load(pos)) {
            const char* begin = data_.constData() + (pos - start_);
            const qint64 left = data_.size() - (pos - start_);
            if (const void* hit = std::memchr(begin, value, std::size_t(left)))
                return pos + (static_cast<const char*>(hit) - begin);
            pos += left;
        }
        return -1;
    }

private:
    bool load(qint64 pos) {
        if (pos < 0 || pos >= size_) return false;
        if (pos >= start_ && pos < start_ + data_.size()) return true;
        if (!device_.seek(pos)) return false;
        data_ = device_.read(WINDOW);
        start_ = pos;
        return !data_.isEmpty();
    }

    QIODevice& device_;
    qint64 size_;
    qint64 start_ = 0;
    QByteArray data_;
};

// Room in any file for what is not pixel data: metadata, profiles, thumbnails.
constexpr qint64 METADATA_ALLOWANCE = qint64(64) << 20;

// The most a file of this format can take for a picture of this size, compressed as badly as the
// format allows, plus the allowance; 0 when there is no such bound.
qint64 largest_plausible_file(const std::string& format, QSize size) {
    if (!size.isValid()) return 0;
    const qint64 pixels = qint64(size.width()) * size.height();
    qint64 per_pixel = 0;
    if (format == "png") per_pixel = 10;                            // 16-bit RGBA, filter bytes, deflate's worst
    else if (format == "jpeg" || format == "jpg") per_pixel = 32;   // 4 components, refinement scans, stuffing
    else if (format == "webp") per_pixel = 16;
    else if (format == "bmp" || format == "dib") per_pixel = 8;     // 64 bits a pixel at most
    if (per_pixel == 0) return 0;
    return pixels * per_pixel + METADATA_ALLOWANCE;
}

// PNG: the inflated image data of the declared picture (filter bytes included, all seven
// interlace passes); the compressed data can exceed it only by deflate's own overhead. Counted
// in unsigned 64 bits, saturating: a header may declare 2^32 - 1 rows of 2^32 - 1 pixels, whose
// byte count does not fit, and then there is no bound. None for a colour type or bit depth that
// PNG does not have.
std::optional<std::uint64_t> png_raw_bytes(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                                           bool interlaced) {
    std::uint64_t channels = 0;
    switch (colour_type) {
        case 0: case 3: channels = 1; break;
        case 2: channels = 3; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: return std::nullopt;
    }
    if (bit_depth != 1 && bit_depth != 2 && bit_depth != 4 && bit_depth != 8 && bit_depth != 16) return std::nullopt;
    const std::uint64_t bits = channels * std::uint64_t(bit_depth);  // at most 64
    // Rows of w pixels (at most 2^32 - 1, so w * bits < 2^38) plus their filter bytes.
    auto rows = [&](std::uint64_t w, std::uint64_t h) {
        return w == 0 ? 0 : saturating_multiply(h, 1 + (w * bits + 7) / 8);
    };
    if (!interlaced) return rows(width, height);
    static constexpr int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::uint64_t total = 0;
    for (const auto& p : passes) {
        const std::uint64_t w = width > std::uint32_t(p[0]) ? (std::uint64_t(width) - p[0] + p[2] - 1) / p[2] : 0;
        const std::uint64_t h = height > std::uint32_t(p[1]) ? (std::uint64_t(height) - p[1] + p[3] - 1) / p[3] : 0;
        total = saturating_add(total, rows(w, h));
    }
    return total;
}

bool png_chunk_type_valid(const uchar* type) {
    for (int i = 0; i < 4; ++i)
        if (!std::isalpha(type[i])) return false;
    return true;
}

// An empty answer means complete.
std::string png_problem(FileWindow& file) {
    const qint64 size = file.size();
    qint64 pos = 8;  // after the signature
    std::uint64_t image_data = 0;
    std::optional<std::uint64_t> image_data_limit;
    uchar head[8];
    while (file.read_at(pos, head, 8)) {
        const qint64 length = big_endian32(head);
        if (length > 0x7fffffff || !png_chunk_type_valid(head + 4)) return "the PNG file is damaged (bad chunk)";
        if (std::memcmp(head + 4, "IEND", 4) == 0) return {};
        if (std::memcmp(head + 4, "IHDR", 4) == 0) {
            uchar ihdr[13];
            if (length < 13 || !file.read_at(pos + 8, ihdr, 13)) break;
            const std::optional<std::uint64_t> raw =
                png_raw_bytes(big_endian32(ihdr), big_endian32(ihdr + 4), ihdr[8], ihdr[9], ihdr[12] != 0);
            if (!raw) return "the PNG file is damaged (its header states a bit depth or colour type that PNG does not have)";
            // Stored or fixed-Huffman deflate blocks expand the data by at most an eighth.
            image_data_limit = saturating_add(saturating_add(*raw, *raw / 8), (*raw / 16384 + 1) * 5 + 65536);
        }
        if (std::memcmp(head + 4, "IDAT", 4) == 0) {
            image_data += std::uint64_t(length);  // chunks of the file: never near 2^64
            if (image_data_limit && image_data > *image_data_limit)
                return "the PNG file is damaged (its image data is far larger than its " +
                       std::string("declared picture can hold)");
        }
        pos += 12 + length;
        if (pos > size) break;
    }
    return "the PNG file is truncated (its end chunk is missing)";
}

std::string jpeg_problem(FileWindow& file) {
    const qint64 size = file.size();
    qint64 pos = 2;  // after the start-of-image marker
    while (true) {
        pos = file.find(pos, 0xFF);  // stray bytes before a marker: the decoder skips them too
        if (pos < 0) break;
        while (file.byte_at(pos) == 0xFF) ++pos;  // fill bytes before a marker
        const int marker = file.byte_at(pos++);
        if (marker < 0) break;
        if (marker == 0xD9) return {};  // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length field
        uchar length_bytes[2];
        if (!file.read_at(pos, length_bytes, 2)) break;
        const qint64 length = (qint64(length_bytes[0]) << 8) | length_bytes[1];
        if (length < 2) return "the JPEG file is damaged (bad segment length)";
        pos += length;
        if (pos > size) break;
        if (marker == 0xDA) {
            // Entropy-coded data runs to the next marker: 0xFF followed by neither a stuffed
            // zero nor a restart marker.
            while (true) {
                pos = file.find(pos, 0xFF);
                const int next = pos < 0 ? -1 : file.byte_at(pos + 1);
                if (next < 0) break;
                if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
                pos += 2;
            }
            if (pos < 0 || pos + 1 >= size) break;
        }
    }
    return "the JPEG file is truncated (its end marker is missing)";
}

std::string webp_problem(FileWindow& file) {
    uchar head[8];
    if (!file.read_at(0, head, 8) || file.size() < 12) return "the WebP file is truncated";
    const qint64 declared = 8 + qint64(little_endian32(head + 4));
    if (file.size() < declared)
        return "the WebP file is truncated (" + std::to_string(file.size()) + " of " + std::to_string(declared) + " bytes)";
    return {};
}

std::string bmp_problem(FileWindow& file) {
    const qint64 size = file.size();
    uchar data[38] = {};
    if (!file.read_at(0, data, std::min<qint64>(size, 38)) || size < 26) return "the BMP file is truncated";
    const qint64 offset = little_endian32(data + 10);
    const std::uint32_t header = little_endian32(data + 14);
    qint64 width = 0, height = 0, bits = 0, compression = 0, image_size = 0;
    if (header == 12) {  // OS/2 core header
        width = little_endian16(data + 18);
        height = little_endian16(data + 20);
        bits = little_endian16(data + 24);
    } else {
        if (size < 38) return "the BMP file is truncated";
        width = std::int32_t(little_endian32(data + 18));
        height = std::int32_t(little_endian32(data + 22));
        bits = little_endian16(data + 28);
        compression = little_endian32(data + 30);
        image_size = little_endian32(data + 34);
    }
    qint64 needed = offset;
    if (compression == 0 || compression == 3 || compression == 6) {  // uncompressed rows
        // Both factors fit in 48 bits; their product is compared by division so it never overflows.
        const qint64 stride = (std::abs(width) * bits + 31) / 32 * 4;
        const qint64 rows = std::abs(height);
        if (rows != 0 && stride > (size - needed) / rows)
            return "the BMP file is truncated (" + std::to_string(size) + " bytes hold fewer than its " +
                   std::to_string(rows) + " rows of " + std::to_string(stride) + " bytes)";
        needed += stride * rows;
    } else {
        needed += image_size;  // compressed: the header states the data size
    }
    if (size < needed) return "the BMP file is truncated (" + std::to_string(size) + " of " +
                              std::to_string(needed) + " bytes)";
    return {};
}

std::string completeness_problem(const std::string& format, FileWindow& file) {
    if (format == "png") return png_problem(file);
    if (format == "jpeg" || format == "jpg") return jpeg_problem(file);
    if (format == "webp") return webp_problem(file);
    if (format == "bmp" || format == "dib") return bmp_problem(file);
    return {};
}

// ---- Messages of the decoders ------------------------------------------------------------------
// Qt's image plug-ins report what their libraries say ("libpng error: IDAT: CRC error") through
// Qt's message handler, which prints it. While a picture is read on a thread, those messages are
// collected instead, so that a failure says in one line what went wrong.

thread_local std::string* t_decoder_messages = nullptr;
QtMessageHandler g_previous_handler = nullptr;

void collecting_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (t_decoder_messages && type != QtFatalMsg) {
        // A damaged file can make a decoder say the same for every row: the start is enough.
        constexpr std::size_t most = 1000;
        if (t_decoder_messages->size() >= most) return;
        if (!t_decoder_messages->empty()) *t_decoder_messages += "; ";
        *t_decoder_messages += message.trimmed().toStdString();
        if (t_decoder_messages->size() >= most) *t_decoder_messages = t_decoder_messages->substr(0, most) + "...";
        return;
    }
    if (g_previous_handler) g_previous_handler(type, context, message);
}

class DecoderMessages {
public:
    DecoderMessages() : outer_(t_decoder_messages) {
        static std::once_flag installed;
        std::call_once(installed, [] {
            g_previous_handler = qInstallMessageHandler(collecting_handler);
            send_libtiff_messages_to_qt();  // Qt's TIFF plug-in lets libtiff print them otherwise
        });
        t_decoder_messages = &text_;
    }
    ~DecoderMessages() { t_decoder_messages = outer_; }
    DecoderMessages(const DecoderMessages&) = delete;
    DecoderMessages& operator=(const DecoderMessages&) = delete;
    // What the decoders said, or the fallback when they said nothing.
    std::string or_else(const QString& fallback) const { return text_.empty() ? fallback.toStdString() : text_; }

private:
    std::string text_;
    std::string* outer_;
};

// ---- Reading ---------------------------------------------------------------------------------------

void open_for_reading(QFile& device, const fs::path& file) {
    int fd = -1;
    try {
        fd = open_regular_file_for_reading(file);
    } catch (const FileError& e) {
        throw PictureError("cannot read " + std::string(e.what()));
    }
    if (!device.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
#ifdef _WIN32
        _close(fd);
#else
        ::close(fd);
#endif
        fail(file, device.errorString().toStdString());
    }
}

void prepare(QImageReader& reader) {
    set_picture_allocation_limit();
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
}

PictureHeader header_of(QImageReader& reader, const fs::path& file, const DecoderMessages& messages) {
    PictureHeader header;
    header.format = reader.format().toLower().toStdString();
    if (header.format.empty() || !reader.canRead())
        fail(file, "not a picture in a known format (" + messages.or_else(reader.errorString()) + ")");
    header.size = reader.size();
    return header;
}

void check_pixel_count(const fs::path& file, QSize size) {
    const std::int64_t pixels = std::int64_t(size.width()) * size.height();
    if (pixels > PICTURE_MAX_PIXELS)
        fail(file, "the picture has " + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                       " = " + std::to_string(pixels) + " pixels, which exceeds limit of " +
                       std::to_string(PICTURE_MAX_PIXELS) + " pixels");
}

void check_complete(QFile& device, const fs::path& file, const PictureHeader& header) {
    const qint64 size = device.size();
    const qint64 plausible = largest_plausible_file(header.format, header.size);
    if (plausible > 0 && size > plausible)
        fail(file, "the file is damaged: its " + std::to_string(size) + " bytes are far more than a " +
                       std::to_string(header.size.width()) + " x " + std::to_string(header.size.height()) + " " +
                       header.format + " picture can take");
    FileWindow window(device);
    const std::string problem = completeness_problem(header.format, window);
    if (!problem.empty()) fail(file, problem);
}

QImage to_working_format(QImage decoded) {
    // Straight conversion: colour channels kept, palettes and grey expanded, 16-bit samples
    // reduced. Alpha is kept (straight, in RGBA8888) only where some pixel is not fully opaque.
    if (decoded.format() == QImage::Format_RGB888) return decoded;
    if (has_transparency(decoded)) return decoded.convertToFormat(QImage::Format_RGBA8888);
    if (decoded.hasAlphaChannel() && decoded.pixelFormat().premultiplied() == QPixelFormat::Premultiplied)
        decoded.convertTo(QImage::Format_ARGB32);
    return decoded.convertToFormat(QImage::Format_RGB888);
}

// Whether the decoded photo has more than 8 bits per channel (16-bit PNG and TIFF, floating point).
bool more_than_8_bits(const QImage& decoded) {
    const QPixelFormat format = decoded.pixelFormat();
    const int channels = format.channelCount();
    return channels > 0 && format.bitsPerPixel() / channels > 8;
}

// Said once for each such photo, on standard error, since the result keeps less than the photo.
void tell_reduced_to_8_bits(const fs::path& file) {
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    const std::string line = (program.isEmpty() ? "" : program.toStdString() + ": ") + "note: " + shown(file) +
                             " has 16 bits per channel; it is worked on and written with 8\n";
    std::fputs(line.c_str(), stderr);
}

// ---- Photos in other colour spaces than RGB --------------------------------------------------------
// A CMYK or grey photo with a profile for its pixels is converted to sRGB through that profile
// (pixels/colour_conversion.h); its metadata then carries sRGB (PictureMetadata::read_from, which
// asks stored_colours whether the pixels match the profile and can be converted).
// Without such a profile, Qt's conversion stands for JPEG and PNG photos; the TIFF photos whose
// samples the program reads itself (tiff_read_here) are turned into RGB the same way.

// What a JPEG's headers say before its scan: the number of colour components, and whether Adobe's
// marker is there (whose CMYK is stored inverted, 0 meaning full ink).
struct JpegFrame {
    int components = 0;
    bool adobe = false;
};

JpegFrame jpeg_frame(FileWindow& file) {
    JpegFrame frame;
    qint64 pos = 2;  // after the start-of-image marker
    while (true) {
        pos = file.find(pos, 0xFF);
        if (pos < 0) break;
        while (file.byte_at(pos) == 0xFF) ++pos;
        const int marker = file.byte_at(pos++);
        if (marker < 0 || marker == 0xD9 || marker == 0xDA) break;  // the scan: the headers are over
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        uchar head[8];
        if (!file.read_at(pos, head, 8)) break;
        const qint64 length = (qint64(head[0]) << 8) | head[1];
        if (length < 2) break;
        const bool start_of_frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (start_of_frame) frame.components = head[7];
        if (marker == 0xEE && std::memcmp(head + 2, "Adobe", 5) == 0) frame.adobe = true;
        pos += length;
    }
    return frame;
}

// The colours a photo's pixels are stored in, from its first bytes and headers.
StoredColours colours_stored_in(QFile& device) {
    StoredColours stored;
    FileWindow window(device);
    uchar magic[26] = {};
    const bool long_enough = window.read_at(0, magic, sizeof magic);
    if (magic[0] == 0xFF && magic[1] == 0xD8) {
        const int components = jpeg_frame(window).components;
        stored.space = components == 4 ? ProfileSpace::cmyk
                       : components == 1 ? ProfileSpace::grey
                       : components == 3 ? ProfileSpace::rgb
                                         : ProfileSpace::other;
    } else if (long_enough && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(magic + 12, "IHDR", 4) == 0) {
        const int colour_type = magic[25];  // 0 grey, 4 grey with alpha
        stored.space = colour_type == 0 || colour_type == 4 ? ProfileSpace::grey : ProfileSpace::rgb;
    } else if (std::memcmp(magic, "II", 2) == 0 || std::memcmp(magic, "MM", 2) == 0) {
        const TiffColours tiff = tiff_colours(device);
        stored.space = tiff.space;
        // Grey goes through Qt's reader, which reads every grey TIFF.
        if (tiff.space == ProfileSpace::cmyk) stored.unconvertible = tiff.unreadable;
    } else if (long_enough && std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WEBP", 4) == 0) {
        stored.space = ProfileSpace::rgb;
    }
    return stored;
}

// The photo's profile for pixels of space, when it has one that converts them to sRGB.
std::string conversion_profile_of(const fs::path& file, ProfileSpace space) {
    const PictureMetadata metadata = read_photo_metadata(file);
    const std::string_view icc = metadata.conversion_profile();
    return profile_space(icc) == space ? std::string(icc) : std::string();
}

// A CMYK JPEG decoded as it is stored (Qt's reader turns it into RGB by inversion) and converted
// through its profile.
QImage cmyk_jpeg_through_profile(QFile& device, const fs::path& file, bool inverted, std::string_view icc) {
    if (!device.seek(0)) fail(file, device.errorString().toStdString());
    const QByteArray bytes = device.readAll();
    std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
    if (!decoder) fail(file, "the JPEG decoder cannot start");
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    int width = 0, height = 0, subsampling = 0, colour_space = 0;
    if (tjDecompressHeader3(decoder.get(), data, (unsigned long)bytes.size(), &width, &height, &subsampling, &colour_space) != 0)
        fail(file, std::string("the jpeg data cannot be decoded (") + tjGetErrorStr2(decoder.get()) + ")");
    check_pixel_count(file, QSize(width, height));
    std::vector<unsigned char> cmyk;
    try {
        cmyk.resize(std::size_t(width) * std::size_t(height) * 4);
    } catch (const std::bad_alloc&) {
        fail(file, "not enough memory to decode the CMYK picture");
    }
    if (tjDecompress2(decoder.get(), data, (unsigned long)bytes.size(), cmyk.data(), width, width * 4, height, TJPF_CMYK,
                      TJFLAG_ACCURATEDCT) != 0)
        fail(file, std::string("the jpeg data cannot be decoded (") + tjGetErrorStr2(decoder.get()) + ")");
    try {
        return cmyk_to_srgb(cmyk.data(), width, height, std::size_t(width) * 4, inverted, icc);
    } catch (const std::runtime_error& e) {
        fail(file, e.what());
    }
}

bool any_below_opaque(const QImage& alpha) {
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar* row = alpha.constScanLine(y);
        if (std::any_of(row, row + alpha.width(), [](uchar a) { return a != 255; })) return true;
    }
    return false;
}

// A grey photo's tones converted through its grey profile, its alpha kept where some pixel is not
// opaque. Qt gives grey as Grayscale8 or 16, and grey with alpha (or below 8 bits, or with a
// transparent tone) widened to RGB or RGBA with three equal channels.
QImage grey_through_profile(const QImage& decoded, const fs::path& file, std::string_view icc) {
    try {
        if (decoded.format() == QImage::Format_Grayscale8 || decoded.format() == QImage::Format_Grayscale16)
            return grey_to_srgb(decoded.convertToFormat(QImage::Format_Grayscale8), icc);
        const QImage rgba = decoded.convertToFormat(QImage::Format_RGBA8888);  // straight, whatever Qt gave
        QImage grey(rgba.size(), QImage::Format_Grayscale8);
        if (rgba.isNull() || grey.isNull()) throw std::bad_alloc();
        for (int y = 0; y < rgba.height(); ++y) {
            const uchar* in = rgba.constScanLine(y);
            uchar* out = grey.scanLine(y);
            for (int x = 0; x < rgba.width(); ++x) out[x] = in[4 * x];
        }
        const QImage rgb = grey_to_srgb(grey, icc);
        return has_transparency(decoded) ? with_alpha(rgb, alpha_channel(rgba)) : rgb;
    } catch (const std::bad_alloc&) {
        fail(file, "not enough memory to convert the grey picture");
    } catch (const std::runtime_error& e) {
        fail(file, e.what());
    }
}

// A TIFF whose samples the program reads itself (picture/tiff_samples.h): RGB as stored, CMYK
// converted through icc when it is a CMYK profile, else by the same plain inversion as Qt's, grey
// through icc when it is a grey profile, else widened; its alpha joined to them where some pixel is
// not opaque. Nothing for other TIFFs (JPEG inside, palettes, YCbCr, floating-point samples, ...),
// which Qt's reader reads.
std::optional<QImage> tiff_read_here(QFile& device, const fs::path& file, std::string_view icc) {
    const TiffColours colours = tiff_colours(device);
    if (colours.space == ProfileSpace::other || !colours.unreadable.empty()) return std::nullopt;
    try {
        TiffSamples samples = read_tiff_samples(device);
        check_pixel_count(file, samples.size);
        if (samples.bits > 8) tell_reduced_to_8_bits(file);
        const int width = samples.size.width(), height = samples.size.height();
        QImage rgb;
        if (samples.space == ProfileSpace::cmyk) {
            const std::size_t stride = std::size_t(width) * 4;
            rgb = icc.empty() ? plain_cmyk_to_rgb(samples.colours.data(), width, height, stride)
                              : cmyk_to_srgb(samples.colours.data(), width, height, stride, false, icc);
        } else if (samples.space == ProfileSpace::grey) {
            const QImage grey(samples.colours.data(), width, height, width, QImage::Format_Grayscale8);
            rgb = icc.empty() ? grey.convertToFormat(QImage::Format_RGB888) : grey_to_srgb(grey, icc);
        } else {
            // The picture keeps the samples' memory instead of copying it.
            auto* owner = new std::vector<uchar>(std::move(samples.colours));
            rgb = QImage(owner->data(), width, height, qsizetype(width) * 3, QImage::Format_RGB888,
                         [](void* colours) { delete static_cast<std::vector<uchar>*>(colours); }, owner);
        }
        if (rgb.isNull()) throw std::bad_alloc();
        if (samples.alpha.isNull() || !any_below_opaque(samples.alpha)) return rgb;
        return with_alpha(rgb, samples.alpha);
    } catch (const std::bad_alloc&) {
        fail(file, "not enough memory to decode the TIFF picture");
    } catch (const std::runtime_error& e) {
        fail(file, e.what());
    }
}

// ---- Writing ---------------------------------------------------------------------------------------

[[noreturn]] void fail_write(const fs::path& file, const std::string& problem) {
    throw PictureError("cannot write " + shown(file) + ": " + problem);
}

// Sets the density of the JFIF segment that TurboJPEG writes first in encoded to resolution.
// JFIF counts whole dots, per inch or per centimetre: the unit that states resolution the more
// closely is taken (2834 dots a metre is 72 dots an inch, not 28 a centimetre), the stated one
// where both are as close. A resolution beyond its 16 bits leaves the segment's 1:1 aspect.
void set_jfif_density(QByteArray& encoded, const PrintResolution& resolution) {
    const double to_other = resolution.per_centimetre ? 2.54 : 1 / 2.54;
    const auto error = [](double value) { return std::abs(std::round(value) - value) / value; };
    const bool switch_unit = error(resolution.x * to_other) + error(resolution.y * to_other) <
                             error(resolution.x) + error(resolution.y) - 1e-9;
    const bool per_centimetre = resolution.per_centimetre != switch_unit;
    const double scale = switch_unit ? to_other : 1.0;
    const long x = std::lround(resolution.x * scale), y = std::lround(resolution.y * scale);
    if (x < 1 || y < 1 || x > 65535 || y > 65535) return;
    // SOI, APP0 marker and length, "JFIF\0", version; then units and the two densities.
    if (encoded.size() < 18 || encoded.mid(2, 2) != "\xFF\xE0" || encoded.mid(6, 5) != QByteArray("JFIF\0", 5)) return;
    encoded[13] = char(per_centimetre ? 2 : 1);
    encoded[14] = char(x >> 8);
    encoded[15] = char(x);
    encoded[16] = char(y >> 8);
    encoded[17] = char(y);
}

QByteArray encode_jpeg(const QImage& picture, const fs::path& file) {
    const QImage rgb = flattened_on_white(picture);  // JPEG has no alpha
    std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), tjDestroy);
    if (!encoder) fail_write(file, "the JPEG encoder cannot start");
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    // The accurate integer DCT, as other image libraries use at this quality: the fast one's
    // rounding adds visibly to the error at quality 95, and the accurate one costs little.
    const int status = tjCompress2(encoder.get(), rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()),
                                   rgb.height(), TJPF_RGB, &buffer, &length, TJSAMP_444, 95, TJFLAG_ACCURATEDCT);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(buffer, tjFree);
    if (status != 0) fail_write(file, std::string("JPEG encoding failed: ") + tjGetErrorStr2(encoder.get()));
    return QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(length));
}

// A profile that is there for the photo's own profile to replace. Exiv2 fills an existing profile
// chunk correctly, but writes a new one badly: without a name in PNG, under the wrong chunk type in
// WebP (see PictureMetadata::has_profile).
QColorSpace stand_in_colour_space() {
    QColorSpace stand_in(QColorSpace::SRgb);
    stand_in.setDescription(QStringLiteral("ICC profile"));  // the PNG chunk's name, kept by Exiv2
    return stand_in;
}

// The picture as opaque RGBA for Qt's WebP writer, holding nothing but pixels: a colour space or
// texts that Qt's readers attached to a photo would otherwise be written as well, beside (or
// instead of) the photo's own profile and metadata. With stand_in_profile, it holds the stand-in.
QImage bare_rgba(const QImage& picture, bool stand_in_profile) {
    auto* owner = new QImage(picture.convertToFormat(QImage::Format_RGBA8888));
    if (owner->isNull()) {
        delete owner;
        throw std::bad_alloc();
    }
    QImage bare(owner->constBits(), owner->width(), owner->height(), owner->bytesPerLine(), QImage::Format_RGBA8888,
                [](void* image) { delete static_cast<QImage*>(image); }, owner);
    bare.setDotsPerMeterX(owner->dotsPerMeterX());
    bare.setDotsPerMeterY(owner->dotsPerMeterY());
    if (stand_in_profile) bare.setColorSpace(stand_in_colour_space());
    return bare;
}

QByteArray encode_webp(const QImage& picture, const fs::path& file, bool stand_in_profile) {
    const QImage rgba = bare_rgba(picture, stand_in_profile);
    constexpr int webp_max_side = 16383;  // the format's own limit
    if (rgba.width() > webp_max_side || rgba.height() > webp_max_side)
        fail_write(file, "WebP pictures can be at most 16383 pixels wide and high; this one is " +
                             std::to_string(rgba.width()) + " x " + std::to_string(rgba.height()));
    const DecoderMessages messages;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    writer.setQuality(95);  // below 100 the WebP writer encodes lossy
    if (!writer.write(rgba)) fail_write(file, messages.or_else(writer.errorString()));
    return encoded;
}

// value as a fraction of 32-bit numbers: the last convergent of its continued fraction that fits,
// so that a resolution stated as a fraction of small terms comes back exactly (1024/3 for 341.33
// dots an inch, 6719/50 for 134.38 a centimetre). value lies between 0 and a million.
std::pair<std::uint32_t, std::uint32_t> as_fraction(double value) {
    std::uint64_t before_numerator = 0, before_denominator = 1, numerator = 1, denominator = 0;
    double rest = value;
    for (int term = 0; term < 64; ++term) {
        const double whole = std::floor(rest);
        const std::uint64_t a = std::uint64_t(whole);
        const std::uint64_t next_numerator = a * numerator + before_numerator;
        const std::uint64_t next_denominator = a * denominator + before_denominator;
        if (next_numerator > UINT32_MAX || next_denominator > UINT32_MAX) break;
        before_numerator = std::exchange(numerator, next_numerator);
        before_denominator = std::exchange(denominator, next_denominator);
        if (std::abs(double(numerator) / double(denominator) - value) <= value * 1e-12 || rest - whole <= 0) break;
        rest = 1 / (rest - whole);
    }
    return {std::uint32_t(numerator), std::uint32_t(denominator)};
}

// Sets the resolution tags of the first directory of tiff, a classic TIFF as Qt's writer makes it,
// to resolution, or takes them out where the photo states none. Qt's writer always writes them:
// the picture's dots per metre (Qt's default of 100 dots an inch where nothing set them), rounded
// to whole dots an inch.
void set_tiff_resolution(QByteArray& tiff, const std::optional<PrintResolution>& resolution) {
    if (tiff.size() < 8 || (!tiff.startsWith("II*") && !tiff.startsWith(QByteArray("MM\0*", 4)))) return;
    const bool big = tiff[0] == 'M';
    auto* bytes = reinterpret_cast<uchar*>(tiff.data());
    const auto size = std::uint64_t(tiff.size());
    const auto get16 = [&](std::uint64_t at) { return big ? big_endian16(bytes + at) : little_endian16(bytes + at); };
    const auto get32 = [&](std::uint64_t at) { return big ? big_endian32(bytes + at) : little_endian32(bytes + at); };
    const auto put = [&](std::uint64_t at, std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) bytes[at + std::uint64_t(i)] = uchar(value >> (8 * (big ? width - 1 - i : i)));
    };
    const std::uint64_t directory = get32(4);
    if (directory + 2 > size) return;
    const std::uint16_t count = get16(directory);
    const std::uint64_t entries = directory + 2;
    if (entries + 12u * count + 4 > size) return;
    constexpr std::uint16_t X_RESOLUTION = 0x011a, Y_RESOLUTION = 0x011b, RESOLUTION_UNIT = 0x0128;
    std::uint16_t kept = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint64_t entry = entries + 12u * i;
        const std::uint16_t tag = get16(entry), type = get16(entry + 2);
        const bool resolution_tag = tag == X_RESOLUTION || tag == Y_RESOLUTION || tag == RESOLUTION_UNIT;
        if (resolution_tag && !resolution) continue;  // taken out: the rest move up
        if (resolution_tag && get32(entry + 4) == 1) {
            if (tag == RESOLUTION_UNIT && type == 3) {
                put(entry + 8, resolution->per_centimetre ? 3 : 2, 2);
            } else if (tag != RESOLUTION_UNIT && type == 5 && std::uint64_t(get32(entry + 8)) + 8 <= size) {
                const auto [numerator, denominator] = as_fraction(tag == X_RESOLUTION ? resolution->x : resolution->y);
                put(get32(entry + 8), numerator, 4);
                put(get32(entry + 8) + 4, denominator, 4);
            }
        }
        if (kept != i) std::memmove(bytes + entries + 12u * kept, bytes + entry, 12);
        ++kept;
    }
    if (kept == count) return;
    const std::uint32_t next = get32(entries + 12u * count);
    put(directory, kept, 2);
    put(entries + 12u * kept, next, 4);
}

QByteArray encode_tiff(const QImage& picture, const fs::path& file, const std::optional<PrintResolution>& resolution) {
    QImage bare = bare_rgba(picture, false).convertToFormat(picture.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                                                     : QImage::Format_RGB888);
    if (bare.isNull()) throw std::bad_alloc();
    const DecoderMessages messages;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(1);  // LZW: lossless, and every TIFF reader knows it
    if (!writer.write(bare)) fail_write(file, messages.or_else(writer.errorString()));
    set_tiff_resolution(encoded, resolution);
    return encoded;
}

// JPEG, WebP and TIFF results in memory, so that the photo's metadata can be written in before the
// file is. The resolution goes into the format's own fields (WebP has none).
QByteArray encoded_in_memory(const QImage& picture, PictureFormat format, const fs::path& file, bool stand_in_profile,
                             const std::optional<PrintResolution>& resolution) {
    if (format == PictureFormat::tiff) return encode_tiff(picture, file, resolution);
    if (format == PictureFormat::webp) return encode_webp(picture, file, stand_in_profile);
    QByteArray encoded = encode_jpeg(picture, file);
    if (resolution) set_jfif_density(encoded, *resolution);
    return encoded;
}

// What a PNG result holds besides its pixels: the photo's resolution where it states one (never
// the picture's: Qt gives every picture one, 100 dots an inch by default), and the stand-in
// profile when the photo's profile is to take its place; no colour space or texts of the picture's.
PngExtras png_extras(bool with_stand_in_profile, const std::optional<PrintResolution>& resolution) {
    PngExtras extras;
    if (with_stand_in_profile) extras.icc_profile = stand_in_colour_space().iccProfile();
    if (resolution) {
        extras.dots_per_meter_x = resolution->dots_per_meter_x();
        extras.dots_per_meter_y = resolution->dots_per_meter_y();
    }
    return extras;
}

// The PNG file in memory, for Exiv2 to write the photo's metadata into.
QByteArray png_file(const QImage& picture, const QByteArray& image_data, bool with_stand_in_profile,
                    const std::optional<PrintResolution>& resolution) {
    const PngExtras extras = png_extras(with_stand_in_profile, resolution);
    QByteArray file;
    file.reserve(image_data.size() + extras.icc_profile.size() + 1024);
    write_png_file(picture.size(), image_data, extras,
                   [&](const char* data, std::size_t size) { file.append(data, qsizetype(size)); });
    return file;
}

// The compressed pixels of a PNG result: from the encoding already under way, or made now.
QByteArray png_pixels(const QImage& picture, PngImageData* started, const fs::path& file) {
    try {
        return started ? started->finish(picture) : png_image_data(picture);
    } catch (const std::runtime_error& e) {
        fail_write(file, e.what());
    }
}

// Metadata that could not be carried over does not fail the save; the reason is told on standard
// error, where a user who runs the program from a terminal or a script sees it.
void report_metadata_problems(const fs::path& file, const std::string& problems) {
    if (problems.empty()) return;
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    const std::string line = (program.isEmpty() ? "" : program.toStdString() + ": ") + shown(file) +
                             " was written without some of its photo's metadata: " + problems + "\n";
    std::fputs(line.c_str(), stderr);
}

// Said once for each result that loses its photo's transparency.
void report_flattened(const fs::path& file) {
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    const std::string line = (program.isEmpty() ? "" : program.toStdString() + ": ") + "note: " + shown(file) +
                             " is flattened onto white: JPEG has no transparency\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace

bool flattens_transparency(const QImage& picture, PictureFormat format) {
    return format == PictureFormat::jpeg && picture.hasAlphaChannel();
}

void set_picture_allocation_limit() {
    // Room for the largest accepted photo in the widest layout the decoders produce for photos
    // (16-bit RGBA, 8 bytes a pixel).
    constexpr std::int64_t limit_mb = PICTURE_MAX_PIXELS * 8 / (1024 * 1024) + 1;
    if (QImageReader::allocationLimit() != int(limit_mb)) QImageReader::setAllocationLimit(int(limit_mb));
}

PictureHeader read_picture_header(const fs::path& file) {
    QFile device;
    open_for_reading(device, file);
    const DecoderMessages messages;
    QImageReader reader(&device);
    prepare(reader);
    return header_of(reader, file, messages);
}

QImage read_picture(const fs::path& file) {
    QFile device;
    open_for_reading(device, file);
    const DecoderMessages messages;
    PictureHeader header;
    {
        QImageReader probe(&device);
        prepare(probe);
        header = header_of(probe, file, messages);
    }
    if (header.size.isValid()) check_pixel_count(file, header.size);
    check_complete(device, file, header);
    // A CMYK or grey photo whose profile converts its pixels: its metadata says so (and carries
    // sRGB for the result in the profile's place).
    const StoredColours stored = colours_stored_in(device);
    const std::string icc = stored.space == ProfileSpace::cmyk || stored.space == ProfileSpace::grey
                                ? conversion_profile_of(file, stored.space)
                                : std::string();
    if (!icc.empty() && stored.space == ProfileSpace::cmyk && (header.format == "jpeg" || header.format == "jpg")) {
        FileWindow window(device);
        return cmyk_jpeg_through_profile(device, file, jpeg_frame(window).adobe, icc);
    }
    if (header.format == "tiff" || header.format == "tif")
        if (std::optional<QImage> read = tiff_read_here(device, file, icc)) return std::move(*read);
    // A 16-bit RGB PNG whose transparency is one colour goes to Qt's reader without it, which it
    // reads right only so (picture/png_colour_key.h).
    const std::optional<PngColourKey> key = header.format == "png" ? wide_rgb_colour_key(device) : std::nullopt;
    std::optional<DeviceWithout> without_key;
    if (key) {
        without_key.emplace(device, key->chunks);
        without_key->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // A fresh reader: the probe's decoder state does not survive the completeness check's reads.
    device.seek(0);
    QImageReader reader(without_key ? static_cast<QIODevice*>(&*without_key) : &device, QByteArray::fromStdString(header.format));
    prepare(reader);
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull())
        fail(file, "the " + header.format + " data cannot be decoded (" + messages.or_else(reader.errorString()) + ")");
    check_pixel_count(file, decoded.size());
    if (key) {
        try {
            decoded = with_colour_key(std::move(decoded), *key);
        } catch (const std::bad_alloc&) {
            fail(file, "not enough memory to make the picture's transparent colour transparent");
        }
    }
    if (more_than_8_bits(decoded)) tell_reduced_to_8_bits(file);
    if (!icc.empty() && stored.space == ProfileSpace::grey) return grey_through_profile(decoded, file, icc);
    QImage working = to_working_format(std::move(decoded));
    if (working.isNull()) fail(file, "not enough memory to convert the picture to RGB");
    return working;
}

StoredColours stored_colours(const fs::path& photo) {
    try {
        QFile device;
        open_for_reading(device, photo);
        return colours_stored_in(device);
    } catch (const std::exception&) {
        return {};
    }
}

PictureMetadata read_photo_metadata(const fs::path& photo) { return PictureMetadata::read_from(photo, stored_colours); }

PictureFormat picture_format_for(const fs::path& file) {
    std::string extension = shown(file.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".jpg" || extension == ".jpeg") return PictureFormat::jpeg;
    if (extension == ".webp") return PictureFormat::webp;
    if (extension == ".tif" || extension == ".tiff") return PictureFormat::tiff;
    return PictureFormat::png;
}

bool picture_format_named(const fs::path& file) {
    std::string extension = shown(file.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".png" || picture_format_for(file) != PictureFormat::png;
}

void write_picture(const QImage& picture, const fs::path& file, PictureFormat format, const PictureMetadata* from_photo,
                   PngImageData* png_under_way, AtomicFile::Replace replace) {
    if (picture.isNull()) fail_write(file, "there is no picture to write");
    static const PictureMetadata none;
    const PictureMetadata& metadata = from_photo ? *from_photo : none;
    const std::optional<PrintResolution>& resolution = metadata.print_resolution();
    std::string problems;
    try {
        AtomicFile out(file, replace);
        const auto write_out = [&](const char* data, std::size_t size) { out.write(data, size); };
        if (format == PictureFormat::png) {
            const QByteArray pixels = png_pixels(picture, png_under_way, file);
            std::optional<QByteArray> written;
            if (!metadata.empty())
                written = metadata.written_into(png_file(picture, pixels, metadata.has_profile(), resolution),
                                                picture.size(), problems);
            if (written)
                write_out(written->constData(), std::size_t(written->size()));
            else
                write_png_file(picture.size(), pixels, png_extras(false, resolution), write_out);
        } else {
            std::optional<QByteArray> written;
            if (!metadata.empty())
                written = metadata.written_into(
                    encoded_in_memory(picture, format, file, metadata.has_profile(), resolution), picture.size(), problems);
            if (!written) written = encoded_in_memory(picture, format, file, false, resolution);
            write_out(written->constData(), std::size_t(written->size()));
        }
        out.commit();
    } catch (const FileError& e) {
        if (e.code == std::errc::file_exists && replace == AtomicFile::Replace::never) throw;
        throw PictureError("cannot write " + std::string(e.what()));
    }
    if (flattens_transparency(picture, format)) report_flattened(file);
    report_metadata_problems(file, problems);
}

}  // namespace orv
