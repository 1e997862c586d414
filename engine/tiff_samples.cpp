#include "engine/tiff_samples.h"

#include "engine/picture_io.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

namespace orv {

namespace {

[[noreturn]] void damaged(const std::string& what) { throw std::runtime_error("the TIFF data is damaged: " + what); }

// ---- The first image's tags -------------------------------------------------------------------------

enum Tag : std::uint16_t {
    IMAGE_WIDTH = 256,
    IMAGE_LENGTH = 257,
    BITS_PER_SAMPLE = 258,
    COMPRESSION = 259,
    PHOTOMETRIC = 262,
    FILL_ORDER = 266,
    STRIP_OFFSETS = 273,
    SAMPLES_PER_PIXEL = 277,
    ROWS_PER_STRIP = 278,
    STRIP_BYTE_COUNTS = 279,
    PLANAR_CONFIGURATION = 284,
    PREDICTOR = 317,
    TILE_WIDTH = 322,
    TILE_LENGTH = 323,
    TILE_OFFSETS = 324,
    TILE_BYTE_COUNTS = 325,
    INK_SET = 332,
    EXTRA_SAMPLES = 338,
    SAMPLE_FORMAT = 339,
};

enum Compression { NONE = 1, LZW = 5, DEFLATE = 8, PACKBITS = 32773, OLD_DEFLATE = 32946 };
enum Photometric { MIN_IS_WHITE = 0, MIN_IS_BLACK = 1, RGB = 2, PALETTE = 3, SEPARATED = 5, YCBCR = 6 };

constexpr std::uint64_t MAX_SAMPLES = 16;

struct Entry {
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    uchar value[4] = {};  // the value itself when it fits, else its offset
};

class Ifd {
public:
    // Reads the header and the first image's directory; throws std::runtime_error when there is none.
    explicit Ifd(QIODevice& device) : device_(device), size_(device.size()) {
        uchar header[8];
        if (!read(0, header, 8)) damaged("the file is too short for a TIFF header");
        if (std::memcmp(header, "II", 2) == 0) big_endian_ = false;
        else if (std::memcmp(header, "MM", 2) == 0) big_endian_ = true;
        else damaged("no TIFF header");
        if (u16(header + 2) == 43) throw std::runtime_error("it is a BigTIFF");
        if (u16(header + 2) != 42) damaged("no TIFF header");
        const qint64 at = u32(header + 4);
        uchar count_bytes[2];
        if (!read(at, count_bytes, 2)) damaged("the first directory lies beyond the file's end");
        const int count = u16(count_bytes);
        std::vector<uchar> entries(std::size_t(count) * 12);
        if (!read(at + 2, entries.data(), qint64(entries.size()))) damaged("the first directory is cut off");
        for (int i = 0; i < count; ++i) {
            const uchar* e = entries.data() + std::size_t(i) * 12;
            Entry entry;
            entry.type = u16(e + 2);
            entry.count = u32(e + 4);
            std::memcpy(entry.value, e + 8, 4);
            entries_.emplace(u16(e), entry);
        }
    }

    bool has(std::uint16_t tag) const { return entries_.count(tag) != 0; }

    // The tag's whole-number values (BYTE, SHORT or LONG), at most max_count of them.
    std::vector<std::uint64_t> values(std::uint16_t tag, std::uint64_t max_count) {
        const auto it = entries_.find(tag);
        if (it == entries_.end()) return {};
        const Entry& entry = it->second;
        const int width = entry.type == 1 ? 1 : entry.type == 3 ? 2 : entry.type == 4 ? 4 : 0;
        if (width == 0) damaged("tag " + std::to_string(tag) + " has a type that holds no whole numbers");
        if (entry.count > max_count) damaged("tag " + std::to_string(tag) + " has more values than the picture can use");
        const std::uint64_t bytes = std::uint64_t(entry.count) * std::uint64_t(width);
        // Checked before the values cost memory: a count can claim gigabytes.
        if (bytes > 4 && bytes > std::uint64_t(size_)) damaged("tag " + std::to_string(tag) + " lies beyond the file's end");
        std::vector<uchar> raw(bytes);
        if (bytes == 0) return {};
        if (bytes <= 4) std::memcpy(raw.data(), entry.value, bytes);
        else if (!read(u32(entry.value), raw.data(), qint64(bytes))) damaged("tag " + std::to_string(tag) + " lies beyond the file's end");
        std::vector<std::uint64_t> out(entry.count);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const uchar* p = raw.data() + i * std::size_t(width);
            out[i] = width == 1 ? p[0] : width == 2 ? u16(p) : u32(p);
        }
        return out;
    }

