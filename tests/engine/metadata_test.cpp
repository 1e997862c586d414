// A photo's colour profile and metadata: read once, within limits, by PictureMetadata::read_from,
// and carried into results by write_picture.
#include "metadata/metadata.h"
#include "metadata/metadata_extract.h"
#include "picture/picture_io.h"
#include "tests/engine/photo_metadata_fixture.h"
#include "core/safe_files.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <cstring>
#include <QImageReader>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace orv {
namespace {
namespace fs = std::filesystem;
using test::carried_metadata;
using test::CarriedMetadata;

QImage gradient(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.setPixelColor(x, y, QColor(x * 255 / width, y * 255 / height, 90));
    return picture;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The value of an XMP key in file, as Exiv2 reads it: its item at index for an array.
std::optional<std::string> xmp_value(const fs::path& file, const std::string& key, long index = 0) {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    const auto it = image->xmpData().findKey(Exiv2::XmpKey(key));
    if (it == image->xmpData().end() || index >= it->count()) return std::nullopt;
    return it->toString(index);
}

class Metadata : public testing::Test {
protected:
    test::TempDir dir;

    // Writes result with metadata and returns what went to standard error.
    std::string write_with(const PictureMetadata& metadata, const fs::path& result, QSize size = {80, 60}) {
        testing::internal::CaptureStderr();
        write_picture(gradient(size.width(), size.height()), result, picture_format_for(result), &metadata);
        return testing::internal::GetCapturedStderr();
    }
    // Writes result with the metadata of photo, which must be read without a problem.
    std::string write_from(const fs::path& photo, const fs::path& result) {
        const PictureMetadata metadata = read_photo_metadata(photo);
        EXPECT_EQ(metadata.problem(), "");
        return write_with(metadata, result);
    }
    // A photo from write_photo_with_metadata whose XMP packet is replaced by packet.
    fs::path photo_with_xmp(const std::string& name, const std::string& packet, bool compressed = false) {
        const fs::path photo = dir / name;
        test::write_photo_with_metadata(gradient(40, 30), photo);
        test::replace_xmp_packet(photo, packet, compressed);
        return photo;
    }
};

TEST_F(Metadata, EveryPhotoFormatPassesItsMetadataToEveryResultFormat) {
    const std::string profile = test::display_p3_profile();
    for (const char* in : {"png", "jpg", "webp"}) {
        const fs::path photo = dir / (std::string("photo.") + in);
        test::write_photo_with_metadata(gradient(40, 30), photo);
        const CarriedMetadata source = carried_metadata(photo);
        ASSERT_EQ(source.profile, profile) << in;
        ASSERT_TRUE(source.thumbnail) << in;
        for (const char* out : {"png", "jpg", "webp"}) {
            SCOPED_TRACE(std::string(in) + " -> " + out);
            const fs::path result = dir / (std::string(in) + "-result." + out);
            EXPECT_EQ(write_from(photo, result), "");
            const CarriedMetadata kept = test::expect_photo_metadata_kept(result, QSize(80, 60));
            EXPECT_EQ(test::profile_read_by_qt(result), profile);
            EXPECT_EQ(kept.xmp_title, "lang=\"x-default\" Harbour at dawn");
            EXPECT_EQ(kept.xmp_width, "80");
            if (std::string(in) == "webp") continue;  // WebP photos hold no IPTC
            if (std::string(out) == "webp") EXPECT_EQ(kept.xmp_caption, "lang=\"x-default\" Boats in the harbour");
            else EXPECT_EQ(kept.caption, "Boats in the harbour");
        }
    }
}

TEST_F(Metadata, AResultGetsNoMetadataThatItsPhotoDoesNotHave) {
    // A photo with a profile, decoded: Qt attaches the profile to the picture, which must not reach
    // a result written without a photo to copy from.
    test::write_photo_with_metadata(gradient(40, 30), dir / "profiled.png");
    const QImage decoded = QImage(QString::fromStdString((dir / "profiled.png").string()));
    ASSERT_TRUE(decoded.colorSpace().isValid());
    for (const char* out : {"png", "jpg", "webp"}) {
        SCOPED_TRACE(out);
        const fs::path plain = dir / (std::string("plain.") + out);
        write_picture(gradient(40, 30), plain, picture_format_for(plain));
        ASSERT_FALSE(carried_metadata(plain).anything);
        const fs::path result = dir / (std::string("from-plain.") + out);
        EXPECT_EQ(write_from(plain, result), "");
        EXPECT_FALSE(carried_metadata(result).anything);
        const fs::path unrelated = dir / (std::string("decoded.") + out);
        write_picture(decoded, unrelated, picture_format_for(unrelated));
        EXPECT_FALSE(carried_metadata(unrelated).anything);
        EXPECT_EQ(test::profile_read_by_qt(unrelated), "");
    }
}

TEST_F(Metadata, MetadataThatCannotBeCopiedNeverFailsTheSave) {
    test::write_photo_with_metadata(gradient(40, 30), dir / "gone.jpg");
    fs::remove(dir / "gone.jpg");
    // A profile whose stated length is not its own: left out of a JPEG photo as it is read (the
    // Exif, XMP and IPTC are kept); Exiv2's PNG reader takes it, and its writers refuse it.
    std::string damaged = test::display_p3_profile();
    damaged[3] = char(damaged[3] + 4);
    test::write_photo_with_metadata(gradient(40, 30), dir / "damaged.jpg", damaged);
    test::write_photo_with_metadata(gradient(40, 30), dir / "damaged.png", damaged);
    struct Case {
        fs::path photo;
        std::string read_problem;   // in problem()
        std::string write_problem;  // on standard error, with the result's name
        bool make_kept;
    };
    std::vector<Case> cases = {{dir / "gone.jpg", "gone.jpg cannot be read", "", false},
                               {dir / "damaged.jpg", "damaged.jpg is left out: it is not a valid ICC profile", "", true},
                               {dir / "damaged.png", "", "Not a valid ICC Profile", true}};
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);  // read without waiting for a writer
    cases.push_back({dir / "fifo.jpg", "it is a FIFO", "", false});
#endif
    for (const Case& c : cases) {
        const PictureMetadata metadata = read_photo_metadata(c.photo);
        if (c.read_problem.empty()) {
            EXPECT_EQ(metadata.problem(), "");
        } else {
            EXPECT_TRUE(contains(metadata.problem(), c.read_problem)) << metadata.problem();
        }
        for (const char* out : {"png", "jpg", "webp"}) {
            SCOPED_TRACE(c.photo.filename().string() + " -> " + out);
            const fs::path result = dir / (c.photo.stem().string() + "-result." + out);
            const std::string told = write_with(metadata, result);
            if (c.write_problem.empty()) {
                EXPECT_EQ(told, "");
            } else {
                EXPECT_TRUE(contains(told, c.write_problem)) << told;
                EXPECT_TRUE(contains(told, result.string())) << told;
            }
            EXPECT_EQ(read_picture(result).size(), QSize(80, 60));
            const CarriedMetadata kept = carried_metadata(result);
            EXPECT_EQ(kept.profile, "");
            EXPECT_EQ(test::profile_read_by_qt(result), "");  // no stand-in left where the profile failed
            EXPECT_EQ(kept.make.has_value(), c.make_kept);
            EXPECT_EQ(kept.xmp_title.has_value(), c.make_kept);
            if (std::string(out) != "webp") {
                EXPECT_EQ(kept.caption.has_value(), c.make_kept);
            }
        }
    }
}

TEST_F(Metadata, AFailedWriteLeavesNothingBehind) {
    test::write_photo_with_metadata(gradient(40, 30), dir / "photo.jpg");
    const PictureMetadata metadata = read_photo_metadata(dir / "photo.jpg");
    test::write_file(dir / "keep.jpg", "previous content");
    FileCalls failing = system_file_calls();
    failing.write = [](std::intptr_t, const char*, std::size_t) { return std::make_error_code(std::errc::no_space_on_device); };
    const ScopedFileCalls scoped(failing);
    for (PictureFormat format : {PictureFormat::png, PictureFormat::jpeg, PictureFormat::webp}) {
        EXPECT_THROW(write_picture(gradient(80, 60), dir / "keep.jpg", format, &metadata), PictureError);
        EXPECT_EQ(test::read_file(dir / "keep.jpg"), "previous content");
        int files = 0;
        for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.is_regular_file();
        EXPECT_EQ(files, 2);  // the photo and the old file: no temporary file
    }
}

// ---- Limits -----------------------------------------------------------------------------------

// Descriptions, each with one namespace of its own.
std::string own_namespaces(std::uint64_t count) {
    std::string descriptions;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string n = "n" + std::to_string(i);
        descriptions += "<rdf:Description rdf:about=\"\" xmlns:" + n + "=\"http://example.com/" + n + "/\" " + n + ":a=\"1\"/>";
    }
    return descriptions;
}

