#include "tests/workspace/coordinate_picture.h"
#include "tests/workspace/panel_harness.h"
#include "tests/workspace/panel_test_access.h"
#include "tests/workspace/preview_steps.h"

#include <QLabel>
#include <gtest/gtest.h>
#include "engine/resample.h"

#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

namespace orv {
namespace {

using test::coordinate_picture;
using test::source_of;

// A root whose view lookup can be made to fail, to see the render's failure path.
struct FailingHarness : test::PanelHarness {
    bool fail_view = false;
    QString _canonical_text(const QString& text) const override {
        if (fail_view && text == "100 %") throw std::runtime_error("out of pixels");
        return PanelHarness::_canonical_text(text);
    }
};

struct PreviewTest : ::testing::Test {
    FailingHarness panel;
    CanvasWidget* canvas = new CanvasWidget(&panel);
    QLabel* status = new QLabel(&panel);

    void SetUp() override {
        panel.texts = {{"preview_original", "Photo"},     {"preview_result", "Result"},
                       {"view_fit", "Fit"},               {"view_100", "100 %"},
                       {"open_image_to_begin", "Open a photo"}, {"preview_display_failed", "Cannot show"},
                       {"display_error_message", "Display failed: {error}"}};
        panel.canvas = canvas;
        panel.status_label = status;
        panel.tool_mode.set("Result");
        panel.view_mode.set("Fit");
        canvas->resize(1000, 700);
        panel._pump_ui_queue();
    }
    // A fit thread delivers to the panel: let it finish first.
    void TearDown() override { test::wait_for_fit(panel); }
    void show(const QImage& picture) {
        panel.original_image = picture;
        panel.result_image = picture;
    }
    const CanvasWidget::Item& only_item() { return test::only_item(*canvas); }
    void to_100() { test::show_at_100(panel); }
};

TEST_F(PreviewTest, WithoutAPhotoInvitesToOpenOneCentred) {
    panel._render_canvas();
    const auto& item = only_item();
    EXPECT_EQ(item.kind, CanvasWidget::Item::Kind::Text);
    EXPECT_EQ(item.text, "Open a photo");
    EXPECT_EQ(item.position, QPoint(500, 350));
    EXPECT_EQ(item.colour, QColor("#8f99aa"));
    canvas->resize(801, 601);
    panel._render_canvas();
    EXPECT_EQ(only_item().position, QPoint(400, 300));
}

TEST_F(PreviewTest, FitViewScalesLargeAndSmallPicturesIntoTheCanvas) {
    for (const QSize size : {QSize(4000, 3000), QSize(400, 300)}) {
        const QImage picture = coordinate_picture(size.width(), size.height());
        show(picture);
        panel._render_canvas();
        const auto& item = only_item();
        EXPECT_EQ(item.kind, CanvasWidget::Item::Kind::Image);
        EXPECT_EQ(item.image.size(), QSize(933, 700)) << size.width();
        EXPECT_EQ(item.position, QPoint(33, 0)) << size.width();
        EXPECT_TRUE(item.image.cacheKey() == panel._canvas_photo.cacheKey());
        // The Lanczos fit follows, from a fit thread when the picture is large.
        TearDown();
        const QImage expected = resample(picture, {933, 700}, {ResampleFilter::lanczos, std::nullopt, 3.0});
        EXPECT_EQ(only_item().image.convertToFormat(QImage::Format_RGB888), expected) << size.width();
        EXPECT_EQ(only_item().position, QPoint(33, 0));
    }
}

TEST_F(PreviewTest, LargePicturesAreFittedOffTheInterfaceThreadAndKept) {
    const QImage photo = coordinate_picture(2400, 1800);
    const QImage result = coordinate_picture(2000, 1500);
    panel.original_image = photo;
    panel.result_image = result;
    panel._render_canvas();
    EXPECT_TRUE(internals(panel)._fit_gate().running());
    // Switching to the photo while the result is fitted: the photo's fit follows the result's.
    panel.tool_mode.set("Photo");
    panel._render_canvas();
    TearDown();
    EXPECT_EQ(only_item().image.convertToFormat(QImage::Format_RGB888),
              resample(photo, {933, 700}, {ResampleFilter::lanczos, std::nullopt, 3.0}));
    // Both fits are kept: switching back and forth needs no thread.
    panel.tool_mode.set("Result");
    panel._render_canvas();
    EXPECT_FALSE(internals(panel)._fit_gate().running());
    EXPECT_EQ(only_item().image.convertToFormat(QImage::Format_RGB888),
              resample(result, {933, 700}, {ResampleFilter::lanczos, std::nullopt, 3.0}));
}

TEST_F(PreviewTest, FitViewOfAConstantPictureKeepsItsColour) {
    QImage grey(3000, 2000, QImage::Format_RGB888);
    grey.fill(QColor(90, 120, 150));
    show(grey);
    panel._render_canvas();
    const QImage shown = only_item().image;
    for (const QPoint p : {QPoint(0, 0), QPoint(500, 300), QPoint(shown.width() - 1, shown.height() - 1)})
        EXPECT_EQ(shown.pixelColor(p), QColor(90, 120, 150));
}

// The left half fully transparent over a hidden red, the next quarter half transparent green, the
// rest opaque blue.
QImage translucent_bands(int width, int height) {
    QImage picture(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QColor colour = x < width / 2 ? QColor(255, 0, 0, 0) : x < width * 3 / 4 ? QColor(0, 255, 0, 128) : QColor(0, 0, 255);
            uchar* p = picture.scanLine(y) + 4 * x;
            p[0] = uchar(colour.red()), p[1] = uchar(colour.green()), p[2] = uchar(colour.blue()), p[3] = uchar(colour.alpha());
        }
    return picture;
}

TEST_F(PreviewTest, TransparencyIsShownOverACheckerboardWithoutTheColoursUnderIt) {
    const struct {
        const char* name;
        QSize size;
        bool at_100;
    } cases[] = {{"fitted on the interface thread", {400, 300}, false},
                 {"fitted on a fit thread", {2400, 1800}, false},
                 {"at 100 %", {2400, 1800}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel.view_mode.set("Fit");
        panel._view_changed();
        show(translucent_bands(c.size.width(), c.size.height()));
        if (c.at_100) {
            to_100();
        } else {
            panel._render_canvas();
            TearDown();  // the Lanczos fit, where a fit thread makes it
        }
        const auto& item = only_item();
        // The canvas as the screen shows it.
        const QImage shot = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint origin = item.position;
        const int shown_width = item.image.width();
        // In the transparent part: the two greys of the checkerboard and nothing else, in squares.
        std::set<QRgb> seen;
        for (int y = 20; y < 60; ++y)
            for (int x = 20; x < 60; ++x) seen.insert(shot.pixel(origin + QPoint(x, y)) & 0xFFFFFF);
        EXPECT_EQ(seen, (std::set<QRgb>{0x999999, 0x666666}));
        EXPECT_NE(shot.pixel(origin + QPoint(20, 20)), shot.pixel(origin + QPoint(28, 20)));
        EXPECT_EQ(shot.pixel(origin + QPoint(20, 20)), shot.pixel(origin + QPoint(28, 28)));
        // Half-transparent green over either grey: no red, the grey showing through equally in
        // red and blue.
        const int half = c.at_100 ? 1500 - 700 : shown_width * 5 / 8;  // at 100 %, columns 700... are shown
        const QRgb green = shot.pixel(origin + QPoint(half, 30));
        EXPECT_EQ(qRed(green), qBlue(green));
        EXPECT_TRUE(qRed(green) == 76 || qRed(green) == 51) << qRed(green);  // grey x 127 / 255
        EXPECT_EQ(qGreen(green), 128 + qRed(green));
        if (!c.at_100) {
            EXPECT_EQ(shot.pixel(origin + QPoint(shown_width - 5, 30)) & 0xFFFFFF, 0x0000FFu);
        }
    }
}

TEST_F(PreviewTest, HundredPercentStartsAtTheCentreAndShowsPixelsUnscaled) {
    canvas->resize(800, 600);
    show(coordinate_picture(2000, 1500));
    to_100();
    const auto& item = only_item();
    EXPECT_EQ(item.position, QPoint(0, 0));
    EXPECT_EQ(item.image.size(), QSize(800, 600));
    EXPECT_EQ(source_of(item.image.pixel(0, 0)), QPoint(600, 450));
    EXPECT_EQ(source_of(item.image.pixel(799, 599)), QPoint(1399, 1049));
    ASSERT_TRUE(panel._pan_center);
    EXPECT_EQ(*panel._pan_center, (std::pair{1000.0, 750.0}));
    EXPECT_EQ(canvas->cursor().shape(), Qt::SizeAllCursor);
}

TEST_F(PreviewTest, HundredPercentRoundsTheLeftEdgeHalfToEven) {
    canvas->resize(800, 600);
    show(coordinate_picture(2001, 1500));
    to_100();
    EXPECT_EQ(source_of(only_item().image.pixel(0, 0)).x(), 600);  // 600.5 rounds to 600, not 601
}

TEST_F(PreviewTest, SmallPictureAtHundredPercentIsCentredAndDoesNotPan) {
    show(coordinate_picture(300, 200));
    to_100();
    EXPECT_EQ(only_item().position, QPoint(350, 250));
    panel._on_canvas_press({500, 350});
    panel._on_canvas_drag({700, 500});
    panel._on_canvas_release({700, 500});
    EXPECT_EQ(only_item().position, QPoint(350, 250));
    EXPECT_EQ(source_of(only_item().image.pixel(0, 0)), QPoint(0, 0));
}

TEST_F(PreviewTest, DraggingFollowsThePointerStopsAtEdgesAndComesBackAtOnce) {
    canvas->resize(800, 600);
    show(coordinate_picture(2000, 1500));
    to_100();
    panel._on_canvas_press({400, 300});
    panel._on_canvas_drag({500, 340});  // right and down: the centre moves left and up
    EXPECT_EQ(source_of(only_item().image.pixel(0, 0)), QPoint(500, 410));
    panel._on_canvas_drag({5000, 300});  // far past the left edge
    EXPECT_EQ(source_of(only_item().image.pixel(0, 0)), QPoint(0, 450));
    EXPECT_EQ(panel._pan_center->first, 400.0);  // the clamped centre is stored
    panel._on_canvas_drag({390, 300});  // measured from the press: back inside at once
    EXPECT_EQ(source_of(only_item().image.pixel(0, 0)), QPoint(610, 450));
    panel._on_canvas_release({390, 300});
    EXPECT_FALSE(panel._pan_start);
    panel._on_canvas_drag({0, 0});  // no drag without a press
    EXPECT_EQ(source_of(only_item().image.pixel(0, 0)), QPoint(610, 450));
}

TEST_F(PreviewTest, PressStartsNoDragInTheFitViewOrBeforeTheFirstHundredPercentRender) {
    show(coordinate_picture(2000, 1500));
    panel._render_canvas();
    panel._on_canvas_press({10, 10});
    EXPECT_FALSE(panel._pan_start);
    panel.view_mode.set("100 %");
    panel._view_changed();  // render still pending: no centre yet
    panel._on_canvas_press({10, 10});
    EXPECT_FALSE(panel._pan_start);
}

TEST_F(PreviewTest, SwitchingTheViewResetsTheCentreButSwitchingThePictureKeepsIt) {
    canvas->resize(800, 600);
    show(coordinate_picture(2000, 1500));
    panel.original_image = coordinate_picture(500, 375);  // the photo before a 4x upscale
    to_100();
    panel._on_canvas_press({400, 300});
    panel._on_canvas_drag({300, 200});
    panel._on_canvas_release({300, 200});
    EXPECT_EQ(*panel._pan_center, (std::pair{1100.0, 850.0}));

    panel.tool_mode.set("Photo");
    panel._schedule_render();
    panel.clock.advance(40);
    EXPECT_EQ(only_item().image.size(), QSize(500, 375));  // the same place: the photo fits whole
    EXPECT_EQ(only_item().position, QPoint(150, 112));

    panel.view_mode.set("Fit");
    panel._view_changed();
    EXPECT_FALSE(panel._pan_center);
    EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);
}

// The photo and its result differ in size: switching between them at 100 % carries the centre
// over in proportion, so that both show the same place of the picture, also after a drag, and
// the same place again after the photo's edge held the view back.
TEST_F(PreviewTest, PhotoAndResultAtHundredPercentShowTheSamePlace) {
    const auto first_shown = [&] { return source_of(only_item().image.pixel(0, 0)); };
    const auto show_picture = [&](const char* which) {
        panel.tool_mode.set(which);
        panel._schedule_render();
        panel.clock.advance(40);
    };
    const auto drag = [&](QPoint by) {
        panel._on_canvas_press({200, 150});
        panel._on_canvas_drag(QPoint(200, 150) + by);
        panel._on_canvas_release(QPoint(200, 150) + by);
    };
    canvas->resize(400, 300);
    panel.original_image = coordinate_picture(1000, 750);
    panel.result_image = coordinate_picture(4000, 3000);  // the photo at 4x
    to_100();
    EXPECT_EQ(first_shown(), QPoint(1800, 1350));  // the result's middle
    show_picture("Photo");
    EXPECT_EQ(first_shown(), QPoint(300, 225));  // and the photo's
    drag({100, 50});
    EXPECT_EQ(first_shown(), QPoint(200, 175));  // centred on (400, 325)
    show_picture("Result");
    EXPECT_EQ(first_shown(), QPoint(1400, 1150));  // centred on (1600, 1300)
    show_picture("Photo");
    EXPECT_EQ(first_shown(), QPoint(200, 175));

    // Near the result's left edge: the photo cannot centre that place, and shows it at its edge.
    show_picture("Result");
    drag({1000, 0});  // centred on (600, 1300)
    EXPECT_EQ(first_shown(), QPoint(400, 1150));
    show_picture("Photo");
    EXPECT_EQ(first_shown(), QPoint(0, 175));  // (150, 325) wanted
    show_picture("Result");
    EXPECT_EQ(first_shown(), QPoint(400, 1150));
    drag({0, -100});  // moving on from there
    EXPECT_EQ(first_shown(), QPoint(400, 1250));

    // A photo that fits the canvas whole is centred on its middle: the result then shows its own.
    canvas->resize(800, 600);
    panel.original_image = coordinate_picture(500, 375);
    panel.result_image = coordinate_picture(2000, 1500);
    show_picture("Photo");
    to_100();
    EXPECT_EQ(only_item().position, QPoint(150, 112));
    show_picture("Result");
    EXPECT_EQ(first_shown(), QPoint(600, 450));
}

TEST_F(PreviewTest, BurstsOfRequestsRenderOnceAfterTheLast) {
    show(coordinate_picture(40, 30));
    panel._schedule_render();
    panel.clock.advance(30);
    panel._schedule_render();
    panel.clock.advance(30);
    EXPECT_TRUE(canvas->items().empty());
    EXPECT_EQ(panel.clock.pending(), 2u);  // the queue pump and one render
    panel.clock.advance(10);
    EXPECT_EQ(canvas->items().size(), 1u);
    EXPECT_EQ(panel._render_job, 0u);
}

TEST_F(PreviewTest, RetriesEveryEightyMillisecondsUntilTheCanvasHasASize) {
    canvas->resize(2, 500);
    panel._render_canvas();
    EXPECT_TRUE(canvas->items().empty());
    EXPECT_EQ(panel.clock.delay_of("_render_canvas"), 80);
    panel.clock.advance(80);
    EXPECT_EQ(panel.clock.delay_of("_render_canvas"), 80);
    canvas->resize(300, 200);
    panel.clock.advance(80);
    EXPECT_EQ(canvas->items().size(), 1u);
    EXPECT_EQ(panel.clock.delay_of("_render_canvas"), -1);
}

TEST_F(PreviewTest, AFailedRenderShowsTheFailureAndTheNextOneRecovers) {
    show(coordinate_picture(40, 30));
    panel.view_mode.set("100 %");
    panel.fail_view = true;
    panel._render_canvas();
    const auto& item = only_item();
    EXPECT_EQ(item.text, "Cannot show");
    EXPECT_EQ(item.colour, QColor("#ff6b6b"));
    EXPECT_EQ(item.position, QPoint(500, 350));
    EXPECT_EQ(status->text(), "Display failed: out of pixels");
    panel.fail_view = false;
    panel._render_canvas();
    EXPECT_EQ(only_item().kind, CanvasWidget::Item::Kind::Image);
}

TEST_F(PreviewTest, ShowsTheOriginalOnlyWhenAskedAndAResultExists) {
    panel.original_image = coordinate_picture(10, 10);
    EXPECT_TRUE(panel._preview_image().isNull());  // no result: nothing to show
    panel.result_image = coordinate_picture(40, 40);
    EXPECT_EQ(panel._preview_image().size(), QSize(40, 40));
    panel.tool_mode.set("Photo");
    EXPECT_EQ(panel._preview_image().size(), QSize(10, 10));
    panel.result_image = panel.result_image.convertToFormat(QImage::Format_ARGB32);
    panel.tool_mode.set("Result");
    EXPECT_EQ(panel._preview_image().format(), QImage::Format_RGB888);
}

TEST_F(PreviewTest, NothingIsDrawnOnceTheProgramCloses) {
    panel._closing = true;
    panel._render_canvas();
    EXPECT_TRUE(canvas->items().empty());
    EXPECT_EQ(panel.clock.delay_of("_render_canvas"), -1);
}

}  // namespace
}  // namespace orv
