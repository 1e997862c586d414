#include "engine/tiff_samples.h"

#include "engine/picture_io.h"

#include <tiffio.h>

#include <QtGlobal>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace orv {

namespace {

[[noreturn]] void damaged(const std::string& what) { throw std::runtime_error("the TIFF data is damaged: " + what); }

// ---- libtiff over a Qt device ----------------------------------------------------------------------

tmsize_t device_read(thandle_t handle, void* data, tmsize_t size) {
    return tmsize_t(static_cast<QIODevice*>(handle)->read(static_cast<char*>(data), qint64(size)));
}

tmsize_t device_write(thandle_t, void*, tmsize_t) { return 0; }

// Positions beyond the end are refused: libtiff only seeks there to read what is not in the file.
toff_t device_seek(thandle_t handle, toff_t offset, int whence) {
    auto* device = static_cast<QIODevice*>(handle);
    const qint64 base = whence == SEEK_CUR ? device->pos() : whence == SEEK_END ? device->size() : 0;
    // offset is unsigned; moving back from the current position or the end wraps it around.
    const std::int64_t move = std::int64_t(offset);
    if (whence == SEEK_SET && offset > std::uint64_t(INT64_MAX)) return toff_t(-1);
    if ((move > 0 && base > INT64_MAX - move) || base + move < 0 || base + move > device->size()) return toff_t(-1);
    return device->seek(base + move) ? toff_t(base + move) : toff_t(-1);
}

int device_close(thandle_t) { return 0; }
toff_t device_size(thandle_t handle) { return toff_t(static_cast<QIODevice*>(handle)->size()); }
int device_map(thandle_t, void**, toff_t*) { return 0; }
void device_unmap(thandle_t, void*, toff_t) {}

// What libtiff said about one file, in one line; a damaged file can make it say the same thing
// for every strip, so only the start is kept.
constexpr std::size_t MOST_SAID = 600;

void append_said(std::string& said, const char* module, const char* format, va_list arguments) {
    if (said.size() >= MOST_SAID) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (!said.empty()) said += "; ";
    if (module && *module) said += std::string(module) + ": ";
    said += text;
    if (said.size() >= MOST_SAID) said = said.substr(0, MOST_SAID) + "...";
}

struct Said {
    std::string errors, warnings;
    // What to name in a refusal: the errors, else the warnings that may explain it.
    std::string text() const { return errors.empty() ? warnings : errors; }
};

int collect_error(TIFF*, void* said, const char* module, const char* format, va_list arguments) {
    append_said(static_cast<Said*>(said)->errors, module, format, arguments);
    return 1;  // handled: libtiff's own handlers print nothing
}

int collect_warning(TIFF*, void* said, const char* module, const char* format, va_list arguments) {
    append_said(static_cast<Said*>(said)->warnings, module, format, arguments);
    return 1;
}

// One libtiff handle on a device; null when libtiff cannot read the file's header and first
// directory. The strip and tile places are read from the file when asked for, not all at once.
class Tiff {
public:
    explicit Tiff(QIODevice& device) : file_size_(std::uint64_t(std::max<qint64>(device.size(), 0))) {
        device.seek(0);
        std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
        if (!options) throw std::bad_alloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), collect_error, &said_);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), collect_warning, &said_);
        // "O": strip and tile places on demand, so that a directory claiming billions of them costs
        // nothing until they are asked for (and libtiff checks those against the file's size).
        tiff_ = TIFFClientOpenExt("photo", "rO", &device, device_read, device_write, device_seek, device_close,
                                  device_size, device_map, device_unmap, options.get());
    }
    ~Tiff() {
        if (tiff_) TIFFClose(tiff_);
    }
    Tiff(const Tiff&) = delete;
    Tiff& operator=(const Tiff&) = delete;

    TIFF* get() const { return tiff_; }
    std::uint64_t file_size() const { return file_size_; }
    explicit operator bool() const { return tiff_ != nullptr; }
    // What libtiff said, in parentheses after a problem, or nothing.
    std::string said() const { return said_.text().empty() ? std::string() : " (" + said_.text() + ")"; }

    template <typename T>
    T field(ttag_t tag, T fallback) const {
        T value{};
        return TIFFGetFieldDefaulted(tiff_, tag, &value) ? value : fallback;
    }