// parents array items of fields structure fields each.
std::string structs(int parents, int fields) {
    std::string description = "<rdf:Description rdf:about=\"\" xmlns:t=\"http://example.com/t/\"><t:list><rdf:Seq>";
    for (int p = 0; p < parents; ++p) {
        description += "<rdf:li";
        for (int f = 0; f < fields; ++f) description += " t:f" + std::to_string(f) + "=\"1\"";
        description += "/>";
    }
    return description + "</rdf:Seq></t:list></rdf:Description>";
}

std::string items(std::uint64_t count, const std::string& item = "k") {
    std::string description = "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:subject><rdf:Bag>";
    for (std::uint64_t i = 0; i < count; ++i) description += "<rdf:li>" + item + "</rdf:li>";
    return description + "</rdf:Bag></dc:subject></rdf:Description>";
}

// Items at the end of a chain of structures with long names.
std::string deep_items(int depth, std::size_t name_length, int count) {
    const std::string name = "t:" + std::string(name_length, 'n');
    std::string description = "<rdf:Description rdf:about=\"\" xmlns:t=\"http://example.com/t/\">";
    for (int d = 0; d < depth; ++d) description += "<" + name + std::to_string(d) + " rdf:parseType=\"Resource\">";
    description += "<t:list><rdf:Bag>";
    for (int i = 0; i < count; ++i) description += "<rdf:li>k</rdf:li>";
    description += "</rdf:Bag></t:list>";
    for (int d = depth - 1; d >= 0; --d) description += "</" + name + std::to_string(d) + ">";
    return description + "</rdf:Description>";
}

// Properties side by side under one parent, just enough for the name comparisons to pass the limit.
const int CROWDED = int(std::sqrt(double(XMP_MAX_LOOKUPS))) + 1;

TEST_F(Metadata, XmpBeyondALimitIsLeftOutWithANoteAndTheRestIsKept) {
    struct Case {
        const char* name;
        std::string packet;
        std::string why;
        bool fits_jpeg;  // a JPEG segment holds 64 kB
    };
    const std::vector<Case> cases = {
        {"side-by-side", test::xmp_packet(test::side_by_side_attributes(CROWDED)),
         "it has 4473 properties side by side under one parent, and finding its nodes by name takes 20007729 "
         "comparisons (the limit is 20000000)", true},
        // A thousand properties are fine alone, but not above twenty-five thousand nodes.
        {"few-above-many", test::xmp_packet(test::side_by_side_attributes(1000) + structs(5000, 4)),
         "it has 1001 properties side by side under one parent, and finding its nodes by name takes", false},
        {"many-parents", test::xmp_packet(structs(25, 1000)), "comparisons (the limit is 20000000)", false},
        {"namespaces", test::xmp_packet(own_namespaces(XMP_MAX_NAMESPACES + 1)), "namespaces (the limit is 100)", true},
        {"items", test::xmp_packet(items(XMP_MAX_NODES)), "properties and items (the limit is 30000)", false},
        {"bytes", test::xmp_packet(items(1, std::string(XMP_MAX_BYTES, 'x'))), "(the limit is 2097152 bytes)", false},
        {"paths", test::xmp_packet(deep_items(100, 200, 4000)), "the names on the way to its properties", false},
    };
    for (const Case& c : cases) {
        for (const char* format : {"png", "jpg", "webp"}) {
            if (std::string(format) == "jpg" && !c.fits_jpeg) continue;
            SCOPED_TRACE(std::string(c.name) + " in " + format);
            const fs::path photo = photo_with_xmp(std::string(c.name) + "." + format, c.packet);
            const PictureMetadata metadata = read_photo_metadata(photo);
            EXPECT_TRUE(contains(metadata.problem(), "the XMP of " + photo.string() + " is left out: ")) << metadata.problem();
            EXPECT_TRUE(contains(metadata.problem(), c.why)) << metadata.problem();
            const fs::path result = dir / (std::string(c.name) + "-" + format + "-result.png");
            EXPECT_EQ(write_with(metadata, result), "");
            const CarriedMetadata kept = test::expect_photo_metadata_kept(result, QSize(80, 60));
            EXPECT_FALSE(kept.xmp_title);
            if (std::string(format) != "webp") {
                EXPECT_EQ(kept.caption, "Boats in the harbour");
            }
        }
    }
}