    // The tag's one value (the first of several, for BitsPerSample and the like), or fallback.
    std::uint64_t value(std::uint16_t tag, std::uint64_t fallback) {
        if (!has(tag)) return fallback;
        const std::vector<std::uint64_t> all = values(tag, MAX_SAMPLES);
        return all.empty() ? fallback : all.front();
    }

    std::uint32_t count(std::uint16_t tag) const {
        const auto it = entries_.find(tag);
        return it == entries_.end() ? 0 : it->second.count;
    }

    bool read(qint64 pos, void* out, qint64 bytes) {
        if (pos < 0 || bytes < 0 || pos > size_ || bytes > size_ - pos) return false;
        return device_.seek(pos) && device_.read(static_cast<char*>(out), bytes) == bytes;
    }
    qint64 file_size() const { return size_; }
    bool big_endian() const { return big_endian_; }

private:
    std::uint16_t u16(const uchar* p) const { return big_endian_ ? std::uint16_t((p[0] << 8) | p[1]) : std::uint16_t(p[0] | (p[1] << 8)); }
    std::uint32_t u32(const uchar* p) const {
        return big_endian_ ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
                           : std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    }

    QIODevice& device_;
    qint64 size_;
    bool big_endian_ = false;
    std::map<std::uint16_t, Entry> entries_;
};

ProfileSpace space_of(Ifd& ifd) {
    const std::uint64_t samples = ifd.value(SAMPLES_PER_PIXEL, 1);
    const std::uint64_t extra = ifd.count(EXTRA_SAMPLES);
    const std::uint64_t colours = samples > extra ? samples - extra : 0;
    switch (ifd.value(PHOTOMETRIC, ~std::uint64_t(0))) {
        case MIN_IS_WHITE:
        case MIN_IS_BLACK: return colours == 1 ? ProfileSpace::grey : ProfileSpace::other;
        case RGB:
        case PALETTE:
        case YCBCR: return ProfileSpace::rgb;
        case SEPARATED: return ifd.value(INK_SET, 1) == 1 && colours == 4 ? ProfileSpace::cmyk : ProfileSpace::other;
        default: return ProfileSpace::other;
    }
}

// How a CMYK or grey image's samples are laid out: in chunks (strips or tiles) of chunk_width x
// chunk_height pixels, one plane for all samples or one plane each.
struct Layout {
    int width = 0, height = 0;
    int colours = 4;        // four inks, or one grey tone
    bool min_is_white = false;  // grey stored with 0 as white
    int samples = 0;        // per pixel: the colours, then the extra samples
    int alpha_sample = -1;  // the alpha's index, or none
    bool associated = false;  // the alpha is associated: the colours are premultiplied by it
    int bytes = 1;          // per sample: 8 or 16 bits
    bool big_endian = false;  // 16-bit samples' byte order
    bool planes = false;    // one plane per sample
    int compression = NONE;
    bool predictor = false;
    bool tiled = false;
    int chunk_width = 0, chunk_height = 0;
    std::vector<std::uint64_t> offsets, byte_counts;

