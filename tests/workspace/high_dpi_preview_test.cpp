// The preview on a scaled display. ctest runs these tests at display scales 1, 1.25, 1.5 and 2
// (QT_SCALE_FACTOR, with ORV_EXPECTED_SCALE naming the scale the run is meant to have), and each
// run looks at the canvas as the screen shows it: its grabbed screen pixels.
#include "tests/workspace/coordinate_picture.h"
#include "tests/workspace/panel_harness.h"

#include "core/rounding.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <cstdlib>
#include <gtest/gtest.h>

namespace orv {
namespace {

double expected_scale() {
    const char* scale = std::getenv("ORV_EXPECTED_SCALE");
    return scale ? std::atof(scale) : 1.0;
}

using test::coordinate_picture;
using test::source_of;

void send_mouse(QWidget* widget, QEvent::Type type, QPointF logical, Qt::MouseButtons held) {
    QMouseEvent event(type, logical, widget->mapToGlobal(logical), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

struct HighDpiPreview : ::testing::Test {
    test::PanelHarness panel;
    CanvasWidget* canvas = new CanvasWidget(&panel);
    QLabel* status = new QLabel(&panel);
    const double scale = expected_scale();

    void SetUp() override {
        panel.texts = {{"preview_original", "Photo"}, {"preview_result", "Result"}, {"view_fit", "Fit"},
                       {"view_100", "100 %"}};
        panel.canvas = canvas;
        panel.status_label = status;
        panel.tool_mode.set("Result");
        panel.view_mode.set("Fit");
        canvas->resize(400, 300);  // logical pixels, as the layout gives them
        canvas->on_press = [this](QPoint p) { panel._on_canvas_press(p); };
        canvas->on_drag = [this](QPoint p) { panel._on_canvas_drag(p); };
        canvas->on_release = [this](QPoint p) { panel._on_canvas_release(p); };
        // The run really is at the scale it is meant for, or it proves nothing.
        ASSERT_DOUBLE_EQ(canvas->devicePixelRatioF(), scale);
    }
    void show(const QImage& picture) {
        panel.original_image = picture;
        panel.result_image = picture;
    }
    // The canvas as the screen shows it, one entry per screen pixel.
    QImage screen() const {
        const QImage shot = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shot.size(), QSize(qRound(400 * scale), qRound(300 * scale)));
        return shot;
    }
};

TEST_F(HighDpiPreview, HundredPercentShowsOnePicturePixelPerScreenPixelAndPansByScreenPixels) {
    show(coordinate_picture(1000, 800));
    panel.view_mode.set("100 %");
    panel._view_changed();
    panel.clock.advance(40);

    QImage shot = screen();
    const QSize pixels = shot.size();
    const QPoint origin = source_of(shot.pixel(0, 0));
    EXPECT_EQ(origin, QPoint(static_cast<int>(round_half_even(500 - pixels.width() / 2.0)),
                             static_cast<int>(round_half_even(400 - pixels.height() / 2.0))));
    // Neighbouring screen pixels show neighbouring picture pixels: nothing doubled, nothing smoothed.
    int wrong = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (source_of(shot.pixel(x, y)) != origin + QPoint(x, y)) ++wrong;
    EXPECT_EQ(wrong, 0);

    // Dragging 40 logical pixels to the right moves the picture by as many screen pixels.
    send_mouse(canvas, QEvent::MouseButtonPress, {200, 150}, Qt::LeftButton);
    send_mouse(canvas, QEvent::MouseMove, {240, 150}, Qt::LeftButton);
    send_mouse(canvas, QEvent::MouseButtonRelease, {240, 150}, Qt::NoButton);
    shot = screen();
    EXPECT_EQ(source_of(shot.pixel(0, 0)), origin - QPoint(qRound(40 * scale), 0));
    EXPECT_EQ(source_of(shot.pixel(shot.width() - 1, 0)),
              origin - QPoint(qRound(40 * scale), 0) + QPoint(shot.width() - 1, 0));
}

TEST_F(HighDpiPreview, FitViewFillsTheScreenPixelsOfTheCanvas) {
    show(coordinate_picture(800, 600));  // fitted on the interface thread
    panel._render_canvas();
    ASSERT_EQ(canvas->items().size(), 1u);
    const CanvasWidget::Item& item = canvas->items().front();
    const QImage shot = screen();
    EXPECT_EQ(item.image.size(), shot.size());  // 4:3 into 4:3: the whole canvas
    EXPECT_EQ(item.position, QPoint(0, 0));
    EXPECT_TRUE(shot == item.image.convertToFormat(QImage::Format_RGB32)) << "the fit is shown as rendered";
}

TEST_F(HighDpiPreview, TextsAreCentredOnTheCanvas) {
    panel.texts["open_image_to_begin"] = "Open a photo";
    panel._render_canvas();
    ASSERT_EQ(canvas->items().size(), 1u);
    // The text's ink sits in the middle of the screen pixels, not in a corner.
    const QImage shot = screen();
    const QRgb background = shot.pixel(0, 0);
    int left = shot.width(), right = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, left);
    EXPECT_NEAR((left + right) / 2.0, shot.width() / 2.0, 3 * scale);
}

TEST_F(HighDpiPreview, APaintOnADisplayOfAnotherScaleAsksForANewRender) {
    panel.resize(400, 300);
    panel.show();  // sizes settled, so that only paints are seen below
    QCoreApplication::processEvents();
    show(coordinate_picture(800, 600));
    panel._render_canvas();
    int asked = 0;
    canvas->on_resize = [&] { ++asked; };
    const auto paint_at = [&](double display_scale) {
        QImage painted(QSize(qRound(400 * display_scale), qRound(300 * display_scale)), QImage::Format_RGB32);
        painted.setDevicePixelRatio(display_scale);
        canvas->render(&painted);
    };
    paint_at(scale);  // the display the items were made for
    EXPECT_EQ(asked, 0);
    paint_at(2 * scale);  // the window moved to a screen of twice the scale
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace orv