// What Lightroom leaves in a heavily edited photo: develop settings side by side, a history of
// saves, and brush strokes whose dabs are array items.
std::string lightroom_like_xmp() {
    std::string settings = "<rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\""
                           " xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\""
                           " xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\"";
    for (int i = 0; i < 400; ++i) settings += " crs:Setting" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    settings += "><xmpMM:History><rdf:Seq>";
    for (int i = 0; i < 300; ++i)
        settings += "<rdf:li stEvt:action=\"saved\" stEvt:instanceID=\"xmp.iid:" + std::to_string(i) +
                    "\" stEvt:when=\"2024-05-01T10:00:00\" stEvt:softwareAgent=\"Adobe Photoshop Lightroom Classic\"/>";
    settings += "</rdf:Seq></xmpMM:History><crs:PaintBasedCorrections><rdf:Seq>";
    for (int stroke = 0; stroke < 40; ++stroke) {
        settings += "<rdf:li rdf:parseType=\"Resource\"><crs:What>Correction</crs:What><crs:Dabs><rdf:Seq>";
        for (int dab = 0; dab < 400; ++dab) settings += "<rdf:li>d 0." + std::to_string(1000 + dab) + " 0.4567</rdf:li>";
        settings += "</rdf:Seq></crs:Dabs></rdf:li>";
    }
    return test::xmp_packet(settings + "</rdf:Seq></crs:PaintBasedCorrections></rdf:Description>");
}

TEST_F(Metadata, AnOrdinaryLargeXmpIsKept) {
    const std::string packet = lightroom_like_xmp();
    ASSERT_GT(packet.size(), 500000u);
    const XmpShape shape = xmp_shape(packet);
    EXPECT_GT(shape.nodes, 17000u);
    EXPECT_EQ(shape.beyond_limits(), "");
    struct Case {
        const char* name;
        bool compressed;  // unpacked beyond the 128 kB that Exiv2 unpacks in a PNG
    };
    for (const Case& c : {Case{"plain.png", false}, Case{"compressed.png", true}, Case{"photo.webp", false}}) {
        SCOPED_TRACE(c.name);
        const PictureMetadata metadata = read_photo_metadata(photo_with_xmp(c.name, packet, c.compressed));
        EXPECT_EQ(metadata.problem(), "");
        const fs::path result = dir / (std::string("result-") + c.name + ".webp");
        EXPECT_EQ(write_with(metadata, result), "");
        EXPECT_EQ(xmp_value(result, "Xmp.crs.Setting399"), "399");
        EXPECT_EQ(xmp_value(result, "Xmp.crs.PaintBasedCorrections[40]/crs:Dabs", 399), "d 0.1399 0.4567");
        EXPECT_EQ(xmp_value(result, "Xmp.xmpMM.History[300]/stEvt:instanceID"), "xmp.iid:299");
    }
}

TEST_F(Metadata, AProfileThatUnpacksBeyondItsLimitOrNotAtAllIsLeftOutWithANote) {
    struct Case {
        const char* name;
        std::string compressed;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"bomb", test::zlib_compressed(std::string(PROFILE_MAX_BYTES + 1, '\0')), "it unpacks to more than 16777216 bytes"},
        {"damaged", test::zlib_compressed(test::display_p3_profile()).substr(0, 100), "its compressed data is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path photo = dir / (std::string(c.name) + ".png");
        test::write_photo_with_metadata(gradient(40, 30), photo);
        test::edit_container(photo, [](const std::string& chunk) { return chunk.compare(4, 4, "iCCP") == 0; },
                             {test::png_chunk("iCCP", std::string("ICC profile\0\0", 13) + c.compressed)});
        const PictureMetadata metadata = read_photo_metadata(photo);
        EXPECT_EQ(metadata.problem(), "the colour profile of " + photo.string() + " is left out: " + c.why);
        EXPECT_FALSE(metadata.has_profile());
        const fs::path result = dir / (std::string(c.name) + "-result.jpg");
        EXPECT_EQ(write_with(metadata, result), "");
        const CarriedMetadata kept = carried_metadata(result);
        EXPECT_EQ(kept.profile, "");
        EXPECT_EQ(kept.make, "Testcam");
        EXPECT_EQ(kept.xmp_title, "lang=\"x-default\" Harbour at dawn");
    }
}

// Little-endian TIFF data with one directory: the make and an XMLPacket tag holding packet.
std::string tiff_with_xmp(const std::string& packet) {
    auto u16 = [](unsigned v) { return std::string{char(v), char(v >> 8)}; };
    const std::string make = "Testcam";
    const std::uint32_t data = 8 + 2 + 2 * 12 + 4;
    return std::string("II*\0", 4) + test::le32(8) + u16(2) +                                             // header, 2 entries
           u16(0x010f) + u16(2) + test::le32(std::uint32_t(make.size() + 1)) + test::le32(data) +       // Make, ASCII
           u16(0x02bc) + u16(1) + test::le32(std::uint32_t(packet.size())) + test::le32(data + 8) +     // XMLPacket, bytes
           test::le32(0) + make + std::string(8 - make.size(), '\0') + packet;
}

