// PNG results, encoded as 8-bit RGBA: opaque from RGB888 pixels, with their alpha from RGBA8888.
//
// The rows are cut into bands of about a megabyte that are filtered and compressed one by one,
// each band's compressor primed with the 32 KB of filtered data before it, and joined into the one
// zlib stream of the image data (as pigz does). Bands do not depend on each other, so they are
// compressed on every core at once, and a band can be compressed as soon as its rows are final,
// while the rest of the picture is still being made. The file is the same byte for byte whatever
// the threads and the order: the bands, the filters and the compression level depend on the
// picture alone.
//
// Each row takes the filter whose output has the smallest sum of absolute (signed) values, and the
// data is compressed at zlib level 4 with the strategy for filtered data: the size libpng gives
// with those settings, written in about half the time on two cores.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orv {

// The image data of one PNG: the zlib stream of its filtered rows.
class PngImageData {
public:
    explicit PngImageData(QSize size);
    ~PngImageData();  // waits for the band being compressed in the background, if any
    PngImageData(const PngImageData&) = delete;
    PngImageData& operator=(const PngImageData&) = delete;

    QSize size() const { return size_; }

    // Rows [0, rows) of the picture whose first row is at bits (RGB888, bytes_per_line apart) are
    // final. The bands they complete are copied (a band with the rows its compressor is primed
    // with) and compressed one after another on a background thread while the caller goes on;
    // bits is not read once this returns. Called on one thread; rows only grow. Never fails: a
    // band that cannot be copied or started early is compressed by finish.
    void rows_final(const uchar* bits, qsizetype bytes_per_line, int rows);

    // The whole picture (of size(); converted to RGB888 when it is not, or to RGBA8888 when it has
    // an alpha channel) is final: the bands not yet compressed are compressed on every core, and
    // the stream is returned. A picture with alpha must not follow rows_final's RGB rows
    // (std::invalid_argument). Throws std::bad_alloc, or std::runtime_error when the compressor
    // fails. Call it once.
    QByteArray finish(const QImage& picture);

private:
    // Rows to compress a band from: row y of the picture is at first + (y - first_row) * stride.
    struct Rows {
        const uchar* first = nullptr;
        int first_row = 0;
        qsizetype stride = 0;
        bool with_alpha = false;  // RGBA8888 rows, else RGB888
        const uchar* row(int y) const { return first + qsizetype(y - first_row) * stride; }
    };
    struct Work {
        int band = 0;
        std::vector<uchar> copy;  // the band's rows, when they were copied as they became final
        Rows rows;
    };
    struct Band {
        std::string deflated;
        std::uint32_t adler = 1;
        std::uint64_t length = 0;  // filtered bytes
    };
    int first_filtered_row(int band) const;  // the band's first row, or the first row it is primed with
    int first_row_read(int band) const;      // that row, or the row above it that its filter looks at
    void compress_band(int band, const Rows& rows);
    // Compresses queued bands until the queue is empty, or, in the background, until stopped.
    void work_off(bool background);

    QSize size_;
    int rows_per_band_;
    std::vector<Band> bands_;  // each written by the thread that compresses it

    std::mutex mutex_;  // guards what follows
    std::condition_variable changed_;
    std::deque<Work> queue_;
    int queued_bands_ = 0;  // bands 0 ... queued_bands_ - 1 are queued or done
    int bands_done_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread background_;
};

// What goes around the image data in the file.
struct PngExtras {
    QByteArray icc_profile;  // written in an iCCP chunk under profile_name when not empty
    QByteArray profile_name = "ICC profile";
    int dots_per_meter_x = 0;  // a pHYs chunk when both are positive
    int dots_per_meter_y = 0;
};

// Writes the PNG file of size with image_data (a finished PngImageData's stream) through write,
// chunk by chunk: signature, IHDR, iCCP, pHYs, IDAT chunks of at most a megabyte, IEND.
void write_png_file(QSize size, const QByteArray& image_data, const PngExtras& extras,
                    const std::function<void(const char* data, std::size_t size)>& write);

// The image data of picture (as finish takes it), compressed on every core.
QByteArray png_image_data(const QImage& picture);

}  // namespace orv
