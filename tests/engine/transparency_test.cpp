// Photos with transparency: their alpha survives reading and every output format
// that has alpha, read back by Qt and by an independent reader (Pillow); JPEG flattens onto white.
#include "picture/transparency.h"

#include "picture/picture_io.h"
#include "picture/png_encoder.h"
#include "tests/engine/engine_fixtures.h"

#include <QImageReader>
#include <QProcess>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace orv {
namespace {
namespace fs = std::filesystem;

// A picture whose alpha runs from 0 to 255 across and whose colours vary everywhere, hidden ones too.
QImage translucent_picture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uchar* p = picture.scanLine(y) + 4 * x;
            p[0] = uchar(x * 255 / (width - 1));
            p[1] = uchar(y * 255 / (height - 1));
            p[2] = uchar((x * 7 + y * 13) % 256);
            p[3] = uchar(x * 255 / (width - 1));  // column 0 fully transparent, the last opaque
        }
    return picture;
}

int alpha_at(const QImage& rgba, int x, int y) { return rgba.constScanLine(y)[4 * x + 3]; }

// The alpha of the given pixels as Pillow reads the file, or nothing when Pillow is not there
// (Debian's python3-pil for the system's Python).
std::optional<std::vector<int>> pillow_alpha(const fs::path& file, const std::vector<QPoint>& points) {
    std::ostringstream script;
    script << "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGBA')\n"
           << "print(im.mode, *[im.getpixel(p)[3] for p in [";
    for (const QPoint& p : points) script << "(" << p.x() << "," << p.y() << "),";
    script << "]])\n";
    QProcess python;
    python.start("/usr/bin/python3", {"-c", QString::fromStdString(script.str()), QString::fromStdString(file.string())});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) return std::nullopt;
    std::istringstream out(python.readAllStandardOutput().toStdString());
    std::string mode;
    out >> mode;
    std::vector<int> alphas;
    for (int a = 0; out >> a;) alphas.push_back(a);
    if (alphas.size() != points.size()) return std::nullopt;
    return alphas;
}

bool pillow_there() {
    QProcess python;
    python.start("/usr/bin/python3", {"-c", "import PIL"});
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

TEST(Transparency, APhotoIsReadWithAlphaOnlyWhereSomePixelIsNotOpaque) {
    test::TempDir dir;
    QImage opaque = translucent_picture(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) opaque.scanLine(y)[4 * x + 3] = 255;
    ASSERT_TRUE(opaque.save(QString::fromStdString((dir / "opaque.png").string())));
    const QImage read_opaque = read_picture(dir / "opaque.png");
    EXPECT_EQ(read_opaque.format(), QImage::Format_RGB888);  // the road of every opaque photo
    EXPECT_TRUE(read_opaque == colour_channels(opaque));

    const QImage translucent = translucent_picture(16, 8);
    ASSERT_TRUE(translucent.save(QString::fromStdString((dir / "translucent.png").string())));
    const QImage read_translucent = read_picture(dir / "translucent.png");
    EXPECT_EQ(read_translucent.format(), QImage::Format_RGBA8888);
    EXPECT_TRUE(read_translucent == translucent);  // hidden colours too, as stored
}

TEST(Transparency, EveryFormatWithAlphaKeepsItAndJpegIsFlattenedOntoWhite) {
    test::TempDir dir;
    const QImage picture = translucent_picture(64, 16);
    const bool pillow = pillow_there();
    if (!pillow) std::cerr << "Pillow is not there for /usr/bin/python3: read back with Qt only\n";
    const std::vector<QPoint> points = {{0, 3}, {21, 8}, {40, 2}, {63, 15}};
    const struct {
        const char* name;
        PictureFormat format;
        int tolerance;  // WebP's colours are lossy; its alpha and PNG's and TIFF's are exact
    } cases[] = {
        {"out.png", PictureFormat::png, 0},
        {"out.webp", PictureFormat::webp, 0},
        {"out.tif", PictureFormat::tiff, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        write_picture(picture, dir / c.name, c.format);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        QImageReader reader(QString::fromStdString((dir / c.name).string()));
        const QImage back = reader.read().convertToFormat(QImage::Format_RGBA8888);
        ASSERT_FALSE(back.isNull());
        for (const QPoint& p : points) EXPECT_NEAR(alpha_at(back, p.x(), p.y()), alpha_at(picture, p.x(), p.y()), c.tolerance) << p.x();
        EXPECT_EQ(read_picture(dir / c.name).format(), QImage::Format_RGBA8888);
        if (!pillow) continue;
        const std::optional<std::vector<int>> alphas = pillow_alpha(dir / c.name, points);
        ASSERT_TRUE(alphas);
        for (std::size_t i = 0; i < points.size(); ++i)
            EXPECT_NEAR((*alphas)[i], alpha_at(picture, points[i].x(), points[i].y()), c.tolerance) << points[i].x();
    }

    testing::internal::CaptureStderr();
    write_picture(picture, dir / "out.jpg", PictureFormat::jpeg);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "engine_tests: note: " + (dir / "out.jpg").string() + " is flattened onto white: JPEG has no transparency\n");
    const QImage flat = read_picture(dir / "out.jpg");
    ASSERT_EQ(flat.format(), QImage::Format_RGB888);
    for (const QPoint& p : points) {
        const uchar* in = picture.constScanLine(p.y()) + 4 * p.x();
        const uchar* out = flat.constScanLine(p.y()) + 3 * p.x();
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], (in[k] * in[3] + 255 * (255 - in[3])) / 255.0, 8) << p.x();
    }
    EXPECT_TRUE(flattens_transparency(picture, PictureFormat::jpeg));
    EXPECT_FALSE(flattens_transparency(colour_channels(picture), PictureFormat::jpeg));
    EXPECT_FALSE(flattens_transparency(picture, PictureFormat::png));
}

