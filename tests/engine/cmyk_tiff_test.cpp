// The CMYK TIFF reader on hostile directories: each is refused with its reason before the picture
// or the tag's values cost memory (a sanitizer build also reports any overflow on the way).
#include "engine/cmyk_tiff.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>

namespace orv {
namespace {

struct TiffTag {
    std::uint16_t tag, type;  // type 3 SHORT, 4 LONG
    std::uint32_t count, value;
};

void put(QByteArray& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.append(char((value >> (8 * i)) & 0xFF));
}

// A little-endian TIFF: the header, one directory of tags (in order), then data, which starts at
// data_at(tags.size()).
std::uint32_t data_at(std::size_t tag_count) { return std::uint32_t(8 + 2 + 12 * tag_count + 4); }
QByteArray tiff(const std::vector<TiffTag>& tags, const QByteArray& data) {
    QByteArray bytes("II*\0", 4);
    put(bytes, 8, 4);
    put(bytes, std::uint32_t(tags.size()), 2);
    for (const TiffTag& t : tags) {
        put(bytes, t.tag, 2);
        put(bytes, t.type, 2);
        put(bytes, t.count, 4);
        put(bytes, t.value, t.type == 3 && t.count == 1 ? 2 : 4);
        if (t.type == 3 && t.count == 1) put(bytes, 0, 2);
    }
    put(bytes, 0, 4);
    return bytes + data;
}

// One strip of 8-bit CMYK, chunky, of width x height pixels and the given compression, whose
// stored bytes are data; strips: how many strips of rows_per_strip rows the directory claims
// (their offsets and counts then all point at data).
QByteArray cmyk_tiff(std::uint32_t width, std::uint32_t height, std::uint16_t compression, const QByteArray& data,
                     std::uint32_t rows_per_strip = 0, std::uint32_t strips = 1) {
    const std::vector<TiffTag> tags = {
        {256, 4, 1, width},      {257, 4, 1, height}, {258, 3, 1, 8}, {259, 3, 1, compression}, {262, 3, 1, 5},
        {273, 4, strips, data_at(9)}, {277, 3, 1, 4}, {278, 4, 1, rows_per_strip ? rows_per_strip : height},
        {279, 4, strips, strips == 1 ? std::uint32_t(data.size()) : data_at(9)},
    };
    return tiff(tags, data);
}

std::string refusal(const QByteArray& file) {
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    try {
        const CmykSamples samples = read_cmyk_tiff(buffer);
        return "read as " + std::to_string(samples.size.width()) + " x " + std::to_string(samples.size.height());
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

TEST(CmykTiff, HostileDirectoriesAreRefusedWithTheirReason) {
    const QByteArray zeros(2 * 2 * 4, '\0');
    const struct {
        const char* what;
        QByteArray file;
        const char* reason;
    } rows[] = {
        {"a sound picture", cmyk_tiff(2, 2, 1, zeros), "read as 2 x 2"},
        // 200 million strips, whose offsets would take 800 MB.
        {"more strip offsets than the file holds", cmyk_tiff(1, 200'000'000, 1, zeros, 1, 200'000'000),
         "the TIFF data is damaged: tag 273 lies beyond the file's end"},
        {"more pixels than any photo read", cmyk_tiff(20'000, 20'000, 8, zeros),
         "the picture has 20000 x 20000 = 400000000 pixels, which exceeds limit of 250000000 pixels"},
        // 64 MB of pixels claimed from 16 bytes of Deflate, more than Deflate can give.
        {"a tiny strip for a large picture", cmyk_tiff(4000, 4000, 8, zeros),
         "the TIFF data is damaged: a strip holds fewer pixels than it should"},
        {"a strip beyond the file's end", cmyk_tiff(2, 2, 1, zeros).chopped(8), "the TIFF data is damaged: a strip lies beyond the file's end"},
        {"a tag without values", tiff({{256, 4, 1, 2}, {257, 4, 1, 2}, {262, 3, 0, 0}}, {}),
         "the TIFF photo holds no CMYK inks"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(refusal(row.file), row.reason);
    }
}

}  // namespace
}  // namespace orv