TEST_F(Metadata, XmpInTheExifBeyondALimitIsTakenOutOfTheExif) {
    const std::string tiff = tiff_with_xmp(test::xmp_packet(test::side_by_side_attributes(CROWDED)));
    auto exif_chunk = [](const std::string& chunk) {
        return chunk.compare(4, 4, "eXIf") == 0 || chunk.find("Raw profile type exif") == 8;
    };
    // ImageMagick's hex text, as Exiv2 writes Exif into a PNG.
    std::string hex = "\nexif\n" + std::to_string(tiff.size() + 6) + "\n";
    for (unsigned char b : std::string("Exif\0\0", 6) + tiff) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    struct Case {
        const char* name;
        test::BlockFilter exif_block;
        std::string block;
    };
    const std::vector<Case> cases = {
        {"raw-profile.png", exif_chunk,
         test::png_chunk("zTXt", std::string("Raw profile type exif\0\0", 23) + test::zlib_compressed(hex))},
        {"exif-chunk.png", exif_chunk, test::png_chunk("eXIf", tiff)},
        {"photo.jpg", [](const std::string& segment) { return segment.find(std::string("Exif\0\0", 6)) == 4; },
         std::string("\xFF\xE1") + char((tiff.size() + 8) >> 8) + char(tiff.size() + 8) + std::string("Exif\0\0", 6) + tiff},
        {"photo.webp", [](const std::string& chunk) { return chunk.compare(0, 4, "EXIF") == 0; },
         "EXIF" + test::le32(std::uint32_t(tiff.size())) + tiff + std::string(tiff.size() & 1, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path photo = dir / c.name;
        test::write_photo_with_metadata(gradient(40, 30), photo);
        test::edit_container(photo, c.exif_block, {c.block});
        const PictureMetadata metadata = read_photo_metadata(photo);
        // (The comparisons count the photo's own small packet too.)
        EXPECT_TRUE(contains(metadata.problem(), "the XMP in the Exif of " + photo.string() + " is left out: it has 4473 "
                                                 "properties side by side under one parent, and finding its nodes by name "
                                                 "takes 200077"))
            << metadata.problem();
        EXPECT_TRUE(contains(metadata.problem(), "comparisons (the limit is 20000000)")) << metadata.problem();
        const fs::path result = dir / (std::string(c.name) + "-result.png");
        EXPECT_EQ(write_with(metadata, result), "");
        const CarriedMetadata kept = carried_metadata(result);
        EXPECT_EQ(kept.make, "Testcam");
        EXPECT_EQ(kept.profile, test::display_p3_profile());
        EXPECT_EQ(kept.xmp_title, "lang=\"x-default\" Harbour at dawn");  // the photo's own XMP
    }
}

// A TIFF photo keeps its XMP among its other tags, which Exiv2 reads from the file: beyond a
// limit, all of its metadata is left out.
TEST_F(Metadata, ATiffPhotoWhoseXmpIsBeyondALimitGivesNoMetadataWithANote) {
    const fs::path within = dir / "within.tif", beyond = dir / "beyond.tif";
    test::write_file(within, tiff_with_xmp(test::xmp_packet(test::side_by_side_attributes(100))));
    test::write_file(beyond, tiff_with_xmp(test::xmp_packet(test::side_by_side_attributes(CROWDED))));
    const PictureMetadata kept = read_photo_metadata(within);
    EXPECT_EQ(kept.problem(), "");
    EXPECT_FALSE(kept.empty());
    const PictureMetadata left_out = read_photo_metadata(beyond);
    EXPECT_TRUE(left_out.empty());
    EXPECT_EQ(left_out.problem(), "the metadata of " + beyond.string() + " is left out: its XMP, which a TIFF photo keeps "
                                  "among the rest, is beyond a limit: it has 4473 properties side by side under one parent, "
                                  "and finding its nodes by name takes 20007729 comparisons (the limit is 20000000)");
}

// The types of a PNG file's chunks, in order.
std::vector<std::string> png_chunk_types(const fs::path& file) {
    const std::string bytes = test::read_file(file);
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 12 <= bytes.size(); at += 12 + test::read_be32(bytes, at))
        types.push_back(bytes.substr(at + 4, 4));
    return types;
}

TEST_F(Metadata, PngResultsHoldExifInTheirExifChunkAndLargeExifWhereTheFormatHasRoom) {
    struct Case {
        const char* photo;
        const char* result;
        std::size_t comment_bytes;  // an Exif user comment of this size
        bool comment_kept;          // JPEG's Exif segment holds at most 64 kB, WebP's and TIFF's more
    };
    const Case cases[] = {{"photo.jpg", "png", 0, true},       {"photo.png", "png", 0, true},
                          {"photo.webp", "png", 0, true},      {"large.png", "png", 90000, true},
                          {"large.png", "webp", 90000, true},   {"large.png", "tif", 90000, true},
                          {"large.png", "jpg", 90000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.photo) + " -> " + c.result);
        const fs::path photo = dir / c.photo;
        test::write_photo_with_metadata(gradient(40, 30), photo);
        if (c.comment_bytes > 0) {
            // Exiv2 writes no tag this large; the Exif is put into the photo's eXIf chunk by hand:
            // IFD0 with Make, Orientation and the Exif IFD, which holds the dimensions and the comment.
            auto u16 = [](unsigned v) { return std::string{char(v), char(v >> 8)}; };
            auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::string value) {
                return u16(tag) + u16(type) + test::le32(count) + value + std::string(4 - value.size(), '\0');
            };
            const std::uint32_t exif_ifd = 8 + 2 + 3 * 12 + 4, data = exif_ifd + 2 + 3 * 12 + 4;
            const std::string comment = std::string("ASCII\0\0\0", 8) + std::string(c.comment_bytes, 'c');
            const std::string tiff = std::string("II*\0", 4) + test::le32(8) + u16(3) +
                                     entry(0x010f, 2, 4, std::string("Cam", 4)) + entry(0x0112, 3, 1, u16(6)) +
                                     entry(0x8769, 4, 1, test::le32(exif_ifd)) + test::le32(0) + u16(3) +
                                     entry(0x9286, 7, std::uint32_t(comment.size()), test::le32(data)) +
                                     entry(0xa002, 4, 1, test::le32(40)) + entry(0xa003, 4, 1, test::le32(30)) +
                                     test::le32(0) + comment;
            test::edit_container(photo, [](const std::string& chunk) { return chunk.find("Raw profile type exif") == 8; },
                                 {test::png_chunk("eXIf", tiff)});
        }
        const fs::path result = dir / (fs::path(c.photo).stem().string() + "-result." + c.result);
        const std::string told = write_from(photo, result);
        EXPECT_EQ(told.empty(), c.comment_kept) << told;
        if (!c.comment_kept) {
            EXPECT_NE(told.find("Exif.Photo.UserComment"), std::string::npos) << told;  // named
        }
        const CarriedMetadata kept = carried_metadata(result);
        EXPECT_EQ(kept.make, c.comment_bytes > 0 ? "Cam" : "Testcam");
        EXPECT_EQ(kept.orientation, "6");
        EXPECT_EQ(kept.pixel_width, "80");
        EXPECT_FALSE(kept.thumbnail);
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(result.string());
        image->readMetadata();
        const auto comment = image->exifData().findKey(Exiv2::ExifKey("Exif.Photo.UserComment"));
        EXPECT_EQ(comment != image->exifData().end() && comment->size() > c.comment_bytes, c.comment_kept && c.comment_bytes > 0);
        if (std::string(c.result) != "png") continue;
        const std::vector<std::string> types = png_chunk_types(result);
        const auto exif_chunk = std::find(types.begin(), types.end(), "eXIf");
        EXPECT_EQ(std::count(types.begin(), types.end(), "eXIf"), 1);
        EXPECT_LT(exif_chunk - types.begin(), std::find(types.begin(), types.end(), "IDAT") - types.begin());
        EXPECT_FALSE(contains(test::read_file(result), "Raw profile type exif"));
        EXPECT_EQ(read_picture(result).size(), QSize(80, 60));  // libpng takes the chunk
    }
}

