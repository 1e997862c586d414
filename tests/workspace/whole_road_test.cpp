// The whole editing road as a user takes it, through the built workspace's own controls: open a
// photo, upscale it 4x with the tiny test model, tone it down to 50 %, look at it at 100 % and
// pan, save it as JPEG, WebP and PNG, and open what was saved.
#include "engine/blend.h"
#include "core/rounding.h"
#include "picture/picture_io.h"
#include "pixels/resample.h"
#include "tests/workspace/jobs_fixture.h"
#include "tests/workspace/panel_test_access.h"
#include "workspace/segmented_button.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSlider>

namespace orv {
namespace {
namespace fs = std::filesystem;
using test::read_file;

std::vector<int> jpeg_sampling(const std::string& bytes) {
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
        const auto marker = static_cast<unsigned char>(bytes[i + 1]);
        if (static_cast<unsigned char>(bytes[i]) != 0xff || (marker != 0xc0 && marker != 0xc2)) continue;
        std::vector<int> factors;
        for (int c = 0; c < static_cast<unsigned char>(bytes[i + 9]); ++c)
            factors.push_back(static_cast<unsigned char>(bytes[i + 11 + 3 * c]));
        return factors;
    }
    return {};
}

// The mean absolute difference per channel of two pictures of the same size.
double mean_difference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i) sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / (double(x.width()) * x.height() * 3);
}

struct WholeRoad : test::JobsFixture {
    void SetUp() override {
        JobsFixture::SetUp();
        panel.texts.insert({{"percent_value", "{value} %"}, {"sharpen_button", "Upscale"}, {"no_image_open", "No photo"}});
        // The workspace as start-up builds it, in a window of a usual size.
        panel.canvas = nullptr;
        panel._init_object_remover_state();
        panel._build_object_remover_workspace();
        panel.resize(1400, 900);
        panel.show();
        panel.clock.advance(100);
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), panel.canvas->mapToGlobal(QPointF(at)), Qt::LeftButton, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(panel.canvas, &event);
    }
    QImage shown() const { return panel.canvas->items().at(0).image; }
};

TEST_F(WholeRoad, OpenUpscaleToneDownPanSaveAndReopen) {
    install_model("tiny-x4");
    const fs::path photo = write_photo("photos/street.png", gradient(300, 200), "PNG");

    // Open through the dialog.
    dialogs->file_answers.push_back(photo);
    panel.open_button->click();
    ASSERT_TRUE(run_until([&] { return !internals(panel)._reading_photo(); }));
    ASSERT_EQ(panel.source_path, photo);
    EXPECT_EQ(panel.size_value_result->text(), QString::fromUtf8("600 × 400 px"));

    // 4x, then upscale; the bar keeps moving and ends at 100.
    panel.size_selector->segment("4x")->click();
    EXPECT_EQ(panel.size_value_result->text(), QString::fromUtf8("1200 × 800 px"));
    panel.remove_button->click();
    ASSERT_TRUE(panel._processing);
    std::vector<int> bar_values;
    finish_job([&] { bar_values.push_back(panel.progress_bar->value()); });
    EXPECT_TRUE(std::is_sorted(bar_values.begin(), bar_values.end() - 1));  // never back during the job
    EXPECT_EQ(panel.progress_bar->value(), panel.progress_bar->maximum());
    EXPECT_EQ(panel.progress_percent_label->text(), "100 %");
    EXPECT_EQ(panel._sharpened.size(), QSize(1200, 800));

    // Strength 50: the preview shows the mix once it is done.
    internals(panel).strength_slider()->setValue(50);
    ASSERT_TRUE(run_until([&] { return internals(panel)._result_amount() == 0.5; }));
    const QImage mix = blend_images(panel._sharp_base, panel._sharpened, 0.5);
    EXPECT_EQ(panel.result_image, mix);
    panel.clock.advance(40);
    ASSERT_TRUE(run_until([&] { return !internals(panel)._fit_gate().running(); }));  // the fit thread's Lanczos picture
    const QImage fitted = shown();
    const QImage expected = resample(mix, fitted.size(), {ResampleFilter::lanczos, std::nullopt, 3.0});
    EXPECT_EQ(fitted.convertToFormat(QImage::Format_RGB888), expected);

    // 100 %: pixels as they are, centred; dragging pans.
    panel.view_selector->segment("100 %")->click();
    panel.clock.advance(40);
    const int w = panel.canvas->width();
    const int h = panel.canvas->height();
    ASSERT_LT(w, 1200);
    ASSERT_LT(h, 800);
    const QPoint left_top(static_cast<int>(round_half_even(600 - w / 2.0)), static_cast<int>(round_half_even(400 - h / 2.0)));
    EXPECT_EQ(shown().size(), QSize(w, h));
    EXPECT_EQ(shown().pixelColor(0, 0), mix.pixelColor(left_top));
    mouse(QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {230, 190}, Qt::LeftButton);
    EXPECT_EQ(shown().pixelColor(0, 0), mix.pixelColor(left_top + QPoint(-30, 10)));
    mouse(QEvent::MouseButtonRelease, {230, 190}, Qt::NoButton);

    // Save as JPEG (4:4:4), WebP and PNG, and open each again.
    const std::pair<const char*, std::string> saves[] = {
        {"out/street.jpg", "jpeg"}, {"out/street.webp", "webp"}, {"out/street.png", "png"}};
    for (const auto& [name, format] : saves) {
        dialogs->file_answers.push_back(temp / name);
        panel.save_button->click();
        EXPECT_EQ(status(), "Saved");
        EXPECT_EQ(read_picture_header(temp / name).format, format);
    }
    EXPECT_EQ(jpeg_sampling(read_file(temp / "out/street.jpg")), (std::vector<int>{0x11, 0x11, 0x11}));
    for (const auto& [name, format] : saves) {
        open_and_wait(QString::fromStdString((temp / name).string()));
        ASSERT_EQ(panel.source_path, temp / name);
        EXPECT_EQ(panel.original_image.size(), QSize(1200, 800));
        if (format == "png")
            EXPECT_EQ(panel.original_image, mix);
        else
            EXPECT_LT(mean_difference(panel.original_image, mix), 4.0) << name;
    }
    EXPECT_TRUE(panel._sharpened.isNull());
    EXPECT_EQ(panel.tool_mode.get(), "Result");
}

}  // namespace
}  // namespace orv