private:
    std::uint64_t file_size_;
    Said said_;
    TIFF* tiff_ = nullptr;
};

// ---- The first image's kind -----------------------------------------------------------------------

ProfileSpace space_of(const Tiff& tiff) {
    std::uint16_t photometric = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric)) return ProfileSpace::other;
    const std::uint16_t samples = tiff.field<std::uint16_t>(TIFFTAG_SAMPLESPERPIXEL, 1);
    std::uint16_t extra_count = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    const int colours = int(samples) - int(extra_count);
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK: return colours == 1 ? ProfileSpace::grey : ProfileSpace::other;
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_PALETTE:
        case PHOTOMETRIC_YCBCR: return ProfileSpace::rgb;
        case PHOTOMETRIC_SEPARATED:
            return tiff.field<std::uint16_t>(TIFFTAG_INKSET, INKSET_CMYK) == INKSET_CMYK && colours == 4 ? ProfileSpace::cmyk
                                                                                                        : ProfileSpace::other;
        default: return ProfileSpace::other;
    }
}

// How an image's samples are laid out: in chunks (strips or tiles) of chunk_width x chunk_height
// pixels, one plane for all samples or one plane each. Counts that multiply are 64-bit.
struct Layout {
    std::int64_t width = 0, height = 0;
    int colours = 4;            // three RGB colours, four inks, or one grey tone
    bool min_is_white = false;  // grey stored with 0 as white
    int samples = 0;            // per pixel: the colours, then the extra samples
    int alpha_sample = -1;      // the alpha's index, or none
    bool associated = false;    // the alpha is associated: the colours are premultiplied by it
    int bytes = 1;              // per sample: 8 or 16 bits
    bool planes = false;        // one plane per sample
    std::uint16_t compression = COMPRESSION_NONE;
    bool tiled = false;
    std::int64_t chunk_width = 0, chunk_height = 0;

    int samples_per_chunk() const { return planes ? 1 : samples; }
    std::int64_t across() const { return (width + chunk_width - 1) / chunk_width; }
    std::int64_t down() const { return (height + chunk_height - 1) / chunk_height; }
    std::int64_t chunks() const { return across() * down() * (planes ? samples : 1); }
    std::int64_t chunk_row_bytes() const { return chunk_width * samples_per_chunk() * bytes; }
};

std::string name_of(ProfileSpace space) {
    return space == ProfileSpace::cmyk ? "inks" : space == ProfileSpace::grey ? "tones" : "colours";
}

