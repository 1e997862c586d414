// The window driven as a keyboard user and an assistive technology drive it: the Tab stops in
// reading order, arrows in the segmented buttons, Space and Enter, Ctrl+Enter, the focus ring and
// where the focus goes while a job runs, the accessible names, states and "press" actions, and the
// whole road from opening a photo to saving its result without a mouse.
#include "engine/picture_io.h"
#include "tests/workspace/jobs_fixture.h"
#include "tests/workspace/panel_test_access.h"
#include "workspace/focus_ring.h"
#include "workspace/model_install_dialog.h"
#include "workspace/segmented_button.h"
#include "workspace/theme.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <QApplication>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <cmath>

namespace orv {
namespace {
namespace fs = std::filesystem;

// The built workspace in a shown, active window with a photo of 40 x 30 open; keys go where a
// keyboard's would, to the focused widget (or the window).
struct KeyboardTest : test::JobsFixture {
    void SetUp() override {
        JobsFixture::SetUp();
        panel.texts.insert({{"percent_value", "{value} %"}, {"sharpen_button", "Upscale"}, {"help", "Help"},
                            {"sharpen_strength", "Strength"}, {"sharpen_size_title", "Output size"},
                            {"cancel_button", "Cancel"}, {"open_photo", "Open photo"}, {"progress", "Progress"}});
        panel.canvas = nullptr;
        panel._init_object_remover_state();
        panel._build_object_remover_workspace();
        internals(panel)._bind_view_and_cancel_shortcuts();
        panel._translate_object_remover_controls();  // as start-up does: texts and tool tips
        panel.resize(1400, 900);
        panel.show();
        panel.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        panel.clock.advance(100);
    }

    void open_photo() {
        open_and_wait(write_photo("photos/street.png", gradient(40, 30), "PNG"));
        ASSERT_FALSE(panel.original_image.isNull());
    }

    // A key press and release, and what they post (as the event loop would run it next).
    static void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
        QCoreApplication::processEvents();
    }

    // What has the focus, as a person would name it.
    QString focused() {
        QWidget* widget = QApplication::focusWidget();
        if (!widget) return "nothing";
        if (widget == &panel) return "window";
        const std::pair<QWidget*, const char*> named[] = {
            {panel.open_button, "open"},     {panel.remove_button, "upscale"}, {panel.cancel_button, "cancel"},
            {panel.save_button, "save"},     {panel.help_button, "help"},      {panel.back_button, "back"},
            {internals(panel).strength_slider(), "strength"}, {panel.canvas, "preview"}};
        for (const auto& [candidate, name] : named)
            if (candidate == widget) return name;
        const std::pair<SegmentedButton*, const char*> selectors[] = {
            {panel.tool_selector, "preview"}, {panel.view_selector, "view"}, {panel.size_selector, "size"}};
        for (const auto& [selector, name] : selectors)
            if (selector->isAncestorOf(widget))
                return QString("%1 %2").arg(name, static_cast<QPushButton*>(widget)->text());
        return widget->metaObject()->className();
    }

    // The names of the stops that count Tab presses from the window reach, until one comes round again.
    QStringList tab_round(Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        panel.setFocus();
        QStringList seen;
        for (int i = 0; i < 20; ++i) {
            key(Qt::Key_Tab, modifiers);
            if (seen.contains(focused())) break;
            seen << focused();
        }
        return seen;
    }

