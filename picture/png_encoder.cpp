#include "picture/png_encoder.h"

#include "metadata/png_chunk.h"
#include "pixels/parallel.h"
#include "pixels/thread_priority.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <zlib.h>

namespace orv {

namespace {

constexpr int BYTES_PER_PIXEL = 4;
constexpr std::size_t BAND_BYTES = std::size_t(1) << 20;  // filtered bytes a band holds, at least one row
constexpr std::size_t WINDOW = 32768;                     // deflate's window: what primes a band's compressor
constexpr int LEVEL = 4;
constexpr std::size_t IDAT_BYTES = std::size_t(1) << 20;

// One row as RGBA with full alpha, the layout the file stores.
void expand_row(const uchar* rgb, int width, uchar* rgba) {
    if constexpr (std::endian::native == std::endian::little) {
        // A whole pixel per store, which the compiler can also spread over vector registers.
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = 0xFF000000u | std::uint32_t(rgb[3 * x]) | (std::uint32_t(rgb[3 * x + 1]) << 8) |
                                        (std::uint32_t(rgb[3 * x + 2]) << 16);
            std::memcpy(rgba + 4 * std::size_t(x), &pixel, 4);
        }
    } else {
        for (int x = 0; x < width; ++x) {
            rgba[4 * x + 0] = rgb[3 * x + 0];
            rgba[4 * x + 1] = rgb[3 * x + 1];
            rgba[4 * x + 2] = rgb[3 * x + 2];
            rgba[4 * x + 3] = 255;
        }
    }
}

// The filters' predictions of a byte from the byte to its left (a), above (b) and above-left (c).
inline int average(int a, int b) { return (a + b) >> 1; }
inline int paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// How far a filtered byte is from zero, read as a signed byte.
inline unsigned cost(int filtered) {
    const uchar value = uchar(filtered);
    return std::min(value, uchar(-value));
}

// Filters one row (n bytes; prev is the row above, zeros for the first) into out: the filter type
// byte, then the filtered bytes. The type is the one with the smallest sum of absolute signed
// values, the first of them on a tie, in the order None, Sub, Up, Average, Paeth. The loops have
// no branches on the position, so that the compiler can run them on vector registers: filtering
// costs about as much as compressing otherwise.
void filter_row(const uchar* cur, const uchar* prev, std::size_t n, uchar* out) {
    constexpr std::size_t bpp = BYTES_PER_PIXEL;
    unsigned none = 0, sub = 0, up = 0, avg = 0, pae = 0;
    for (std::size_t i = 0; i < bpp && i < n; ++i) {  // the first pixel has nothing to its left
        const int x = cur[i], b = prev[i];
        none += cost(x);
        sub += cost(x);
        up += cost(x - b);
        avg += cost(x - (b >> 1));
        pae += cost(x - b);
    }
    std::uint64_t sums[5] = {none, sub, up, avg, pae};
    // Sums in 32 bits for blocks of rows short enough not to overflow (255 x 2^24 < 2^32).
    for (std::size_t start = bpp; start < n; start += std::size_t(1) << 24) {
        const std::size_t end = std::min(n, start + (std::size_t(1) << 24));
        none = sub = up = avg = pae = 0;
        for (std::size_t i = start; i < end; ++i) {
            const int x = cur[i], a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
            none += cost(x);
            sub += cost(x - a);
            up += cost(x - b);
            avg += cost(x - average(a, b));
            pae += cost(x - paeth(a, b, c));
        }
        sums[0] += none;
        sums[1] += sub;
        sums[2] += up;
        sums[3] += avg;
        sums[4] += pae;
    }
    const int type = int(std::min_element(sums, sums + 5) - sums);
    out[0] = uchar(type);
    uchar* o = out + 1;
    const std::size_t head = std::min(bpp, n);
    switch (type) {
        case 0:
            std::memcpy(o, cur, n);
            break;
        case 1:
            std::memcpy(o, cur, head);
            for (std::size_t i = bpp; i < n; ++i) o[i] = uchar(cur[i] - cur[i - bpp]);
            break;
        case 2:
            for (std::size_t i = 0; i < n; ++i) o[i] = uchar(cur[i] - prev[i]);
            break;
        case 3:
            for (std::size_t i = 0; i < head; ++i) o[i] = uchar(cur[i] - (prev[i] >> 1));
            for (std::size_t i = bpp; i < n; ++i) o[i] = uchar(cur[i] - average(cur[i - bpp], prev[i]));
            break;
        default:
            for (std::size_t i = 0; i < head; ++i) o[i] = uchar(cur[i] - prev[i]);
            for (std::size_t i = bpp; i < n; ++i) o[i] = uchar(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
            break;
    }
}

[[noreturn]] void compressor_failed(int code) {
    if (code == Z_MEM_ERROR) throw std::bad_alloc();
    throw std::runtime_error("PNG compression failed (zlib error " + std::to_string(code) + ")");
}

// A raw deflate compressor, ended however it leaves.
struct Deflater {
    z_stream stream{};
    Deflater() {
        const int code = deflateInit2(&stream, LEVEL, Z_DEFLATED, -15, 8, Z_FILTERED);
        if (code != Z_OK) compressor_failed(code);
    }
    ~Deflater() { deflateEnd(&stream); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

void put32(std::string& to, std::uint32_t value) {
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    to.append(bytes, 4);
}

}  // namespace

PngImageData::PngImageData(QSize size) : size_(size) {
    if (size.isEmpty()) throw std::invalid_argument("there is no picture to encode");
    const std::size_t filtered_row = 1 + std::size_t(size.width()) * BYTES_PER_PIXEL;
    rows_per_band_ = int(std::max<std::size_t>(1, BAND_BYTES / filtered_row));
    bands_.resize(std::size_t((size.height() + rows_per_band_ - 1) / rows_per_band_));
}

PngImageData::~PngImageData() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (background_.joinable()) background_.join();
}

int PngImageData::first_filtered_row(int band) const {
    const std::size_t filtered_row = 1 + std::size_t(size_.width()) * BYTES_PER_PIXEL;
    const int y0 = band * rows_per_band_;
    // The rows just before the band are filtered again, so that its compressor can be primed with
    // the data that precedes it in the stream without waiting for the band before.
    const int primer_rows = int(std::min<std::size_t>(std::size_t(y0), (WINDOW + filtered_row - 1) / filtered_row));
    return y0 - primer_rows;
}

int PngImageData::first_row_read(int band) const { return std::max(0, first_filtered_row(band) - 1); }

void PngImageData::compress_band(int band, const Rows& rows) {
    const int width = size_.width();
    const std::size_t row_bytes = std::size_t(width) * BYTES_PER_PIXEL;
    const std::size_t filtered_row = 1 + row_bytes;
    const int y0 = band * rows_per_band_;
    const int y1 = std::min(size_.height(), y0 + rows_per_band_);
    const int first = first_filtered_row(band);

    std::vector<uchar> filtered(std::size_t(y1 - first) * filtered_row);
    std::vector<uchar> prev(row_bytes, 0), cur(row_bytes);
    // RGBA rows are filtered as they are; RGB rows get full alpha on the way.
    const auto as_stored = [&](int y, uchar* out) {
        if (rows.with_alpha) std::memcpy(out, rows.row(y), row_bytes);
        else expand_row(rows.row(y), width, out);
    };
    if (first > 0) as_stored(first - 1, prev.data());  // what the first row's filter looks at
    for (int y = first; y < y1; ++y) {
        as_stored(y, cur.data());
        filter_row(cur.data(), prev.data(), row_bytes, filtered.data() + std::size_t(y - first) * filtered_row);
        std::swap(prev, cur);
    }
    const std::size_t primer = std::size_t(y0 - first) * filtered_row;
    const uchar* data = filtered.data() + primer;
    const std::size_t length = filtered.size() - primer;

    Deflater deflater;
    z_stream& stream = deflater.stream;
    if (primer > 0) {
        const std::size_t dictionary = std::min(primer, WINDOW);
        const int code = deflateSetDictionary(&stream, data - dictionary, uInt(dictionary));
        if (code != Z_OK) compressor_failed(code);
    }
    const bool last = y1 == size_.height();
    std::string out;
    out.resize(deflateBound(&stream, uLong(length)) + 64);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = uInt(length);
    std::size_t written = 0;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + written);
        stream.avail_out = uInt(out.size() - written);
        // Every band but the last ends on a byte boundary without closing the stream, so that the
        // next band's data follows it directly.
        const int code = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        written = out.size() - stream.avail_out;
        if (code == Z_STREAM_END) break;
        if (code != Z_OK && code != Z_BUF_ERROR) compressor_failed(code);
        if (!last && stream.avail_in == 0 && stream.avail_out > 0) break;  // flushed
        out.resize(out.size() * 2);
    }
    out.resize(written);
    out.shrink_to_fit();