// Why the samples of an image of space are not of the kind read here, or nothing; fills layout
// when they are.
std::optional<std::string> unreadable(const Tiff& tiff, ProfileSpace space, Layout& layout) {
    TIFF* t = tiff.get();
    const std::string colours = name_of(space);
    const std::uint16_t photometric = tiff.field<std::uint16_t>(TIFFTAG_PHOTOMETRIC, 0);
    if (photometric == PHOTOMETRIC_PALETTE) return "its " + colours + " are stored as a palette";
    if (photometric == PHOTOMETRIC_YCBCR) return "its " + colours + " are stored as YCbCr";
    layout.colours = space == ProfileSpace::cmyk ? 4 : space == ProfileSpace::rgb ? 3 : 1;
    layout.min_is_white = photometric == PHOTOMETRIC_MINISWHITE;
    const std::uint16_t samples = tiff.field<std::uint16_t>(TIFFTAG_SAMPLESPERPIXEL, 1);
    if (samples < layout.colours || samples > MAX_TIFF_SAMPLES) return "it has " + std::to_string(samples) + " samples a pixel";
    const std::uint16_t bits = tiff.field<std::uint16_t>(TIFFTAG_BITSPERSAMPLE, 1);
    if (bits != 8 && bits != 16) return "its " + colours + " have " + std::to_string(bits) + " bits";
    layout.bytes = bits / 8;
    if (tiff.field<std::uint16_t>(TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) != SAMPLEFORMAT_UINT)
        return "its " + colours + " are not stored as whole numbers";
    layout.samples = samples;
    std::uint16_t extra_count = 0;
    std::uint16_t* extra = nullptr;
    // Defaulted: where the tag is missing, libtiff counts the samples beyond the colours as extra
    // samples of unstated kind.
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    // The first alpha of either kind is the photo's; other extra samples are skipped. An RGB photo's
    // first extra sample is its alpha even when its kind is not stated (libtiff states it so when
    // the tag is missing), as libtiff's RGBA reading and Qt's reader take it: writers such as
    // Panotools store RGBA without saying so.
    for (int i = 0; extra && i < extra_count && layout.alpha_sample < 0; ++i) {
        const bool unstated_rgb_alpha = i == 0 && space == ProfileSpace::rgb && extra[i] == EXTRASAMPLE_UNSPECIFIED;
        if (extra[i] == EXTRASAMPLE_ASSOCALPHA || extra[i] == EXTRASAMPLE_UNASSALPHA || unstated_rgb_alpha) {
            layout.alpha_sample = samples - extra_count + i;
            layout.associated = extra[i] == EXTRASAMPLE_ASSOCALPHA;
        }
    }
    layout.compression = tiff.field<std::uint16_t>(TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    switch (layout.compression) {
        case COMPRESSION_NONE:
        case COMPRESSION_LZW:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
        case COMPRESSION_PACKBITS: break;
        case COMPRESSION_JPEG:
        case COMPRESSION_OJPEG: return "its " + colours + " are compressed as JPEG";
        default: return "its " + colours + " are compressed with method " + std::to_string(layout.compression);
    }
    layout.planes = tiff.field<std::uint16_t>(TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_SEPARATE;
    layout.width = tiff.field<std::uint32_t>(TIFFTAG_IMAGEWIDTH, 0);
    layout.height = tiff.field<std::uint32_t>(TIFFTAG_IMAGELENGTH, 0);
    if (layout.width == 0 || layout.height == 0) return std::string("its size is not stated");
    layout.tiled = TIFFIsTiled(t);
    if (layout.tiled) {
        layout.chunk_width = tiff.field<std::uint32_t>(TIFFTAG_TILEWIDTH, 0);
        layout.chunk_height = tiff.field<std::uint32_t>(TIFFTAG_TILELENGTH, 0);
        // Tiles may reach past the picture's edges (writers use 256 x 256 for small pictures too),
        // but not so far that one tile costs far more than the picture.
        const std::int64_t tile_pixels = layout.chunk_width * layout.chunk_height;
        if (tile_pixels == 0 || tile_pixels > std::max<std::int64_t>(4 * layout.width * layout.height, 4096 * 4096))
            return "its tiles of " + std::to_string(layout.chunk_width) + " x " + std::to_string(layout.chunk_height) +
                   " are not usable";
    } else {
        layout.chunk_width = layout.width;
        layout.chunk_height = std::clamp<std::int64_t>(tiff.field<std::uint32_t>(TIFFTAG_ROWSPERSTRIP, 0), 1, layout.height);
    }
    return std::nullopt;
}

// ---- Checking the chunks before reading them -------------------------------------------------------

// The most bytes of pixels one stored byte of each method can give: PackBits repeats a byte at
// most 128 times for two bytes, Deflate makes at most 258 bytes of a quarter byte (some 1032 a
// byte), and each LZW code of at least 9 bits gives at most a string of 4096 bytes.
std::uint64_t most_pixel_bytes_per_stored_byte(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 64;
        case COMPRESSION_LZW: return 4096 * 8 / 9 + 1;
        default: return 1032;
    }
}

// The bytes of pixels chunk index holds once decompressed.
std::uint64_t chunk_pixel_bytes(const Layout& layout, std::int64_t index) {
    const std::int64_t per_plane = layout.across() * layout.down();
    const std::int64_t y0 = (index % per_plane) / layout.across() * layout.chunk_height;
    // The last strip holds only the rows left; tiles are always whole.
    const std::int64_t rows = layout.tiled ? layout.chunk_height : std::min(layout.chunk_height, layout.height - y0);
    return std::uint64_t(layout.chunk_row_bytes()) * std::uint64_t(rows);
}

// Checks every chunk against the file before any memory is spent on the picture: it must lie
// inside the file, be no far larger than its pixels, and be large enough to give them.
void check_chunks(const Tiff& tiff, const Layout& layout) {
    TIFF* t = tiff.get();
    const std::uint64_t file_size = tiff.file_size();
    const std::int64_t chunks = layout.chunks();
    const std::uint32_t stated = layout.tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    if (std::int64_t(stated) != chunks)
        damaged("it has " + std::to_string(stated) + " of its " + std::to_string(chunks) + (layout.tiled ? " tiles" : " strips"));
    const int offsets_tag = layout.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS;
    const int counts_tag = layout.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS;
    // The last place first: the places of all of them must be in the file.
    int offset_error = 0, count_error = 0;
    TIFFGetStrileOffsetWithErr(t, std::uint32_t(chunks - 1), &offset_error);
    if (offset_error) damaged("tag " + std::to_string(offsets_tag) + " lies beyond the file's end");
    TIFFGetStrileByteCountWithErr(t, std::uint32_t(chunks - 1), &count_error);
    if (count_error) damaged("tag " + std::to_string(counts_tag) + " lies beyond the file's end");
    const std::uint64_t most_per_byte = most_pixel_bytes_per_stored_byte(layout.compression);
    for (std::int64_t i = 0; i < chunks; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(t, std::uint32_t(i), &offset_error);
        const std::uint64_t stored = TIFFGetStrileByteCountWithErr(t, std::uint32_t(i), &count_error);
        if (offset_error || count_error) damaged("the place of a strip cannot be read" + tiff.said());
        const std::uint64_t pixel_bytes = chunk_pixel_bytes(layout, i);
        // No method here makes data much larger than its pixels; a chunk that claims so is damaged.
        if (stored > pixel_bytes * 2 + 4096) damaged("a strip is far larger than its pixels");
        if (offset > file_size || stored > file_size - offset) damaged("a strip lies beyond the file's end");
        if (stored * most_per_byte < pixel_bytes) damaged("a strip holds fewer pixels than it should");
    }
}

// ---- Reading the samples ---------------------------------------------------------------------------

// A 16-bit sample reduced to 8 bits, rounded to the nearest as Qt reduces 16-bit pictures, so that a
// photo read here has the tones Qt would give it.
uchar to_8_bits(unsigned v) { return uchar((v * 255 + 32767) / 65535); }

// A premultiplied colour value made straight: colour * most / alpha, rounded, at most most; 0 under
// a fully transparent alpha, which hides any colour.
unsigned straight(unsigned colour, unsigned alpha, unsigned most) {
    if (alpha == 0) return 0;
    return std::min<unsigned>(most, unsigned((std::uint64_t(colour) * most + alpha / 2) / alpha));
}

std::string compression_name(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_LZW: return "an LZW";
        case COMPRESSION_PACKBITS: return "a PackBits";
        case COMPRESSION_NONE: return "an uncompressed";
        default: return "a Deflate";
    }
}

