#include "engine/blend.h"
#include "picture/picture_io.h"
#include "tests/workspace/editor_fixture.h"
#include "tests/workspace/panel_test_access.h"

namespace orv {
namespace {

struct StrengthTest : test::EditorFixture {
    QImage ai = solid(QColor(200, 100, 50));
    QImage base = solid(QColor(100, 200, 250));

    static QImage solid(QColor colour) {
        QImage picture(64, 48, QImage::Format_RGB888);
        picture.fill(colour);
        return picture;
    }
    void upscaled() {
        panel._sharpened = ai;
        panel._sharp_base = base;
        internals(panel)._forget_strength_result();
    }
    void slide(double value) {
        panel.strength_var.set(value);
        panel._schedule_blend();
    }
    QColor shown() const { return panel.result_image.pixelColor(5, 5); }
    bool blend_idle() { return !internals(panel)._blend_gate().running(); }
};

TEST_F(StrengthTest, TheEndsUseTheirPictureDirectlyWithoutAThread) {
    upscaled();
    panel.strength_var.set(100);
    panel._apply_strength();
    EXPECT_EQ(panel.result_image.cacheKey(), ai.cacheKey());
    EXPECT_FALSE(internals(panel)._blend_gate().running());
    panel.strength_var.set(0);
    panel._apply_strength();
    EXPECT_EQ(panel.result_image.cacheKey(), base.cacheKey());
    EXPECT_FALSE(internals(panel)._blend_gate().running());
    EXPECT_EQ(panel.clock.delay_of("_render_canvas"), 40);
}

TEST_F(StrengthTest, AMiddleValueIsMixedOnAThreadAndShownWhenDone) {
    upscaled();
    panel.result_image = ai;
    // The debounce then ends between two pumps: the mix's result, however soon it is done, waits
    // for the next pump, so the gate is seen running.
    panel.clock.advance(panel.clock.delay_of("_pump_ui_queue") + 10);
    slide(50);
    panel.clock.advance(119);
    EXPECT_FALSE(internals(panel)._blend_gate().running());
    panel.clock.advance(1);
    EXPECT_TRUE(internals(panel)._blend_gate().running());
    ASSERT_TRUE(run_until([&] { return blend_idle(); }));
    EXPECT_EQ(panel.result_image, blend_images(base, ai, 0.5));
    EXPECT_EQ(shown(), QColor(150, 150, 150));
}

TEST_F(StrengthTest, SliderMovesWithinTheDebounceApplyOnceWithTheLastValue) {
    upscaled();
    slide(80);
    panel.clock.advance(50);
    slide(60);
    panel.clock.advance(50);
    slide(40);
    EXPECT_EQ(panel.clock.pending(), 2u);  // the pump and one debounce timer
    ASSERT_TRUE(run_until([&] { return internals(panel)._result_amount().has_value(); }));
    EXPECT_EQ(panel.result_image, blend_images(base, ai, 0.4));
}

TEST_F(StrengthTest, MovesDuringABlendAskForOneMoreWithTheLatestValue) {
    upscaled();
    panel.strength_var.set(30);
    panel._apply_strength();  // a blend works (its result waits in the queue until the pump runs)
    ASSERT_TRUE(internals(panel)._blend_gate().running());
    panel.strength_var.set(70);
    panel._apply_strength();
    EXPECT_TRUE(internals(panel)._blend_gate().waiting());
    panel.strength_var.set(90);  // passed over before the blend finishes: never mixed on its own
    ASSERT_TRUE(run_until([&] { return blend_idle() && internals(panel)._result_amount() == 0.9; }));
    EXPECT_EQ(panel.result_image, blend_images(base, ai, 0.9));
    EXPECT_FALSE(internals(panel)._blend_gate().waiting());
}

TEST_F(StrengthTest, BeforeAnyUpscaleTheSliderChangesNothing) {
    panel.result_image = base;
    slide(20);
    panel.clock.advance(200);
    EXPECT_EQ(panel.result_image.cacheKey(), base.cacheKey());
    EXPECT_FALSE(internals(panel)._blend_gate().running());
}

// A mix that arrives after the slider was set to an end, after a new AI result or after a new
// photo must not replace what is shown: the result always matches the slider and the AI result.
TEST_F(StrengthTest, ALateMixIsDroppedWhenItsResultOrTheSliderMovedOn) {
    upscaled();
    panel.strength_var.set(50);
    panel._apply_strength();
    panel.strength_var.set(100);
    panel._apply_strength();  // direct: the AI result
    ASSERT_TRUE(run_until([&] { return blend_idle(); }));
    EXPECT_EQ(panel.result_image.cacheKey(), ai.cacheKey());

    panel.strength_var.set(50);
    panel._apply_strength();
    const QImage newer = solid(QColor(0, 0, 0));
    panel._sharpened = newer;  // a new upscale finished meanwhile
    internals(panel)._forget_strength_result();
    panel.result_image = newer;
    ASSERT_TRUE(run_until([&] { return blend_idle(); }));
    EXPECT_EQ(panel.result_image.cacheKey(), newer.cacheKey());
}

TEST_F(StrengthTest, AMixFinishingAfterANewPhotoWasOpenedIsDropped) {
    upscaled();
    panel.strength_var.set(50);
    panel._apply_strength();
    const auto photo = write_photo("new.png", gradient(20, 10), "PNG");
    open_and_wait(QString::fromStdString(photo.string()));
    ASSERT_TRUE(run_until([&] { return blend_idle(); }));
    EXPECT_EQ(panel.result_image.size(), QSize(20, 10));
    EXPECT_TRUE(panel._sharpened.isNull());
}

TEST_F(StrengthTest, SavingWhileAMixIsOnItsWayWritesWhatTheSliderSays) {
    upscaled();
    panel.result_image = ai;
    slide(25);  // debounce still pending when the user saves
    dialogs->file_answers.push_back(temp / "now.png");
    panel._save_result();
    EXPECT_EQ(read_picture(temp / "now.png"), blend_images(base, ai, 0.25));
    EXPECT_EQ(panel.result_image, blend_images(base, ai, 0.25));
    EXPECT_EQ(panel._blend_job, 0u);
}

}  // namespace
}  // namespace orv