TEST(Transparency, AnOpaquePictureGivesTheSamePngBytesAsBefore) {
    // Opaque pictures are stored as full-alpha RGBA rows, in either layout.
    const QImage rgb = test::noise_picture(70, 30, 5);
    EXPECT_EQ(png_image_data(rgb), png_image_data(with_alpha(rgb, alpha_channel(rgb))));
    // A picture with alpha cannot finish what RGB rows began.
    PngImageData data(rgb.size());
    data.rows_final(rgb.constBits(), rgb.bytesPerLine(), rgb.height());
    EXPECT_THROW(data.finish(translucent_picture(70, 30)), std::invalid_argument);
}

TEST(Transparency, HiddenColoursNextToVisiblePixelsAreFilledFromThemForTheEnlargement) {
    // An opaque blue square in a transparent field over a hidden red: the enlargement would carry
    // the red into the square's edge.
    QImage picture(40, 30, QImage::Format_RGBA8888);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool square = x >= 15 && x < 25 && y >= 10 && y < 20;
            uchar* p = picture.scanLine(y) + 4 * x;
            p[0] = square ? 0 : 255, p[1] = 0, p[2] = square ? 255 : 0, p[3] = square ? 255 : 0;
        }
    const QImage colours = colours_for_enlargement(picture);
    ASSERT_EQ(colours.format(), QImage::Format_RGB888);
    const struct {
        QPoint at;
        QColor expected;
    } rows[] = {
        {{20, 15}, QColor(0, 0, 255)},                    // visible: as it is
        {{14, 15}, QColor(0, 0, 255)},                    // hidden, next to the square
        {{15 - EDGE_FILL_PIXELS, 15}, QColor(0, 0, 255)}, // as far as the fill reaches
        {{14, 9}, QColor(0, 0, 255)},                     // diagonally too
        {{15 - EDGE_FILL_PIXELS - 1, 15}, QColor(255, 0, 0)},  // beyond: the hidden colour kept
        {{0, 0}, QColor(255, 0, 0)},
    };
    for (const auto& row : rows) EXPECT_EQ(colours.pixelColor(row.at), row.expected) << row.at.x() << "," << row.at.y();
    // An opaque picture's colours are its own.
    EXPECT_TRUE(colours_for_enlargement(colour_channels(picture)) == colour_channels(picture));
}

