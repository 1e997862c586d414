// The keys and pointer habits of desktop photo tools: Esc cancels a running upscale, Ctrl+0 and
// Ctrl+1 choose the view, the buttons' tool tips name their keys, and a click on the strength
// slider's track puts the handle there.
#include "tests/workspace/panel_harness.h"
#include "tests/workspace/panel_test_access.h"
#include "workspace/segmented_button.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <gtest/gtest.h>

namespace orv {
namespace {

// Builds the real workspace with English texts, runs the setup steps in this order, binds Esc,
// Ctrl+0 and Ctrl+1, and translates the controls so the buttons have their tool tips.
struct BuiltPanel : test::PanelHarness {
    BuiltPanel() {
        texts = {{"preview_original", "Original"}, {"preview_result", "Result"}, {"view_fit", "Fit"},
                 {"view_100", "100 %"},            {"size_2x", "2x"},         {"size_4x", "4x"},
                 {"percent_value", "{value} %"},   {"open_photo", "Open photo"}, {"cancel_button", "Cancel"},
                 {"save_result", "Save result"},   {"sharpen_strength", "Strength"}};
        _init_object_remover_state();
        _build_object_remover_workspace();
        _bind_view_and_cancel_shortcuts();
        _translate_object_remover_controls();
    }
    // Finds the shortcut bound to exactly these keys, or nullptr when none is.
    QShortcut* shortcut(const QKeySequence& keys) {
        for (QShortcut* candidate : findChildren<QShortcut*>())
            if (candidate->key() == keys) return candidate;
        return nullptr;
    }
};

TEST(Shortcuts, EscCancelsOnlyARunningUpscaleLikeTheCancelButton) {
    BuiltPanel panel;
    QShortcut* esc = panel.shortcut(QKeySequence(Qt::Key_Escape));
    ASSERT_NE(esc, nullptr);
    // With no upscale marked as running, Esc sets no cancel request.
    emit esc->activated();  // nothing runs: nothing to cancel
    EXPECT_FALSE(panel._cancel_requested);

    panel._processing = true;
    panel.cancel_button->setEnabled(true);
    // With a job running and the button enabled, Esc sets the request, disables the button and
    // shows "cancelling", as the button does.
    emit esc->activated();
    EXPECT_TRUE(panel._cancel_requested);
    EXPECT_FALSE(panel.cancel_button->isEnabled());
    EXPECT_EQ(panel.status_label->text(), "cancelling");
    // Clears the running mark again before the panel is destroyed.
    panel._processing = false;
}

TEST(Shortcuts, CtrlZeroAndCtrlOneChooseTheViewAsItsSegmentsDo) {
    BuiltPanel panel;
    QShortcut* fit = panel.shortcut(QKeySequence("Ctrl+0"));
    QShortcut* full = panel.shortcut(QKeySequence("Ctrl+1"));
    ASSERT_NE(fit, nullptr);
    ASSERT_NE(full, nullptr);
    // Both pictures are set so either view has something to show; at 100 % the canvas offers a
    // move cursor for panning.
    panel.result_image = QImage(2000, 1500, QImage::Format_RGB888);
    panel.original_image = panel.result_image;

    emit full->activated();
    EXPECT_EQ(panel.view_mode.get(), "100 %");
    EXPECT_EQ(panel.view_selector->selected(), "100 %");
    EXPECT_EQ(panel.canvas->cursor().shape(), Qt::SizeAllCursor);
    panel._pan_center = std::pair{10.0, 20.0};
    // Choosing the view that is already selected keeps the pan centre instead of resetting it.
    emit full->activated();  // already there: the place in the picture is kept
    EXPECT_EQ(panel._pan_center, (std::pair{10.0, 20.0}));

    emit fit->activated();
    EXPECT_EQ(panel.view_selector->selected(), "Fit");
    // Fit drops the pan centre and returns to the arrow cursor.
    EXPECT_FALSE(panel._pan_center);
    EXPECT_EQ(panel.canvas->cursor().shape(), Qt::ArrowCursor);

    // With the editor disabled the shortcut is ignored and the view stays on Fit.
    panel._set_editor_enabled(false);  // while an upscale runs the view stays as it is
    emit full->activated();
    EXPECT_EQ(panel.view_selector->selected(), "Fit");
}

TEST(Shortcuts, ButtonTipsNameTheirKeysInTheCurrentLanguage) {
    BuiltPanel panel;
    // Each tip is the translated button text followed by its key in parentheses, and it is rebuilt
    // when the controls are translated again.
    EXPECT_EQ(panel.open_button->toolTip(), "Open photo (Ctrl+O)");
    EXPECT_EQ(panel.save_button->toolTip(), "Save result (Ctrl+S)");
    EXPECT_EQ(panel.cancel_button->toolTip(), "Cancel (Esc)");
    panel.texts["open_photo"] = "Foto öffnen";
    panel._translate_object_remover_controls();
    EXPECT_EQ(panel.open_button->toolTip(), "Foto öffnen (Ctrl+O)");
}

// Sends a left press and then a release at the same point; after the release no button is held.
void press_and_release(QWidget* widget, QPoint point) {
    QMouseEvent press(QEvent::MouseButtonPress, point, widget->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, widget->mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

TEST(Shortcuts, AClickOnTheStrengthTrackPutsTheHandleThere) {
    // The panel is sized, shown and its events processed so the slider has a real width to click
    // on.
    BuiltPanel panel;
    panel.resize(1200, 900);
    panel.show();
    QApplication::processEvents();
    QSlider* slider = internals(panel).strength_slider();
    ASSERT_NE(slider, nullptr);
    // Over 200 px, one percent spans more than 1.8 px ((200 − 18) / 100), so truncating x to whole
    // pixels stays within the 1.0 tolerance.
    ASSERT_GT(slider->width(), 200);
    // The handle is 18 px wide: its centre runs from 9 px to width - 9 px.
    const auto x_of = [&](double percent) { return static_cast<int>(9 + (slider->width() - 18) * percent / 100.0); };
    // 3 % checks a click close to the left end of the track.
    for (const int percent : {25, 60, 3}) {
        press_and_release(slider, {x_of(percent), slider->height() / 2});
        EXPECT_NEAR(panel.strength_var.get(), percent, 1.0) << "clicked at " << percent << " %";
        // The value label follows the slider's value in the "{value} %" format.
        EXPECT_EQ(panel._slider_rows.front().label->text(), QString("%1 %").arg(panel.strength_var.get()));
    }
}

}  // namespace
}  // namespace orv