    Band& slot = bands_[std::size_t(band)];
    slot.deflated = std::move(out);
    slot.adler = std::uint32_t(adler32_z(adler32(0, nullptr, 0), data, length));
    slot.length = length;
}

void PngImageData::work_off(bool background) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (background) {
            changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
        } else if (queue_.empty()) {
            return;
        }
        const Work work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        std::exception_ptr failure;
        try {
            compress_band(work.band, work.rows);
        } catch (...) {
            // Kept for the thread that waits for the bands, which throws the first failure.
            failure = std::current_exception();
        }
        lock.lock();
        if (failure && !failure_) failure_ = failure;
        ++bands_done_;
        changed_.notify_all();
    }
}

void PngImageData::rows_final(const uchar* bits, qsizetype bytes_per_line, int rows) {
    const qsizetype row_bytes = qsizetype(size_.width()) * 3;
    bool queued = false;
    for (;;) {
        int band = 0;
        {
            std::lock_guard lock(mutex_);
            band = queued_bands_;
            if (band == int(bands_.size())) break;
            const int end = std::min(size_.height(), (band + 1) * rows_per_band_);
            if (end > rows) break;
        }
        // The copy is made on this thread, so that the rows may change or go once this returns.
        // Without memory for it the band waits for finish: compressing early must not fail the
        // work that makes the picture.
        Work work;
        work.band = band;
        const int first = first_row_read(band), end = std::min(size_.height(), (band + 1) * rows_per_band_);
        try {
            work.copy.resize(std::size_t(end - first) * std::size_t(row_bytes));
        } catch (const std::bad_alloc&) {
            break;
        }
        for (int y = first; y < end; ++y)
            std::memcpy(work.copy.data() + std::size_t(y - first) * std::size_t(row_bytes), bits + y * bytes_per_line,
                        std::size_t(row_bytes));
        work.rows = Rows{work.copy.data(), first, row_bytes};
        std::lock_guard lock(mutex_);
        try {
            queue_.push_back(std::move(work));  // moving a vector keeps its data where rows points
        } catch (const std::bad_alloc&) {
            break;
        }
        ++queued_bands_;
        queued = true;
    }
    if (!queued) return;
    if (!background_.joinable()) {
        try {
            background_ = std::thread([this] {
                lower_to_background_priority();  // the model's runs come first
                work_off(true);
            });
        } catch (const std::exception&) {
            return;  // no thread to spare: finish compresses every band
        }
    }
    changed_.notify_all();
}