// The resolution a result states in its own field, as written: PNG's pHYs ("2834/m"), JPEG's JFIF
// density ("72/in", "28/cm"), TIFF's resolution tags ("1024/3/in"); "none" where there is none (no
// pHYs, JFIF's aspect ratio only, no TIFF tags).
std::string stated_resolution(const fs::path& file) {
    const std::string bytes = test::read_file(file);
    if (bytes.compare(1, 3, "PNG") == 0) {
        for (std::size_t at = 8; at + 12 <= bytes.size(); at += 12 + test::read_be32(bytes, at)) {
            if (bytes.compare(at + 4, 4, "pHYs") != 0) continue;
            const std::uint32_t x = test::read_be32(bytes, at + 8), y = test::read_be32(bytes, at + 12);
            return bytes[at + 16] != 1 ? "aspect only" : x == y ? std::to_string(x) + "/m" : "uneven";
        }
        return "none";
    }
    if (std::uint8_t(bytes[0]) == 0xFF) {
        EXPECT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
        const int unit = bytes[13], x = (std::uint8_t(bytes[14]) << 8) | std::uint8_t(bytes[15]);
        const int y = (std::uint8_t(bytes[16]) << 8) | std::uint8_t(bytes[17]);
        if (unit == 0) return "none";
        return x == y ? std::to_string(x) + (unit == 1 ? "/in" : "/cm") : "uneven";
    }
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    const auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
    const auto y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
    const auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
    if (x == exif.end() && y == exif.end() && unit == exif.end()) return "none";
    if (x == exif.end() || y == exif.end() || unit == exif.end() || x->toString() != y->toString()) return "incomplete";
    return x->toString() + (unit->toLong() == 2 ? "/in" : unit->toLong() == 3 ? "/cm" : "/?");
}

// A picture with only a resolution, in its container's own field (written by Qt).
void write_with_resolution(const fs::path& file, int dots_per_meter) {
    QImage picture = gradient(40, 30);
    picture.setDotsPerMeterX(dots_per_meter);
    picture.setDotsPerMeterY(dots_per_meter);
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string())));
}

