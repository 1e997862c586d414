// Photos with a colour profile and metadata, as cameras and editors leave them, and what a test
// reads back from a result: built and read with Exiv2, the profile also checked through Qt. Also
// hostile metadata put straight into a photo's container (Exiv2 would take minutes to write it).
#pragma once

#include "picture/picture_io.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <exiv2/exiv2.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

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

// The metadata of write_photo_with_metadata added to the photo of size in file, whatever wrote it.
inline void add_photo_metadata(const std::filesystem::path& file, QSize size, const std::string& profile = display_p3_profile()) {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Testcam";
    exif["Exif.Image.Orientation"] = std::uint16_t(6);
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t(size.width());
    exif["Exif.Photo.PixelYDimension"] = std::uint32_t(size.height());
    const std::string thumbnail = small_jpeg(16, 12);
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.data()), long(thumbnail.size()));
    image->setExifData(exif);
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.title"] = "lang=\"x-default\" Harbour at dawn";
    xmp["Xmp.exif.PixelXDimension"] = std::to_string(size.width());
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
    add_photo_metadata(file, picture.size(), profile);
}

// ---- Metadata blocks put straight into a photo's container -----------------------------------------

inline std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline std::string le32(std::uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
inline std::uint32_t read_be32(const std::string& s, std::size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint8_t(s[at + 3]);
}
inline std::uint32_t read_le32(const std::string& s, std::size_t at) {
    return std::uint8_t(s[at]) | (std::uint32_t(std::uint8_t(s[at + 1])) << 8) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 16) | (std::uint32_t(std::uint8_t(s[at + 3])) << 24);
}

inline std::string png_chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : body) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return be32(std::uint32_t(data.size())) + body + be32(~crc);
}

// A zlib stream of bytes, as PNG chunks hold them.
inline std::string zlib_compressed(const std::string& bytes) {
    return qCompress(QByteArray::fromStdString(bytes)).mid(4).toStdString();  // without Qt's length prefix
}

// One metadata block of a photo: a whole PNG chunk, JPEG segment (marker included) or WebP chunk.
using BlockFilter = std::function<bool(const std::string& block)>;

// Rewrites the container of the JPEG, PNG or WebP file: every block for which drop is true goes,
// and added is put in (PNG: after the header chunk; JPEG: after the start marker; WebP: at the end).
inline void edit_container(const std::filesystem::path& file, const BlockFilter& drop, const std::vector<std::string>& added) {
    const std::string old = read_file(file);
    std::string edited, joined;
    for (const std::string& block : added) joined += block;
    if (old.compare(1, 3, "PNG") == 0) {
        edited = old.substr(0, 8);
        for (std::size_t at = 8; at + 12 <= old.size();) {
            const std::string chunk = old.substr(at, 12 + read_be32(old, at));
            if (!drop(chunk)) edited += chunk;
            if (chunk.compare(4, 4, "IHDR") == 0) edited += joined;
            at += chunk.size();
        }
    } else if (std::uint8_t(old[0]) == 0xFF) {
        edited = old.substr(0, 2) + joined;
        std::size_t at = 2;
        while (std::uint8_t(old[at + 1]) != 0xDA) {
            const std::string segment = old.substr(at, 2 + ((std::uint8_t(old[at + 2]) << 8) | std::uint8_t(old[at + 3])));
            if (!drop(segment)) edited += segment;
            at += segment.size();
        }
        edited += old.substr(at);
    } else {
        std::string body;
        for (std::size_t at = 12; at + 8 <= old.size();) {
            const std::uint32_t length = read_le32(old, at + 4);
            const std::string chunk = old.substr(at, 8 + length + (length & 1));
            if (!drop(chunk)) body += chunk;
            at += chunk.size();
        }
        body += joined;
        edited = "RIFF" + le32(std::uint32_t(body.size() + 4)) + "WEBP" + body;
    }
    write_file(file, edited);
}

// The XMP block of each format holding packet (PNG: an iTXt chunk, compressed when asked).
inline std::string xmp_block(const std::filesystem::path& file, const std::string& packet, bool compressed = false) {
    const std::string extension = file.extension().string();
    if (extension == ".png")
        return png_chunk("iTXt", std::string("XML:com.adobe.xmp\0", 18) + char(compressed ? 1 : 0) + std::string(3, '\0') +
                                     (compressed ? zlib_compressed(packet) : packet));
    if (extension == ".webp") return "XMP " + le32(std::uint32_t(packet.size())) + packet + std::string(packet.size() & 1, '\0');
    const std::string data = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet;
    return std::string("\xFF\xE1") + char((data.size() + 2) >> 8) + char(data.size() + 2) + data;
}

inline bool is_xmp_block(const std::string& block) {
    return block.find("XML:com.adobe.xmp") == 8 || block.compare(0, 4, "XMP ") == 0 ||
           block.find("http://ns.adobe.com/xap/1.0/") == 4;
}

// Replaces the XMP packet of a photo written by write_photo_with_metadata.
inline void replace_xmp_packet(const std::filesystem::path& file, const std::string& packet, bool compressed = false) {
    edit_container(file, is_xmp_block, {xmp_block(file, packet, compressed)});
}

// An XMP packet around the given RDF descriptions.
inline std::string xmp_packet(const std::string& descriptions) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
           descriptions + "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// A description of count attributes side by side: the shape Exiv2 reads in quadratic time.
inline std::string side_by_side_attributes(int count) {
    std::string description = "<rdf:Description rdf:about=\"\" xmlns:t=\"http://example.com/t/\"";
    for (int i = 0; i < count; ++i) description += " t:a" + std::to_string(i) + "=\"1\"";
    return description + "/>";
}

}  // namespace orv::test