    int samples_per_chunk() const { return planes ? 1 : samples; }
    std::int64_t across() const { return (width + std::int64_t(chunk_width) - 1) / chunk_width; }
    std::int64_t down() const { return (height + std::int64_t(chunk_height) - 1) / chunk_height; }
    std::int64_t chunks() const { return across() * down() * (planes ? samples : 1); }
    int chunk_row_values() const { return chunk_width * samples_per_chunk(); }
};

// Why the samples of a CMYK or grey image (space) are not of the kind read here, or nothing;
// fills layout's description of them (without the chunks' places) when they are.
std::optional<std::string> unreadable(Ifd& ifd, ProfileSpace space, Layout& layout) {
    layout.colours = space == ProfileSpace::cmyk ? 4 : 1;
    layout.min_is_white = space == ProfileSpace::grey && ifd.value(PHOTOMETRIC, MIN_IS_BLACK) == MIN_IS_WHITE;
    const std::string colours = space == ProfileSpace::cmyk ? "inks" : "tones";
    const std::uint64_t samples = ifd.value(SAMPLES_PER_PIXEL, 1);
    if (samples < std::uint64_t(layout.colours) || samples > MAX_SAMPLES)
        return "it has " + std::to_string(samples) + " samples a pixel";
    const std::uint64_t first_bits = ifd.value(BITS_PER_SAMPLE, 1);
    for (const std::uint64_t bits : ifd.values(BITS_PER_SAMPLE, MAX_SAMPLES))
        if ((bits != 8 && bits != 16) || bits != first_bits) return "its " + colours + " have " + std::to_string(bits) + " bits";
    if (first_bits != 8 && first_bits != 16) return "its " + colours + " have " + std::to_string(first_bits) + " bits";
    layout.bytes = int(first_bits / 8);
    layout.big_endian = ifd.big_endian();
    if (ifd.value(SAMPLE_FORMAT, 1) != 1) return "its " + colours + " are not stored as whole numbers";
    if (ifd.value(FILL_ORDER, 1) != 1) return std::string("its bits are stored in reverse order");
    layout.samples = int(samples);
    const std::vector<std::uint64_t> extra = ifd.values(EXTRA_SAMPLES, MAX_SAMPLES);
    // The first alpha of either kind is the photo's; other extra samples are skipped.
    for (std::size_t i = 0; i < extra.size() && layout.alpha_sample < 0; ++i)
        if (extra[i] == 1 || extra[i] == 2) {
            layout.alpha_sample = layout.colours + int(i);
            layout.associated = extra[i] == 1;
        }
    const std::uint64_t compression = ifd.value(COMPRESSION, NONE);
    if (compression != NONE && compression != LZW && compression != DEFLATE && compression != OLD_DEFLATE &&
        compression != PACKBITS)
        return compression == 7 || compression == 6 ? "its " + colours + " are compressed as JPEG"
                                                    : "its " + colours + " are compressed with method " + std::to_string(compression);
    layout.compression = int(compression);
    const std::uint64_t predictor = ifd.value(PREDICTOR, 1);
    if (predictor != 1 && predictor != 2) return "its " + colours + " are stored with predictor " + std::to_string(predictor);
    layout.predictor = predictor == 2;
    const std::uint64_t planar = ifd.value(PLANAR_CONFIGURATION, 1);
    if (planar != 1 && planar != 2) return "its planar configuration " + std::to_string(planar) + " is unknown";
    layout.planes = planar == 2;
    const std::uint64_t width = ifd.value(IMAGE_WIDTH, 0), height = ifd.value(IMAGE_LENGTH, 0);
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return std::string("its size is not stated");
    layout.width = int(width);
    layout.height = int(height);
    layout.tiled = ifd.has(TILE_WIDTH) || ifd.has(TILE_OFFSETS);
    if (layout.tiled) {
        const std::uint64_t tile_width = ifd.value(TILE_WIDTH, 0), tile_height = ifd.value(TILE_LENGTH, 0);
        // Tiles are whole multiples of 16; one larger than the picture by more than that is refused.
        if (tile_width == 0 || tile_height == 0 || tile_width % 16 != 0 || tile_height % 16 != 0 ||
            tile_width > width + 15 || tile_height > height + 15)
            return "its tiles of " + std::to_string(tile_width) + " x " + std::to_string(tile_height) + " are not usable";
        layout.chunk_width = int(tile_width);
        layout.chunk_height = int(tile_height);
    } else {
        layout.chunk_width = int(width);
        layout.chunk_height = int(std::clamp<std::uint64_t>(ifd.value(ROWS_PER_STRIP, height), 1, height));
    }
    return std::nullopt;
}

// ---- Decompressing one chunk ------------------------------------------------------------------------
// Each fills out (exactly its size) from in; false when in ends first.

bool packbits(const std::vector<uchar>& in, std::vector<uchar>& out) {
    std::size_t i = 0, o = 0;
    while (o < out.size() && i < in.size()) {
        const int n = static_cast<signed char>(in[i++]);
        if (n >= 0) {
            const std::size_t run = std::min<std::size_t>(std::size_t(n) + 1, std::min(in.size() - i, out.size() - o));
            std::memcpy(out.data() + o, in.data() + i, run);
            i += run;
            o += run;
        } else if (n != -128 && i < in.size()) {
            const std::size_t run = std::min<std::size_t>(std::size_t(1 - n), out.size() - o);
            std::memset(out.data() + o, in[i++], run);
            o += run;
        }
    }
    return o == out.size();
}

// TIFF's LZW: codes from 9 to 12 bits, most significant bit first, widened one code early.
bool lzw(const std::vector<uchar>& in, std::vector<uchar>& out) {
    constexpr int CLEAR = 256, END = 257, FIRST_FREE = 258, MAX_CODES = 4096;
    if (in.size() >= 2 && in[0] == 0 && (in[1] & 1)) damaged("a strip is compressed with the LZW of TIFF's early drafts");
    std::vector<std::uint16_t> prefix(MAX_CODES);
    std::vector<uchar> suffix(MAX_CODES), first(MAX_CODES);
    std::vector<std::uint16_t> length(MAX_CODES);
    for (int c = 0; c < 256; ++c) {
        suffix[std::size_t(c)] = first[std::size_t(c)] = uchar(c);
        length[std::size_t(c)] = 1;
    }
    int width = 9, next = FIRST_FREE, previous = -1;
    std::size_t bit = 0, o = 0;
    const std::size_t bits = in.size() * 8;
    // Writes the string of code at o (cut off at the end of out).
    const auto put_string = [&](int code) {
        const std::size_t n = length[std::size_t(code)];
        std::size_t at = o + n;
        for (int c = code; c >= 0 && at > o;) {
            --at;
            if (at < out.size()) out[at] = suffix[std::size_t(c)];
            c = length[std::size_t(c)] > 1 ? prefix[std::size_t(c)] : -1;
        }
        o = std::min(out.size(), o + n);
    };
    while (o < out.size() && bit + std::size_t(width) <= bits) {
        int code = 0;
        for (int k = 0; k < width; ++k, ++bit) code = (code << 1) | ((in[bit >> 3] >> (7 - (bit & 7))) & 1);
        if (code == CLEAR) {
            width = 9;
            next = FIRST_FREE;
            previous = -1;
            continue;
        }
        if (code == END) break;
        if (previous < 0) {
            if (code >= 256) damaged("an LZW strip does not start with a plain byte");
            put_string(code);
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= MAX_CODES)) damaged("an LZW strip holds an unknown code");
        if (next < MAX_CODES) {
            prefix[std::size_t(next)] = std::uint16_t(previous);
            suffix[std::size_t(next)] = first[std::size_t(code == next ? previous : code)];
            first[std::size_t(next)] = first[std::size_t(previous)];
            length[std::size_t(next)] = std::uint16_t(length[std::size_t(previous)] + 1);
            ++next;
        }
        put_string(code);
        previous = code;
        if (next >= (1 << width) - 1 && width < 12) ++width;
    }
    return o == out.size();
}