    static QAccessibleInterface* accessible(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }
    static void press(QWidget* widget) {
        QAccessibleInterface* face = accessible(widget);
        ASSERT_NE(face, nullptr);
        ASSERT_NE(face->actionInterface(), nullptr);
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
};

TEST_F(KeyboardTest, TabVisitsTheEnabledControlsInReadingOrderAndShiftTabGoesBack) {
    struct State {
        const char* name;
        std::function<void()> enter;
        QStringList stops;
    };
    const State states[] = {
        {"no photo", [] {}, {"open", "preview Result", "view Fit", "size 2x", "strength", "help"}},
        {"a photo", [&] { open_photo(); },
         {"open", "preview Result", "view Fit", "size 2x", "strength", "upscale", "save", "preview", "help"}},
        {"4x and the original chosen", [&] { panel.size_selector->segment("4x")->click(); panel.tool_selector->segment("Photo")->click(); },
         {"open", "preview Photo", "view Fit", "size 4x", "strength", "upscale", "save", "preview", "help"}},
        {"a job running", [&] {
             panel._set_editor_enabled(false);
             panel.cancel_button->setEnabled(true);
         }, {"cancel", "preview", "help"}},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        state.enter();
        EXPECT_EQ(tab_round(), state.stops);
        QStringList backwards = state.stops;
        std::reverse(backwards.begin(), backwards.end());
        EXPECT_EQ(tab_round(Qt::ShiftModifier), backwards);
    }
    panel.cancel_button->setEnabled(false);
    panel._set_editor_enabled(true);
}

TEST_F(KeyboardTest, ArrowsChooseSegmentsSpaceAndEnterPressButtonsCtrlEnterNeedsTheUpscaleButton) {
    open_photo();
    const QString two_times = panel.size_value_result->text();
    panel.size_selector->tab_stop()->setFocus();
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), "size 4x");
    EXPECT_EQ(panel.size_mode.get(), "4x");
    EXPECT_FALSE(panel.size_selector->segment("2x")->isChecked());
    EXPECT_EQ(panel.size_value_result->text(), QString::fromUtf8("160 × 120 px"));  // the selector's command ran
    key(Qt::Key_Right);  // round the end
    EXPECT_EQ(focused(), "size 2x");
    EXPECT_EQ(panel.size_value_result->text(), two_times);
    key(Qt::Key_Up);
    EXPECT_EQ(focused(), "size 4x");

    panel.view_selector->tab_stop()->setFocus();
    key(Qt::Key_Down);
    EXPECT_EQ(panel.view_mode.get(), "100 %");
    EXPECT_EQ(panel.canvas->cursor().shape(), Qt::SizeAllCursor);  // as a click on the segment does

    panel.help_button->setFocus();
    for (const auto& [pressed, modifiers] : std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_Space, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}})
        key(pressed, modifiers);
    EXPECT_EQ(panel.calls, QStringList({"open_help_page", "open_help_page", "open_help_page"}));

    panel.open_button->setFocus();
    dialogs->file_answers.push_back(std::nullopt);  // the dialog is cancelled
    key(Qt::Key_Return);
    EXPECT_EQ(dialogs->last().kind, DialogKind::open_file);

    // Ctrl+Enter is the upscale button's key: with the button off it does nothing.
    panel.remove_button->setEnabled(false);
    const std::size_t boxes = dialogs->calls.size();
    key(Qt::Key_Return, Qt::ControlModifier);
    key(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_FALSE(panel._processing);
    EXPECT_EQ(dialogs->calls.size(), boxes);
    EXPECT_EQ(panel.remove_button->toolTip(), "Upscale (Ctrl+Return)");
}

// The WCAG contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST_F(KeyboardTest, TheFocusRingStandsOutAroundTheFocusedControlAndScrollsItIntoView) {
    const QColor ring(theme::FOCUS_RING_COLOUR);
    // What the ring is drawn over: the window, the sidebar, the header, a segmented button's
    // track and its selected segment.
    for (const char* background : {theme::ROOT_BACKGROUND, "#11141b", "#0f1218", theme::SEGMENT_IDLE, theme::ACCENT})
        EXPECT_GE(contrast(ring, QColor(background)), 3.0) << background;

    open_photo();
    const auto pixel_above = [&](QWidget* control, int rows_above) {
        QApplication::processEvents();
        const QImage shot = panel.grab().toImage();
        const QPoint top = control->mapTo(&panel, QPoint(control->width() / 2, 0));
        const qreal ratio = shot.devicePixelRatio();
        return shot.pixelColor(int(top.x() * ratio), int((top.y() - rows_above) * ratio));
    };
    panel.setFocus();
    const QColor sidebar("#11141b");
    EXPECT_EQ(pixel_above(panel.open_button, 2), sidebar);  // no ring before the first Tab
    const QImage open_unfocused = panel.open_button->grab().toImage();
    const QImage segment_unfocused = panel.tool_selector->tab_stop()->grab().toImage();

    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), "open");
    // The ring is all there is to it: the button itself looks as it does without the focus.
    EXPECT_EQ(panel.open_button->grab().toImage(), open_unfocused);
    EXPECT_EQ(pixel_above(panel.open_button, 3), ring);
    EXPECT_EQ(pixel_above(panel.open_button, 2), ring);
    EXPECT_EQ(pixel_above(panel.open_button, 1), sidebar);  // a gap, then the button as it always looks
    key(Qt::Key_Tab);
    EXPECT_EQ(pixel_above(panel.open_button, 2), sidebar);
    EXPECT_EQ(pixel_above(panel.tool_selector->tab_stop(), 3), ring);
    EXPECT_EQ(panel.tool_selector->tab_stop()->grab().toImage(), segment_unfocused);

    // In a window too low for the sidebar, the focused control is scrolled into sight.
    panel.resize(1400, 320);
    QApplication::processEvents();
    panel.save_button->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QRect shown = panel.sidebar->viewport()->rect();
    const QRect save(panel.save_button->mapTo(panel.sidebar->viewport(), QPoint(0, 0)), panel.save_button->size());
    EXPECT_TRUE(shown.contains(save)) << save.y() << " in " << shown.height();
    EXPECT_EQ(pixel_above(panel.save_button, 2), ring);
}