// Each result states the photo's resolution as closely as its format can (PNG in whole dots a
// metre, JPEG in whole dots an inch or a centimetre, whichever is closer, TIFF as a fraction), in
// the unit the photo states, and none where the photo states none.
TEST_F(Metadata, ResultsStateThePhotosPrintResolutionInTheirOwnFieldsAgreeingWithTheExif) {
    const std::string no_phys = "no pHYs";
    struct Case {
        const char* photo;
        int container_dots_per_meter;  // the photo's own field as Qt writes it
        std::string phys;              // replaces a PNG photo's pHYs data ("no pHYs": none)
        int exif_unit;                 // Exif XResolution is set to exif_value in this unit, when not 0
        Exiv2::URational exif_value;
        const char* png;  // what each result states
        const char* jpg;
        const char* tif;
    };
    const Case cases[] = {
        {"exif-300.jpg", 3780, "", 2, {300, 1}, "11811/m", "300/in", "300/1/in"},  // the Exif wins over JFIF's 96 dpi
        {"exif-cm.png", 3780, "", 3, {118, 1}, "11800/m", "118/cm", "118/1/cm"},   // per centimetre
        {"exif-third.png", 3780, "", 2, {1024, 3}, "13438/m", "341/in", "1024/3/in"},
        {"phys-300.png", 11811, "", 0, {}, "11811/m", "300/in", "300/1/in"},
        {"phys-72.png", 2834, "", 0, {}, "2834/m", "72/in", "1417/50/cm"},  // 72.0 dpi, but not whole in either unit
        {"jfif-200.jpg", 7874, "", 0, {}, "7874/m", "200/in", "200/1/in"},
        {"jfif-72.jpg", 2835, "", 0, {}, "2835/m", "72/in", "72/1/in"},
        {"none.png", 2835, no_phys, 0, {}, "none", "none", "none"},
        {"zero.png", 2835, test::be32(0) + test::be32(0) + '\1', 0, {}, "none", "none", "none"},
        {"aspect.png", 2835, test::be32(1) + test::be32(1) + '\0', 0, {}, "none", "none", "none"},
        // A resolution without a unit: none in the results' own fields (the Exif of PNG and JPEG
        // results keeps it as stated; a TIFF's own field is its Exif).
        {"exif-unitless.png", 2835, no_phys, 1, {72, 1}, "none", "none", "none"},
    };
    for (const Case& c : cases) {
        const fs::path photo = dir / c.photo;
        write_with_resolution(photo, c.container_dots_per_meter);
        if (!c.phys.empty()) {
            const auto is_phys = [](const std::string& chunk) { return chunk.compare(4, 4, "pHYs") == 0; };
            test::edit_container(photo, is_phys, c.phys == no_phys ? std::vector<std::string>{}
                                                                   : std::vector<std::string>{test::png_chunk("pHYs", c.phys)});
        }
        if (c.exif_unit) {
            Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(photo.string());
            image->readMetadata();
            Exiv2::ExifData exif;
            exif["Exif.Image.Make"] = "Testcam";
            exif["Exif.Image.XResolution"] = Exiv2::URationalValue(c.exif_value);
            exif["Exif.Image.YResolution"] = Exiv2::URationalValue(c.exif_value);
            exif["Exif.Image.ResolutionUnit"] = std::uint16_t(c.exif_unit);
            image->setExifData(exif);
            image->writeMetadata();
        }
        for (const char* out : {"png", "jpg", "tif", "webp"}) {
            SCOPED_TRACE(std::string(c.photo) + " -> " + out);
            const fs::path result = dir / (fs::path(c.photo).stem().string() + "-result." + out);
            EXPECT_EQ(write_from(photo, result), "");
            const std::string format = out;
            if (format != "webp") {  // WebP has no resolution field of its own
                EXPECT_EQ(stated_resolution(result), format == "png" ? c.png : format == "jpg" ? c.jpg : c.tif);
            }
            // The Exif says what the photo's said (a TIFF's is its own field, checked above).
            if (format == "tif") continue;
            Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(result.string());
            image->readMetadata();
            const auto x = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
            ASSERT_EQ(x != image->exifData().end(), c.exif_unit != 0);
            if (c.exif_unit) {
                EXPECT_EQ(x->toRational(), Exiv2::Rational(c.exif_value));
            }
        }
    }
}

// IPTC's date: in WebP results as XMP's photoshop:DateCreated, as other programs map it; elsewhere
// in the IPTC, with its time as stated (some programs write one without a zone, "101530").
TEST_F(Metadata, TheIptcDateReachesEveryResultAndItsTimeIsKeptAsStated) {
    struct Case {
        const char* name;
        const char* time;  // TimeCreated as stored, or none
        const char* xmp_date;
    };
    const Case cases[] = {
        {"date-only", nullptr, "2004-02-26"},
        {"with-zone", "101530+0100", "2004-02-26T10:15:30+01:00"},
        {"no-zone", "101530", "2004-02-26T10:15:30"},
    };
    for (const Case& c : cases) {
        const fs::path photo = dir / (std::string(c.name) + ".jpg");
        test::write_photo_with_metadata(gradient(40, 30), photo);
        {
            Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(photo.string());
            image->readMetadata();
            Exiv2::IptcData iptc = image->iptcData();
            iptc["Iptc.Application2.DateCreated"] = "2004-02-26";
            if (c.time) {
                Exiv2::StringValue stored(c.time);  // the bytes as they are, zone or not
                iptc.add(Exiv2::IptcKey("Iptc.Application2.TimeCreated"), &stored);
            }
            image->setIptcData(iptc);
            image->writeMetadata();
        }
        for (const char* out : {"jpg", "tif", "webp"}) {
            SCOPED_TRACE(std::string(c.name) + " -> " + out);
            const fs::path result = dir / (std::string(c.name) + "-result." + out);
            EXPECT_EQ(write_from(photo, result), "");
            if (std::string(out) == "webp") {
                EXPECT_EQ(xmp_value(result, "Xmp.photoshop.DateCreated"), c.xmp_date);
                EXPECT_EQ(xmp_value(result, "Xmp.dc.description"), "Boats in the harbour");
                continue;
            }
            // JPEG and TIFF results hold the IPTC datasets as plain bytes: tag marker, record 2,
            // dataset 60, length, time.
            if (c.time) {
                const std::string dataset = std::string("\x1c\x02\x3c\x00", 4) + char(std::strlen(c.time)) + c.time;
                EXPECT_TRUE(contains(test::read_file(result), dataset)) << out;
            }
        }
    }
}

// A JPEG whose Exif segment Exiv2 cannot read keeps its other kinds: each stands on its own.
TEST_F(Metadata, AnUnreadableExifKeepsOutNothingElse) {
    const fs::path photo = dir / "damaged-exif.jpg";
    test::write_photo_with_metadata(gradient(40, 30), photo);
    const auto is_exif = [](const std::string& segment) { return segment.compare(4, 6, std::string("Exif\0\0", 6)) == 0; };
    std::string exif_segment;
    test::edit_container(photo, [&](const std::string& segment) {
        if (is_exif(segment)) exif_segment = segment;
        return false;
    }, {});
    ASSERT_FALSE(exif_segment.empty());
    // A TIFF header of no byte order, as in a photo an editor wrote.
    exif_segment.replace(10, 4, "\xff\xff\xff\xff");
    test::edit_container(photo, is_exif, {exif_segment});
    const PictureMetadata metadata = read_photo_metadata(photo);
    SCOPED_TRACE(metadata.problem());
    EXPECT_TRUE(contains(metadata.problem(), "the Exif of " + photo.string() + " is left out: it cannot be read"));
    for (const char* out : {"png", "jpg", "webp", "tif"}) {
        SCOPED_TRACE(out);
        const fs::path result = dir / (std::string("damaged-exif-result.") + out);
        EXPECT_EQ(write_with(metadata, result), "");
        const CarriedMetadata kept = carried_metadata(result);
        EXPECT_EQ(kept.make, std::nullopt);
        EXPECT_EQ(kept.xmp_title, "lang=\"x-default\" Harbour at dawn");
        EXPECT_EQ(kept.profile, test::display_p3_profile());
        if (std::string(out) != "webp") {
            EXPECT_EQ(kept.caption, "Boats in the harbour");
        }
    }
}

