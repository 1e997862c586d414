// Saving from the window: a result keeps the opened photo's colour profile and metadata, in
// both modes, as they were read when the photo was opened.
#include "picture/picture_io.h"
#include "tests/engine/photo_metadata_fixture.h"
#include "tests/workspace/editor_fixture.h"

namespace orv {
namespace {
namespace fs = std::filesystem;

struct SavingMetadataTest : test::EditorFixture {};

TEST_F(SavingMetadataTest, TheResultKeepsThePhotosProfileAndMetadataInBothModes) {
    const fs::path photo = temp / "photos" / "harbour.jpg";
    fs::create_directories(photo.parent_path());
    test::write_photo_with_metadata(gradient(24, 16), photo);
    open_and_wait(photo);
    ASSERT_FALSE(panel.original_image.isNull());
    panel.result_image = gradient(48, 32);
    // Read with the photo: saving reads nothing, so a photo gone since changes nothing.
    std::filesystem::remove(photo);

    const fs::path chosen = temp / "out" / "harbour.webp";
    dialogs->file_answers.assign({chosen});
    panel._save_result();  // stand-alone: the dialog's name
    panel.integrated = true;
    panel.output = QString::fromStdString((temp / "host" / "result.png").string());
    panel._save_result();  // integrated: PNG to the host's path
    for (const fs::path& written : {chosen, temp / "host" / "result.png"}) {
        SCOPED_TRACE(written.string());
        test::expect_photo_metadata_kept(written, QSize(48, 32));
    }
}

TEST_F(SavingMetadataTest, XmpBeyondTheLimitsIsToldWhenThePhotoOpensAndResultsKeepTheRest) {
    const fs::path photo = temp / "crowded.png";
    test::write_photo_with_metadata(gradient(24, 16), photo);
    test::replace_xmp_packet(photo, test::xmp_packet(test::side_by_side_attributes(5000)));
    testing::internal::CaptureStderr();
    open_and_wait(photo);
    const std::string told = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(panel.original_image.isNull());
    EXPECT_NE(told.find("note: results are written without some of the photo's metadata: the XMP of " + photo.string() +
                        " is left out: it has 5000 properties side by side under one parent"),
              std::string::npos)
        << told;
    panel.result_image = gradient(48, 32);
    dialogs->file_answers.assign({temp / "result.jpg"});
    panel._save_result();
    EXPECT_FALSE(test::expect_photo_metadata_kept(temp / "result.jpg", QSize(48, 32)).xmp_title);
}

}  // namespace
}  // namespace orv