TEST_F(KeyboardTest, AssistiveTechnologiesReadNamesValuesAndOneCheckedSegment) {
    QAccessibleInterface* slider = accessible(internals(panel).strength_slider());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->text(QAccessible::Name), "Strength");
    ASSERT_NE(slider->valueInterface(), nullptr);
    EXPECT_EQ(slider->valueInterface()->currentValue().toInt(), 100);
    internals(panel).strength_slider()->setValue(40);
    EXPECT_EQ(slider->valueInterface()->currentValue().toInt(), 40);
    EXPECT_EQ(panel._slider_rows.front().label->text(), "40 %");
    EXPECT_EQ(accessible(panel.size_selector)->text(QAccessible::Name), "Output size");
    EXPECT_EQ(accessible(panel.progress_bar)->text(QAccessible::Name), "Progress");
    panel.texts["sharpen_strength"] = "Stärke";
    panel.texts["sharpen_size_title"] = "Größe & Maß";
    panel.texts["progress"] = "Fortschritt";
    panel._translate_object_remover_controls();
    EXPECT_EQ(slider->text(QAccessible::Name), "Stärke");
    EXPECT_EQ(accessible(panel.size_selector)->text(QAccessible::Name), "Größe & Maß");
    EXPECT_EQ(panel.size_title->text(), "Größe && Maß");  // shown with its "&", not as a shortcut mark
    EXPECT_EQ(accessible(panel.progress_bar)->text(QAccessible::Name), "Fortschritt");

    QAccessibleInterface* upscale = accessible(panel.remove_button);
    EXPECT_EQ(upscale->text(QAccessible::Name), "Upscale");
    EXPECT_TRUE(upscale->state().disabled);  // no photo yet

    // Each segment is a radio button: checked state, and "press" (or "toggle") chooses it.
    const auto checked = [&](SegmentedButton* selector) {
        QStringList marked;
        for (const QString& value : selector->values()) {
            QAccessibleInterface* face = accessible(selector->segment(value));
            EXPECT_EQ(face->role(), QAccessible::RadioButton);
            EXPECT_TRUE(face->state().checkable);
            EXPECT_EQ(face->text(QAccessible::Name), value);
            if (face->state().checked) marked << value;
        }
        return marked;
    };
    EXPECT_EQ(checked(panel.size_selector), QStringList{"2x"});
    press(panel.size_selector->segment("4x"));
    EXPECT_EQ(checked(panel.size_selector), QStringList{"4x"});
    EXPECT_EQ(panel.size_mode.get(), "4x");
    press(panel.size_selector->segment("4x"));  // pressed again it stays chosen
    accessible(panel.size_selector->segment("4x"))->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(checked(panel.size_selector), QStringList{"4x"});
    accessible(panel.view_selector->segment("100 %"))->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(checked(panel.view_selector), QStringList{"100 %"});
    EXPECT_EQ(panel.view_mode.get(), "100 %");

    panel._set_editor_enabled(false);  // while a job runs nothing can be chosen
    EXPECT_FALSE(accessible(panel.size_selector->segment("2x"))->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    press(panel.size_selector->segment("2x"));
    EXPECT_EQ(checked(panel.size_selector), QStringList{"4x"});
    panel._set_editor_enabled(true);
}

