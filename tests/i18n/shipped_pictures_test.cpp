// Checks the pictures that ship beside the executable: the five flags, the program icon with all
// its sizes and the header logo, as the program's image library decodes them.
#include "i18n/language_catalogs.h"
#include "core/program_folders.h"

#include <QColor>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>
#include <set>

namespace orv {
namespace {

QImage load(const std::string& name) {
    return QImage(QString::fromStdString((RUNTIME_BASE_DIRECTORY / name).string())).convertToFormat(QImage::Format_RGBA8888);
}

// True when the pixel at (fx, fy), given as fractions of the size, is close to colour.
bool near(const QImage& image, double fx, double fy, QColor colour) {
    const QColor pixel = image.pixelColor(static_cast<int>(fx * image.width()), static_cast<int>(fy * image.height()));
    return std::abs(pixel.red() - colour.red()) < 24 && std::abs(pixel.green() - colour.green()) < 24 &&
           std::abs(pixel.blue() - colour.blue()) < 24 && pixel.alpha() == 255;
}

TEST(ShippedPictures, FlagsAreThreeToTwoAndShowTheirColours) {
    for (const auto& [code, file] : ORV_FLAG_FILES) {
        const QImage flag = load(std::string(file));
        ASSERT_FALSE(flag.isNull()) << file;
        EXPECT_EQ(flag.width() * 2, flag.height() * 3) << file;
        EXPECT_GE(flag.width(), 42) << file;
    }
    const QImage de = load("flag_de.png");
    EXPECT_TRUE(near(de, 0.5, 0.15, Qt::black));
    EXPECT_TRUE(near(de, 0.5, 0.5, QColor(0xDD, 0x00, 0x00)));
    EXPECT_TRUE(near(de, 0.5, 0.85, QColor(0xFF, 0xCE, 0x00)));
    const QImage it = load("flag_it.png");
    EXPECT_TRUE(near(it, 0.15, 0.5, QColor(0x00, 0x92, 0x46)));
    EXPECT_TRUE(near(it, 0.5, 0.5, Qt::white));
    EXPECT_TRUE(near(it, 0.85, 0.5, QColor(0xCE, 0x2B, 0x37)));
    const QImage fr = load("flag_fr.png");
    EXPECT_TRUE(near(fr, 0.15, 0.5, QColor(0x00, 0x26, 0x54)));
    EXPECT_TRUE(near(fr, 0.85, 0.5, QColor(0xCE, 0x11, 0x26)));
    const QImage es = load("flag_es.png");
    EXPECT_TRUE(near(es, 0.5, 0.1, QColor(0xAA, 0x15, 0x1B)));
    EXPECT_TRUE(near(es, 0.5, 0.5, QColor(0xF1, 0xBF, 0x00)));
    // The United Kingdom: red cross in the middle, blue field in the cantons, white beside the cross.
    const QImage en = load("flag_en.png");
    EXPECT_TRUE(near(en, 0.5, 0.5, QColor(0xC8, 0x10, 0x2E)));
    EXPECT_TRUE(near(en, 0.5, 0.05, QColor(0xC8, 0x10, 0x2E)));
    EXPECT_TRUE(near(en, 0.25, 0.05, QColor(0x01, 0x21, 0x69)));
    EXPECT_TRUE(near(en, 0.25, 0.38, Qt::white));
}

TEST(ShippedPictures, TheIconHoldsEverySizeTheDesktopAsksFor) {
    QImageReader reader(QString::fromStdString((RUNTIME_BASE_DIRECTORY / "_ORV_icon.ico").string()));
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    std::set<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        ASSERT_TRUE(reader.jumpToImage(i));
        const QImage image = reader.read().convertToFormat(QImage::Format_RGBA8888);
        ASSERT_FALSE(image.isNull()) << i;
        EXPECT_EQ(image.width(), image.height());
        sizes.insert(image.width());
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << image.width() << ": rounded corners are transparent";
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() * 3 / 4).alpha(), 255) << image.width();
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 256}));
}

TEST(ShippedPictures, TheLogoFitsTheHeaderShape) {
    const QImage logo = load("l.png");
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.width() * 57, logo.height() * 195);
    EXPECT_EQ(logo.pixelColor(logo.width() - 1, 0).alpha(), 0);  // transparent over the dark header
    int opaque = 0;
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x) opaque += logo.pixelColor(x, y).alpha() == 255;
    EXPECT_GT(opaque, logo.width() * logo.height() / 10);
}

}  // namespace
}  // namespace orv
