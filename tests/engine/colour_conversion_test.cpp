// CMYK and grey photos (CMYK JPEGs and TIFFs, grey photos with or without alpha) are converted to
// sRGB through their own profiles, alpha kept, and their results carry sRGB, never a profile for
// other pixels than their own; the rest of their metadata is kept. A profile that does not fit the
// photo's pixels, or whose pixels are not read here, is left out, and Qt's conversion stands.
#include "pixels/colour_conversion.h"

#include "metadata/metadata.h"
#include "picture/picture_io.h"
#include "picture/tiff_samples.h"
#include "picture/transparency.h"
#include "tests/engine/photo_metadata_fixture.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <turbojpeg.h>

#include <QBuffer>
#include <QProcess>
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace orv {
namespace {
namespace fs = std::filesystem;

std::string saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
    std::string bytes(size, '\0');
    EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
    cmsCloseProfile(profile);
    return bytes;
}

// A CMYK profile that is no plain inversion: ink darkens as (1 - c)(1 - k) and so on, and the cyan
// ink also takes a fifth of the green away.
int sample_cmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* srgb_to_lab) {
    const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    const double rgb[3] = {(1 - c) * (1 - k), (1 - m) * (1 - k) * (1 - 0.2 * c), (1 - y) * (1 - k)};
    cmsCIELab lab;
    cmsDoTransform(srgb_to_lab, rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return TRUE;
}

std::string cmyk_profile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM srgb_to_lab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(table, sample_cmyk, srgb_to_lab, 0);
    // As an ICC lutAtoB table holds it: curves, the table, curves (identities here).
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(srgb_to_lab);
    return saved(profile);
}

// A grey profile with linear tones: a middle grey of 128 is much lighter in sRGB.
std::string linear_grey_profile() {
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    std::string bytes = saved(cmsCreateGrayProfile(cmsD50_xyY(), linear));
    cmsFreeToneCurve(linear);
    return bytes;
}

// What LittleCMS itself makes of pixels in format through icc, to sRGB as the program converts.
std::array<int, 3> lcms_srgb(const std::string& icc, cmsUInt32Number format, const void* pixel) {
    cmsHPROFILE source = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(source, format, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_BLACKPOINTCOMPENSATION);
    unsigned char out[3] = {};
    cmsDoTransform(transform, pixel, out, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(source);
    cmsCloseProfile(srgb);
    return {out[0], out[1], out[2]};
}

// Patches of 16 x 16 pixels, one colour each, so that JPEG keeps them nearly as given.
constexpr int PATCH = 16;

std::string jpeg(const std::vector<unsigned char>& pixels, int width, int height, int pixel_format, int subsampling) {
    tjhandle encoder = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const int channels = tjPixelSize[pixel_format];
    EXPECT_EQ(tjCompress2(encoder, pixels.data(), width, width * channels, height, pixel_format, &buffer, &length,
                          subsampling, 100, 0),
              0)
        << tjGetErrorStr2(encoder);
    std::string bytes(reinterpret_cast<const char*>(buffer), length);
    tjFree(buffer);
    tjDestroy(encoder);
    return bytes;
}

std::array<int, 3> rgb_at(const QImage& picture, int x, int y) {
    const QColor colour = picture.pixelColor(x, y);
    return {colour.red(), colour.green(), colour.blue()};
}

void expect_near(const std::array<int, 3>& got, const std::array<int, 3>& expected, int tolerance) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[std::size_t(k)], expected[std::size_t(k)], tolerance) << "channel " << k;
}


