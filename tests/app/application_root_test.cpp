/*
 * Tests the start-up, closing and help of the root window built by the fixture's make_root. Each
 * test reads what the root did through the stage it reached, its control pointers, the delays
 * recorded on the fixture's clock, the exit codes gathered in exits, the dialog calls and the
 * opened URLs. Start-up failures are provoked in two ways: a plain file is written where the
 * ORV_REG_PATH folder belongs, or a catalogue text is broken. The tests then check the failure
 * screen, the log beside the program, and that no pointer to a destroyed control remains. Every
 * way of closing is expected to end with status zero.
 */
#include "app/application_root.h"
#include "errors/friendly_errors.h"
#include "errors/last_error_file.h"
#include "processing/ui_task_queue.h"
#include "tests/app/root_fixture.h"
#include "tests/workspace/panel_test_access.h"
#include "workspace/segmented_button.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace orv {
namespace {

using StartUp = test::RootFixture;

// Returns the failure screen's detail text, or an empty string when there is no failure screen, so
// tests can compare it without a null check.
std::string detail_text(QWidget& root) {
    auto* box = root.findChild<QPlainTextEdit*>("startup_failure_detail");
    return box ? box->toPlainText().toStdString() : std::string();
}

// A successful start creates the ORV_REG_PATH folder, builds the workspace and keeps the root
// hidden until the scheduled opening runs.
TEST_F(StartUp, StagesBuildTheWorkspaceAndScheduleRendersAndTheOpening) {
    DarodoZidoredIru& app = make_root();
    EXPECT_EQ(app._startup_stage, "Bildbereich");
    EXPECT_TRUE(std::filesystem::is_directory(ORV_REG_PATH));
    EXPECT_EQ(app._boot_frame, nullptr);
    ASSERT_NE(app.open_button, nullptr);
    EXPECT_EQ(app.open_button->text(), "Open photo");
    EXPECT_EQ(app.windowTitle(), app.app_title());
    EXPECT_FALSE(app.isVisible());
    EXPECT_EQ(app._language_flag_images.size(), 5u);
    ASSERT_NE(app._open_shortcut, nullptr);
    EXPECT_EQ(app._open_shortcut->key(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(app._open_shortcut->context(), Qt::ApplicationShortcut);
    // The main window is scheduled with delay zero and the UI queue pump with a delay of 30 on the
    // fixture's clock.
    EXPECT_EQ(clock->delay_of("_open_main_window"), 0);
    EXPECT_EQ(clock->delay_of("_pump_ui_queue"), 30);
    EXPECT_FALSE(app.findChild<QPlainTextEdit*>("startup_failure_detail"));
}

// A file named like the ORV_REG_PATH folder makes the very first stage fail. The detail text must
// then start with that stage and name the log's path.
TEST_F(StartUp, BlockedSettingsFolderShowsTheFailureScreenAndItsButtonEndsWithZero) {
    test::write_file(appdata / "zudoror", "a file where the folder belongs");
    DarodoZidoredIru& app = make_root();
    EXPECT_EQ(app._startup_stage, "Anwendungsordner");
    const std::string detail = detail_text(app);
    // rfind with position 0 is a starts-with test: it returns 0 only when the detail begins with
    // the stage line.
    EXPECT_EQ(detail.rfind("Startabschnitt: Anwendungsordner\n\n", 0), 0u) << detail;
    const std::filesystem::path log = program / "startup_error.log";
    EXPECT_NE(detail.find("\n\nFehlerprotokoll:\n" + log.string()), std::string::npos) << detail;
    // The log beside the program holds the full report, headed the way a traceback is.
    EXPECT_NE(test::read_file(log).find("Traceback (most recent call last):"), std::string::npos);
    EXPECT_EQ(app.open_button, nullptr) << "the workspace was never built";
    EXPECT_EQ(app._boot_frame, nullptr) << "the boot screen went with the old content";
    EXPECT_EQ(app._boot_label, nullptr);
    EXPECT_EQ(clock->pending(), 0u) << "the main window never opens";
    EXPECT_TRUE(app.isVisible());

    auto* close = app.findChild<QPushButton*>("startup_failure_close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "Close program");
    EXPECT_EQ(close->size(), QSize(180, 40));
    // Clicking the close button must record exit status 0 exactly once.
    close->click();
    EXPECT_EQ(exits, std::vector<int>{0});
}

// The build fails midway, so every control pointer and registry entry made before the failure must
// be cleared, not left pointing at destroyed widgets.
TEST_F(StartUp, FailureWhileTheWorkspaceIsBuiltLeavesNoPointerToItsDestroyedControls) {
    // A value text with a stray brace fails at the strength row, after the header's controls exist.
    LANGUAGE_CATALOGS.at("EN").set("percent_value", "{value");
    DarodoZidoredIru& app = make_root();
    EXPECT_EQ(app._startup_stage, "Bedienoberfläche");
    ASSERT_NE(app.findChild<QPlainTextEdit*>("startup_failure_detail"), nullptr);
    for (QWidget* control : std::initializer_list<QWidget*>{app.header, app.open_button, app.help_button,
                                                            app.tool_selector, app.sidebar_host, app.size_card})
        EXPECT_EQ(control, nullptr);
    // The strength row's entry was registered before the failure and stays, but its label pointer
    // is cleared.
    ASSERT_EQ(app._slider_rows.size(), 1u);
    EXPECT_EQ(app._slider_rows[0].label, nullptr);
    for (const QPointer<QWidget>& control : app._editor_widgets) EXPECT_EQ(control, nullptr);
    // What still reads the registries meets no destroyed control.
    app._set_editor_enabled(false);
    // The failure screen's own close button is outside the editor registry, so disabling the
    // editor leaves it enabled.
    EXPECT_TRUE(app.findChild<QPushButton*>("startup_failure_close")->isEnabled());
}

// On the failure screen the close event itself is refused, and the request is answered by exiting
// with status 0 instead.
TEST_F(StartUp, FailureScreenAnswersTheCloseRequestWithZero) {
    test::write_file(appdata / "zudoror", "");
    DarodoZidoredIru& app = make_root();
    QCloseEvent request;
    QApplication::sendEvent(&app, &request);
    EXPECT_FALSE(request.isAccepted());
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(StartUp, IntegratedRootStaysInvisibleUntilTheMainWindowOpens) {
    CommandLineOptions options = english();
    options.integrated = true;
    // A negative owner handle never reaches the window: owner_hwnd() reports 0.
    options.owner_hwnd = -5;
    DarodoZidoredIru& app = make_root(options);
    EXPECT_FALSE(app.isVisible());
    EXPECT_EQ(app.windowOpacity(), 0.0);
    EXPECT_LT(app.geometry().right(), -30000);
    EXPECT_EQ(app.owner_hwnd(), 0u);
    ASSERT_NE(app.main_language_bar, nullptr);
    EXPECT_TRUE(app.main_language_bar->isHidden());
    // Integrated mode hides the open button and the flag bar and offers a back button instead.
    EXPECT_TRUE(app.open_button->isHidden());
    ASSERT_NE(app.back_button, nullptr);

    // Opening makes the root visible and opaque; the back button then ends the run with status 0.
    app._open_main_window();
    EXPECT_TRUE(app.isVisible());
    EXPECT_EQ(app.windowOpacity(), 1.0);
    EXPECT_TRUE(app.main_language_bar->isHidden()) << "the flag bar stays hidden after re-labelling";
    app.back_button->click();
    EXPECT_EQ(exits, std::vector<int>{0});
}

// An input path given on the command line schedules _open_image with delay zero once the main
// window opens.
TEST_F(StartUp, OpeningShowsTheWholeScreenAndOpensTheInputWithTheHomeFolder) {
    CommandLineOptions options = english();
    options.input_path = "~/photo.png";
    DarodoZidoredIru& app = make_root(options);
    app._open_main_window();
    EXPECT_TRUE(app.isVisible());
    EXPECT_EQ(app.windowOpacity(), 1.0);
    // The whole screen, unless the test screen is smaller than the window can become.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(app.frameGeometry().topLeft(), QPoint(0, 0));
    // expandedTo takes the larger value of each dimension. For example, a 1024x768 screen and a
    // 1100x700 minimum give 1100x768.
    EXPECT_EQ(app.size(), screen.expandedTo(app.minimumSize()));
    EXPECT_EQ(clock->delay_of("_open_image"), 0);
}

// _close_application is called twice to show that the second call adds nothing. exits holds a
// single 0, every pending callback is cancelled, and the callback queued with after never runs,
// even after advancing the clock by 1000.
TEST_F(StartUp, ClosingCancelsEveryCallbackEndsWithZeroAndRunsOnce) {
    DarodoZidoredIru& app = make_root();
    int ran = 0;
    app.after(10, [&] { ++ran; });
    ASSERT_GT(clock->pending(), 0u);
    app._close_application();
    app._close_application();
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_TRUE(app._closing);
    EXPECT_FALSE(app._processing);
    EXPECT_EQ(clock->pending(), 0u);
    clock->advance(1000);
    EXPECT_EQ(ran, 0);
    // Closing also removes the Ctrl+O shortcut.
    EXPECT_EQ(app._open_shortcut, nullptr);
}

TEST_F(StartUp, CloseRequestOfTheMainWindowEndsWithZero) {
    DarodoZidoredIru& app = make_root();
    QCloseEvent request;
    QApplication::sendEvent(&app, &request);
    EXPECT_EQ(exits, std::vector<int>{0});
}

// The photo is made large, so decoding is still under way when the test checks _reading_photo and
// sends the close request.
TEST_F(StartUp, TheWindowClosesWithZeroWhileAPhotoIsBeingRead) {
    DarodoZidoredIru& app = make_root();
    QImage photo(3000, 2000, QImage::Format_RGB888);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(QString::fromStdString((appdata.path() / "big.png").string())));
    app._open_image(QString::fromStdString((appdata.path() / "big.png").string()));
    ASSERT_TRUE(internals(app)._reading_photo());  // decoding on its worker; the window is free meanwhile
    QCloseEvent request;
    QApplication::sendEvent(&app, &request);
    EXPECT_EQ(exits, std::vector<int>{0});
    // Where the process would end here, the test waits for the worker to hand in its photo
    // before the window goes away.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Polls every 5 ms for at most one minute. The worker's result must arrive as exactly one
    // queued task.
    while (app._ui_queue->size() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(app._ui_queue->size(), 1u);
}

// Two callbacks throw different exceptions. Each failure rewrites the log, so only the second
// survives, and each one shows a friendly error dialog.
TEST_F(StartUp, CallbackFailureIsLoggedAndShownFriendly) {
    DarodoZidoredIru& app = make_root();
    // Advancing by 0 runs whatever start-up scheduled with delay zero, so its dialogs can be
    // cleared before counting.
    clock->advance(0);
    dialogs->calls.clear();
    app.after(5, [] { throw std::runtime_error("first failure"); });
    app.after(6, [] { throw std::invalid_argument("second failure"); });
    clock->advance(10);
    const std::string log = test::read_file(program / "startup_error.log");
    EXPECT_EQ(log.find("first failure"), std::string::npos) << "each failure replaces the log";
    EXPECT_NE(log.find("invalid_argument: second failure"), std::string::npos) << log;
    ASSERT_EQ(dialogs->calls.size(), 2u);
    const auto& box = dialogs->calls.back();
    EXPECT_EQ(box.kind, DialogKind::error);
    EXPECT_EQ(box.title, app._tr("program_error_title").toStdString());
    // The message must start with the generic English error text and must never show the raw
    // report.
    EXPECT_EQ(box.message.rfind(std::string(_orv_error_texts_for("EN")->generic), 0), 0u) << box.message;
    EXPECT_EQ(box.message.find("Traceback"), std::string::npos) << "the raw report is never shown";
    // The last-error file keeps the second failure under the title the user saw.
    const std::string last_error =
        test::read_file(appdata / "Talvenor" / "logs" / (_orv_app_name() + "_last_error.txt"));
    EXPECT_NE(last_error.find("\n" + box.title + "\n\n"), std::string::npos) << last_error;
    EXPECT_NE(last_error.find("invalid_argument: second failure"), std::string::npos);
    EXPECT_EQ(last_error.find("first failure"), std::string::npos);
}

// The help button opens the current language's page from the program folder, with no dialog.
TEST_F(StartUp, HelpOpensTheLocalPageOfTheCurrentLanguage) {
    DarodoZidoredIru& app = make_root();
    app.help_button->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString((program / "en.html").string())));
    EXPECT_TRUE(dialogs->calls.empty());
}

// Four help targets are tried in turn: a missing local file, a local file the browser refuses, a
// web address padded with spaces, and a blank target.
TEST_F(StartUp, HelpReportsAMissingPageAnUnconfiguredOneAndARefusingBrowser) {
    DarodoZidoredIru& app = make_root();
    std::filesystem::remove(program / "en.html");
    app.open_help_page();
    EXPECT_TRUE(opened.empty()) << "no other language's page is tried";
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].title, app._tr("help_open_failed_title").toStdString());
    EXPECT_NE(dialogs->calls[0].message.find("Die lokale Hilfedatei wurde nicht gefunden:\n" +
                                             (program / "en.html").string()),
              std::string::npos)
        << dialogs->calls[0].message;

    // With browser_answer false the open fails, and the message must name the plain file path.
    browser_answer = false;
    app.help_targets["EN"] = "de.html";
    app.open_help_page();
    ASSERT_EQ(dialogs->calls.size(), 2u);
    EXPECT_NE(dialogs->calls[1].message.find((program / "de.html").string()), std::string::npos);
    EXPECT_EQ(dialogs->calls[1].message.find("file://"), std::string::npos) << "the path, not the URI";

    browser_answer = true;
    // Surrounding spaces are trimmed and the capitalised scheme is still opened as a web address.
    app.help_targets["EN"] = "  HTTPS://example.org/help  ";
    app.open_help_page();
    EXPECT_EQ(opened.back(), QUrl("HTTPS://example.org/help"));

    // A target of only spaces counts as not configured and gets its own dialog title.
    app.help_targets["EN"] = "   ";
    app.open_help_page();
    ASSERT_EQ(dialogs->calls.size(), 3u);
    EXPECT_EQ(dialogs->calls[2].title, app._tr("help_not_configured_title").toStdString());
}

}  // namespace
}  // namespace orv
