// Photos with a colour profile and metadata, as cameras and editors leave them, and what a test
// reads back from a result: built and read with Exiv2, the profile also checked through Qt.
#pragma once

#include "engine/picture_io.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <optional>
#include <string>

namespace orv::test {

// A real ICC profile (Display P3, as Qt builds it), so that readers accept it.
inline std::string display_p3_profile() { return QColorSpace(QColorSpace::DisplayP3).iccProfile().toStdString(); }

// What a photo or result carries, as Exiv2 reads it.
struct CarriedMetadata {
    std::string profile;
    std::optional<std::string> make, orientation, pixel_width, pixel_height, xmp_title, xmp_width, caption, xmp_caption;
    bool thumbnail = false;
    bool anything = false;  // Exif, XMP, IPTC or a profile at all
};

inline CarriedMetadata carried_metadata(const std::filesystem::path& file) {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    CarriedMetadata found;
    const Exiv2::ExifData& exif = image->exifData();
    const Exiv2::XmpData& xmp = image->xmpData();
    const Exiv2::IptcData& iptc = image->iptcData();
    auto exif_value = [&](const char* key) -> std::optional<std::string> {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        return it == exif.end() ? std::nullopt : std::optional(it->toString());
    };
    auto xmp_value = [&](const char* key) -> std::optional<std::string> {
        const auto it = xmp.findKey(Exiv2::XmpKey(key));
        return it == xmp.end() ? std::nullopt : std::optional(it->toString());
    };
    if (image->iccProfileDefined())
        found.profile.assign(reinterpret_cast<const char*>(image->iccProfile()->pData_), image->iccProfile()->size_);
    found.make = exif_value("Exif.Image.Make");
    found.orientation = exif_value("Exif.Image.Orientation");
    found.pixel_width = exif_value("Exif.Photo.PixelXDimension");
    found.pixel_height = exif_value("Exif.Photo.PixelYDimension");
    found.xmp_title = xmp_value("Xmp.dc.title");
    found.xmp_width = xmp_value("Xmp.exif.PixelXDimension");
    found.xmp_caption = xmp_value("Xmp.dc.description");
    const auto caption = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Caption"));
    if (caption != iptc.end()) found.caption = caption->toString();
    found.thumbnail = Exiv2::ExifThumbC(exif).copy().size_ > 0;
    found.anything = !exif.empty() || !xmp.empty() || !iptc.empty() || image->iccProfileDefined();
    return found;
}

// Expects the result at file to be a picture of size that carries what write_photo_with_metadata
// gave its photo: the Display P3 profile, make "Testcam", orientation 6, the result's own pixel
// dimensions and no thumbnail. Returns the rest for the caller's own checks.
inline CarriedMetadata expect_photo_metadata_kept(const std::filesystem::path& file, QSize size) {
    EXPECT_EQ(read_picture(file).size(), size);
    const CarriedMetadata kept = carried_metadata(file);
    EXPECT_EQ(kept.profile, display_p3_profile());
    EXPECT_EQ(kept.make, "Testcam");
    EXPECT_EQ(kept.orientation, "6");
    EXPECT_EQ(kept.pixel_width, std::to_string(size.width()));
    EXPECT_EQ(kept.pixel_height, std::to_string(size.height()));
    EXPECT_FALSE(kept.thumbnail);
    return kept;
}

// The profile as Qt reads it from the file: the bytes a viewer would use.
inline std::string profile_read_by_qt(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    return reader.read().colorSpace().iccProfile().toStdString();
}

inline std::string small_jpeg(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(QColor(200, 120, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(picture);
    return bytes.toStdString();
}

// Writes picture to file (format from the extension) and adds what a camera and an editor leave:
// a Display P3 profile; Exif with make "Testcam", orientation 6, the pixel dimensions and a
// thumbnail; XMP with a title and the pixel width; and IPTC with a caption where the format has
// a place for it (not WebP). Another profile may be given, also a damaged one. Qt writes the
// picture with a profile, which Exiv2 then replaces: Exiv2 0.27 adds a profile to PNG and WebP
// files that have none in a form that readers refuse.
inline void write_photo_with_metadata(const QImage& picture, const std::filesystem::path& file,
                                      const std::string& profile = display_p3_profile()) {
    QImage profiled = picture;
    profiled.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const std::string extension = file.extension().string();
    QImageWriter writer(QString::fromStdString(file.string()), extension == ".jpg" ? "jpeg" : extension.substr(1).c_str());
    writer.setQuality(95);
    writer.write(profiled);
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Testcam";
    exif["Exif.Image.Orientation"] = std::uint16_t(6);
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t(picture.width());
    exif["Exif.Photo.PixelYDimension"] = std::uint32_t(picture.height());
    const std::string thumbnail = small_jpeg(16, 12);
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.data()), long(thumbnail.size()));
    image->setExifData(exif);
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.title"] = "lang=\"x-default\" Harbour at dawn";
    xmp["Xmp.exif.PixelXDimension"] = std::to_string(picture.width());
    image->setXmpData(xmp);
    if (image->mimeType() != "image/webp") {
        Exiv2::IptcData iptc;
        iptc["Iptc.Application2.Caption"] = "Boats in the harbour";
        image->setIptcData(iptc);
    }
    Exiv2::DataBuf profile_bytes(reinterpret_cast<const Exiv2::byte*>(profile.data()), long(profile.size()));
    image->setIccProfile(profile_bytes, false);
    image->writeMetadata();
}

}  // namespace orv::test
