/*
 * Tests for the workspace panel that the harness builds: its reset state, its initial controls,
 * its slider rows, its enable rules, the integrated mode, the header logo, relabelling and its
 * on-screen geometry. BuiltPanel mirrors start-up by assigning texts and the resource directory,
 * then calling _init_object_remover_state before _build_object_remover_workspace. ShownPanel adds
 * showing the window, so the layout tests read settled sizes. Private members are reached through
 * internals(). Commands are checked through the harness's calls list and the test clock's delays
 * and failure handler. The english() and german() catalogs supply every text that the assertions
 * compare.
 */
#include "tests/support/test_support.h"
#include "tests/workspace/panel_harness.h"
#include "tests/workspace/panel_test_access.h"
#include "workspace/layout_grid.h"
#include "workspace/segmented_button.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <gtest/gtest.h>

namespace orv {
namespace {

// The English catalog that every built panel starts from. "percent_value" keeps its {value}
// placeholder, which the slider label fills, for example "100 %".
std::map<QString, QString> english() {
    return {{"preview_original", "Original"},  {"preview_result", "Result"},      {"view_fit", "Fit"},
            {"view_100", "100 %"},             {"size_2x", "2x"},                {"size_4x", "4x"},
            {"percent_value", "{value} %"},    {"open_photo", "Open photo"},     {"help", "Help"},
            {"sharpen_button", "Upscale"},     {"cancel_button", "Cancel"},      {"save_result", "Save result"},
            {"apply_result", "Apply"},         {"no_image_open", "No photo"},    {"progress", "Progress"},
            {"progress_zero", "0 %"},          {"workspace_title", "Workspace"}, {"sidebar_title", "Upscaler"},
            {"sidebar_description", "Enlarge a photo"},                          {"view_hint", "Drag to pan"},
            {"sharpen_size_title", "Output size"},                               {"sharpen_strength", "Strength"},
            {"upscale_label_original", "Photo"},                                 {"upscale_label_result", "Result size"},
            {"ai_app_label", "AI"},            {"back_to_menu", "Back"},         {"app_title", "Upscaler"}};
}

// Holds fewer keys than english(): there is no upscale_label_original, upscale_label_result or
// back_to_menu. Its "{value} Prozent" is why a relabelled strength label reads "100 Prozent".
std::map<QString, QString> german() {
    return {{"preview_original", "Original"},  {"preview_result", "Ergebnis"},   {"view_fit", "Einpassen"},
            {"view_100", "100 %"},             {"size_2x", "2x"},                {"size_4x", "4x"},
            {"percent_value", "{value} Prozent"},                                {"open_photo", "Foto öffnen"},
            {"help", "Hilfe"},                 {"sharpen_button", "Vergrößern"}, {"cancel_button", "Abbrechen"},
            {"save_result", "Speichern"},      {"apply_result", "Übernehmen"},   {"no_image_open", "Kein Foto"},
            {"progress", "Fortschritt"},       {"progress_zero", "0 %"},         {"workspace_title", "Arbeitsfläche"},
            {"sidebar_title", "Vergrößerer"},  {"sidebar_description", "Ein Foto vergrößern"},
            {"view_hint", "Ziehen zum Verschieben"},                             {"sharpen_size_title", "Ausgabegröße"},
            {"sharpen_strength", "Stärke"},    {"ai_app_label", "KI"},           {"app_title", "Vergrößerer"}};
}

// A panel with its state and workspace built, as start-up leaves it.
struct BuiltPanel : test::PanelHarness {
    // Texts and the resource directory are set before init and build, because later tests read
    // them back as labels and as the logo. The default empty path is what the non-logo tests use.
    explicit BuiltPanel(bool integrated_ = false, std::filesystem::path resources = {}) {
        texts = english();
        integrated = integrated_;
        _resource_directory = std::move(resources);
        _init_object_remover_state();
        _build_object_remover_workspace();
    }
};

// After a build the strength slider is the only editor widget, so back() is that slider. The
// static_cast does no check, so this is only meaningful on a built panel.
QSlider* strength(const test::PanelHarness& panel) { return static_cast<QSlider*>(panel._editor_widgets.back().data()); }

// Every field is set away from its default first. Only the fresh values after
// _init_object_remover_state show a reset rather than an untouched default.
TEST(WorkspaceLayout, StateStartsEmptyAndStartsTheQueuePumpAfter30ms) {
    test::PanelHarness panel;
    panel.texts = english();
    // Whatever an earlier state left: every field starts over, the private ones too.
    panel._closing = true;
    panel._processing = true;
    panel._sharpened = QImage(4, 4, QImage::Format_RGB888);
    panel._progress_value = 40.0;
    panel._pan_center = std::pair{1.0, 2.0};
    internals(panel)._fit_cache().push_back({7, QImage(2, 2, QImage::Format_RGB32)});
    internals(panel)._strength_generation() = 5;
    internals(panel)._result_amount() = 0.5;
    // Starting the gate marks it running, so the later running() check proves that init stops it.
    internals(panel)._blend_gate().start_or_wait();
    panel._init_object_remover_state();
    EXPECT_TRUE(panel._sharpened.isNull());
    EXPECT_EQ(panel._progress_value, 0.0);
    EXPECT_FALSE(panel._pan_center);
    EXPECT_TRUE(internals(panel)._fit_cache().empty());
    EXPECT_EQ(internals(panel)._strength_generation(), 0u);
    EXPECT_FALSE(internals(panel)._result_amount());
    EXPECT_FALSE(internals(panel)._blend_gate().running());
    EXPECT_EQ(panel.tool_mode.get(), "Result");
    EXPECT_EQ(panel.view_mode.get(), "Fit");
    EXPECT_EQ(panel.size_mode.get(), "2x");
    EXPECT_EQ(panel.strength_var.get(), 100.0);
    EXPECT_FALSE(panel._closing);
    EXPECT_FALSE(panel._processing);
    EXPECT_TRUE(panel.original_image.isNull());
    // Init schedules the UI queue pump on the harness clock, and this reads the delay that was
    // recorded for it.
    EXPECT_EQ(panel.clock.delay_of("_pump_ui_queue"), 30);
}

// With no photo open, the input controls are enabled while Upscale, Cancel and Save start
// disabled.
TEST(WorkspaceLayout, BuiltWorkspaceShowsEveryControlInItsInitialState) {
    BuiltPanel panel;
    EXPECT_TRUE(panel.open_button->isEnabled());
    EXPECT_TRUE(panel.tool_selector->isEnabled());
    EXPECT_TRUE(panel.view_selector->isEnabled());
    EXPECT_TRUE(panel.size_selector->isEnabled());
    EXPECT_TRUE(strength(panel)->isEnabled());
    EXPECT_FALSE(panel.remove_button->isEnabled());
    EXPECT_FALSE(panel.cancel_button->isEnabled());
    EXPECT_FALSE(panel.save_button->isEnabled());

    EXPECT_EQ(panel.tool_selector->values(), QStringList({"Original", "Result"}));
    EXPECT_EQ(panel.tool_selector->selected(), "Result");
    EXPECT_EQ(panel.view_selector->selected(), "Fit");
    EXPECT_EQ(panel.size_selector->selected(), "2x");
    EXPECT_EQ(strength(panel)->value(), 100);
    EXPECT_EQ(panel._slider_rows.at(0).label->text(), "100 %");

    EXPECT_EQ(panel.status_label->text(), "No photo");
    // An en dash stands for an unknown size until a photo gives one.
    EXPECT_EQ(panel.size_value_original->text(), QString::fromUtf8("\u2013"));
    EXPECT_EQ(panel.size_value_result->text(), QString::fromUtf8("\u2013"));
    EXPECT_EQ(panel.size_note_label->text(), "");
    EXPECT_EQ(panel.progress_text_label->text(), "Progress");
    EXPECT_EQ(panel.progress_percent_label->text(), "0 %");
    EXPECT_EQ(panel.progress_bar->value(), 0);
    EXPECT_EQ(panel.save_button->text(), "Save result");
    // Outside integrated mode, neither the back button nor the AI caption is created.
    EXPECT_EQ(panel.back_button, nullptr);
    EXPECT_EQ(panel.ai_app_label, nullptr);

    // The widgets are relabelled by key in this order: view hint, size title, then the strength
    // label that the slider row added.
    ASSERT_EQ(panel._i18n_widgets.size(), 3u);
    EXPECT_EQ(panel._i18n_widgets[0].first, panel.view_hint_label);
    EXPECT_EQ(panel._i18n_widgets[0].second, "view_hint");
    EXPECT_EQ(panel._i18n_widgets[1].first, panel.size_title);
    EXPECT_EQ(panel._i18n_widgets[1].second, "sharpen_size_title");
    EXPECT_EQ(qobject_cast<QLabel*>(panel._i18n_widgets[2].first.data())->text(), "Strength");
    EXPECT_EQ(panel._i18n_widgets[2].second, "sharpen_strength");
    ASSERT_EQ(panel._slider_rows.size(), 1u);
    EXPECT_EQ(panel._slider_rows[0].variable, &panel.strength_var);
    EXPECT_EQ(panel._slider_rows[0].format, "percent_value");
    ASSERT_EQ(panel._editor_widgets.size(), 1u);
    EXPECT_EQ(panel._editor_widgets[0], internals(panel).strength_slider());
}

TEST(WorkspaceLayout, ControlsCallTheirCommands) {
    BuiltPanel panel;
    panel.help_button->click();
    EXPECT_EQ(panel.calls, QStringList{"open_help_page"});
}

// Overriding the command makes the help click throw, so the test can see where the exception
// lands.
TEST(WorkspaceLayout, FailingCommandReachesTheFailureHandlerNotTheToolkit) {
    struct FailingHelp : BuiltPanel {
        void open_help_page() override { throw std::runtime_error("help broke"); }
    } panel;
    std::vector<std::string> failures;
    // The handler records only the place name that the clock reports for each caught exception.
    panel.clock.set_failure_handler([&](std::exception_ptr, const std::string& place) { failures.push_back(place); });
    EXPECT_NO_THROW(panel.help_button->click());
    EXPECT_EQ(failures, std::vector<std::string>{"open_help_page"});

    // A value text with a stray brace fails the slider's change, not the toolkit's signal delivery.
    panel.texts["percent_value"] = "{value %";
    EXPECT_NO_THROW(internals(panel).strength_slider()->setValue(40));
    EXPECT_EQ(failures, (std::vector<std::string>{"open_help_page", "_add_slider_row"}));
    // The variable already holds 40, so the value is stored before the label formatting fails.
    EXPECT_EQ(panel.strength_var.get(), 40.0);
}

// Each case sets the slider position and checks both the stored value and the single value passed
// to the command.
TEST(WorkspaceLayout, SliderRowSnapsRoundsHalvesToEvenAndClampsToItsBounds) {
    struct Case {
        double to;
        int steps;
        int snap;
        int position;
        double stored;
    };
    // With 200 steps over 0..100 each step is 0.5, so positions give the raw values 12.5, 17.5, ...
    const Case cases[] = {
        {100, 200, 5, 25, 10.0},   // 12.5 -> 2.5 fives -> 2 (even) -> 10
        {100, 200, 5, 35, 20.0},   // 17.5 -> 3.5 fives -> 4 -> 20
        {98, 196, 5, 195, 98.0},   // 97.5 -> 19.5 -> 20 -> 100, beyond the bound -> 98
        {100, 200, 1, 25, 12.5},   // snap 1 keeps the raw value
    };
    for (const Case& c : cases) {
        test::PanelHarness panel;
        panel.texts = english();
        QWidget parent;
        // _add_slider_row places its widgets in this grid, so the parent needs the layout before
        // the call.
        new QGridLayout(&parent);
        DoubleVar variable(0.0);
        std::vector<double> commanded;
        // The row is added at grid row 4, and the returned next free row is 6, two rows further
        // on.
        const int next = panel._add_slider_row(&parent, 4, "sharpen_strength", variable, 0, c.to, c.steps,
                                               "percent_value", c.snap, [&](double v) { commanded.push_back(v); });
        EXPECT_EQ(next, 6);
        auto* slider = static_cast<QSlider*>(panel._editor_widgets.back().data());
        slider->setValue(c.position);
        EXPECT_EQ(variable.get(), c.stored) << "position " << c.position << " snap " << c.snap;
        EXPECT_EQ(commanded, std::vector<double>{c.stored});
        // A value stored from code moves the knob but is no user change.
        variable.set(c.to / 2);
        EXPECT_EQ(slider->value(), c.steps / 2);
        EXPECT_EQ(commanded.size(), 1u);
    }
}

// 98.5 shows as 98 and 99.5 as 100, so halves go to the even neighbour, while 0.4 simply rounds
// down to 0.
TEST(WorkspaceLayout, ValueLabelRoundsHalvesToEven) {
    BuiltPanel panel;
    for (const auto& [stored, shown] : {std::pair{98.5, "98 %"}, {99.5, "100 %"}, {0.4, "0 %"}}) {
        panel.strength_var.set(stored);
        panel._refresh_slider_value(panel._slider_rows[0]);
        EXPECT_EQ(panel._slider_rows[0].label->text(), shown);
    }
}

// Save follows "editor enabled and result present", while Cancel is left exactly as the test set
// it.
TEST(WorkspaceLayout, SaveButtonNeedsAnEnabledEditorAndAResult) {
    struct Case {
        bool has_result;
        bool enabled;
        bool save_enabled;
    };
    for (const Case c : {Case{false, true, false}, Case{true, true, true}, Case{true, false, false},
                         Case{false, false, false}}) {
        BuiltPanel panel;
        if (c.has_result) panel.result_image = QImage(4, 4, QImage::Format_RGB888);
        // Cancel is enabled beforehand so the final check can show that _set_editor_enabled leaves
        // it alone.
        panel.cancel_button->setEnabled(true);
        panel._set_editor_enabled(c.enabled);
        EXPECT_EQ(panel.save_button->isEnabled(), c.save_enabled);
        for (QWidget* widget : std::initializer_list<QWidget*>{panel.open_button, panel.tool_selector,
                                                               panel.view_selector, panel.size_selector,
                                                               panel.remove_button, internals(panel).strength_slider()})
            EXPECT_EQ(widget->isEnabled(), c.enabled);
        EXPECT_TRUE(panel.cancel_button->isEnabled()) << "the job control switches the cancel button";
    }
}

// Integrated mode adds the back button and AI caption and renames Save to Apply. It hides Open but
// still toggles its enabled state.
TEST(WorkspaceLayout, IntegratedModeHasBackButtonCaptionAndApplyButton) {
    BuiltPanel panel(true);
    ASSERT_NE(panel.back_button, nullptr);
    ASSERT_NE(panel.ai_app_label, nullptr);
    EXPECT_EQ(panel.ai_app_label->text(), "AI");
    EXPECT_EQ(panel.save_button->text(), "Apply");
    EXPECT_TRUE(panel.open_button->isHidden());
    panel._set_editor_enabled(false);
    EXPECT_FALSE(panel.open_button->isEnabled());
    panel._set_editor_enabled(true);
    EXPECT_TRUE(panel.open_button->isEnabled());
    // Back triggers _close_application rather than any other command.
    panel.back_button->click();
    EXPECT_EQ(panel.calls, QStringList{"_close_application"});
}

// An empty resource directory has no logo, so the header shows the full title in column 0 with a
// 22 px left margin.
TEST(WorkspaceLayout, WithoutLogoTheHeaderShowsTheFullTitleAt22Pixels) {
    test::TempDir empty;
    BuiltPanel panel(false, empty.path());
    EXPECT_EQ(panel.logo_label, nullptr);
    EXPECT_EQ(panel.app_name_label->text(), "Upscaler Test");
    auto* band = static_cast<QGridLayout*>(panel.header->layout());
    int row, column, rows, columns;
    band->getItemPosition(band->indexOf(panel.app_name_label), &row, &column, &rows, &columns);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(grid_margins(band, panel.app_name_label).left(), 22);
}

// The logo is a 640 by 90 image, yet the label and its pixmap are both 195 by 57, whatever shape
// the source has.
TEST(WorkspaceLayout, LogoOfAnySizeShowsAt195By57BesideTheTitlePart) {
    test::TempDir resources;
    QImage logo(640, 90, QImage::Format_RGB888);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(QString::fromStdString((resources / "l.png").string())));
    // A non-blank app_title is shown as it stands, while a blank one made of spaces falls back to
    // the full title.
    for (const auto& [catalog_title, shown] : {std::pair{"Upscaler", "Upscaler"}, {"  ", "Upscaler Test"}}) {
        test::PanelHarness panel;
        panel.texts = english();
        panel.texts["app_title"] = catalog_title;
        internals(panel)._resource_directory() = resources.path();
        panel._init_object_remover_state();
        panel._build_object_remover_workspace();
        ASSERT_NE(panel.logo_label, nullptr);
        EXPECT_EQ(panel.logo_label->size(), QSize(195, 57));
        EXPECT_EQ(panel.logo_label->pixmap().size(), QSize(195, 57));
        EXPECT_EQ(panel.app_name_label->text(), shown);
        auto* band = static_cast<QGridLayout*>(panel.header->layout());
        // With a logo beside it, the title has no left margin.
        EXPECT_EQ(grid_margins(band, panel.app_name_label).left(), 0);
    }
}

// A file with the logo's name but bytes that are no image leaves the header as if there were no
// logo.
TEST(WorkspaceLayout, UndecodableLogoIsIgnored) {
    test::TempDir resources;
    test::write_file(resources / "l.png", "not a picture");
    BuiltPanel panel(false, resources.path());
    EXPECT_EQ(panel.logo_label, nullptr);
    EXPECT_EQ(panel.app_name_label->text(), "Upscaler Test");
}

TEST(WorkspaceLayout, RelabellingTranslatesEveryControlAndKeepsTheChoices) {
    BuiltPanel panel;
    // Each segment picked here has the same caption in both catalogs, so the mode variables read
    // the same before and after relabelling.
    panel.tool_selector->segment("Original")->click();
    panel.view_selector->segment("100 %")->click();
    panel.size_selector->segment("4x")->click();
    panel.texts = german();
    panel._translate_object_remover_controls();

    EXPECT_EQ(panel.help_button->text(), "Hilfe");
    EXPECT_EQ(panel.open_button->text(), QString::fromUtf8("Foto öffnen"));
    EXPECT_EQ(internals(panel).sidebar_title_label()->text(), QString::fromUtf8("Vergrößerer"));
    EXPECT_EQ(internals(panel).sidebar_description_label()->text(), QString::fromUtf8("Ein Foto vergrößern"));
    EXPECT_EQ(panel.view_hint_label->text(), "Ziehen zum Verschieben");
    EXPECT_EQ(panel.size_title->text(), QString::fromUtf8("Ausgabegröße"));
    EXPECT_EQ(qobject_cast<QLabel*>(panel._i18n_widgets[2].first.data())->text(), QString::fromUtf8("Stärke"));
    EXPECT_EQ(panel._slider_rows[0].label->text(), "100 Prozent");
    EXPECT_EQ(panel.remove_button->text(), QString::fromUtf8("Vergrößern"));
    EXPECT_EQ(panel.cancel_button->text(), "Abbrechen");
    EXPECT_EQ(panel.save_button->text(), "Speichern");
    EXPECT_EQ(panel.progress_text_label->text(), "Fortschritt");
    EXPECT_EQ(panel.workspace_title_label->text(), QString::fromUtf8("Arbeitsfläche"));
    EXPECT_EQ(panel.status_label->text(), "Kein Foto");

    // The segment captions change language, but the selection stays on the same segment.
    EXPECT_EQ(panel.tool_selector->values(), QStringList({"Original", "Ergebnis"}));
    EXPECT_EQ(panel.tool_mode.get(), "Original");
    EXPECT_EQ(panel.tool_selector->selected(), "Original");
    EXPECT_EQ(panel.view_mode.get(), "100 %");
    EXPECT_EQ(panel.view_selector->values(), QStringList({"Einpassen", "100 %"}));
    EXPECT_EQ(panel.size_mode.get(), "4x");
    EXPECT_EQ(panel.size_selector->selected(), "4x");
}

// While a photo is open, the status line is not reset to "No photo". A view hint that was deleted
// and nulled is skipped without failing.
TEST(WorkspaceLayout, RelabellingKeepsTheStatusLineWhileAPhotoIsOpenAndSkipsDestroyedWidgets) {
    BuiltPanel panel;
    panel.original_image = QImage(4, 4, QImage::Format_RGB888);
    panel.status_label->setText("Photo ready");
    delete panel.view_hint_label;
    panel.view_hint_label = nullptr;
    panel.texts = german();
    panel._translate_object_remover_controls();
    EXPECT_EQ(panel.status_label->text(), "Photo ready");
    EXPECT_EQ(panel.size_title->text(), QString::fromUtf8("Ausgabegröße"));
}

// Geometry as the window shows it.
struct ShownPanel : BuiltPanel {
    // Resizing, showing and then processing events lets the layouts settle before any geometry is
    // read.
    ShownPanel(QSize size, bool integrated_ = false) : BuiltPanel(integrated_) {
        resize(size);
        show();
        QApplication::processEvents();
    }
    // Maps the widget's origin into panel coordinates, so rectangles can be compared against the
    // window's size.
    QRect in_panel(QWidget* widget) const { return QRect(widget->mapTo(this, QPoint(0, 0)), widget->size()); }
};

// At 1600 by 900 the header is 62 px high and the sidebar 330 px wide. The work area takes the
// rest: 1600 − 330 = 1270 wide and 900 − 62 = 838 high.
TEST(WorkspaceLayout, RegionsHaveTheirFixedSizesAndPlaces) {
    ShownPanel panel(QSize(1600, 900));
    EXPECT_EQ(panel.in_panel(panel.header), QRect(0, 0, 1600, 62));
    EXPECT_EQ(panel.in_panel(panel.sidebar_host), QRect(0, 62, 330, 838));
    EXPECT_EQ(panel.in_panel(panel.work), QRect(330, 62, 1270, 838));

    const QRect help = panel.in_panel(panel.help_button);
    EXPECT_EQ(help.size(), QSize(72, 30));
    // right() is inclusive, so adding 1 gives the edge, which sits 28 px in from the window's
    // right side.
    EXPECT_EQ(help.right() + 1, 1600 - 28);
    EXPECT_EQ(help.top(), 5);

    const QRect open = panel.in_panel(panel.open_button);
    EXPECT_EQ(open.left(), 18);
    EXPECT_EQ(open.height(), 40);
    EXPECT_EQ(panel.in_panel(panel.remove_button).height(), 42);
    EXPECT_EQ(panel.in_panel(panel.cancel_button).height(), 36);

    const QRect card = panel.in_panel(panel.canvas_card);
    // The card is inset 28 px from the work area's left edge and from the window's right edge, and
    // 22 px from the bottom.
    EXPECT_EQ(card.left(), 330 + 28);
    EXPECT_EQ(card.right() + 1, 1600 - 28);
    EXPECT_EQ(card.bottom() + 1, 900 - 22);
    const QRect canvas = panel.in_panel(panel.canvas);
    EXPECT_EQ(canvas, card.adjusted(13, 13, -13, -13)) << "12 px inside the card's 1 px border";
    EXPECT_EQ(panel.in_panel(panel.progress_bar).height(), 18);
}

// On a 1000 px window the status area's width, with 24 and 12 px added, must still reach 650. The
// title label must stay narrower than that.
TEST(WorkspaceLayout, StatusAreaKeepsAtLeast650PixelsOnANarrowWindow) {
    ShownPanel panel(QSize(1000, 700));
    auto* status_area = panel.progress_bar->parentWidget();
    EXPECT_GE(status_area->width() + 24 + 12, 650);
    EXPECT_LT(panel.workspace_title_label->width(), 650);
}

// A 420 px high integrated window makes the sidebar scroll, yet the 34 px back button stays
// visible with its bottom 12 px above the window's bottom edge.
TEST(WorkspaceLayout, LowWindowScrollsTheSidebarAndKeepsTheBackButtonVisible) {
    ShownPanel panel(QSize(1280, 420), true);
    EXPECT_GT(panel.sidebar->verticalScrollBar()->maximum(), 0);
    const QRect back = panel.in_panel(panel.back_button);
    EXPECT_TRUE(panel.back_button->isVisible());
    EXPECT_EQ(back.bottom() + 1, 420 - 12);
    EXPECT_EQ(back.height(), 34);
}

}  // namespace
}  // namespace orv