bool deflate(const std::vector<uchar>& in, std::vector<uchar>& out) {
    if (in.size() > UINT32_MAX || out.size() > UINT32_MAX) damaged("a strip is larger than Deflate can hold");
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw std::bad_alloc();
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = uInt(in.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const std::size_t made = out.size() - stream.avail_out;
    inflateEnd(&stream);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    if (status == Z_DATA_ERROR || status == Z_NEED_DICT) damaged("a Deflate strip is not valid Deflate data");
    return made == out.size();
}

// ---- Reading all chunks ---------------------------------------------------------------------------

// The most bytes of pixels one stored byte of each method can give: PackBits repeats a byte at
// most 128 times for two bytes, Deflate makes at most 258 bytes of a quarter byte (some 1032 a
// byte), and each LZW code of at least 9 bits gives at most a string of 4096 bytes.
std::uint64_t most_pixel_bytes_per_stored_byte(int compression) {
    switch (compression) {
        case NONE: return 1;
        case PACKBITS: return 64;
        case LZW: return 4096 * 8 / 9 + 1;
        default: return 1032;
    }
}

// The bytes of pixels chunk index holds once decompressed.
std::uint64_t chunk_pixel_bytes(const Layout& layout, std::size_t index) {
    const std::int64_t per_plane = layout.across() * layout.down();
    const std::int64_t y0 = (std::int64_t(index) % per_plane) / layout.across() * layout.chunk_height;
    // The last strip holds only the rows left; tiles are always whole.
    const std::int64_t rows = layout.tiled ? layout.chunk_height : std::min<std::int64_t>(layout.chunk_height, layout.height - y0);
    return std::uint64_t(layout.chunk_row_values()) * std::uint64_t(layout.bytes) * std::uint64_t(rows);
}

// Finds the chunks and checks each against the file before any memory is spent on the picture:
// it must lie inside the file, be no far larger than its pixels, and be large enough to give them.
void locate_chunks(Ifd& ifd, Layout& layout) {
    const std::uint64_t chunks = std::uint64_t(layout.chunks());
    layout.offsets = ifd.values(layout.tiled ? TILE_OFFSETS : STRIP_OFFSETS, chunks);
    layout.byte_counts = ifd.values(layout.tiled ? TILE_BYTE_COUNTS : STRIP_BYTE_COUNTS, chunks);
    if (layout.offsets.size() != chunks || layout.byte_counts.size() != chunks)
        damaged("it names " + std::to_string(layout.offsets.size()) + " of its " + std::to_string(chunks) + " " +
                (layout.tiled ? "tiles" : "strips"));
    const std::uint64_t most_per_byte = most_pixel_bytes_per_stored_byte(layout.compression);
    for (std::size_t i = 0; i < chunks; ++i) {
        const std::uint64_t pixel_bytes = chunk_pixel_bytes(layout, i), stored = layout.byte_counts[i];
        // No method here makes data much larger than its pixels; a chunk that claims so is damaged.
        if (stored > pixel_bytes * 2 + 4096) damaged("a strip is far larger than its pixels");
        if (layout.offsets[i] > std::uint64_t(ifd.file_size()) || stored > std::uint64_t(ifd.file_size()) - layout.offsets[i])
            damaged("a strip lies beyond the file's end");
        if (stored * most_per_byte < pixel_bytes) damaged("a strip holds fewer pixels than it should");
    }
}

// The chunk's samples as stored (16-bit ones in the file's byte order), with the predictor undone.
void decode_chunk(Ifd& ifd, const Layout& layout, std::size_t index, int rows, std::vector<uchar>& in,
                  std::vector<uchar>& out) {
    const std::size_t row_values = std::size_t(layout.chunk_row_values());
    const std::size_t row_bytes = row_values * std::size_t(layout.bytes);
    out.resize(row_bytes * std::size_t(rows));
    const std::uint64_t stored = layout.byte_counts[index];  // checked by locate_chunks
    in.resize(std::size_t(stored));
    if (!ifd.read(qint64(layout.offsets[index]), in.data(), qint64(stored))) damaged("a strip lies beyond the file's end");
    bool whole = false;
    switch (layout.compression) {
        case NONE:
            whole = in.size() >= out.size();
            std::memcpy(out.data(), in.data(), std::min(in.size(), out.size()));
            break;
        case PACKBITS: whole = packbits(in, out); break;
        case LZW: whole = lzw(in, out); break;
        default: whole = deflate(in, out); break;
    }
    if (!whole) damaged("a strip holds fewer pixels than it should");
    if (layout.predictor) {
        const std::size_t step = std::size_t(layout.samples_per_chunk());
        for (int y = 0; y < rows; ++y) {
            uchar* row = out.data() + std::size_t(y) * row_bytes;
            if (layout.bytes == 1) {
                for (std::size_t i = step; i < row_bytes; ++i) row[i] = uchar(row[i] + row[i - step]);
                continue;
            }
            // 16-bit samples are differences of whole samples, each in the file's byte order.
            const std::size_t hi = layout.big_endian ? 0 : 1, lo = 1 - hi;
            for (std::size_t i = step; i < row_values; ++i) {
                uchar* v = row + 2 * i;
                const uchar* before = v - 2 * step;
                const unsigned sum = ((unsigned(v[hi]) << 8) | v[lo]) + ((unsigned(before[hi]) << 8) | before[lo]);
                v[hi] = uchar(sum >> 8);
                v[lo] = uchar(sum);
            }
        }
    }
}

// A 16-bit sample reduced to 8 bits, rounded to the nearest as Qt reduces 16-bit pictures, so that a
// photo read here has the tones Qt would give it.
uchar to_8_bits(unsigned v) { return uchar((v * 255 + 32767) / 65535); }

// A premultiplied colour value made straight: colour * most / alpha, rounded, at most most; 0 under
// a fully transparent alpha, which hides any colour.
unsigned straight(unsigned colour, unsigned alpha, unsigned most) {
    if (alpha == 0) return 0;
    return std::min<unsigned>(most, unsigned((std::uint64_t(colour) * most + alpha / 2) / alpha));
}

}  // namespace