TEST_F(KeyboardTest, PressOnTheFourTimesSegmentMakesTheJobUpscaleFourTimes) {
    install_model("tiny-x4");
    open_photo();
    press(panel.size_selector->segment("4x"));
    press(panel.remove_button);  // Qt's own press on a button: a click once its animation has run
    ASSERT_TRUE(run_until([&] {
        QCoreApplication::processEvents();
        return panel._processing;
    }));
    finish_job();
    EXPECT_EQ(panel._sharpened.size(), QSize(160, 120));
}

TEST_F(KeyboardTest, TheModelInstallDialogShowsItsFocusAndEnterPressesOnlyTheFocusedButton) {
    open_photo();  // and no model installed: Upscale offers the install
    panel.setFocus();
    key(Qt::Key_Return, Qt::ControlModifier);
    ModelInstallDialog* dialog = internals(panel)._model_dialog();
    ASSERT_TRUE(dialog);
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    // Whether the ring is drawn just above control (and not over the dialog's background).
    const auto ringed = [&](QWidget* control) {
        QApplication::processEvents();
        const QImage shot = dialog->grab().toImage();
        const QPoint top = control->mapTo(dialog, QPoint(control->width() / 2, 0));
        const qreal ratio = shot.devicePixelRatio();
        return shot.pixelColor(int(top.x() * ratio), int((top.y() - 2) * ratio)) == QColor(theme::FOCUS_RING_COLOUR);
    };

    // The download the dialog offers has the focus first; then the address field and the buttons
    // in reading order, each ringed in turn, round and back.
    EXPECT_EQ(QApplication::focusWidget(), dialog->download_button());
    QWidget* const order[] = {dialog->address_field(), dialog->download_button(), dialog->choose_file_button(),
                              dialog->cancel_button()};
    for (int i = 2; i <= 5; ++i) {
        key(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), order[i % 4]) << i;
        for (QWidget* control : order) EXPECT_EQ(ringed(control), control == order[i % 4]) << i;
    }
    key(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), dialog->address_field());
    key(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), dialog->cancel_button());

    // Enter presses the focused button: the file dialog opens (and is cancelled), nothing else.
    key(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), dialog->choose_file_button());
    dialogs->file_answers.push_back(std::nullopt);
    key(Qt::Key_Return);
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, DialogKind::open_file);
    ASSERT_TRUE(internals(panel)._model_dialog());
    EXPECT_EQ(internals(panel)._model_install_cancel(), nullptr);  // no install, no download

    // A file that fails: the box, and the focus back on the choice that was pressed, not on the
    // Cancel that held it while the install ran.
    test::write_file(temp / "broken.onnx", "no model");
    dialogs->file_answers.push_back(temp / "broken.onnx");
    key(Qt::Key_Return);
    ASSERT_TRUE(run_until([&] { return internals(panel)._model_install_cancel() == nullptr; }, 60000));
    ASSERT_EQ(dialogs->calls.size(), 3u);
    EXPECT_EQ(dialogs->calls[2].kind, DialogKind::error);
    EXPECT_EQ(QApplication::focusWidget(), dialog->choose_file_button());

    key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dialog->cancel_button());
    key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(internals(panel)._model_dialog());
    EXPECT_FALSE(panel._processing);
    EXPECT_EQ(dialogs->calls.size(), 3u);
}