// Photos written by Pillow (tests/engine/fixtures/colour_photos.py) into folder, with the given
// profiles, and Pillow's own reading of them: for each photo, its checked pixels' sRGB (through
// ImageCms) and alpha. Nothing when Pillow is not there for the system's Python.
struct PillowPixel {
    QPoint at;
    std::array<int, 3> rgb;
    int alpha = 255;
};
std::optional<std::map<std::string, std::vector<PillowPixel>>> pillow_photos(const fs::path& folder,
                                                                              const std::string& cmyk_icc,
                                                                              const std::string& grey_icc) {
    test::write_file(folder / "cmyk.icc", cmyk_icc);
    test::write_file(folder / "grey.icc", grey_icc);
    QProcess python;
    python.start("/usr/bin/python3", {QString(ORV_ENGINE_FIXTURES) + "/colour_photos.py", QString::fromStdString(folder.string()),
                                      QString::fromStdString((folder / "cmyk.icc").string()),
                                      QString::fromStdString((folder / "grey.icc").string())});
    if (!python.waitForFinished(120000)) return std::nullopt;
    const QString errors = QString::fromUtf8(python.readAllStandardError());
    if (errors.contains("No module named 'PIL'")) return std::nullopt;
    EXPECT_EQ(python.exitCode(), 0) << errors.toStdString();
    std::map<std::string, std::vector<PillowPixel>> photos;
    std::istringstream out(python.readAllStandardOutput().toStdString());
    std::string name;
    PillowPixel pixel;
    int x = 0, y = 0;
    while (out >> name >> x >> y >> pixel.rgb[0] >> pixel.rgb[1] >> pixel.rgb[2] >> pixel.alpha) {
        pixel.at = QPoint(x, y);
        photos[name].push_back(pixel);
    }
    return photos;
}

class ColourConversion : public testing::Test {
protected:
    test::TempDir dir;

    // Results in every format from photo, each with its colour profile checked: sRGB, RGB pixels.
    // With tagged, the photo carries test::add_photo_metadata's metadata, which must be kept too.
    void expect_results_say_srgb(const fs::path& photo, bool tagged = true) {
        const PictureMetadata metadata = read_photo_metadata(photo);
        EXPECT_EQ(metadata.problem(), "");
        const QImage picture = read_picture(photo);
        for (const char* out : {"png", "jpg", "webp", "tif"}) {
            SCOPED_TRACE(out);
            const fs::path result = dir / (photo.stem().string() + "-result." + out);
            write_picture(picture, result, picture_format_for(result), &metadata);
            const test::CarriedMetadata kept = test::carried_metadata(result);
            EXPECT_EQ(profile_space(kept.profile), ProfileSpace::rgb);
            EXPECT_EQ(kept.profile, srgb_profile().toStdString());
            cmsHPROFILE read_back = cmsOpenProfileFromMem(kept.profile.data(), cmsUInt32Number(kept.profile.size()));
            ASSERT_NE(read_back, nullptr);
            EXPECT_EQ(cmsGetColorSpace(read_back), cmsSigRgbData);
            cmsCloseProfile(read_back);
            EXPECT_TRUE(QColorSpace::fromIccProfile(QByteArray::fromStdString(test::profile_read_by_qt(result))).isValid());
            if (picture.hasAlphaChannel() && std::string(out) != "jpg") {
                EXPECT_TRUE(alpha_channel(read_picture(result)) == alpha_channel(picture));
            }
            if (!tagged) continue;
            EXPECT_EQ(kept.make, "Testcam");
            EXPECT_EQ(kept.xmp_title, "lang=\"x-default\" Harbour at dawn");
            if (std::string(out) != "webp") {
                EXPECT_EQ(kept.caption, "Boats in the harbour");
            }
        }
    }
};