// The edge fill as it is defined, pass by pass over the whole picture: each pass fills every
// hidden pixel next to a known one (visible, or filled by an earlier pass) with the rounded mean
// of those known neighbours as they were before the pass.
QImage edge_fill_pass_by_pass(const QImage& rgba) {
    const int width = rgba.width(), height = rgba.height();
    QImage rgb = rgba.convertToFormat(QImage::Format_RGB888);
    std::vector<bool> known(std::size_t(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) known[std::size_t(y * width + x)] = alpha_at(rgba, x, y) != 0;
    for (int pass = 0; pass < EDGE_FILL_PIXELS; ++pass) {
        const QImage before = rgb.copy();
        std::vector<bool> next = known;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (known[std::size_t(y * width + x)]) continue;
                int sum[3] = {0, 0, 0}, count = 0;
                for (int ny = y - 1; ny <= y + 1; ++ny)
                    for (int nx = x - 1; nx <= x + 1; ++nx) {
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height || !known[std::size_t(ny * width + nx)]) continue;
                        for (int k = 0; k < 3; ++k) sum[k] += before.constScanLine(ny)[3 * nx + k];
                        ++count;
                    }
                if (count == 0) continue;
                for (int k = 0; k < 3; ++k) rgb.scanLine(y)[3 * x + k] = uchar((sum[k] + count / 2) / count);
                next[std::size_t(y * width + x)] = true;
            }
        known = next;
    }
    return rgb;
}

TEST(Transparency, TheEdgeFillGivesExactlyThePassByPassFill) {
    // Random colours under random alpha; visible: the share of pixels with alpha above 0. Sparse
    // visible pixels leave hidden ones at every distance, beyond the fill's reach too; the tall
    // picture is split between threads.
    const struct {
        int width, height;
        double visible;
    } cases[] = {{1, 1, 0.5}, {1, 1, 0.0}, {1, 12, 0.1}, {12, 1, 0.1}, {13, 11, 0.03}, {40, 30, 0.5},
                 {64, 48, 0.01}, {37, 29, 0.97}, {100, 6000, 0.004}};
    std::mt19937 random(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", visible " + std::to_string(c.visible));
        QImage picture(c.width, c.height, QImage::Format_RGBA8888);
        std::bernoulli_distribution visible(c.visible);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                uchar* p = picture.scanLine(y) + 4 * x;
                for (int k = 0; k < 3; ++k) p[k] = uchar(random());
                p[3] = visible(random) ? uchar(1 + random() % 255) : 0;
            }
        const QImage expected = edge_fill_pass_by_pass(picture);
        EXPECT_TRUE(colours_for_enlargement(picture) == expected);
        // Another layout with alpha is read the same way.
        EXPECT_TRUE(colours_for_enlargement(picture.convertToFormat(QImage::Format_ARGB32)) == expected);
    }
}

TEST(Transparency, FlatteningOntoWhiteAndJoiningAlpha) {
    const QImage picture = translucent_picture(32, 4);
    const QImage flat = flattened_on_white(picture);
    ASSERT_EQ(flat.format(), QImage::Format_RGB888);
    EXPECT_EQ(flat.pixelColor(0, 0), QColor(255, 255, 255));                   // fully transparent: white
    EXPECT_EQ(flat.pixelColor(31, 2), picture.pixelColor(31, 2).toRgb().rgb());  // opaque: as it is
    const QColor half = picture.pixelColor(16, 1);
    const int a = alpha_at(picture, 16, 1);
    EXPECT_EQ(flat.pixelColor(16, 1), QColor((half.red() * a + 255 * (255 - a) + 127) / 255,
                                             (half.green() * a + 255 * (255 - a) + 127) / 255,
                                             (half.blue() * a + 255 * (255 - a) + 127) / 255));
    EXPECT_TRUE(with_alpha(colour_channels(picture), alpha_channel(picture)) == picture);
    EXPECT_THROW(with_alpha(colour_channels(picture), alpha_channel(translucent_picture(8, 4))), std::invalid_argument);
    EXPECT_FALSE(has_transparency(colour_channels(picture)));
    EXPECT_TRUE(has_transparency(picture));
}

}  // namespace
}  // namespace orv