QByteArray PngImageData::finish(const QImage& picture) {
    const bool with_alpha = picture.hasAlphaChannel();
    const QImage::Format stored = with_alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    const QImage rgb = picture.format() == stored ? picture : picture.convertToFormat(stored);
    if (rgb.isNull()) throw std::bad_alloc();
    if (rgb.size() != size_) throw std::invalid_argument("the picture does not have the size being encoded");
    std::size_t waiting = 0;
    {
        std::lock_guard lock(mutex_);
        if (with_alpha && queued_bands_ > 0)
            throw std::invalid_argument("a picture with alpha cannot finish an encoding begun from RGB rows");
        for (; queued_bands_ < int(bands_.size()); ++queued_bands_) {
            Work work;
            work.band = queued_bands_;
            work.rows = Rows{rgb.constBits(), 0, rgb.bytesPerLine(), with_alpha};  // rgb outlives the work: see below
            queue_.push_back(std::move(work));
        }
        waiting = queue_.size();
    }
    changed_.notify_all();
    // No more threads than bands to compress: a small picture stays on this thread.
    parallel_ranges(std::int64_t(std::min<std::size_t>(waiting, std::size_t(parallel_thread_count()))), 1,
                    [this](std::int64_t, std::int64_t) { work_off(false); });
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return bands_done_ == int(bands_.size()); });
        stopping_ = true;
    }
    changed_.notify_all();
    if (background_.joinable()) background_.join();
    if (failure_) std::rethrow_exception(failure_);

    std::size_t total = 6;
    for (const Band& band : bands_) total += band.deflated.size();
    std::string stream;
    stream.reserve(total);
    stream.push_back(char(0x78));  // deflate with a 32 KB window
    stream.push_back(char(0x5E));  // compressed at a level below the default; the check bits
    std::uint32_t adler = bands_.front().adler;
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        stream += bands_[i].deflated;
        if (i > 0) adler = std::uint32_t(adler32_combine(adler, bands_[i].adler, z_off_t(bands_[i].length)));
        std::string().swap(bands_[i].deflated);
    }
    put32(stream, adler);
    return QByteArray(stream.data(), qsizetype(stream.size()));
}

