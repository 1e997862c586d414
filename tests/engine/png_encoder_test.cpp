#include "picture/png_encoder.h"

#include "picture/picture_io.h"
#include "tests/engine/engine_fixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <zlib.h>

namespace orv {
namespace {

// A photo-like picture: smooth colour fields, edges and a little noise; seed makes each different.
QImage photo_like(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int noise = int(random() % 7) - 3;
            const bool edge = (x + 2 * y) % 97 < 40;
            line[3 * x + 0] = uchar(std::clamp((x * 255) / std::max(1, width - 1) + noise, 0, 255));
            line[3 * x + 1] = uchar(std::clamp((edge ? 200 : 60) + noise, 0, 255));
            line[3 * x + 2] = uchar(std::clamp((y * 255) / std::max(1, height - 1) - noise, 0, 255));
        }
    }
    return picture;
}

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    return (std::uint32_t(uchar(bytes[at])) << 24) | (std::uint32_t(uchar(bytes[at + 1])) << 16) |
           (std::uint32_t(uchar(bytes[at + 2])) << 8) | uchar(bytes[at + 3]);
}

// Walks the file on its own, without libpng: the chunks in order with their checksums, and the
// image data inflated in one piece with zlib's own check of the stream's Adler-32. Returns the
// chunk types and puts the raw filtered rows into rows.
std::vector<std::string> checked_chunks(const std::string& file, std::string& rows) {
    std::vector<std::string> types;
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::string stream;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = big_endian(file, at);
        const std::string type = file.substr(at + 4, 4);
        const std::string body = file.substr(at + 4, 4 + std::size_t(length));
        const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
        EXPECT_EQ(big_endian(file, at + 8 + length), std::uint32_t(crc)) << "checksum of " << type;
        if (type == "IDAT") stream += body.substr(4);
        types.push_back(type);
        at += 12 + length;
    }
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    // Room for what the header promises, and one byte more to catch a stream that holds more.
    rows.assign(std::size_t(big_endian(file, 20)) * (1 + std::size_t(big_endian(file, 16)) * 4) + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(rows.data());
    z.avail_out = uInt(rows.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
    rows.resize(z.total_out);
    inflateEnd(&z);
    return types;
}

std::string png_bytes(const QImage& picture, const QByteArray& image_data, const PngExtras& extras = {}) {
    std::string file;
    write_png_file(picture.size(), image_data, extras, [&](const char* data, std::size_t size) { file.append(data, size); });
    return file;
}

QImage decoded_by_qt(const std::string& file) {
    QByteArray bytes(file.data(), qsizetype(file.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

// Pictures of one row, of rows wider than a band, of one band exactly and of many bands; flat,
// smooth and noisy: every one comes back with its pixels, opaque, in a file whose chunks, checksums
// and compressed stream are sound.
TEST(PngEncoder, WritesSoundFilesThatHoldThePixels) {
    const struct {
        const char* name;
        QImage picture;
    } cases[] = {
        {"one pixel", photo_like(1, 1, 1)},
        {"one row", photo_like(700, 1, 2)},
        {"a column", photo_like(1, 900, 3)},
        {"flat", QImage(640, 480, QImage::Format_RGB888)},
        {"many bands", photo_like(1000, 1100, 4)},
        {"rows of more than a band", test::noise_picture(300000, 3, 5)},
        {"noise over several bands", test::noise_picture(777, 900, 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture = c.picture;
        if (std::string(c.name) == "flat") picture.fill(QColor(12, 200, 77));
        const std::string file = png_bytes(picture, png_image_data(picture));
        std::string rows;
        const std::vector<std::string> types = checked_chunks(file, rows);
        ASSERT_GE(types.size(), 3u);
        EXPECT_EQ(types.front(), "IHDR");
        EXPECT_EQ(types.back(), "IEND");
        EXPECT_EQ(rows.size(), std::size_t(picture.height()) * (1 + std::size_t(picture.width()) * 4));
        const QImage stored = decoded_by_qt(file);
        ASSERT_FALSE(stored.isNull());
        EXPECT_TRUE(stored.hasAlphaChannel());
        bool opaque = true;
        for (int y = 0; y < stored.height() && opaque; ++y)
            for (int x = 0; x < stored.width() && opaque; ++x) opaque = qAlpha(stored.pixel(x, y)) == 255;
        EXPECT_TRUE(opaque);
        EXPECT_TRUE(stored.convertToFormat(QImage::Format_RGB888) == picture);
    }
}

// Rows handed in as they become final, in uneven steps and with pauses at every band's edge, give
// the same file as the whole picture at once, and so does another picture format.
TEST(PngEncoder, TheFileDoesNotDependOnHowTheRowsArrive) {
    // Bands of many rows, and rows so wide that every row is a band of its own.
    for (const QImage& picture : {photo_like(1200, 700, 7), test::noise_picture(300000, 4, 11)}) {
        const QByteArray at_once = png_image_data(picture);
        for (const int step : {1, 37, 219, 1000}) {
            SCOPED_TRACE(step);
            PngImageData data(picture.size());
            // Each step's rows are handed in from a copy that is gone before the next step: rows
            // are not read after rows_final returns.
            for (int rows = step; rows < picture.height(); rows += step) {
                QImage passing = picture.copy();
                data.rows_final(passing.constBits(), passing.bytesPerLine(), rows);
                passing.fill(0);
            }
            EXPECT_EQ(data.finish(picture), at_once);
        }
        EXPECT_EQ(png_image_data(picture.convertToFormat(QImage::Format_RGB32)), at_once);
    }
}

// The rows take the filter that suits them, so the file is no larger than the one libpng writes at
// the same compression level with its own filter choice.
TEST(PngEncoder, FilesAreAsSmallAsLibpngs) {
    for (const QImage& picture : {photo_like(900, 700, 8), test::noise_picture(300, 200, 9)}) {
        QByteArray qt;
        QBuffer buffer(&qt);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(50);  // zlib level 4
        ASSERT_TRUE(writer.write(picture.convertToFormat(QImage::Format_RGBA8888)));
        const std::string ours = png_bytes(picture, png_image_data(picture));
        EXPECT_LE(double(ours.size()), 1.01 * double(qt.size())) << "libpng: " << qt.size();
    }
}

// The profile and resolution chunks hold what they are given, in the place readers expect.
TEST(PngEncoder, WritesTheProfileAndTheResolution) {
    const QImage picture = photo_like(20, 10, 10);
    PngExtras extras;
    QColorSpace space(QColorSpace::DisplayP3);
    extras.icc_profile = space.iccProfile();
    extras.dots_per_meter_x = 11811;
    extras.dots_per_meter_y = 5905;
    const std::string file = png_bytes(picture, png_image_data(picture), extras);
    std::string rows;
    const std::vector<std::string> expected = {"IHDR", "iCCP", "pHYs", "IDAT", "IEND"};
    EXPECT_EQ(checked_chunks(file, rows), expected);
    const QImage stored = decoded_by_qt(file);
    EXPECT_EQ(stored.colorSpace().iccProfile(), extras.icc_profile);
    EXPECT_EQ(stored.dotsPerMeterX(), 11811);
    EXPECT_EQ(stored.dotsPerMeterY(), 5905);
}

}  // namespace
}  // namespace orv
