// The command-line upscaler carries the photo's colour profile and metadata to the result, run as
// a user runs it.
#include "picture/picture_io.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/photo_metadata_fixture.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace orv {
namespace {
namespace fs = std::filesystem;

// Converts a path to the QString form that QProcess::start takes for both the program and its
// arguments.
QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

TEST(OrvUpscaleMetadata, TheResultKeepsThePhotosProfileAndMetadata) {
    test::TempDir dir;
    // One 20 x 15 photo with a profile and metadata serves every output format; at --scale 4 each
    // result must be 80 x 60.
    test::write_photo_with_metadata(test::noise_picture(20, 15, 3), dir / "photo.jpg");
    // SCOPED_TRACE names the output in any failure, so a broken format shows which one it was.
    for (const char* out : {"result.png", "result.jpg", "result.webp"}) {
        SCOPED_TRACE(out);
        QProcess tool;
        tool.start(q(_runtime_base_directory() / "orv-upscale"),
                   {"--model", q(test::model("nearest-x4")), "--scale", "4", q(dir / "photo.jpg"), q(dir / out)});
        // 120000 ms is two minutes; the ASSERT stops this test there rather than reading a run
        // that never ended.
        ASSERT_TRUE(tool.waitForFinished(120000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        // The XMP width must follow the result's width, 80, rather than keep the photo's 20.
        EXPECT_EQ(test::expect_photo_metadata_kept(dir / out, QSize(80, 60)).xmp_width, "80");
    }
}

TEST(OrvUpscaleMetadata, ReadsThePhotosMetadataBeforeTheWorkAndTellsWhatIsLeftOut) {
    test::TempDir dir;
    const fs::path photo = dir / "crowded.png";
    test::write_photo_with_metadata(test::noise_picture(20, 15, 3), photo);
    // Swaps in an XMP packet with 5000 attributes side by side under one parent, which the tool is
    // expected to leave out with a note while the upscale still succeeds.
    test::replace_xmp_packet(photo, test::xmp_packet(test::side_by_side_attributes(5000)));
    QProcess tool;
    tool.start(q(_runtime_base_directory() / "orv-upscale"),
               {"--model", q(test::model("nearest-x4")), "--scale", "4", q(photo), q(dir / "result.jpg")});
    ASSERT_TRUE(tool.waitForFinished(120000));
    const std::string errors = tool.readAllStandardError().toStdString();
    ASSERT_EQ(tool.exitCode(), 0) << errors;
    // The note must name the output, the photo and the count, 5000, word for word.
    const std::size_t note = errors.find("orv-upscale: note: " + (dir / "result.jpg").string() +
                                         " is written without some of its photo's metadata: the XMP of " + photo.string() +
                                         " is left out: it has 5000 properties side by side under one parent");
    ASSERT_NE(note, std::string::npos) << errors;
    // " tiles on " comes from the line that opens the upscale, so the note must come before it.
    EXPECT_LT(note, errors.find(" tiles on ")) << errors;  // told before the upscale starts
    // Searching for "metadata" only after the end of the note's line checks that the note is said
    // once and nothing else about metadata follows.
    EXPECT_EQ(errors.find("metadata", errors.find('\n', note)), std::string::npos) << errors;  // and only then
    // With the XMP left out, the result must carry no XMP title either.
    EXPECT_FALSE(test::expect_photo_metadata_kept(dir / "result.jpg", QSize(80, 60)).xmp_title);
}

}  // namespace
}  // namespace orv