void write_png_file(QSize size, const QByteArray& image_data, const PngExtras& extras,
                    const std::function<void(const char* data, std::size_t size)>& write) {
    static const char signature[] = {char(0x89), 'P', 'N', 'G', '\r', '\n', char(0x1A), '\n'};
    write(signature, sizeof signature);
    std::string chunk;
    const auto put_chunk = [&](const char* type, const char* data, std::size_t length) {
        chunk.clear();
        put32(chunk, std::uint32_t(length));
        chunk.append(type, 4);
        const std::uint32_t crc = png_chunk_crc(std::string_view(type, 4), data, length);
        write(chunk.data(), chunk.size());
        if (length > 0) write(data, length);
        chunk.clear();
        put32(chunk, crc);
        write(chunk.data(), chunk.size());
    };

    std::string header;
    put32(header, std::uint32_t(size.width()));
    put32(header, std::uint32_t(size.height()));
    header += std::string{char(8), char(6), char(0), char(0), char(0)};  // 8 bits, RGBA, deflate, filtered, not interlaced
    put_chunk("IHDR", header.data(), header.size());

    if (!extras.icc_profile.isEmpty()) {
        uLongf bound = compressBound(uLong(extras.icc_profile.size()));
        std::string profile(extras.profile_name.constData(), std::size_t(extras.profile_name.size()));
        profile += std::string{char(0), char(0)};  // the name's end, then deflate
        const std::size_t start = profile.size();
        profile.resize(start + bound);
        const int code = compress2(reinterpret_cast<Bytef*>(profile.data() + start), &bound,
                                   reinterpret_cast<const Bytef*>(extras.icc_profile.constData()),
                                   uLong(extras.icc_profile.size()), Z_DEFAULT_COMPRESSION);
        if (code != Z_OK) compressor_failed(code);
        profile.resize(start + bound);
        put_chunk("iCCP", profile.data(), profile.size());
    }
    if (extras.dots_per_meter_x > 0 && extras.dots_per_meter_y > 0) {
        std::string physical;
        put32(physical, std::uint32_t(extras.dots_per_meter_x));
        put32(physical, std::uint32_t(extras.dots_per_meter_y));
        physical.push_back(char(1));  // per metre
        put_chunk("pHYs", physical.data(), physical.size());
    }
    for (qsizetype at = 0; at < image_data.size(); at += qsizetype(IDAT_BYTES)) {
        const std::size_t length = std::min<std::size_t>(IDAT_BYTES, std::size_t(image_data.size() - at));
        put_chunk("IDAT", image_data.constData() + at, length);
    }
    put_chunk("IEND", nullptr, 0);
}

QByteArray png_image_data(const QImage& picture) {
    PngImageData data(picture.size());
    return data.finish(picture);
}

}  // namespace orv
