// The command-line upscaler carries the photo's colour profile and metadata to the result, run as
// a user runs it.
#include "engine/picture_io.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/photo_metadata_fixture.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace orv {
namespace {
namespace fs = std::filesystem;

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

TEST(OrvUpscaleMetadata, TheResultKeepsThePhotosProfileAndMetadata) {
    test::TempDir dir;
    test::write_photo_with_metadata(test::noise_picture(20, 15, 3), dir / "photo.jpg");
    for (const char* out : {"result.png", "result.jpg", "result.webp"}) {
        SCOPED_TRACE(out);
        QProcess tool;
        tool.start(q(_runtime_base_directory() / "orv-upscale"),
                   {"--model", q(test::model("nearest-x4")), "--scale", "4", q(dir / "photo.jpg"), q(dir / out)});
        ASSERT_TRUE(tool.waitForFinished(120000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        EXPECT_EQ(test::expect_photo_metadata_kept(dir / out, QSize(80, 60)).xmp_width, "80");
    }
}

}  // namespace
}  // namespace orv