TEST_F(KeyboardTest, OpenUpscaleCompareAndSaveWithTheKeyboardOnly) {
    install_model("tiny-x4");
    const fs::path photo = write_photo("photos/street.png", gradient(40, 30), "PNG");
    panel.setFocus();

    dialogs->file_answers.push_back(photo);
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), "open");
    key(Qt::Key_Return);
    ASSERT_TRUE(run_until([&] { return !internals(panel)._reading_photo(); }));
    ASSERT_EQ(panel.source_path, photo);
    EXPECT_EQ(focused(), "open");  // back where it was while the photo was read

    for (int i = 0; i < 3; ++i) key(Qt::Key_Tab);
    ASSERT_EQ(focused(), "size 2x");
    key(Qt::Key_Right);
    EXPECT_EQ(panel.size_mode.get(), "4x");

    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(panel._processing);
    EXPECT_EQ(focused(), "cancel");  // the one control a running job offers
    finish_job();
    EXPECT_EQ(panel._sharpened.size(), QSize(160, 120));
    EXPECT_EQ(focused(), "size 4x");  // back on the control the job took it from

    // Compare: the original, then the result again.
    key(Qt::Key_Tab, Qt::ShiftModifier);
    key(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), "preview Result");
    key(Qt::Key_Left);
    EXPECT_EQ(panel.tool_mode.get(), "Photo");
    EXPECT_EQ(panel._preview_image().size(), QSize(40, 30));
    key(Qt::Key_Right);
    EXPECT_EQ(panel.tool_mode.get(), "Result");
    EXPECT_EQ(panel._preview_image().size(), QSize(160, 120));

    // Save with Enter on the save button, which is five stops on.
    for (int i = 0; i < 5; ++i) key(Qt::Key_Tab);
    ASSERT_EQ(focused(), "save");
    dialogs->file_answers.push_back(temp / "out" / "street.png");
    fs::create_directories(temp / "out");
    key(Qt::Key_Return);
    EXPECT_EQ(status(), "Saved");
    EXPECT_EQ(read_picture_header(temp / "out" / "street.png").size, QSize(160, 120));
}

// The start: the first control has the focus, for a screen reader to announce, without a ring
// until the keyboard is used; Enter then opens the open dialog, and the focus comes back there.
TEST_F(KeyboardTest, TheFirstControlHasTheFocusFromTheStartAndIsRingedOnceAKeyIsPressed) {
    const fs::path photo = write_photo("photos/start.png", gradient(40, 30), "PNG");
    EXPECT_EQ(focused(), "open");
    QTest::mouseClick(panel.status_label, Qt::LeftButton);  // a mouse user: no ring
    QApplication::processEvents();
    auto* ring = panel.findChild<FocusRing*>("focus_ring", Qt::FindChildrenRecursively);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->target(), panel.open_button.data());
    EXPECT_FALSE(ring->isVisible());
    EXPECT_EQ(focused(), "open");  // the click on a text took nothing

    key(Qt::Key_Shift);  // any key: the keyboard is in use
    EXPECT_TRUE(FocusRing::keyboard_in_use());
    EXPECT_TRUE(ring->isVisible());
    dialogs->file_answers.push_back(photo);
    key(Qt::Key_Return);
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, DialogKind::open_file);
    ASSERT_TRUE(run_until([&] { return !internals(panel)._reading_photo(); }));
    EXPECT_EQ(panel.source_path, photo);
    EXPECT_EQ(focused(), "open");
    EXPECT_EQ(ring->target(), panel.open_button.data());
    EXPECT_TRUE(ring->isVisible());
}

TEST_F(KeyboardTest, ArrowsMoveTheFocusedPreviewAt100PercentAndNeverLeaveAButton) {
    open_and_wait(write_photo("photos/wide.png", gradient(1600, 1200), "PNG"));
    ASSERT_FALSE(panel.original_image.isNull());
    panel.clock.advance(200);  // the first renders
    // On a button the arrows do nothing: the focus stays.
    panel.save_button->setFocus(Qt::TabFocusReason);
    for (Qt::Key arrow : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up}) {
        key(arrow);
        EXPECT_EQ(focused(), "save") << arrow;
    }
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), "preview");
    // Fitted, there is nothing to move.
    key(Qt::Key_Right);
    EXPECT_FALSE(panel._pan_center);
    key(Qt::Key_1, Qt::ControlModifier);
    panel.clock.advance(100);
    ASSERT_EQ(panel.view_mode.get(), "100 %");
    ASSERT_TRUE(panel._pan_center);
    const auto [x0, y0] = *panel._pan_center;
    const QSize canvas = panel.canvas->pixel_size();
    key(Qt::Key_Right);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "preview");
    const auto [x1, y1] = *panel._pan_center;
    EXPECT_NEAR(x1 - x0, canvas.width() / 10.0, 1.0);
    EXPECT_NEAR(y1 - y0, std::min(canvas.height() * 0.9, 1200 - canvas.height() / 2.0 - y0), 1.0);
    // The picture on the canvas moved with it: its left edge is the new place's.
    const auto& items = panel.canvas->items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].image.pixelColor(0, 0),
              panel.original_image.pixelColor(int(std::lround(x1 - canvas.width() / 2.0)), int(std::lround(y1 - canvas.height() / 2.0))));
    // Against the edge the view stays where it is.
    for (int i = 0; i < 40; ++i) key(Qt::Key_Left);
    EXPECT_NEAR(panel._pan_center->first, canvas.width() / 2.0, 1.0);
}