TiffColours tiff_colours(QIODevice& device) {
    TiffColours colours;
    try {
        Ifd ifd(device);
        colours.space = space_of(ifd);
        if (colours.space == ProfileSpace::cmyk || colours.space == ProfileSpace::grey) {
            Layout layout;
            if (const std::optional<std::string> why = unreadable(ifd, colours.space, layout)) colours.unreadable = *why;
            else colours.alpha = layout.alpha_sample >= 0;
        }
    } catch (const std::exception&) {
        colours = TiffColours();
    }
    return colours;
}

TiffSamples read_tiff_samples(QIODevice& device) {
    Ifd ifd(device);
    const ProfileSpace space = space_of(ifd);
    if (space != ProfileSpace::cmyk && space != ProfileSpace::grey)
        throw std::runtime_error("the TIFF photo holds neither CMYK inks nor grey tones");
    Layout layout;
    if (const std::optional<std::string> why = unreadable(ifd, space, layout))
        throw std::runtime_error(std::string("the TIFF photo's ") + (space == ProfileSpace::cmyk ? "CMYK" : "grey") +
                                 " cannot be read: " + *why);
    const std::int64_t pixels = std::int64_t(layout.width) * layout.height;
    if (pixels > PICTURE_MAX_PIXELS)
        throw std::runtime_error("the picture has " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                                 " = " + std::to_string(pixels) + " pixels, which exceeds limit of " +
                                 std::to_string(PICTURE_MAX_PIXELS) + " pixels");
    locate_chunks(ifd, layout);

    TiffSamples result;
    result.size = QSize(layout.width, layout.height);
    result.space = space;
    result.bits = layout.bytes * 8;
    const std::size_t width = std::size_t(layout.width), colours = std::size_t(layout.colours);
    result.colours.resize(width * std::size_t(layout.height) * colours);
    if (layout.alpha_sample >= 0) {
        result.alpha = QImage(result.size, QImage::Format_Grayscale8);
        if (result.alpha.isNull()) throw std::bad_alloc();
    }
    // 16-bit colours under an associated alpha are made straight before they are reduced, which
    // keeps the tones of faint pixels; all other samples are reduced as they are read.
    const bool wide = layout.bytes == 2 && layout.associated;
    std::vector<std::uint16_t> wide_colours, wide_alpha;
    if (wide) {
        wide_colours.resize(result.colours.size());
        wide_alpha.resize(width * std::size_t(layout.height));
    }
    const std::size_t hi = layout.big_endian ? 0 : 1, lo = 1 - hi;
    std::vector<uchar> in, out;
    const int plane_count = layout.planes ? layout.samples : 1;
    const std::int64_t per_plane = layout.across() * layout.down();
    for (int plane = 0; plane < plane_count; ++plane)
        for (std::int64_t chunk = 0; chunk < per_plane; ++chunk) {
            const int x0 = int((chunk % layout.across()) * layout.chunk_width);
            const int y0 = int((chunk / layout.across()) * layout.chunk_height);
            // The last strip holds only the rows left; tiles are always whole.
            const int stored_rows = layout.tiled ? layout.chunk_height : std::min(layout.chunk_height, layout.height - y0);
            decode_chunk(ifd, layout, std::size_t(plane * per_plane + chunk), stored_rows, in, out);
            const int rows = std::min(layout.chunk_height, layout.height - y0);
            const int columns = std::min(layout.chunk_width, layout.width - x0);
            const int step = layout.samples_per_chunk();
            const std::size_t sample_bytes = std::size_t(layout.bytes);
            for (int y = 0; y < rows; ++y) {
                const uchar* from = out.data() + std::size_t(y) * std::size_t(layout.chunk_row_values()) * sample_bytes;
                const std::size_t first = std::size_t(y0 + y) * width + std::size_t(x0);
                uchar* alpha = layout.alpha_sample >= 0 ? result.alpha.scanLine(y0 + y) + x0 : nullptr;
                for (int x = 0; x < columns; ++x) {
                    const std::size_t pixel = first + std::size_t(x);
                    for (int s = 0; s < step; ++s, from += sample_bytes) {
                        const int sample = layout.planes ? plane : s;
                        if (sample >= layout.colours && sample != layout.alpha_sample) continue;
                        const unsigned v = sample_bytes == 1 ? from[0] : (unsigned(from[hi]) << 8) | from[lo];
                        if (wide) {
                            if (sample < layout.colours) wide_colours[pixel * colours + std::size_t(sample)] = std::uint16_t(v);
                            else wide_alpha[pixel] = std::uint16_t(v);
                            continue;
                        }
                        const uchar v8 = sample_bytes == 1 ? uchar(v) : to_8_bits(v);
                        if (sample < layout.colours) result.colours[pixel * colours + std::size_t(sample)] = v8;
                        else alpha[x] = v8;
                    }
                }
            }
        }
    // Colours made straight where the alpha is associated, then grey stored with 0 as white turned.
    if (wide || layout.associated || layout.min_is_white)
        for (int y = 0; y < layout.height; ++y) {
            uchar* alpha = layout.alpha_sample >= 0 ? result.alpha.scanLine(y) : nullptr;
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t pixel = std::size_t(y) * width + x;
                uchar* to = result.colours.data() + pixel * colours;
                if (wide) alpha[x] = to_8_bits(wide_alpha[pixel]);
                for (std::size_t c = 0; c < colours; ++c) {
                    if (wide) to[c] = to_8_bits(straight(wide_colours[pixel * colours + c], wide_alpha[pixel], 65535));
                    else if (layout.associated) to[c] = uchar(straight(to[c], alpha[x], 255));
                    if (layout.min_is_white) to[c] = uchar(255 - to[c]);
                }
            }
        }
    return result;
}

}  // namespace orv
