// A photo stored turned, with an orientation tag that tells viewers how to turn it (as cameras
// write it), is shown upright in the preview: fitted and at 100 %, photo and result, and dragging
// moves the picture the way the pointer moves. Its pixels and tag stay as stored, also in results.
#include "picture/picture_io.h"
#include "pixels/resample.h"
#include "tests/engine/photo_metadata_fixture.h"
#include "tests/workspace/coordinate_picture.h"
#include "tests/workspace/editor_fixture.h"
#include "tests/workspace/panel_harness.h"
#include "tests/workspace/panel_test_access.h"
#include "tests/workspace/preview_steps.h"

#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orv {
namespace {
namespace fs = std::filesystem;
using test::coordinate_picture;
using Orientation = QImageIOHandler::Transformations;

// The eight Exif orientations and how Qt names each one.
struct Turn {
    int exif;
    Orientation qt;
};
const Turn TURNS[] = {
    {1, QImageIOHandler::TransformationNone},
    {2, QImageIOHandler::TransformationMirror},
    {3, QImageIOHandler::TransformationRotate180},
    {4, QImageIOHandler::TransformationFlip},
    {5, QImageIOHandler::TransformationFlipAndRotate90},
    {6, QImageIOHandler::TransformationRotate90},
    {7, QImageIOHandler::TransformationMirrorAndRotate90},
    {8, QImageIOHandler::TransformationRotate270},
};
std::string turn_name(const ::testing::TestParamInfo<Turn>& info) { return "exif_" + std::to_string(info.param.exif); }

// The picture as a viewer shows it, written from the Exif definition of each orientation: the
// place of every stored pixel (x, y) of a w x h picture in the upright one.
QImage upright_reference(const QImage& stored, int exif) {
    const int w = stored.width();
    const int h = stored.height();
    const bool sideways = exif >= 5;
    QImage upright(sideways ? h : w, sideways ? w : h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            QPoint to;
            switch (exif) {
                case 1: to = {x, y}; break;
                case 2: to = {w - 1 - x, y}; break;          // mirrored left to right
                case 3: to = {w - 1 - x, h - 1 - y}; break;  // half a turn
                case 4: to = {x, h - 1 - y}; break;          // mirrored top to bottom
                case 5: to = {y, x}; break;                  // transposed
                case 6: to = {h - 1 - y, x}; break;          // a quarter turn clockwise
                case 7: to = {h - 1 - y, w - 1 - x}; break;  // transposed across the other diagonal
                case 8: to = {y, w - 1 - x}; break;          // a quarter turn anticlockwise
            }
            upright.setPixel(to, stored.pixel(x, y));
        }
    return upright;
}

QImage rgb(const QImage& picture) { return picture.convertToFormat(QImage::Format_RGB888); }

// The largest difference of any channel of any pixel between two pictures of the same size.
int largest_difference(const QImage& a, const QImage& b) {
    EXPECT_EQ(a.size(), b.size());
    if (a.size() != b.size()) return 255;
    const QImage x = rgb(a);
    const QImage y = rgb(b);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < 3 * x.width(); ++i)
            largest = std::max(largest, std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i])));
    return largest;
}

// ---- The canvas, with the pictures and their orientation set directly ----------------------------------

struct OrientedPreviewTest : ::testing::TestWithParam<Turn> {
    test::PanelHarness panel;
    CanvasWidget* canvas = new CanvasWidget(&panel);

    void SetUp() override {
        panel.texts = {{"preview_original", "Photo"}, {"preview_result", "Result"}, {"view_fit", "Fit"},
                       {"view_100", "100 %"},         {"preview_display_failed", "Cannot show"}};
        panel.canvas = canvas;
        panel.status_label = new QLabel(&panel);
        panel.tool_mode.set("Result");
        panel.view_mode.set("Fit");
        panel._photo_orientation = GetParam().qt;
        canvas->resize(640, 480);
        panel._pump_ui_queue();
    }
    void TearDown() override { wait_for_fit(); }
    void wait_for_fit() { test::wait_for_fit(panel); }
    const CanvasWidget::Item& only_item() { return test::only_item(*canvas); }
    void to_100() { test::show_at_100(panel); }
};

