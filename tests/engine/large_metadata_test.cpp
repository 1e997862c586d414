// XMP beyond a JPEG segment: Extended XMP read from JPEG photos and written back into JPEG results
// in Adobe's Extended XMP segments, whole in the formats with room for it; read back by
// ExifTool, a reader of its own. A malformed packet is named.
#include "metadata/metadata.h"
#include "picture/picture_io.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/photo_metadata_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace orv {
namespace {
namespace fs = std::filesystem;

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Runs ExifTool with arguments; its standard output, or nothing when it fails.
std::optional<std::string> exiftool(const QStringList& arguments) {
    QProcess tool;
    tool.start("exiftool", arguments);
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        ADD_FAILURE() << "exiftool " << arguments.join(' ').toStdString() << ": " << tool.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return tool.readAllStandardOutput().toStdString();
}

// What ExifTool reads from file, tag by group and name ("XMP-dc:Description").
QJsonObject read_by_exiftool(const fs::path& file) {
    const std::optional<std::string> out = exiftool({"-j", "-G1", "-a", q(file)});
    if (!out) return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(*out)).array().at(0).toObject();
}

std::string words(int count, const char* word) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " " : "") + std::string(word) + std::to_string(i);
    return text;
}

// The APP1 segments of a JPEG whose content starts with id.
std::vector<std::string> jpeg_segments(const std::string& jpeg, std::string_view id) {
    std::vector<std::string> found;
    for (std::size_t pos = 2; pos + 4 <= jpeg.size() && std::uint8_t(jpeg[pos]) == 0xFF;) {
        const int marker = std::uint8_t(jpeg[pos + 1]);
        if (marker == 0xDA) break;
        const std::size_t length = (std::size_t(std::uint8_t(jpeg[pos + 2])) << 8) | std::uint8_t(jpeg[pos + 3]);
        const std::string content = jpeg.substr(pos + 4, length - 2);
        if (marker == 0xE1 && content.compare(0, id.size(), id) == 0) found.push_back(content);
        pos += 2 + length;
    }
    return found;
}

class LargeMetadata : public testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("exiftool").isEmpty())
            GTEST_SKIP() << "ExifTool is not installed (Debian's libimage-exiftool-perl; scripts/deps.sh installs it)";
    }
    test::TempDir dir;

    // A photo with the fixture's metadata and a description of 180 kB in its XMP, which ExifTool
    // writes into a JPEG as Extended XMP.
    fs::path photo_with_large_xmp(const std::string& name) {
        const fs::path photo = dir / name;
        test::write_photo_with_metadata(test::noise_picture(40, 30, 1), photo);
        test::write_file(dir / "description.txt", description);
        exiftool({"-q", "-overwrite_original", "-XMP-dc:Description<=" + q(dir / "description.txt"), q(photo)});
        return photo;
    }
    std::string write_from(const PictureMetadata& metadata, const fs::path& result) {
        testing::internal::CaptureStderr();
        write_picture(test::noise_picture(80, 60, 2), result, picture_format_for(result), &metadata);
        return testing::internal::GetCapturedStderr();
    }

    const std::string description = words(20000, "word");
};

