// Saving from the window: a result keeps the opened photo's colour profile and metadata, in
// both modes.
#include "engine/picture_io.h"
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

}  // namespace
}  // namespace orv

