#include "engine/picture_io.h"

#include "tests/engine/tiff_fixture.h"
#include "tests/support/test_support.h"

#include <QBuffer>
#include <algorithm>
#include <cstring>
#include <fstream>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <QImageReader>
#include <QImageWriter>
#include <gtest/gtest.h>
#include <random>
#include <turbojpeg.h>
#include <vector>

namespace orv {
namespace {
namespace fs = std::filesystem;

std::string encoded(const QImage& picture, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(picture)) << writer.errorString().toStdString();
    return bytes.toStdString();
}

QImage gradient(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.setPixelColor(x, y, QColor(x * 255 / width, y * 255 / height, 90));
    return picture;
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
    return be32(std::uint32_t(data.size())) + type + data + be32(crc32(type + data));
}

// A PNG that claims a size in its header and holds no pixel data.
std::string png_header_only(std::uint32_t width, std::uint32_t height) {
    const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    // The decoder reads the header up to the first data chunk, which need not hold much.
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", "\x78\x9c") +
           png_chunk("IEND", "");
}

class PictureIo : public testing::Test {
protected:
    test::TempDir dir;
    fs::path file(const std::string& name, const std::string& bytes) {
        test::write_file(dir / name, bytes);
        return dir / name;
    }
};

TEST_F(PictureIo, DecodesEveryLayoutToPlainRgbOrRgbaWithTransparency) {
    QImage transparent(2, 1, QImage::Format_ARGB32);
    transparent.setPixel(0, 0, qRgba(200, 100, 50, 0));  // invisible, yet its colour is kept
    transparent.setPixel(1, 0, qRgba(10, 20, 30, 128));
    QImage faint = transparent;  // WebP's encoder may change colours under alpha 0
    faint.setPixel(0, 0, qRgba(200, 100, 50, 1));
    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.scanLine(0)[0] = 7;
    grey.scanLine(0)[1] = 250;
    QImage deep(2, 1, QImage::Format_RGBA64);
    deep.setPixelColor(0, 0, QColor::fromRgba64(0x8080, 0xFFFF, 0x0000, 0xFFFF));
    deep.setPixelColor(1, 0, QColor::fromRgba64(0x0101, 0x4040, 0xC0C0, 0x1000));
    QImage grey16(2, 1, QImage::Format_Grayscale16);
    reinterpret_cast<quint16*>(grey16.scanLine(0))[0] = 0x0707;
    reinterpret_cast<quint16*>(grey16.scanLine(0))[1] = 0xFAFA;
    QImage palette(2, 1, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(1, 2, 3), qRgb(250, 128, 0)});
    palette.scanLine(0)[0] = 1;
    palette.scanLine(0)[1] = 0;
    const struct {
        const char* name;
        QImage picture;
        const char* format;
        QColor first, second;
        bool reduced = false;  // from 16 bits per channel, which is said on standard error
    } cases[] = {
        {"alpha.png", transparent, "png", {200, 100, 50, 0}, {10, 20, 30, 128}},
        {"grey.png", grey, "png", {7, 7, 7}, {250, 250, 250}},
        {"deep.png", deep, "png", {128, 255, 0}, {1, 64, 192, 16}, true},
        {"deep.tif", deep, "tiff", {128, 255, 0}, {1, 64, 192, 16}, true},
        {"grey16.png", grey16, "png", {7, 7, 7}, {250, 250, 250}, true},
        {"palette.png", palette, "png", {250, 128, 0}, {1, 2, 3}},
        {"palette.bmp", palette, "bmp", {250, 128, 0}, {1, 2, 3}},
        {"lossless.webp", faint, "webp", {200, 100, 50, 1}, {10, 20, 30, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int quality = std::string(c.format) == "webp" ? 100 : -1;  // lossless
        const fs::path photo = file(c.name, encoded(c.picture, c.format, quality));
        testing::internal::CaptureStderr();
        const QImage got = read_picture(photo);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(told, c.reduced ? "engine_tests: note: " + photo.string() + " has 16 bits per channel; it is worked on and written with 8\n"
                                  : std::string()) << told;
        // Alpha is kept, straight, where some pixel is not opaque (hidden colours as stored).
        const bool translucent = c.first.alpha() != 255 || c.second.alpha() != 255;
        ASSERT_EQ(got.format(), translucent ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        ASSERT_EQ(got.size(), QSize(2, 1));
        EXPECT_EQ(got.pixelColor(0, 0), c.first);
        EXPECT_EQ(got.pixelColor(1, 0), c.second);
    }
}

// The TIFF photos that Qt's reader reads right, now read by the program itself, keep the pixels
// Qt gives them: RGB in one plane or in planes, in strips or tiles, grey either way round, CMYK by
// plain inversion, 16-bit RGB reduced to the nearest 8-bit value, in every compression read here,
// and RGB with a fourth sample of unstated kind (Panotools writes its alpha so), which Qt takes as
// the alpha.
TEST_F(PictureIo, TiffsThatQtReadsRightKeepItsPixels) {
    using test::TiffLayout;
    const struct {
        const char* name;
        TiffLayout layout;
    } cases[] = {
        {"rgb-lzw.tif", {61, 47, PHOTOMETRIC_RGB, 8, {}, COMPRESSION_LZW, true}},
        {"rgb-planes.tif", {61, 47, PHOTOMETRIC_RGB, 8, {}, COMPRESSION_PACKBITS, false, true, 0, 8}},
        {"rgb-tiles.tif", {61, 47, PHOTOMETRIC_RGB, 8, {}, COMPRESSION_ADOBE_DEFLATE, false, false, 32}},
        {"rgb-16.tif", {61, 47, PHOTOMETRIC_RGB, 16, {}, COMPRESSION_LZW, true}},
        {"grey.tif", {61, 47, PHOTOMETRIC_MINISBLACK, 8, {}, COMPRESSION_NONE}},
        {"grey-white-is-0.tif", {61, 47, PHOTOMETRIC_MINISWHITE, 8, {}, COMPRESSION_LZW}},
        {"grey-16.tif", {61, 47, PHOTOMETRIC_MINISBLACK, 16, {}, COMPRESSION_ADOBE_DEFLATE, true}},
        {"cmyk.tif", {61, 47, PHOTOMETRIC_SEPARATED, 8, {}, COMPRESSION_LZW, false, true}},
        {"rgba-unstated.tif", {61, 47, PHOTOMETRIC_RGB, 8, {EXTRASAMPLE_UNSPECIFIED}, COMPRESSION_LZW, true, false, 0, 0, false, true}},
    };
    std::mt19937 random(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> samples(std::size_t(c.layout.width) * c.layout.height * std::size_t(c.layout.samples()));
        for (std::uint16_t& v : samples) v = std::uint16_t(random() % (c.layout.bits == 16 ? 65536 : 256));
        test::write_tiff(dir / c.name, c.layout, samples);
        QImageReader qt(QString::fromStdString((dir / c.name).string()));
        const QImage by_qt = qt.read();
        ASSERT_FALSE(by_qt.isNull()) << qt.errorString().toStdString();
        testing::internal::CaptureStderr();
        const QImage read = read_picture(dir / c.name);
        testing::internal::GetCapturedStderr();
        const QImage::Format format = c.layout.extra.empty() ? QImage::Format_RGB888 : QImage::Format_RGBA8888;
        EXPECT_EQ(read.format(), format);
        EXPECT_TRUE(read == by_qt.convertToFormat(format));
    }
}

TEST_F(PictureIo, RecognisesTheFormatFromTheContentAndReadsOnlyTheHeader) {
    const fs::path misnamed = file("photo.jpg", encoded(gradient(30, 20), "png"));
    const PictureHeader header = read_picture_header(misnamed);
    EXPECT_EQ(header.format, "png");
    EXPECT_EQ(header.size, QSize(30, 20));
    EXPECT_EQ(read_picture(misnamed), gradient(30, 20));
    // A header is enough for the size, however large the picture claims to be.
    EXPECT_EQ(read_picture_header(file("huge.png", png_header_only(40000, 30000))).size, QSize(40000, 30000));
}

// A JPEG whose Exif orientation tag says "rotate 90 degrees clockwise to display".
std::string jpeg_turned_right(const QImage& picture) {
    const std::string plain = encoded(picture, "jpeg", 90);
    const std::string tiff = std::string("MM\x00\x2a\x00\x00\x00\x08", 8) +  // big-endian, IFD at 8
                             std::string("\x00\x01", 2) +                         // one entry
                             std::string("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 12) +
                             std::string(4, '\0');  // no further IFD
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = payload.size() + 2;
    const std::string app1 = std::string("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + payload;
    return plain.substr(0, 2) + app1 + plain.substr(2);
}

TEST_F(PictureIo, LeavesTheOrientationTagAlone) {
    const fs::path turned = file("turned.jpg", jpeg_turned_right(gradient(40, 10)));
    QImageReader turning(QString::fromStdString(turned.string()));
    turning.setAutoTransform(true);
    ASSERT_EQ(turning.read().size(), QSize(10, 40));  // the tag is there and understood
    EXPECT_EQ(read_picture(turned).size(), QSize(40, 10));
}

TEST_F(PictureIo, RefusesHugePicturesBeforeDecoding) {
    // 15812 x 15812 = 250,019,344 pixels: one row of them is more than the limit allows.
    try {
        read_picture(file("huge.png", png_header_only(15812, 15812)));
        FAIL() << "no error";
    } catch (const PictureError& e) {
        EXPECT_NE(std::string(e.what()).find("exceeds limit of 250000000 pixels"), std::string::npos) << e.what();
    }
}

// A 6000 x 6000 grey PNG with a transparent grey level: one byte a pixel in the file, four once
// decoded (144 MB, more than the 128 MB Qt allows by default).
std::string png_grey_with_transparency() {
    const int side = 6000;
    const std::string ihdr = be32(side) + be32(side) + std::string("\x08\x00\x00\x00\x00", 5);
    const QByteArray rows(qsizetype(side) * (side + 1), '\0');  // filter byte and pixels, all zero
    const QByteArray zlib = qCompress(rows, 1).mid(4);          // without Qt's length prefix
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("tRNS", std::string("\0\x07", 2)) +
           png_chunk("IDAT", zlib.toStdString()) + png_chunk("IEND", "");
}

TEST_F(PictureIo, DecodesPicturesAboveQtsDefaultAllocationLimit) {
    const fs::path big = file("big.png", png_grey_with_transparency());
    QImageReader::setAllocationLimit(128);  // Qt's default
    QImageReader plain(QString::fromStdString(big.string()));
    ASSERT_TRUE(plain.read().isNull());  // the fixture is large enough to be refused by default
    EXPECT_EQ(read_picture(big).size(), QSize(6000, 6000));
}

TEST_F(PictureIo, DamagedFilesEndInAnErrorThatSaysWhy) {
    const QImage picture = gradient(120, 80);
    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"missing.png", "", "No such file"},
        {"empty.png", "", "not a picture"},
        {"text.png", "just some text, not a picture", "not a picture"},
        {"cut.png", encoded(picture, "png").substr(0, 200), "truncated"},
        {"cut.jpg", encoded(picture, "jpeg", 90).substr(0, 700), "truncated"},
        {"cut.webp", encoded(picture, "webp", 90).substr(0, 300), "truncated"},
        {"cut.bmp", encoded(picture, "bmp").substr(0, 5000), "truncated"},
        {"header.png", encoded(picture, "png").substr(0, 40), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = std::string(c.name) == "missing.png" ? dir / "missing.png" : file(c.name, c.bytes);
        try {
            read_picture(path);
            ADD_FAILURE() << "no error";
        } catch (const PictureError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(path.string()), std::string::npos) << text;
            EXPECT_NE(text.find(c.says), std::string::npos) << text;
        }
    }
    EXPECT_THROW(read_picture(dir.path()), PictureError);
    EXPECT_THROW(read_picture_header(dir / "missing.png"), PictureError);
}

TEST_F(PictureIo, SurvivesHostileBytes) {
    // Flipped bytes and cut-off ends in every format: a picture or an error, never a crash.
    const QImage picture = gradient(64, 48);
    std::mt19937 random(42);
    for (const char* format : {"png", "jpeg", "webp", "bmp"}) {
        const std::string good = encoded(picture, format, 80);
        for (int round = 0; round < 40; ++round) {
            std::string bad = good;
            for (int flips = 0; flips < 1 + round % 4; ++flips) bad[random() % bad.size()] = char(random());
            if (round % 3 == 0) bad.resize(random() % bad.size());
            try {
                const QImage got = read_picture(file("hostile", bad));
                EXPECT_EQ(got.format(), QImage::Format_RGB888);
            } catch (const PictureError&) {
            }
        }
    }
}

TEST_F(PictureIo, ChoosesTheWrittenFormatFromTheExtension) {
    const struct {
        const char* name;
        PictureFormat format;
    } cases[] = {
        {"a.png", PictureFormat::png},   {"a.JPG", PictureFormat::jpeg}, {"a.jpeg", PictureFormat::jpeg},
        {"a.WebP", PictureFormat::webp}, {"a.bmp", PictureFormat::png},  {"a.tif", PictureFormat::tiff},
        {"noext", PictureFormat::png},   {"a.jpg.png", PictureFormat::png},
    };
    for (const auto& c : cases) EXPECT_EQ(picture_format_for(c.name), c.format) << c.name;
}

TEST_F(PictureIo, WritesOpaqueRgbaPng) {
    const QImage picture = gradient(33, 21);
    write_picture(picture, dir / "out.png", PictureFormat::png);
    QImageReader reader(QString::fromStdString((dir / "out.png").string()));
    const QImage stored = reader.read();
    EXPECT_TRUE(stored.hasAlphaChannel());
    EXPECT_TRUE(stored.convertToFormat(QImage::Format_ARGB32) == stored.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(read_picture(dir / "out.png"), picture);
}

TEST_F(PictureIo, WritesJpegAtFullChromaResolution) {
    const QImage picture = gradient(64, 48);
    write_picture(picture, dir / "out.jpg", PictureFormat::jpeg);
    const std::string bytes = test::read_file(dir / "out.jpg");
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = -1, colorspace = -1;
    ASSERT_EQ(tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &width,
                                  &height, &subsampling, &colorspace),
              0);
    tjDestroy(decoder);
    EXPECT_EQ(subsampling, TJSAMP_444);
    EXPECT_EQ(QSize(width, height), picture.size());
    // Quality 95: close to the original everywhere.
    const QImage back = read_picture(dir / "out.jpg");
    int worst = 0;
    for (int y = 0; y < 48; ++y)
        for (int i = 0; i < 64 * 3; ++i) worst = std::max(worst, std::abs(back.constScanLine(y)[i] - picture.constScanLine(y)[i]));
    EXPECT_LE(worst, 6);
}

TEST_F(PictureIo, WritesLossyWebp) {
    const QImage picture = gradient(64, 48);
    write_picture(picture, dir / "out.webp", PictureFormat::webp);
    const std::string bytes = test::read_file(dir / "out.webp");
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_NE(bytes.find("VP8 "), std::string::npos);  // lossy bitstream
    EXPECT_EQ(bytes.find("VP8L"), std::string::npos);  // not lossless
    EXPECT_EQ(read_picture(dir / "out.webp").size(), picture.size());
}

TEST_F(PictureIo, AFailedWriteLeavesTheTargetAsItWas) {
    test::write_file(dir / "keep.webp", "previous content");
    // Too wide for WebP: the encoder refuses after the temporary file was opened.
    EXPECT_THROW(write_picture(QImage(16384, 1, QImage::Format_RGB888), dir / "keep.webp", PictureFormat::webp),
                 PictureError);
    EXPECT_EQ(test::read_file(dir / "keep.webp"), "previous content");
    EXPECT_THROW(write_picture(QImage(), dir / "keep.webp", PictureFormat::png), PictureError);
    EXPECT_THROW(write_picture(gradient(4, 4), dir / "no" / "such" / "folder.png", PictureFormat::png), PictureError);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);  // no temporary file left behind
}

TEST_F(PictureIo, ReplacesAnExistingTargetOnlyWhenComplete) {
    test::write_file(dir / "result.png", "old");
    write_picture(gradient(10, 10), dir / "result.png", PictureFormat::png);
    EXPECT_EQ(read_picture(dir / "result.png"), gradient(10, 10));
}


std::string what_reading(const fs::path& file) {
    try {
        read_picture(file);
    } catch (const PictureError& e) {
        return e.what();
    }
    return "no error";
}

// A PNG of 64 x 48 pixels whose image data is padded with megabytes that no decoder needs.
std::string png_with_oversized_data(std::size_t extra) {
    const std::string ihdr = be32(64) + be32(48) + std::string("\x08\x02\x00\x00\x00", 5);
    const QByteArray rows(48 * (1 + 64 * 3), '\0');
    const std::string zlib = qCompress(rows, 9).mid(4).toStdString();
    std::string data = zlib + std::string(extra, '\0');
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", data) + png_chunk("IEND", "");
}

TEST_F(PictureIo, TheCostOfRefusingFollowsThePictureNotTheFile) {
    // A valid start followed by 4 GB of nothing (a sparse file: no disk space, no time to make).
    const QImage picture = gradient(64, 48);
    const struct {
        const char* name;
        std::string start;
        const char* says;
    } cases[] = {
        {"sparse.png", encoded(picture, "png").substr(0, encoded(picture, "png").size() - 12),  // no end chunk
         "far more than a 64 x 48 png picture"},
        {"sparse.jpg", encoded(picture, "jpeg", 90).substr(0, 700), "far more than a 64 x 48 jpeg picture"},
        {"sparse.bmp", encoded(picture, "bmp").substr(0, 200), "far more than a 64 x 48 bmp picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = file(c.name, c.start);
        fs::resize_file(path, std::uintmax_t(4) << 30);
        const std::string text = what_reading(path);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
    // Far more compressed data than 64 x 48 pixels can fill: refused before it is inflated.
    const std::string text = what_reading(file("padded.png", png_with_oversized_data(6 << 20)));
    EXPECT_NE(text.find("image data is far larger than its declared picture"), std::string::npos) << text;
    // The same picture with ordinary compression is fine, and so is a little slack.
    EXPECT_EQ(read_picture(file("slack.png", png_with_oversized_data(100))).size(), QSize(64, 48));
}

TEST_F(PictureIo, BmpHeadersWithAbsurdSizesAreRefusedWithoutOverflow) {
    // Width 2^31 - 1 at 13040 bits a pixel and 3145740 rows: the byte count of the rows does not
    // fit in 64 bits. A file kept from a fuzzing run.
    const std::string fixture = test::read_file(fs::path(ORV_ENGINE_FIXTURES) / "bmp-row-size-overflow.bmp");
    ASSERT_EQ(fixture.size(), 54u);
    const std::string text = what_reading(file("overflow.bmp", fixture));
    EXPECT_NE(text.find("the BMP file is truncated"), std::string::npos) << text;
}

// The picture fuzzer's seeds (fuzz/corpus/picture): each is read or cleanly refused. The PNG
// headers below declare sizes whose image data byte count does not fit in 64 bits, each at another
// step of the count (the rows, the sum of the interlace passes, deflate's overhead on top), and a
// TIFF row of 140 million pixels of 16 samples holds more values than an int counts; a sanitizer
// build stops on any overflow there.
TEST_F(PictureIo, EveryFuzzSeedIsReadOrRefusedAndAbsurdPngHeadersAreRefused) {
    const fs::path corpus = fs::path(ORV_FUZZ_CORPUS) / "picture";
    const std::vector<std::string> refused = {
        "png-ihdr-4g-square-depth-255.png", "png-ihdr-2g-square-rgba16.png",
        "png-ihdr-2g-square-rgba8-interlaced.png", "png-ihdr-2g-square-grey-alpha8.png", "bmp-row-size-overflow.bmp",
        "tiff-cmyk-damaged.tif", "tiff-cmyk-huge-strip.tif", "tiff-tag-without-values.tif",
        "tiff-cmyk-16-samples-140-megapixel-row.tif"};
    int seeds = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ++seeds;
        const bool must_refuse = std::find(refused.begin(), refused.end(), name) != refused.end();
        try {
            read_picture_header(entry.path());
        } catch (const PictureError&) {
        }
        try {
            const QImage picture = read_picture(entry.path());
            EXPECT_FALSE(must_refuse) << "read as " << picture.width() << " x " << picture.height();
            EXPECT_FALSE(picture.isNull());
        } catch (const PictureError& e) {
            EXPECT_TRUE(must_refuse) << e.what();
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
    EXPECT_GE(seeds, int(refused.size()) + 5);  // the hostile ones and a valid picture of each format
}

#ifndef _WIN32
TEST_F(PictureIo, SpecialFilesAreNeitherReadNorReplaced) {
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0644), 0);
    // Nobody writes to the FIFO: opening it the usual way would wait forever.
    EXPECT_NE(what_reading(dir / "fifo.png").find("is a FIFO, not a regular file"), std::string::npos);
    EXPECT_THROW(read_picture_header(dir / "fifo.png"), PictureError);
    EXPECT_NE(what_reading("/dev/zero").find("is a device, not a regular file"), std::string::npos);
    try {
        write_picture(gradient(4, 4), dir / "fifo.png", PictureFormat::png);
        ADD_FAILURE() << "no error";
    } catch (const PictureError& e) {
        EXPECT_NE(std::string(e.what()).find("is a FIFO, not a regular file"), std::string::npos) << e.what();
    }
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "fifo.png").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A tmpfs of the given size mounted on a fresh folder for the test's lifetime, where the system
// allows it (root, and a kernel that lets this process mount).
class SmallFileSystem {
public:
    explicit SmallFileSystem(const fs::path& folder, const std::string& options) : folder_(folder) {
        fs::create_directories(folder);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0) mounted_ = true;
        else problem_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& problem() const { return problem_; }

private:
    fs::path folder_;
    bool mounted_ = false;
    std::string problem_;
};

TEST_F(PictureIo, AFullDiskIsReportedAndTheOldFileKept) {
    const SmallFileSystem disk(dir / "disk", "size=200k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.problem();
    write_picture(gradient(64, 48), dir / "disk" / "keep.png", PictureFormat::png);
    const std::string before = test::read_file(dir / "disk" / "keep.png");
    // Fill what is left, then try to replace the photo with a larger one in each format.
    {
        std::ofstream filler(dir / "disk" / "filler", std::ios::binary);
        filler << std::string(400 << 10, 'f');  // fails part-way: the disk is full then
    }
    std::mt19937 random(7);
    QImage noisy(160, 120, QImage::Format_RGB888);
    for (int y = 0; y < noisy.height(); ++y)
        for (int i = 0; i < noisy.width() * 3; ++i) noisy.scanLine(y)[i] = uchar(random());
    for (PictureFormat format : {PictureFormat::png, PictureFormat::jpeg, PictureFormat::webp}) {
        try {
            write_picture(noisy, dir / "disk" / "keep.png", format);
            ADD_FAILURE() << "no error";
        } catch (const PictureError& e) {
            EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
        }
        EXPECT_EQ(test::read_file(dir / "disk" / "keep.png"), before);
        int files = 0;
        for (const auto& entry : fs::directory_iterator(dir / "disk")) files += entry.is_regular_file();
        EXPECT_EQ(files, 2);  // the photo and the filler: no temporary file
    }
}
#endif

}  // namespace
}  // namespace orv
