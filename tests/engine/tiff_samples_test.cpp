// The TIFF samples reader on every layout libtiff writes, on grey with alpha stored either way
// round, and on hostile directories: each is refused with its reason before the picture or the
// tag's values cost memory (a sanitizer build also reports any overflow on the way).
#include "engine/tiff_samples.h"

#include "tests/engine/tiff_fixture.h"
#include "tests/support/test_support.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>
#include <cstdint>
#include <random>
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
        const TiffSamples samples = read_tiff_samples(buffer);
        return "read as " + std::to_string(samples.size.width()) + " x " + std::to_string(samples.size.height());
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// A grey TIFF of 2 x 1 pixels, chunky, uncompressed, whose stored bytes are data: photometric 0
// (MinIsWhite) or 1 (MinIsBlack), and extra samples of the given kinds (0 none said, 1 associated
// alpha, 2 unassociated alpha), each of bits bits (little-endian when 16), with the horizontal
// predictor when predictor.
QByteArray grey_tiff(std::uint16_t photometric, const std::vector<std::uint16_t>& extra, const QByteArray& data,
                     std::uint32_t bits = 8, bool predictor = false) {
    const std::uint32_t samples = std::uint32_t(1 + extra.size());
    std::uint32_t extra_value = 0;
    for (std::size_t i = 0; i < extra.size(); ++i) extra_value |= std::uint32_t(extra[i]) << (16 * i);
    std::vector<TiffTag> tags = {
        {256, 4, 1, 2}, {257, 4, 1, 1}, {258, 3, 1, bits}, {259, 3, 1, 1}, {262, 3, 1, photometric},
        {273, 4, 1, 0}, {277, 3, 1, samples}, {278, 4, 1, 1}, {279, 4, 1, std::uint32_t(data.size())},
    };
    if (predictor) tags.push_back({317, 3, 1, 2});
    // Two values of a SHORT fit in the entry itself.
    if (!extra.empty()) tags.push_back({338, 3, std::uint32_t(extra.size()), extra_value});
    tags[5].value = data_at(tags.size());
    return tiff(tags, data);
}

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (const int v : values) out.append(char(v));
    return out;
}

// 16-bit samples, little-endian.
QByteArray words(std::initializer_list<int> values) {
    QByteArray out;
    for (const int v : values) put(out, std::uint32_t(v), 2);
    return out;
}

