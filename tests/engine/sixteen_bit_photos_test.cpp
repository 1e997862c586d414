// 16-bit photos that Qt's readers get wrong, read as an independent reader (Pillow) reads them and
// kept so in every result format: the PNG suite's 16-bit RGB photos whose transparency is one
// colour, and 16-bit RGB TIFFs in planes, in tiles larger than the picture and with an associated
// alpha, as Pillow's own test photos store them.
#include "engine/picture_io.h"
#include "engine/transparency.h"
#include "tests/engine/tiff_fixture.h"
#include "tests/support/test_support.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orv {
namespace {
namespace fs = std::filesystem;

struct Rgba8 {
    QSize size;
    std::string bytes;  // rows of R G B A
};

// Pillow's reading of each photo (tests/engine/fixtures/pillow_rgba.py); nothing when Pillow is
// not there for the system's Python.
std::optional<std::map<fs::path, Rgba8>> read_by_pillow(const std::vector<fs::path>& photos) {
    QStringList arguments = {QString(ORV_ENGINE_FIXTURES) + "/pillow_rgba.py"};
    for (const fs::path& photo : photos) arguments << QString::fromStdString(photo.string());
    QProcess python;
    python.start("/usr/bin/python3", arguments);
    if (!python.waitForFinished(120000)) return std::nullopt;
    const QString errors = QString::fromUtf8(python.readAllStandardError());
    if (errors.contains("No module named 'PIL'")) return std::nullopt;
    EXPECT_EQ(python.exitCode(), 0) << errors.toStdString();
    std::map<fs::path, Rgba8> read;
    std::istringstream out(python.readAllStandardOutput().toStdString());
    std::string name;
    int width = 0, height = 0;
    while (out >> name >> width >> height) read[name] = {QSize(width, height), test::read_file(name + ".rgba")};
    return read;
}

// How far picture is from Pillow's reading: the colours as seen on white (colours hidden under a
// transparent alpha, and how a premultiplied colour is made straight, do not count), and the alpha.
struct Distance {
    int colour = 0, alpha = 0;
    double mean_colour = 0;
};
Distance distance(const QImage& picture, const Rgba8& pillow) {
    Distance d;
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    double sum = 0;
    for (int y = 0; y < rgba.height(); ++y)
        for (int x = 0; x < rgba.width(); ++x) {
            const uchar* got = rgba.constScanLine(y) + 4 * x;
            const auto* expected = reinterpret_cast<const uchar*>(pillow.bytes.data()) + 4 * (std::size_t(y) * rgba.width() + x);
            for (int c = 0; c < 3; ++c) {
                const auto seen = [&](const uchar* p) { return (p[c] * p[3] + 255 * (255 - p[3])) / 255.0; };
                const int off = int(std::lround(std::abs(seen(got) - seen(expected))));
                d.colour = std::max(d.colour, off);
                sum += off;
            }
            d.alpha = std::max(d.alpha, std::abs(got[3] - expected[3]));
        }
    d.mean_colour = sum / (3.0 * rgba.width() * rgba.height());
    return d;
}

// Each photo read, then written in every result format and read back, against Pillow's reading:
// within one level where the format is lossless; where it is lossy (and in JPEG, as seen on
// white), hardly further from it than Pillow's own reading written the same way (a scrambled
// reading is tens of levels off on average).
// tolerance: how far the colours seen may be from Pillow's (for premultiplied ones: Pillow cuts
// them to their high byte, then makes them straight at 8 bits).
void expect_as_pillow_reads_them_in_every_format(const std::vector<fs::path>& photos, const fs::path& folder,
                                                  int tolerance = 1) {
    const auto pillow = read_by_pillow(photos);
    if (!pillow) GTEST_SKIP() << "Pillow is not there for /usr/bin/python3";
    for (const fs::path& photo : photos) {
        SCOPED_TRACE(photo.filename().string());
        ASSERT_EQ(pillow->count(photo), 1u);
        const Rgba8& expected = pillow->at(photo);
        const QImage picture = read_picture(photo);
        ASSERT_EQ(picture.size(), expected.size);
        const Distance read = distance(picture, expected);
        EXPECT_LE(read.colour, tolerance);
        EXPECT_LE(read.alpha, 1);
        const QImage by_pillow = QImage(reinterpret_cast<const uchar*>(expected.bytes.data()), expected.size.width(),
                                        expected.size.height(), QImage::Format_RGBA8888)
                                     .copy();
        for (const char* format : {"png", "tif", "webp", "jpg"}) {
            SCOPED_TRACE(format);
            const fs::path result = folder / (photo.stem().string() + "-result." + format);
            write_picture(picture, result, picture_format_for(result));
            const Distance back = distance(read_picture(result), expected);
            if (std::string(format) == "png" || std::string(format) == "tif") {
                EXPECT_LE(back.colour, tolerance);
                EXPECT_LE(back.alpha, 1);
                continue;
            }
            const fs::path reference = folder / (photo.stem().string() + "-pillow." + format);
            write_picture(by_pillow, reference, picture_format_for(reference));
            EXPECT_LE(back.mean_colour, distance(read_picture(reference), expected).mean_colour + 0.5);
            if (std::string(format) == "webp") {
                EXPECT_LE(back.alpha, 1);
            }
        }
    }
}

TEST(SixteenBitPhotos, ThePngSuitesPhotosWithATransparentColour) {
    std::vector<fs::path> photos;
    test::TempDir dir;
    for (const char* name : {"ftbbn2c16.png", "ftbgn2c16.png", "iftbbn2c16.png", "iftbgn2c16.png"}) {
        photos.push_back(dir / name);
        fs::copy_file(fs::path(ORV_ENGINE_FIXTURES) / "pngsuite" / name, photos.back());
    }
    expect_as_pillow_reads_them_in_every_format(photos, dir.path());
    // The transparent colour is where the suite puts it: around the picture.
    const QImage corner = read_picture(photos[0]);
    EXPECT_EQ(corner.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(corner.pixelColor(0, 0).alpha(), 0);
}

// Smooth 16-bit colours, so that lossy results stay close; with a fourth sample, an alpha falling to
// 0 at the bottom, the colours premultiplied by it.
std::vector<std::uint16_t> samples_of(const test::TiffLayout& layout) {
    const int samples = layout.samples();
    std::vector<std::uint16_t> values;
    for (std::uint32_t y = 0; y < layout.height; ++y)
        for (std::uint32_t x = 0; x < layout.width; ++x) {
            const std::uint32_t alpha = 65535 - y * 65535 / (layout.height - 1);
            const std::uint32_t straight[3] = {x * 655, y * 1600, (x + y) * 460};
            for (int c = 0; c < samples; ++c)
                values.push_back(std::uint16_t(c == 3 ? alpha : samples == 4 ? (straight[c] * alpha + 32767) / 65535 : straight[c]));
        }
    return values;
}

TEST(SixteenBitPhotos, RgbTiffsInPlanesAndTiles) {
    using test::TiffLayout;
    // 100 x 40, as Pillow's tiff_strip_planar_16bit_RGB.tiff, tiff_tiled_planar_16bit_RGB(a).tiff and
    // tiff_16bit_RGB.tiff store it: LZW strips in planes, LZW tiles of 256 x 256 in planes, Deflate
    // tiles in one plane.
    const struct {
        const char* name;
        TiffLayout layout;
    } rows[] = {
        {"strip-planar.tif", {100, 40, PHOTOMETRIC_RGB, 16, {}, COMPRESSION_LZW, false, true, 0, 40}},
        {"tiled-planar.tif", {100, 40, PHOTOMETRIC_RGB, 16, {}, COMPRESSION_LZW, false, true, 256}},
        {"tiled.tif", {100, 40, PHOTOMETRIC_RGB, 16, {}, COMPRESSION_ADOBE_DEFLATE, false, false, 256}},
    };
    test::TempDir dir;
    std::vector<fs::path> photos;
    for (const auto& row : rows) {
        photos.push_back(dir / row.name);
        test::write_tiff(photos.back(), row.layout, samples_of(row.layout));
    }
    expect_as_pillow_reads_them_in_every_format(photos, dir.path());

    // With an associated alpha falling to 0 at the bottom, in planes and tiles.
    const TiffLayout translucent = {100, 40, PHOTOMETRIC_RGB, 16, {EXTRASAMPLE_ASSOCALPHA}, COMPRESSION_LZW, false, true, 256};
    test::write_tiff(dir / "tiled-planar-alpha.tif", translucent, samples_of(translucent));
    expect_as_pillow_reads_them_in_every_format({dir / "tiled-planar-alpha.tif"}, dir.path(), 3);
}

}  // namespace
}  // namespace orv