// Where the samples of one image go: colours (reduced, or kept at 16 bits where an associated
// alpha must make them straight first) and the alpha.
class SampleSink {
public:
    SampleSink(const Layout& layout, TiffSamples& result) : layout_(layout), result_(result) {
        const std::size_t pixels = std::size_t(layout.width) * std::size_t(layout.height);
        result.colours.resize(pixels * std::size_t(layout.colours));
        if (layout.alpha_sample >= 0) {
            result.alpha = QImage(result.size, QImage::Format_Grayscale8);
            if (result.alpha.isNull()) throw std::bad_alloc();
        }
        if (wide()) {
            wide_colours_.resize(result.colours.size());
            wide_alpha_.resize(pixels);
        }
    }

    // 16-bit colours under an associated alpha are made straight before they are reduced, which
    // keeps the tones of faint pixels; all other samples are reduced as they are read.
    bool wide() const { return layout_.bytes == 2 && layout_.associated; }

    // Takes columns pixels of row y from x0 on, stored from `from` on with the chunk's samples
    // (plane's alone when one plane per sample) one after another, in the machine's byte order.
    void take_row(const uchar* from, std::int64_t y, std::int64_t x0, std::int64_t columns, int plane) {
        const int step = layout_.samples_per_chunk();
        const std::size_t sample_bytes = std::size_t(layout_.bytes), colours = std::size_t(layout_.colours);
        const std::size_t first = std::size_t(y) * std::size_t(layout_.width) + std::size_t(x0);
        uchar* alpha = layout_.alpha_sample >= 0 ? result_.alpha.scanLine(int(y)) + x0 : nullptr;
        if (step == layout_.samples && sample_bytes == 1) {
            // 8-bit samples in one plane, the most common photo: each pixel's colours at once.
            uchar* to = result_.colours.data() + first * colours;
            if (step == layout_.colours) {
                std::memcpy(to, from, std::size_t(columns) * colours);
                return;
            }
            for (std::int64_t x = 0; x < columns; ++x, from += step, to += colours) {
                std::memcpy(to, from, colours);
                if (alpha) alpha[x] = from[layout_.alpha_sample];
            }
            return;
        }
        for (std::int64_t x = 0; x < columns; ++x) {
            const std::size_t pixel = first + std::size_t(x);
            for (int s = 0; s < step; ++s, from += sample_bytes) {
                const int sample = layout_.planes ? plane : s;
                if (sample >= layout_.colours && sample != layout_.alpha_sample) continue;
                std::uint16_t v = from[0];
                if (sample_bytes == 2) std::memcpy(&v, from, 2);
                if (wide()) {
                    if (sample < layout_.colours) wide_colours_[pixel * colours + std::size_t(sample)] = v;
                    else wide_alpha_[pixel] = v;
                    continue;
                }
                const uchar v8 = sample_bytes == 1 ? uchar(v) : to_8_bits(v);
                if (sample < layout_.colours) result_.colours[pixel * colours + std::size_t(sample)] = v8;
                else alpha[x] = v8;
            }
        }
    }