TEST_F(KeyboardTest, F1OpensTheHelpAndTheToolTipsNameTheViewAndHelpKeys) {
    panel.texts.insert({{"view_fit", "Fit"}, {"view_100", "100 %"}});
    panel._translate_object_remover_controls();
    key(Qt::Key_F1);
    EXPECT_EQ(panel.calls, QStringList{"open_help_page"});
    EXPECT_EQ(panel.help_button->toolTip(), "Help (F1)");
    EXPECT_EQ(panel.view_selector->segment("Fit")->toolTip(), "Fit (Ctrl+0)");
    EXPECT_EQ(panel.view_selector->segment("100 %")->toolTip(), "100 % (Ctrl+1)");
    // A language switch renames the choices; their tips follow.
    panel.texts["view_fit"] = "Einpassen";
    panel.texts["help"] = "Hilfe";
    panel._translate_object_remover_controls();
    EXPECT_EQ(panel.view_selector->segment("Einpassen")->toolTip(), "Einpassen (Ctrl+0)");
    EXPECT_EQ(panel.help_button->toolTip(), "Hilfe (F1)");
}

// What a screen reader finds where the eye finds a picture or a dash.
TEST_F(KeyboardTest, ThePreviewAndTheEmptySizeCardHaveNamesAndSayWhatTheyShow) {
    panel.texts.insert({{"workspace_title", "Preview"}, {"no_image_open", "No photo open."}});
    panel._translate_object_remover_controls();
    panel.clock.advance(200);
    QAccessibleInterface* preview = accessible(panel.canvas);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->role(), QAccessible::Graphic);
    EXPECT_EQ(preview->text(QAccessible::Name), "Preview");
    EXPECT_EQ(preview->text(QAccessible::Description), "Open a photo");  // the words drawn on it
    EXPECT_EQ(accessible(panel.size_value_original)->text(QAccessible::Name), "No photo open.");
    EXPECT_EQ(accessible(panel.size_value_result)->text(QAccessible::Name), "No photo open.");

    open_photo();
    panel.clock.advance(200);
    EXPECT_EQ(preview->text(QAccessible::Description), "Result, Fit");
    key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(preview->text(QAccessible::Description), "Result, 100 %");
    EXPECT_EQ(accessible(panel.size_value_original)->text(QAccessible::Name), QString::fromUtf8("40 × 30 px"));
    EXPECT_EQ(accessible(panel.size_value_result)->text(QAccessible::Name), QString::fromUtf8("80 × 60 px"));
    panel.texts["workspace_title"] = "Vorschau";
    panel._translate_object_remover_controls();
    EXPECT_EQ(preview->text(QAccessible::Name), "Vorschau");
}

// Installing the model from the dialog with the keyboard: the focus is in the main window again
// afterwards, on Cancel while the upscale that asked for the model runs, then back on Upscale.
TEST_F(KeyboardTest, TheFocusReturnsToTheWindowAfterTheDialogInstalledTheModel) {
    panel.texts.insert({{"model_choose_file_button", "Choose a file"}, {"model_installing", "Installing"}});
    open_photo();  // and no model installed
    panel.remove_button->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ModelInstallDialog* dialog = internals(panel)._model_dialog();
    ASSERT_TRUE(dialog);
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    dialogs->file_answers.push_back(fs::path(ORV_ENGINE_FIXTURES) / "pytorch" / "compact-zip.pth");
    key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dialog->choose_file_button());
    key(Qt::Key_Return);
    ASSERT_TRUE(run_until([&] { return !internals(panel)._model_dialog() && panel._processing; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &panel; }));  // the system's answer
    EXPECT_EQ(focused(), "cancel");
    finish_job();
    EXPECT_EQ(focused(), "upscale");
}

}  // namespace
}  // namespace orv