TEST_P(OrientedPreviewTest, HundredPercentShowsTheUprightPictureAndDraggingFollowsThePointer) {
    const QImage stored = coordinate_picture(900, 700);
    panel.original_image = stored;
    panel.result_image = stored;
    const QImage upright = upright_reference(stored, GetParam().exif);
    to_100();
    // The centre is the upright picture's, and the canvas shows the region around it.
    const int left = upright.width() / 2 - 320;
    const int top = upright.height() / 2 - 240;
    ASSERT_TRUE(panel._pan_center);
    EXPECT_EQ(*panel._pan_center, (std::pair{upright.width() / 2.0, upright.height() / 2.0}));
    EXPECT_EQ(only_item().position, QPoint(0, 0));
    EXPECT_EQ(rgb(only_item().image), upright.copy(left, top, 640, 480));
    const QRgb under_pointer = only_item().image.pixel(320, 240);

    // Right by 20 and down by 30: the picture goes along, so the pixel under the pointer stays.
    panel._on_canvas_press({320, 240});
    panel._on_canvas_drag({340, 270});
    EXPECT_EQ(rgb(only_item().image), upright.copy(left - 20, top - 30, 640, 480));
    EXPECT_EQ(only_item().image.pixel(340, 270), under_pointer);
    // Far past the left edge: the picture stops there, and the upright centre is stored clamped.
    panel._on_canvas_drag({5000, 240});
    EXPECT_EQ(rgb(only_item().image), upright.copy(0, top, 640, 480));
    EXPECT_EQ(panel._pan_center->first, 320.0);
    panel._on_canvas_release({5000, 240});
}

TEST_P(OrientedPreviewTest, PhotoAndResultAtHundredPercentShareTheUprightCentre) {
    const QImage photo = coordinate_picture(450, 350);
    const QImage result = coordinate_picture(1800, 1400);  // the photo at 4x
    panel.original_image = photo;
    panel.result_image = result;
    to_100();
    const QImage upright_result = upright_reference(result, GetParam().exif);
    EXPECT_EQ(rgb(only_item().image),
              upright_result.copy(upright_result.width() / 2 - 320, upright_result.height() / 2 - 240, 640, 480));
    // The same upright numbers on the photo, clamped to it: smaller than the canvas, it is shown
    // whole and centred.
    panel.tool_mode.set("Photo");
    panel._render_canvas();
    const QImage upright_photo = upright_reference(photo, GetParam().exif);
    EXPECT_EQ(rgb(only_item().image), upright_photo);
    EXPECT_EQ(only_item().position, QPoint((640 - upright_photo.width()) / 2, (480 - upright_photo.height()) / 2));
}

TEST_P(OrientedPreviewTest, FitViewShowsTheUprightPictureFitted) {
    // A picture small enough to be fitted on the interface thread, and one fitted on the fit
    // thread with a stand-in of the same size and place meanwhile.
    for (const QSize size : {QSize(300, 200), QSize(1200, 800)}) {
        SCOPED_TRACE(size.width());
        const QImage stored = coordinate_picture(size.width(), size.height());
        panel.original_image = stored;
        panel.result_image = stored;
        const QImage upright = upright_reference(stored, GetParam().exif);
        const bool sideways = GetParam().exif >= 5;
        // 3:2 fills the canvas' width; 2:3 its height.
        const QSize fitted = sideways ? QSize(320, 480) : QSize(640, 427);
        const QPoint place = sideways ? QPoint(160, 0) : QPoint(0, 26);
        panel._render_canvas();
        EXPECT_EQ(only_item().image.size(), fitted);
        EXPECT_EQ(only_item().position, place);
        wait_for_fit();
        EXPECT_EQ(only_item().position, place);
        EXPECT_LE(largest_difference(only_item().image,
                                     resample(upright, fitted, {ResampleFilter::lanczos, std::nullopt, 3.0})),
                  1);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOrientation, OrientedPreviewTest, ::testing::ValuesIn(TURNS), turn_name);

// ---- Photos opened from files -----------------------------------------------------------------------

// A photo with a red corner at its stored top left, the rest blue, as a camera JPEG; with an
// orientation tag when exif is given (written by Exiv2, as other programs write it).
fs::path write_camera_photo(const fs::path& file, std::optional<int> exif) {
    QImage picture(48, 32, QImage::Format_RGB888);
    picture.fill(QColor(30, 60, 200));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) picture.setPixelColor(x, y, QColor(220, 30, 30));
    QImageWriter writer(QString::fromStdString(file.string()), "jpeg");
    writer.setQuality(95);
    EXPECT_TRUE(writer.write(picture));
    if (exif) {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.string());
        image->readMetadata();
        Exiv2::ExifData data;
        data["Exif.Image.Make"] = "Testcam";
        data["Exif.Image.Orientation"] = std::uint16_t(*exif);
        image->setExifData(data);
        image->writeMetadata();
    }
    return file;
}