    // Colours made straight where the alpha is associated, then grey stored with 0 as white turned.
    void finish() {
        if (!wide() && !layout_.associated && !layout_.min_is_white) return;
        const std::size_t width = std::size_t(layout_.width), colours = std::size_t(layout_.colours);
        for (std::int64_t y = 0; y < layout_.height; ++y) {
            uchar* alpha = layout_.alpha_sample >= 0 ? result_.alpha.scanLine(int(y)) : nullptr;
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t pixel = std::size_t(y) * width + x;
                uchar* to = result_.colours.data() + pixel * colours;
                if (wide()) alpha[x] = to_8_bits(wide_alpha_[pixel]);
                for (std::size_t c = 0; c < colours; ++c) {
                    if (wide()) to[c] = to_8_bits(straight(wide_colours_[pixel * colours + c], wide_alpha_[pixel], 65535));
                    else if (layout_.associated) to[c] = uchar(straight(to[c], alpha[x], 255));
                    if (layout_.min_is_white) to[c] = uchar(255 - to[c]);
                }
            }
        }
    }

private:
    const Layout& layout_;
    TiffSamples& result_;
    std::vector<std::uint16_t> wide_colours_, wide_alpha_;
};

void read_strips(const Tiff& tiff, const Layout& layout, SampleSink& sink) {
    const std::uint64_t row_bytes = TIFFScanlineSize64(tiff.get());
    if (row_bytes != std::uint64_t(layout.chunk_row_bytes())) damaged("its rows have " + std::to_string(row_bytes) + " bytes");
    std::vector<uchar> row(static_cast<std::size_t>(row_bytes));
    // One plane after another, each row by row, as libtiff reads strips fastest.
    for (int plane = 0; plane < (layout.planes ? layout.samples : 1); ++plane)
        for (std::int64_t y = 0; y < layout.height; ++y) {
            if (TIFFReadScanline(tiff.get(), row.data(), std::uint32_t(y), std::uint16_t(plane)) < 0)
                damaged(compression_name(layout.compression) + " strip cannot be decoded" + tiff.said());
            sink.take_row(row.data(), y, 0, layout.width, plane);
        }
}