TEST_F(ColourConversion, ACmykJpegIsConvertedThroughItsProfile) {
    const std::string profile = cmyk_profile();
    ASSERT_EQ(profile_space(profile), ProfileSpace::cmyk);
    ASSERT_TRUE(converts_to_srgb(profile));
    // Ink amounts of four patches side by side; stored inverted, as Adobe's JPEGs (and TurboJPEG's,
    // which carry Adobe's marker) keep CMYK.
    const std::array<std::array<unsigned char, 4>, 4> inks = {{{0, 0, 0, 0}, {255, 0, 0, 0}, {40, 160, 220, 30}, {0, 0, 0, 255}}};
    const int width = PATCH * int(inks.size()), height = PATCH;
    std::vector<unsigned char> stored(std::size_t(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 4; ++k) stored[std::size_t((y * width + x) * 4 + k)] = 255 - inks[std::size_t(x / PATCH)][std::size_t(k)];
    const fs::path photo = dir / "cmyk.jpg";
    test::write_file(photo, jpeg(stored, width, height, TJPF_CMYK, TJSAMP_444));
    test::add_photo_metadata(photo, QSize(width, height), profile);

    const QImage picture = read_picture(photo);
    ASSERT_EQ(picture.format(), QImage::Format_RGB888);
    ASSERT_EQ(picture.size(), QSize(width, height));
    for (std::size_t i = 0; i < inks.size(); ++i) {
        SCOPED_TRACE(i);
        expect_near(rgb_at(picture, int(i) * PATCH + PATCH / 2, PATCH / 2), lcms_srgb(profile, TYPE_CMYK_8, inks[i].data()), 2);
    }
    // Full cyan ink through this profile keeps a fifth less green than Qt's plain inversion (255).
    EXPECT_LT(rgb_at(picture, PATCH + PATCH / 2, PATCH / 2)[1], 215);
    expect_results_say_srgb(photo);
}

TEST_F(ColourConversion, AGreyPhotoIsConvertedThroughItsProfile) {
    const std::string profile = linear_grey_profile();
    ASSERT_EQ(profile_space(profile), ProfileSpace::grey);
    const std::array<unsigned char, 3> greys = {0, 128, 255};
    const int width = PATCH * int(greys.size()), height = PATCH;
    std::vector<unsigned char> stored(std::size_t(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) stored[std::size_t(y * width + x)] = greys[std::size_t(x / PATCH)];
    const fs::path photo = dir / "grey.jpg";
    test::write_file(photo, jpeg(stored, width, height, TJPF_GRAY, TJSAMP_GRAY));
    test::add_photo_metadata(photo, QSize(width, height), profile);

    const QImage picture = read_picture(photo);
    ASSERT_EQ(picture.format(), QImage::Format_RGB888);
    for (std::size_t i = 0; i < greys.size(); ++i) {
        SCOPED_TRACE(i);
        expect_near(rgb_at(picture, int(i) * PATCH + PATCH / 2, PATCH / 2), lcms_srgb(profile, TYPE_GRAY_8, &greys[i]), 1);
    }
    EXPECT_GT(rgb_at(picture, PATCH + PATCH / 2, PATCH / 2)[0], 170);  // linear 128 is light in sRGB
    expect_results_say_srgb(photo);
}

TEST_F(ColourConversion, OnlyCmykAndGreyProfilesThatLittleCmsCanUseConvert) {
    std::string cut = cmyk_profile();
    cut.resize(cut.size() / 2);
    const struct {
        const char* what;
        std::string icc;
        ProfileSpace space;
        bool converts;
    } rows[] = {
        {"CMYK", cmyk_profile(), ProfileSpace::cmyk, true},
        {"grey", linear_grey_profile(), ProfileSpace::grey, true},
        {"RGB: kept as it is, never converted", test::display_p3_profile(), ProfileSpace::rgb, false},
        {"cut off", cut, ProfileSpace::cmyk, false},
        {"no profile", "", ProfileSpace::other, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(profile_space(row.icc), row.space);
        EXPECT_EQ(converts_to_srgb(row.icc), row.converts);
    }
}

TEST_F(ColourConversion, CmykTiffsAndGreyPhotosWithAlphaAreConvertedThroughTheirProfiles) {
    const std::string cmyk = cmyk_profile(), grey = linear_grey_profile();
    const auto photos = pillow_photos(dir.path(), cmyk, grey);
    if (!photos) GTEST_SKIP() << "Pillow is not there for /usr/bin/python3";
    // Every layout of inks read here (compressions, predictor, planes, tiles, alpha), and grey with
    // alpha.
    const std::vector<std::string> names = {"cmyk-plain.tif",  "cmyk-lzw.tif",   "cmyk-deflate.tif", "cmyk-packbits.tif",
                                            "cmyk-lzw-predictor.tif", "cmyk-planes.tif", "cmyk-tiles.tif",
                                            "cmyk-alpha.tif", "grey-alpha.png", "grey-alpha.tif"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(photos->count(name), 1u);
        const fs::path photo = dir / name;
        const bool translucent = std::any_of(photos->at(name).begin(), photos->at(name).end(),
                                             [](const PillowPixel& p) { return p.alpha != 255; });
        const QImage picture = read_picture(photo);
        ASSERT_EQ(picture.format(), translucent ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        for (const PillowPixel& expected : photos->at(name)) {
            SCOPED_TRACE(testing::Message() << expected.at.x() << "," << expected.at.y());
            expect_near(rgb_at(picture, expected.at.x(), expected.at.y()), expected.rgb, 1);
            EXPECT_EQ(picture.pixelColor(expected.at).alpha(), expected.alpha);
        }
        EXPECT_EQ(std::string(read_photo_metadata(photo).conversion_profile()), name.rfind("cmyk", 0) == 0 ? cmyk : grey);
        expect_results_say_srgb(photo, false);
    }
    // Qt's plain inversion keeps all the green under full cyan ink; the profile takes a fifth away.
    EXPECT_LT(rgb_at(read_picture(dir / "cmyk-lzw.tif"), 24, 8)[1], 215);
}

// TIFFs whose alpha Qt's reader drops, without a profile that converts them: CMYK by the plain
// inversion (the same bytes as Qt gives for opaque inks), grey as it is (made straight under an
// associated alpha, reduced from 16 bits as Qt reduces it), each with its alpha, which every result
// with alpha keeps. Opaque ones are read by Qt, as before.
TEST_F(ColourConversion, TiffsWithAlphaKeepItWithoutAProfile) {
    const auto photos = pillow_photos(dir.path(), cmyk_profile(), linear_grey_profile());
    if (!photos) GTEST_SKIP() << "Pillow is not there for /usr/bin/python3";
    for (const std::string name :
         {"cmyk-alpha-no-profile.tif", "cmyk-alpha-cut-profile.tif", "grey-alpha-lzw.tif", "grey-alpha-associated.tif"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(photos->count(name), 1u);
        const fs::path photo = dir / name;
        const PictureMetadata metadata = read_photo_metadata(photo);
        EXPECT_TRUE(metadata.conversion_profile().empty());
        const QImage picture = read_picture(photo);
        ASSERT_EQ(picture.format(), QImage::Format_RGBA8888);
        for (const PillowPixel& expected : photos->at(name)) {
            SCOPED_TRACE(testing::Message() << expected.at.x() << "," << expected.at.y());
            EXPECT_EQ(rgb_at(picture, expected.at.x(), expected.at.y()), expected.rgb);
            EXPECT_EQ(picture.pixelColor(expected.at).alpha(), expected.alpha);
        }
        for (const char* out : {"png", "webp", "tif"}) {
            SCOPED_TRACE(out);
            const fs::path result = dir / (photo.stem().string() + "-result." + out);
            write_picture(picture, result, picture_format_for(result), &metadata);
            const QImage back = read_picture(result);
            EXPECT_TRUE(alpha_channel(back) == alpha_channel(picture));
            // PNG keeps the colours as they are, hidden ones too; TIFF results hold them premultiplied.
            if (std::string(out) == "png") {
                EXPECT_TRUE(back == picture);
            }
            EXPECT_EQ(test::carried_metadata(result).profile, "");
        }
    }

    // The photo with an alpha sample, read here, whose colours must be Qt's bytes for the same
    // samples stored opaque (read by Qt).
    const auto read_against_qt = [&](const char* with_alpha, const char* opaque) {
        const QImage translucent = read_picture(dir / with_alpha);
        EXPECT_EQ(translucent.format(), QImage::Format_RGBA8888) << with_alpha;
        const QImage by_qt = read_picture(dir / opaque);
        EXPECT_EQ(by_qt.format(), QImage::Format_RGB888) << opaque;
        EXPECT_TRUE(colour_channels(translucent) == by_qt) << with_alpha;
        return translucent;
    };

    // Every pair of cyan and black ink.
    const QImage every = read_against_qt("cmyk-every-ink-alpha.tif", "cmyk-every-ink.tif");
    ASSERT_EQ(every.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(every.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(every.pixelColor(1, 0).alpha(), 255);

    // Every 16-bit tone.
    const QImage tones = read_against_qt("grey-every-tone-16-alpha.tif", "grey-every-tone-16.tif");
    ASSERT_EQ(tones.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(tones.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(tones.pixelColor(128, 128).alpha(), 255);
    EXPECT_EQ(rgb_at(tones, 128, 128)[0], 128);  // 32896, which is 128 x 257

    // Opaque grey with an alpha sample: Qt's reading, as every opaque photo.
    QImageReader qt(QString::fromStdString((dir / "grey-alpha-opaque.tif").string()));
    const QImage opaque = read_picture(dir / "grey-alpha-opaque.tif");
    EXPECT_EQ(opaque.format(), QImage::Format_RGB888);
    EXPECT_TRUE(opaque == qt.read().convertToFormat(QImage::Format_RGB888));
}

// Profiles that do not fit the photo's pixels, or whose pixels are not read here: the profile is
// left out (and said so), the pixels are Qt's, and no result claims a profile.
TEST_F(ColourConversion, AProfileThatDoesNotConvertThePhotosPixelsIsLeftOut) {
    const std::string cmyk = cmyk_profile(), grey = linear_grey_profile();
    const auto photos = pillow_photos(dir.path(), cmyk, grey);
    if (!photos) GTEST_SKIP() << "Pillow is not there for /usr/bin/python3";
    // A grey and an RGB JPEG with the CMYK profile, a CMYK JPEG with the grey one.
    const std::vector<unsigned char> grey_pixels(PATCH * PATCH, 100), rgb_pixels(PATCH * PATCH * 3, 100),
        cmyk_pixels(PATCH * PATCH * 4, 100);
    const struct {
        const char* name;
        std::string bytes;  // empty: written by Pillow
        std::string profile;
        const char* why;
    } rows[] = {
        {"cmyk-jpeg-inside.tif", "", "", "the photo's CMYK pixels cannot be converted through it: its inks are compressed as JPEG"},
        {"rgb-grey-profile.png", "", "", "it is for GRAY pixels, and the photo's are RGB"},
        {"grey-cmyk-profile.jpg", jpeg(grey_pixels, PATCH, PATCH, TJPF_GRAY, TJSAMP_GRAY), cmyk, "it is for CMYK pixels, and the photo's are GRAY"},
        {"rgb-cmyk-profile.jpg", jpeg(rgb_pixels, PATCH, PATCH, TJPF_RGB, TJSAMP_444), cmyk, "it is for CMYK pixels, and the photo's are RGB"},
        {"cmyk-grey-profile.jpg", jpeg(cmyk_pixels, PATCH, PATCH, TJPF_CMYK, TJSAMP_444), grey, "it is for GRAY pixels, and the photo's are CMYK"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path photo = dir / row.name;
        if (!row.bytes.empty()) {
            test::write_file(photo, row.bytes);
            test::add_photo_metadata(photo, QSize(PATCH, PATCH), row.profile);
        }
        const PictureMetadata metadata = read_photo_metadata(photo);
        EXPECT_EQ(metadata.problem(), "the colour profile of " + photo.string() + " is left out: " + row.why);
        EXPECT_TRUE(metadata.conversion_profile().empty());
        EXPECT_FALSE(metadata.has_profile());
        // Qt's own reading, as without any profile.
        QImageReader qt(QString::fromStdString(photo.string()));
        EXPECT_TRUE(read_picture(photo) == qt.read().convertToFormat(QImage::Format_RGB888));
        for (const char* out : {"png", "jpg", "webp", "tif"}) {
            SCOPED_TRACE(out);
            const fs::path result = dir / (photo.stem().string() + "-result." + out);
            write_picture(read_picture(photo), result, picture_format_for(result), &metadata);
            EXPECT_EQ(test::carried_metadata(result).profile, "");
        }
    }
}

TEST_F(ColourConversion, ADamagedCmykTiffFailsWithTheReason) {
    const auto photos = pillow_photos(dir.path(), cmyk_profile(), linear_grey_profile());
    if (!photos) GTEST_SKIP() << "Pillow is not there for /usr/bin/python3";
    const struct {
        const char* name;
        const char* problem;
    } rows[] = {
        {"cmyk-damaged.tif", "an LZW strip"},
        // Refused before it costs memory.
        {"cmyk-huge-strip.tif", "a strip is far larger than its pixels"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path photo = dir / row.name;
        try {
            read_picture(photo);
            ADD_FAILURE() << "read";
        } catch (const PictureError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("cannot read " + photo.string() + ": the TIFF data is damaged: " + row.problem, 0), 0u)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace orv