TEST_F(LargeMetadata, ExtendedXmpIsReadAndWrittenBackWhereTheFormatNeedsIt) {
    for (const char* name : {"photo.jpg", "photo.png"}) {
        const fs::path photo = photo_with_large_xmp(name);
        if (std::string(name) == "photo.jpg") {
            const std::string bytes = test::read_file(photo);
            ASSERT_FALSE(jpeg_segments(bytes, std::string_view("http://ns.adobe.com/xmp/extension/\0", 35)).empty());
            ASSERT_EQ(read_by_exiftool(photo)["XMP-dc:Description"].toString().toStdString(), description);
        }
        const PictureMetadata metadata = read_photo_metadata(photo);
        EXPECT_EQ(metadata.problem(), "");
        for (const char* out : {"jpg", "png", "webp", "tif"}) {
            SCOPED_TRACE(std::string(name) + " -> " + out);
            const fs::path result = dir / (fs::path(name).stem().string() + "-result." + out);
            EXPECT_EQ(write_from(metadata, result), "");
            const QJsonObject read = read_by_exiftool(result);
            EXPECT_EQ(read["XMP-dc:Description"].toString().toStdString(), description);
            EXPECT_EQ(read["XMP-dc:Title"].toString(), "Harbour at dawn");
            EXPECT_EQ(read["IFD0:Make"].toString(), "Testcam");
            EXPECT_FALSE(read.contains("ExifTool:Warning")) << read["ExifTool:Warning"].toString().toStdString();
            const std::string bytes = test::read_file(result);
            if (std::string(out) != "jpg") {
                EXPECT_FALSE(read.contains("XMP-xmpNote:HasExtendedXMP"));  // whole, claiming no more
                continue;
            }
            // The main packet within its segment, naming the rest, which comes in chunks of at most
            // 65400 bytes, each with the GUID, the full length and its offset.
            const std::vector<std::string> main = jpeg_segments(bytes, std::string_view("http://ns.adobe.com/xap/1.0/\0", 29));
            ASSERT_EQ(main.size(), 1u);
            EXPECT_LE(main.front().size() - 29, 65502u);
            const std::string guid = read["XMP-xmpNote:HasExtendedXMP"].toString().toStdString();
            ASSERT_EQ(guid.size(), 32u);
            const std::vector<std::string> rest = jpeg_segments(bytes, std::string_view("http://ns.adobe.com/xmp/extension/\0", 35));
            ASSERT_GE(rest.size(), 3u);
            std::uint32_t offset = 0;
            for (const std::string& chunk : rest) {
                EXPECT_EQ(chunk.substr(35, 32), guid);
                EXPECT_EQ(test::read_be32(chunk, 35 + 36), offset);
                EXPECT_LE(chunk.size() - 35 - 40, 65400u);
                offset += std::uint32_t(chunk.size() - 35 - 40);
            }
            EXPECT_EQ(test::read_be32(rest.front(), 35 + 32), offset);  // the full length
            // Read back by this program too: the same description, no note.
            const PictureMetadata again = read_photo_metadata(result);
            EXPECT_EQ(again.problem(), "");
            EXPECT_EQ(write_from(again, dir / "again.png"), "");
            EXPECT_EQ(read_by_exiftool(dir / "again.png")["XMP-dc:Description"].toString().toStdString(), description);
        }
    }
}

TEST_F(LargeMetadata, ExtendedXmpThatDoesNotAddUpIsLeftOutWithANoteAndNotClaimed) {
    const fs::path photo = photo_with_large_xmp("photo.jpg");
    std::string bytes = test::read_file(photo);
    const std::size_t chunk = bytes.find(std::string_view("http://ns.adobe.com/xmp/extension/\0", 35));
    ASSERT_NE(chunk, std::string::npos);
    bytes[chunk + 35 + 40 + 100] ^= 1;  // a byte of the first chunk's data
    test::write_file(photo, bytes);
    const PictureMetadata metadata = read_photo_metadata(photo);
    EXPECT_EQ(metadata.problem(), "the Extended XMP of " + photo.string() +
                                      " is left out: its checksum does not match the GUID that names it");
    EXPECT_EQ(write_from(metadata, dir / "result.jpg"), "");
    const QJsonObject read = read_by_exiftool(dir / "result.jpg");
    EXPECT_EQ(read["XMP-dc:Title"].toString(), "Harbour at dawn");
    EXPECT_FALSE(read.contains("XMP-dc:Description"));
    EXPECT_FALSE(read.contains("XMP-xmpNote:HasExtendedXMP"));
}

TEST_F(LargeMetadata, AMalformedXmpPacketIsNamed) {
    const fs::path photo = dir / "photo.png";
    test::write_photo_with_metadata(test::noise_picture(40, 30, 1), photo);
    test::replace_xmp_packet(photo, test::xmp_packet("<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>unclosed</rdf:Description>"));
    const PictureMetadata metadata = read_photo_metadata(photo);
    EXPECT_EQ(metadata.problem().rfind("the XMP of " + photo.string() + " is left out: it is not well-formed XMP", 0), 0u)
        << metadata.problem();
    EXPECT_EQ(write_from(metadata, dir / "result.jpg"), "");
    EXPECT_EQ(read_by_exiftool(dir / "result.jpg")["IFD0:Make"].toString(), "Testcam");  // the rest is kept
}

}  // namespace
}  // namespace orv