// The text chunks of a PNG photo: its captions, uncompressed, compressed or international, and the
// name of the program that wrote it, which results leave out.
std::vector<std::string> caption_chunks() {
    return {test::png_chunk("tEXt", std::string("Title\0Harbour", 13)),
            test::png_chunk("zTXt", std::string("Description\0\0", 13) + test::zlib_compressed("Boats at dawn")),
            test::png_chunk("iTXt", std::string("Author\0\0\0\0\0", 11) + "Zo\xc3\xab"),
            test::png_chunk("tEXt", std::string("Copyright\0\xa9 2024", 16)),  // Latin-1
            test::png_chunk("tEXt", std::string("comment\0From the pier", 21)),  // as ImageMagick names it
            test::png_chunk("tEXt", std::string("Software\0Some editor", 20))};
}

// What the result's own chunks hold and what its XMP says.
struct Captions {
    std::vector<std::string> chunks;  // whole PNG text chunks
    std::string comment;              // a JPEG's
    std::optional<std::string> title, description, creator, rights;
};

Captions captions_in(const fs::path& file) {
    Captions found;
    const std::string bytes = test::read_file(file);
    if (bytes.compare(1, 3, "PNG") == 0)
        for (std::size_t at = 8; at + 12 <= bytes.size(); at += 12 + test::read_be32(bytes, at))
            if (contains("tEXt zTXt iTXt", bytes.substr(at + 4, 4)) && !contains(bytes.substr(at + 8, 20), "XML:com.adobe.xmp") &&
                !contains(bytes.substr(at + 8, 20), "Raw profile type"))  // not the XMP and IPTC
                found.chunks.push_back(bytes.substr(at, 12 + test::read_be32(bytes, at)));
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    if (std::uint8_t(bytes[0]) == 0xFF) found.comment = image->comment();
    found.title = xmp_value(file, "Xmp.dc.title");
    found.description = xmp_value(file, "Xmp.dc.description");
    found.creator = xmp_value(file, "Xmp.dc.creator");
    found.rights = xmp_value(file, "Xmp.dc.rights");
    return found;
}

// A PNG photo's captions stay in its PNG results as they are, a JPEG's comment in its JPEG results;
// elsewhere they become the XMP that says the same, where the XMP does not say it already.
TEST_F(Metadata, PngTextAndJpegCommentsAreKeptOrCarriedIntoXmp) {
    const std::vector<std::string> chunks = caption_chunks();
    const std::vector<std::string> kept_chunks(chunks.begin(), chunks.end() - 1);  // not the program's name
    // A PNG photo with only captions, and one whose XMP has a title of its own.
    write_with_resolution(dir / "texts.png", 2835);
    test::edit_container(dir / "texts.png", [](const std::string&) { return false; }, chunks);
    test::write_photo_with_metadata(gradient(40, 30), dir / "titled.png");
    test::edit_container(dir / "titled.png", [](const std::string&) { return false; }, chunks);
    write_with_resolution(dir / "comment.jpg", 2835);
    test::edit_container(dir / "comment.jpg", [](const std::string&) { return false; },
                         {std::string("\xff\xfe\x00\x0f", 4) + "Harbour, 5 am"});
    for (const char* in : {"texts.png", "titled.png", "comment.jpg"}) {
        const bool from_png = fs::path(in).extension() == ".png";
        const std::string title = std::string(in) == "titled.png" ? "Harbour at dawn" : "Harbour";
        for (const char* out : {"png", "jpg", "webp", "tif"}) {
            SCOPED_TRACE(std::string(in) + " -> " + out);
            const fs::path result = dir / (fs::path(in).stem().string() + "-result." + out);
            EXPECT_EQ(write_from(dir / in, result), "");
            const Captions found = captions_in(result);
            if (std::string(out) == "png") {
                EXPECT_EQ(found.chunks, from_png ? kept_chunks
                                                 : std::vector<std::string>{test::png_chunk("iTXt", std::string("Comment\0\0\0\0\0", 12) + "Harbour, 5 am")});
                if (std::string(in) != "titled.png") {
                    EXPECT_EQ(found.title, std::nullopt);  // no XMP made for them
                }
                continue;
            }
            if (!from_png) {
                EXPECT_EQ(found.comment, std::string(out) == "jpg" ? "Harbour, 5 am" : "");
                EXPECT_EQ(found.description, std::string(out) == "jpg" ? std::nullopt : std::optional<std::string>("Harbour, 5 am"));
                continue;
            }
            EXPECT_EQ(found.title, title);
            EXPECT_EQ(found.comment, std::string(out) == "jpg" ? "From the pier" : "");
            // A WebP result's IPTC caption, as XMP, comes before the captions.
            EXPECT_EQ(found.description, std::string(in) == "titled.png" && std::string(out) == "webp"
                                             ? "Boats in the harbour" : "Boats at dawn");
            EXPECT_EQ(found.creator, "Zo\xc3\xab");
            EXPECT_EQ(found.rights, "\xc2\xa9 2024");
        }
    }
}

