// 16-bit RGB PNGs whose transparency is one colour come out as stored: the colour transparent
// wherever all 16 bits of a pixel match it, every other pixel opaque with its own colours, rows and
// interlace passes in their places.
#include "engine/png_colour_key.h"

#include "engine/picture_io.h"
#include "tests/support/test_support.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orv {
namespace {
namespace fs = std::filesystem;

using Rgb16 = std::array<std::uint16_t, 3>;

std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string be16(std::uint16_t v) { return {char(v >> 8), char(v)}; }

std::string chunk(const std::string& type, const std::string& data, bool sound_checksum = true) {
    const std::string body = type + data;
    std::uint32_t crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    if (!sound_checksum) crc ^= 1;
    return be32(std::uint32_t(data.size())) + body + be32(crc);
}

// A 16-bit RGB PNG of width x height pixels (row after row), with these tRNS chunks before its
// image data, stored plain or with Adam7's seven passes.
std::string rgb16_png(int width, int height, const std::vector<Rgb16>& pixels, const std::string& trns_chunks,
                      bool interlaced) {
    static constexpr int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::string raw;
    for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
        const int x0 = interlaced ? passes[p][0] : 0, y0 = interlaced ? passes[p][1] : 0;
        const int dx = interlaced ? passes[p][2] : 1, dy = interlaced ? passes[p][3] : 1;
        if (x0 >= width) continue;  // a pass without pixels has no rows
        for (int y = y0; y < height; y += dy) {
            raw += '\0';  // no filter
            for (int x = x0; x < width; x += dx)
                for (const std::uint16_t v : pixels[std::size_t(y * width + x)]) raw += be16(v);
        }
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::string compressed(size, '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    compressed.resize(size);
    const std::string ihdr = be32(std::uint32_t(width)) + be32(std::uint32_t(height)) + std::string("\x10\x02\x00\x00", 4) +
                             char(interlaced ? 1 : 0);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + trns_chunks + chunk("IDAT", compressed) + chunk("IEND", "");
}

std::string trns(const Rgb16& key, bool sound_checksum = true) {
    return chunk("tRNS", be16(key[0]) + be16(key[1]) + be16(key[2]), sound_checksum);
}

TEST(PngColourKey, SixteenBitRgbWithATransparentColourIsReadAsStored) {
    // 7 x 5 pixels, so that every interlace pass holds some; the key's colour at three places, and
    // a colour with the key's high bytes (the same once reduced to 8 bits), which stays opaque.
    const int width = 7, height = 5;
    const Rgb16 key = {0x1234, 0xABCD, 0x0F0F}, near_key = {0x1200, 0xAB00, 0x0F00};
    std::vector<Rgb16> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.push_back({std::uint16_t(i * 1871), std::uint16_t(65535 - i * 997), std::uint16_t((i * 40503) & 0xFFFF)});
    for (const int at : {0, 9, 34}) pixels[std::size_t(at)] = key;
    pixels[20] = near_key;
    const struct {
        const char* what;
        std::string trns_chunks;
        bool interlaced;
        bool transparent;  // whether the key's pixels come out transparent
    } rows[] = {
        {"stored plain", trns(key), false, true},
        {"interlaced", trns(key), true, true},
        // libpng skips a chunk whose checksum is wrong, and takes the next one.
        {"after a tRNS chunk with a broken checksum", trns({1, 2, 3}, false) + trns(key), true, true},
        {"only with a broken checksum: opaque", trns(key, false), false, false},
        {"without tRNS: opaque", "", true, false},
    };
    test::TempDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path photo = dir / "photo.png";
        test::write_file(photo, rgb16_png(width, height, pixels, row.trns_chunks, row.interlaced));
        const QImage picture = read_picture(photo);
        ASSERT_EQ(picture.format(), row.transparent ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        ASSERT_EQ(picture.size(), QSize(width, height));
        for (int i = 0; i < width * height; ++i) {
            const Rgb16& stored = pixels[std::size_t(i)];
            const QColor expected((stored[0] * 255 + 32767) / 65535, (stored[1] * 255 + 32767) / 65535,
                                  (stored[2] * 255 + 32767) / 65535, row.transparent && stored == key ? 0 : 255);
            EXPECT_EQ(picture.pixelColor(i % width, i / width), expected) << "pixel " << i;
        }
    }
}

// The view Qt's reader gets: the same bytes without the ranges left out, wherever reads start.
TEST(PngColourKey, TheViewWithoutTheChunksReadsTheOtherBytes) {
    QBuffer device;
    device.setData("0123456789abcdefghij");
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    DeviceWithout view(device, {{2, 3}, {10, 4}, {19, 1}});
    ASSERT_TRUE(view.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_EQ(view.size(), 12);
    EXPECT_EQ(view.readAll(), "0156789efghi");
    ASSERT_TRUE(view.seek(4));
    EXPECT_EQ(view.read(4), "789e");
    ASSERT_TRUE(view.seek(2));
    EXPECT_EQ(view.read(1), "5");
}

}  // namespace
}  // namespace orv