// The photo as a viewer shows it: Qt's reader applying the tag.
QImage as_viewers_show(const fs::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    return rgb(reader.read());
}

struct OpenedOrientedPhotoTest : test::EditorFixture, ::testing::WithParamInterface<std::optional<int>> {};

TEST_P(OpenedOrientedPhotoTest, IsShownUprightAndSavedAsStoredWithItsTag) {
    const std::optional<int> exif = GetParam();
    const fs::path photo = write_camera_photo(temp / "camera.jpg", exif);
    open_and_wait(photo);
    ASSERT_FALSE(panel.original_image.isNull());
    EXPECT_EQ(panel.original_image, read_picture(photo));  // the pixels as stored

    const QImage upright = as_viewers_show(photo);
    // Where the red corner is for a viewer: the Exif definition, independent of Qt.
    const int turn = exif.value_or(1);
    const bool right = turn == 2 || turn == 3 || turn == 6 || turn == 7;
    const bool bottom = turn == 3 || turn == 4 || turn == 7 || turn == 8;
    ASSERT_EQ(upright.size(), turn >= 5 ? QSize(32, 48) : QSize(48, 32));
    const QColor corner = upright.pixelColor(right ? upright.width() - 8 : 8, bottom ? upright.height() - 8 : 8);
    EXPECT_GT(corner.red(), 150);
    EXPECT_LT(corner.blue(), 100);

    panel.view_mode.set("100 %");
    panel._view_changed();
    panel.clock.advance(40);
    ASSERT_EQ(panel.canvas->items().size(), 1u);
    EXPECT_EQ(rgb(panel.canvas->items().front().image), upright);
    EXPECT_EQ(panel.canvas->items().front().position,
              QPoint((640 - upright.width()) / 2, (480 - upright.height()) / 2));

    panel.view_mode.set("Fit");
    panel._view_changed();
    panel.clock.advance(40);
    ASSERT_EQ(panel.canvas->items().size(), 1u);
    const QSize fitted = turn >= 5 ? QSize(320, 480) : QSize(640, 427);
    EXPECT_LE(largest_difference(panel.canvas->items().front().image,
                                 resample(upright, fitted, {ResampleFilter::lanczos, std::nullopt, 3.0})),
              1);

    // Saved as PNG, so that the pixels compare exactly: the stored ones, and the tag as it was.
    const fs::path saved = temp / "out" / "camera_upscaled.png";
    fs::create_directories(saved.parent_path());
    dialogs->file_answers.assign({saved});
    panel._save_result();
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(read_picture(saved), read_picture(photo));
    EXPECT_EQ(test::carried_metadata(saved).orientation, exif ? std::optional(std::to_string(*exif)) : std::nullopt);
}

std::string tag_name(const ::testing::TestParamInfo<std::optional<int>>& info) {
    return info.param ? "exif_" + std::to_string(*info.param) : "untagged";
}
INSTANTIATE_TEST_SUITE_P(EveryOrientation, OpenedOrientedPhotoTest,
                         ::testing::Values(std::nullopt, 1, 2, 3, 4, 5, 6, 7, 8), tag_name);

}  // namespace
}  // namespace orv