TEST(TiffSamples, GreyIsReadAsStraightTonesWithItsAlpha) {
    const struct {
        const char* what;
        QByteArray file;
        std::vector<int> tones, alpha;  // alpha empty: none read
        const char* unreadable;
    } rows[] = {
        {"black is 0", grey_tiff(1, {2}, bytes({10, 0, 200, 128})), {10, 200}, {0, 128}, ""},
        {"white is 0", grey_tiff(0, {2}, bytes({10, 0, 200, 128})), {245, 55}, {0, 128}, ""},
        {"the first unassociated alpha of two", grey_tiff(1, {0, 2}, bytes({10, 7, 0, 200, 7, 128})), {10, 200}, {0, 128}, ""},
        {"no alpha", grey_tiff(1, {}, bytes({10, 200})), {10, 200}, {}, ""},
        // Premultiplied tones made straight: 64 under 128 is 127.5, rounded up; a tone under alpha
        // 0 is hidden and given as 0; one beyond its alpha (a damaged file) is held at white.
        {"associated alpha", grey_tiff(1, {1}, bytes({64, 128, 9, 0})), {128, 0}, {128, 0}, ""},
        {"associated alpha beyond its tone", grey_tiff(1, {1}, bytes({200, 100, 255, 255})), {255, 255}, {100, 255}, ""},
        {"associated alpha, white is 0", grey_tiff(0, {1}, bytes({64, 128, 9, 0})), {127, 255}, {128, 0}, ""},
        // 16-bit samples reduced to the nearest 8-bit value: 32896 is 128 x 257, 32767 lies below
        // the middle of 127 and 128, 128 below that of 0 and 1.
        {"16 bits", grey_tiff(1, {2}, words({32896, 32767, 65535, 128}), 16), {128, 255}, {127, 0}, ""},
        {"16 bits, no alpha", grey_tiff(1, {}, words({257, 65534}), 16), {1, 255}, {}, ""},
        // A predictor belongs to compressed samples (LZW, Deflate), as libtiff reads them; on
        // uncompressed ones it is not applied.
        {"16 bits, a predictor without compression", grey_tiff(1, {2}, words({1000, 32767, 31896, 32768}), 16, true), {4, 124}, {127, 128}, ""},
        // Made straight before the reduction: 16448 under 32896 is 32767.5, which is 127.5 x 257;
        // 100 under 257 is 25500 (99 once reduced), where reducing first would leave 0 under 1.
        {"16 bits, associated alpha", grey_tiff(1, {1}, words({16448, 32896, 100, 257}), 16), {128, 99}, {128, 1}, ""},
        {"12 bits", grey_tiff(1, {2}, bytes({0, 0, 0, 0, 0, 0}), 12), {}, {}, "its tones have 12 bits"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QBuffer buffer;
        buffer.setData(row.file);
        buffer.open(QIODevice::ReadOnly);
        const TiffColours colours = tiff_colours(buffer);
        EXPECT_EQ(colours.space, ProfileSpace::grey);
        EXPECT_EQ(colours.unreadable, row.unreadable);
        EXPECT_EQ(colours.alpha, !row.alpha.empty());
        if (*row.unreadable) {
            EXPECT_EQ(refusal(row.file), std::string("the TIFF photo's grey cannot be read: ") + row.unreadable);
            continue;
        }
        const TiffSamples samples = read_tiff_samples(buffer);
        EXPECT_EQ(samples.space, ProfileSpace::grey);
        EXPECT_EQ(samples.size, QSize(2, 1));
        EXPECT_EQ(std::vector<int>(samples.colours.begin(), samples.colours.end()), row.tones);
        ASSERT_EQ(samples.alpha.isNull(), row.alpha.empty());
        if (!row.alpha.empty())
            EXPECT_EQ(std::vector<int>(samples.alpha.constBits(), samples.alpha.constBits() + 2), row.alpha);
    }
}

// Every space in 8 and 16 bits, every compression read here, the predictor, planes, strips and
// tiles (some reaching far past the picture), both byte orders, and extra samples beside the alpha:
// each photo's samples come back as written, 16-bit ones reduced to the nearest 8-bit value and
// colours under an associated alpha made straight.
TEST(TiffSamples, EveryLayoutIsReadAsWritten) {
    using test::TiffLayout;
    const std::uint16_t rgb = PHOTOMETRIC_RGB, cmyk = PHOTOMETRIC_SEPARATED, black = PHOTOMETRIC_MINISBLACK,
                        white = PHOTOMETRIC_MINISWHITE, lzw = COMPRESSION_LZW, deflate = COMPRESSION_ADOBE_DEFLATE,
                        packbits = COMPRESSION_PACKBITS, none = COMPRESSION_NONE, associated = EXTRASAMPLE_ASSOCALPHA,
                        unassociated = EXTRASAMPLE_UNASSALPHA, unspecified = EXTRASAMPLE_UNSPECIFIED;
    const struct {
        const char* what;
        TiffLayout layout;
    } rows[] = {
        {"16-bit RGB in planes, LZW strips", {37, 23, rgb, 16, {}, lzw, false, true, 0, 5}},
        {"16-bit RGB in planes, tiles far larger than the picture", {37, 23, rgb, 16, {}, lzw, false, true, 256}},
        {"16-bit RGB, Deflate tiles with the predictor, big-endian", {37, 23, rgb, 16, {}, deflate, true, false, 16, 0, true}},
        {"16-bit RGB with an associated alpha in planes", {37, 23, rgb, 16, {associated}, none, false, true, 0, 7}},
        {"8-bit RGB, PackBits strips", {37, 23, rgb, 8, {}, packbits, false, false, 0, 4}},
        {"8-bit RGB, an alpha of unstated kind", {37, 23, rgb, 8, {unspecified, unassociated}, lzw, true}},
        {"8-bit CMYK, an unstated sample before the alpha", {37, 23, cmyk, 8, {unspecified, unassociated}, lzw, true}},
        {"8-bit RGB with an associated alpha, tiles", {37, 23, rgb, 8, {associated}, deflate, false, false, 32}},
        {"16-bit CMYK, LZW tiles in planes with the predictor", {37, 23, cmyk, 16, {}, lzw, true, true, 16}},
        {"8-bit CMYK with an alpha, big-endian", {37, 23, cmyk, 8, {unassociated}, packbits, false, false, 0, 3, true}},
        {"16-bit grey, white is 0, Deflate", {37, 23, white, 16, {}, deflate, true}},
        {"8-bit grey with an associated alpha, planes", {37, 23, black, 8, {associated}, lzw, false, true, 16}},
    };
    test::TempDir dir;
    std::mt19937 random(11);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const TiffLayout& layout = row.layout;
        const int samples = layout.samples(), colours = layout.colours();
        const unsigned most = layout.bits == 16 ? 65535 : 255;
        // The alpha: the first extra sample stated to be one, or an RGB photo's first of any kind.
        int alpha = -1;
        for (std::size_t i = 0; i < layout.extra.size() && alpha < 0; ++i)
            if (layout.extra[i] != unspecified || (i == 0 && layout.photometric == rgb)) alpha = colours + int(i);
        const bool premultiplied = alpha >= 0 && layout.extra[std::size_t(alpha - colours)] == associated;
        // Straight values, then the stored ones: premultiplied by an associated alpha.
        const std::size_t pixels = std::size_t(layout.width) * layout.height;
        std::vector<std::uint16_t> straight(pixels * std::size_t(samples)), stored;
        for (std::uint16_t& v : straight) v = std::uint16_t(random() % (most + 1));
        stored = straight;
        if (premultiplied)
            for (std::size_t p = 0; p < pixels; ++p)
                for (int c = 0; c < colours; ++c) {
                    const std::size_t at = p * std::size_t(samples);
                    stored[at + std::size_t(c)] = std::uint16_t((straight[at + std::size_t(c)] * std::uint64_t(straight[at + std::size_t(alpha)]) + most / 2) / most);
                }
        const auto reduced = [&](unsigned v) { return int(layout.bits == 16 ? (v * 255 + 32767) / 65535 : v); };
        test::write_tiff(dir / "photo.tif", layout, stored);
        QFile file(QString::fromStdString((dir / "photo.tif").string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const TiffColours kind = tiff_colours(file);
        EXPECT_EQ(kind.unreadable, "");
        EXPECT_EQ(kind.alpha, alpha >= 0);
        const TiffSamples read = read_tiff_samples(file);
        EXPECT_EQ(read.space, layout.photometric == rgb ? ProfileSpace::rgb : layout.photometric == cmyk ? ProfileSpace::cmyk : ProfileSpace::grey);
        EXPECT_EQ(read.bits, layout.bits);
        ASSERT_EQ(read.size, QSize(int(layout.width), int(layout.height)));
        ASSERT_EQ(read.colours.size(), pixels * std::size_t(colours));
        ASSERT_EQ(read.alpha.isNull(), alpha < 0);
        int worst = 0;
        for (std::size_t p = 0; p < pixels; ++p) {
            const std::size_t at = p * std::size_t(samples);
            const int a = alpha < 0 ? int(most) : straight[at + std::size_t(alpha)];
            if (alpha >= 0) {
                ASSERT_EQ(read.alpha.constScanLine(int(p / layout.width))[p % layout.width], reduced(unsigned(a))) << p;
            }
            for (int c = 0; c < colours; ++c) {
                int expected = reduced(straight[at + std::size_t(c)]);
                if (layout.photometric == white) expected = 255 - expected;
                const int got = read.colours[p * std::size_t(colours) + std::size_t(c)];
                // Colours premultiplied by an alpha are as exact as the alpha leaves them; those
                // under alpha 0 are gone.
                if (premultiplied && a == 0) {
                    EXPECT_EQ(got, 0);
                } else if (premultiplied) {
                    worst = std::max(worst, std::abs(got - expected) * a / int(most));
                } else {
                    ASSERT_EQ(got, expected) << "pixel " << p << " colour " << c;
                }
            }
        }
        EXPECT_LE(worst, 1);  // the visible colour: within one level
    }
}

TEST(TiffSamples, HostileDirectoriesAreRefusedWithTheirReason) {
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
        {"a tag without values, and no strips", tiff({{256, 4, 1, 2}, {257, 4, 1, 2}, {262, 3, 0, 0}}, {}),
         "the TIFF data is damaged: libtiff cannot read it (MissingRequired: TIFF directory is missing required \"StripOffsets\" field)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(refusal(row.file), row.reason);
    }
}

}  // namespace
}  // namespace orv