TEST_F(Metadata, TiffPhotosPassOnlyDescriptiveTagsAndTiffResultsAreLosslessWithTheirMetadata) {
    const fs::path photo = dir / "scan.tif";
    test::write_photo_with_metadata(gradient(40, 30), photo);
    const CarriedMetadata source = carried_metadata(photo);
    ASSERT_EQ(source.make, "Testcam");
    const char* structure[] = {"Exif.Image.Compression", "Exif.Image.BitsPerSample", "Exif.Image.StripOffsets",
                               "Exif.Image.RowsPerStrip", "Exif.Image.StripByteCounts", "Exif.Image.SamplesPerPixel",
                               "Exif.Image.PhotometricInterpretation", "Exif.Image.ImageWidth"};
    {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(photo.string());
        image->readMetadata();
        ASSERT_NE(image->exifData().findKey(Exiv2::ExifKey("Exif.Image.StripOffsets")), image->exifData().end());
    }
    for (const char* out : {"jpg", "png", "webp", "tif"}) {
        SCOPED_TRACE(std::string("scan.tif -> ") + out);
        const fs::path result = dir / (std::string("scan-result.") + out);
        EXPECT_EQ(write_from(photo, result), "");
        const CarriedMetadata kept = test::expect_photo_metadata_kept(result, QSize(80, 60));
        EXPECT_EQ(kept.xmp_title, "lang=\"x-default\" Harbour at dawn");
        if (std::string(out) != "webp") EXPECT_EQ(kept.caption, "Boats in the harbour");
        EXPECT_EQ(test::profile_read_by_qt(result), test::display_p3_profile());
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(result.string());
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        if (std::string(out) == "tif") {
            // The TIFF's own structure: 8-bit RGB, LZW, and the pixels as they were given.
            EXPECT_EQ(exif["Exif.Image.Compression"].toLong(), 5);
            EXPECT_EQ(exif["Exif.Image.BitsPerSample"].toString(), "8 8 8");
            QImageReader reader(QString::fromStdString(result.string()));
            EXPECT_EQ(reader.format(), "tiff");
            const QImage back = read_picture(result), given = gradient(80, 60);
            ASSERT_EQ(back.format(), given.format());
            for (int y = 0; y < given.height(); ++y)
                ASSERT_EQ(std::memcmp(back.constScanLine(y), given.constScanLine(y), std::size_t(given.width()) * 3), 0) << y;
            continue;
        }
        for (const char* key : structure)
            EXPECT_EQ(exif.findKey(Exiv2::ExifKey(key)), exif.end()) << key;
    }
}

TEST_F(Metadata, AProfileForOtherPixelsThanRgbThatCannotConvertThemIsLeftOutAndTheRestIsKept) {
    for (const char* space : {"CMYK", "GRAY", "Lab "}) {
        std::string profile = test::display_p3_profile();
        profile.replace(16, 4, space);  // the header's colour space of the data, without its tags
        const fs::path photo = dir / (std::string(space).substr(0, 3) + ".jpg");
        test::write_photo_with_metadata(gradient(40, 30), photo, profile);
        const PictureMetadata metadata = read_photo_metadata(photo);
        const std::string named = std::string(space).substr(0, std::string(space).find(' '));
        EXPECT_EQ(metadata.problem(), "the colour profile of " + photo.string() + " is left out: " +
                                          (named == "Lab" ? "it is for Lab pixels, and the result's are RGB"
                                                          : "it is damaged or cannot convert its " + named + " pixels to RGB"));
        EXPECT_EQ(metadata.conversion_profile(), "");
        for (const char* out : {"png", "jpg", "webp", "tif"}) {
            SCOPED_TRACE(std::string(space) + " -> " + out);
            const fs::path result = dir / (named + "-result." + out);
            EXPECT_EQ(write_with(metadata, result), "");
            const CarriedMetadata kept = carried_metadata(result);
            EXPECT_EQ(kept.profile, "");
            EXPECT_EQ(test::profile_read_by_qt(result), "");
            EXPECT_EQ(kept.make, "Testcam");
            EXPECT_EQ(kept.xmp_title, "lang=\"x-default\" Harbour at dawn");
            if (std::string(out) != "webp") EXPECT_EQ(kept.caption, "Boats in the harbour");
        }
    }
}

// How the packet is counted: each parent's properties side by side, times the nodes below it
// (array items are found by index, so they are not side by side).
TEST(XmpShapeTest, CountsTheNameComparisonsOfEachParent) {
    struct Row {
        const char* what;
        std::string descriptions;
        std::uint64_t nodes, widest, lookups, namespaces;
    };
    const std::string t = "xmlns:t=\"http://example.com/t/\"";
    const std::vector<Row> rows = {
        {"attributes and elements of one description", "<rdf:Description " + t + " t:a=\"1\" t:b='2'><t:c>3</t:c><t:d/></rdf:Description>", 4, 4, 16, 3},
        {"descriptions add to one set", "<rdf:Description " + t + " t:a=\"1\"/><rdf:Description " + t + " t:b=\"1\" t:c=\"1\"/>", 3, 3, 9, 3},
        {"array items are not side by side", "<rdf:Description " + t + "><t:l><rdf:Bag><rdf:li>1</rdf:li><rdf:li>2</rdf:li><rdf:li>3</rdf:li></rdf:Bag></t:l></rdf:Description>", 4, 1, 4, 3},
        {"struct fields are under their struct", "<rdf:Description " + t + "><t:s rdf:parseType=\"Resource\"><t:x>1</t:x><t:y>2</t:y></t:s><t:z>3</t:z></rdf:Description>", 4, 2, 12, 3},
        {"comments, CDATA and instructions hold no markup", "<!-- <t:no/> --><rdf:Description " + t + "><t:a><![CDATA[<t:no/>]]></t:a><?pi <t:no/>?></rdf:Description>", 1, 1, 1, 3},
        // From the UTF-16 text on, with the packet's end: four '<' and two '='.
        {"an encoding the pass cannot follow counts every < and = from there", std::string("<\0r\0d\0f\0 \0a\0=\0\"\0\"\0/\0>\0", 22), 6, 6, 36, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const XmpShape shape = xmp_shape(test::xmp_packet(row.descriptions));
        EXPECT_EQ(shape.nodes, row.nodes);
        EXPECT_EQ(shape.widest, row.widest);
        EXPECT_EQ(shape.lookups, row.lookups);
        EXPECT_EQ(shape.namespaces, row.namespaces);  // with x and rdf, declared by the packet around them
    }
}

}  // namespace
}  // namespace orv