void read_tiles(const Tiff& tiff, const Layout& layout, SampleSink& sink) {
    const std::uint64_t tile_bytes = TIFFTileSize64(tiff.get());
    if (tile_bytes != std::uint64_t(layout.chunk_row_bytes() * layout.chunk_height))
        damaged("its tiles have " + std::to_string(tile_bytes) + " bytes");
    std::vector<uchar> tile(static_cast<std::size_t>(tile_bytes));
    for (int plane = 0; plane < (layout.planes ? layout.samples : 1); ++plane)
        for (std::int64_t y0 = 0; y0 < layout.height; y0 += layout.chunk_height)
            for (std::int64_t x0 = 0; x0 < layout.width; x0 += layout.chunk_width) {
                if (TIFFReadTile(tiff.get(), tile.data(), std::uint32_t(x0), std::uint32_t(y0), 0, std::uint16_t(plane)) < 0)
                    damaged(compression_name(layout.compression) + " tile cannot be decoded" + tiff.said());
                const std::int64_t rows = std::min(layout.chunk_height, layout.height - y0);
                const std::int64_t columns = std::min(layout.chunk_width, layout.width - x0);
                for (std::int64_t y = 0; y < rows; ++y)
                    sink.take_row(tile.data() + std::size_t(y * layout.chunk_row_bytes()), y0 + y, x0, columns, plane);
            }
}

// ---- libtiff's messages for other readers ----------------------------------------------------------

void say_through_qt(const char* module, const char* format, va_list arguments) {
    std::string said;
    append_said(said, module, format, arguments);
    qWarning("%s", said.c_str());
}

}  // namespace

TiffColours tiff_colours(QIODevice& device) {
    TiffColours colours;
    try {
        const Tiff tiff(device);
        if (!tiff) return colours;
        colours.space = space_of(tiff);
        if (colours.space == ProfileSpace::other) return colours;
        Layout layout;
        if (const std::optional<std::string> why = unreadable(tiff, colours.space, layout)) colours.unreadable = *why;
        else colours.alpha = layout.alpha_sample >= 0;
    } catch (const std::exception&) {
        colours = TiffColours();
    }
    return colours;
}

TiffSamples read_tiff_samples(QIODevice& device) {
    const Tiff tiff(device);
    if (!tiff) damaged("libtiff cannot read it" + tiff.said());
    const ProfileSpace space = space_of(tiff);
    if (space == ProfileSpace::other) throw std::runtime_error("the TIFF photo holds neither RGB colours, CMYK inks nor grey tones");
    Layout layout;
    if (const std::optional<std::string> why = unreadable(tiff, space, layout))
        throw std::runtime_error(std::string("the TIFF photo's ") +
                                 (space == ProfileSpace::cmyk ? "CMYK" : space == ProfileSpace::grey ? "grey" : "RGB") +
                                 " cannot be read: " + *why);
    const std::int64_t pixels = layout.width * layout.height;
    if (pixels > PICTURE_MAX_PIXELS)
        throw std::runtime_error("the picture has " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                                 " = " + std::to_string(pixels) + " pixels, which exceeds limit of " +
                                 std::to_string(PICTURE_MAX_PIXELS) + " pixels");
    check_chunks(tiff, layout);

    TiffSamples result;
    result.size = QSize(int(layout.width), int(layout.height));
    result.space = space;
    result.bits = layout.bytes * 8;
    SampleSink sink(layout, result);
    if (layout.tiled) read_tiles(tiff, layout, sink);
    else read_strips(tiff, layout, sink);
    sink.finish();
    return result;
}

void send_libtiff_messages_to_qt() {
    static std::once_flag sent;
    std::call_once(sent, [] {
        TIFFSetErrorHandler(say_through_qt);
        TIFFSetWarningHandler(say_through_qt);
    });
}

}  // namespace orv
