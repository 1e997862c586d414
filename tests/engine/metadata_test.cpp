// A result keeps its photo's colour profile and metadata, written by write_picture.
#include "engine/metadata.h"
#include "engine/picture_io.h"
#include "tests/engine/photo_metadata_fixture.h"
#include "core/safe_files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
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

class Metadata : public testing::Test {
protected:
    test::TempDir dir;

    // Writes result with the metadata of photo and returns what went to standard error.
    std::string write_from(const fs::path& photo, const fs::path& result, QSize size = {80, 60}) {
        testing::internal::CaptureStderr();
        write_picture(gradient(size.width(), size.height()), result, picture_format_for(result), &photo);
        return testing::internal::GetCapturedStderr();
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
    // A profile whose stated length is not its own: readers take it, writers refuse it.
    std::string damaged = test::display_p3_profile();
    damaged[3] = char(damaged[3] + 4);
    test::write_photo_with_metadata(gradient(40, 30), dir / "damaged.jpg", damaged);
    struct Case {
        fs::path photo;
        std::string told;  // on standard error
        bool make_kept;
    };
    std::vector<Case> cases = {{dir / "gone.jpg", "gone.jpg cannot be read", false},
                               {dir / "damaged.jpg", "Not a valid ICC Profile", true}};
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);  // read without waiting for a writer
    cases.push_back({dir / "fifo.jpg", "it is a FIFO", false});
#endif
    for (const Case& c : cases) {
        for (const char* out : {"png", "jpg", "webp"}) {
            SCOPED_TRACE(c.photo.filename().string() + " -> " + out);
            const fs::path result = dir / (c.photo.stem().string() + "-result." + out);
            const std::string told = write_from(c.photo, result);
            EXPECT_NE(told.find(c.told), std::string::npos) << told;
            EXPECT_NE(told.find(result.string()), std::string::npos) << told;
            EXPECT_EQ(read_picture(result).size(), QSize(80, 60));
            const CarriedMetadata kept = carried_metadata(result);
            EXPECT_EQ(kept.profile, "");
            EXPECT_EQ(test::profile_read_by_qt(result), "");  // no stand-in left where the profile failed
            EXPECT_EQ(kept.make.has_value(), c.make_kept);
        }
    }
}

TEST_F(Metadata, AFailedWriteLeavesNothingBehind) {
    test::write_photo_with_metadata(gradient(40, 30), dir / "photo.jpg");
    test::write_file(dir / "keep.jpg", "previous content");
    FileCalls failing = system_file_calls();
    failing.write = [](std::intptr_t, const char*, std::size_t) { return std::make_error_code(std::errc::no_space_on_device); };
    const ScopedFileCalls scoped(failing);
    for (PictureFormat format : {PictureFormat::png, PictureFormat::jpeg, PictureFormat::webp}) {
        const fs::path photo = dir / "photo.jpg";
        EXPECT_THROW(write_picture(gradient(80, 60), dir / "keep.jpg", format, &photo), PictureError);
        EXPECT_EQ(test::read_file(dir / "keep.jpg"), "previous content");
        int files = 0;
        for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.is_regular_file();
        EXPECT_EQ(files, 2);  // the photo and the old file: no temporary file
    }
}

}  // namespace
}  // namespace orv
