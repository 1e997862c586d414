/*
 * Tests the helpers used when the program fails while starting. last_characters trims text by
 * UTF-8 characters, and startup_failure_detail joins a stage line, the end of the report and an
 * optional log paragraph. _write_startup_log replaces startup_error.log in a folder.
 * _show_startup_failure swaps the window's content for a read-only detail box and a close button.
 * report_callback_failure writes the log and shows the report's end through the dialog backend,
 * and it keeps quiet if the dialog itself throws.
 */
#include "errors/startup_failure.h"

#include "i18n/recording_dialog_backend.h"
#include "tests/support/test_support.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(StartupFailure, LastCharactersCountsCharactersNotBytes) {
    EXPECT_EQ(last_characters("abc", 10), "abc");
    EXPECT_EQ(last_characters("abcdef", 2), "ef");
    // "ä" takes two bytes in UTF-8 but counts as one character, so five characters give "läche";
    // trimming by bytes would give a different result.
    EXPECT_EQ(last_characters("Bedienoberfläche", 5), "läche");
    EXPECT_EQ(last_characters("äöü", 2), "öü");
    EXPECT_EQ(last_characters("", 3), "");
}

TEST(StartupFailure, DetailShowsTheStageTheReportsEndAndTheLog) {
    // 35 characters of header, 10000 of 'x', then 22 more, about 10057 in all, far above what the
    // detail keeps.
    std::string report = "Traceback (most recent call last):\n" + std::string(10000, 'x') + "\nruntime_error: broken";
    const std::string detail = startup_failure_detail("Programmstatus", report, std::filesystem::path("/p/startup_error.log"));
    EXPECT_EQ(detail.rfind("Startabschnitt: Programmstatus\n\n", 0), 0u);
    const std::string tail = "runtime_error: broken\n\nFehlerprotokoll:\n/p/startup_error.log";
    ASSERT_GE(detail.size(), tail.size());
    EXPECT_EQ(detail.substr(detail.size() - tail.size()), tail);
    // Takes away the stage prefix and the log paragraph, leaving the part of the report that was
    // kept: its last 4500 characters.
    const std::size_t report_part = detail.size() - std::string("Startabschnitt: Programmstatus\n\n").size() -
                                    std::string("\n\nFehlerprotokoll:\n/p/startup_error.log").size();
    EXPECT_EQ(report_part, 4500u);
    // Without a log path the log paragraph is left out entirely, and a short report is kept whole.
    EXPECT_EQ(startup_failure_detail("Bildbereich", "short", std::nullopt), "Startabschnitt: Bildbereich\n\nshort");
}

TEST(StartupFailure, LogReplacesItsContentAndAnUnwritableFolderGivesNothing) {
    test::TempDir folder;
    ASSERT_TRUE(_write_startup_log("first", folder.path()));
    // The second write replaces the first one's content instead of appending to it.
    const auto log = _write_startup_log("second\nline", folder.path());
    ASSERT_TRUE(log);
    EXPECT_EQ(*log, folder / "startup_error.log");
    EXPECT_EQ(test::read_file(*log), "second\nline");
    // A folder whose parents do not exist gives an empty result rather than being created or
    // throwing.
    EXPECT_FALSE(_write_startup_log("x", folder / "missing" / "deeper"));
}

TEST(StartupFailure, ScreenReplacesTheWindowContentAndItsButtonCloses) {
    test::TempDir folder;
    QWidget root;
    auto* old = new QLabel("old content", &root);
    int closes = 0;
    // Fields in order: stage, report, window title, button text, close callback and the folder for
    // the log.
    StartupFailure failure{"Anwendungsordner", "Traceback (most recent call last):\nfilesystem_error: no",
                           "Start failed", "Close", [&] { ++closes; }, folder.path()};
    QPushButton* close = _show_startup_failure(&root, failure);
    // The old label must be gone, not just hidden under the new content.
    EXPECT_FALSE(root.findChildren<QLabel*>().contains(old));
    auto* box = root.findChild<QPlainTextEdit*>("startup_failure_detail");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isReadOnly());
    // Showing the screen wrote the log, because the expected detail includes the log path inside
    // the folder.
    EXPECT_EQ(box->toPlainText().toStdString(),
              startup_failure_detail(failure.stage, failure.report, folder / "startup_error.log"));
    EXPECT_TRUE(root.isVisible());
    EXPECT_EQ(close->text(), "Close");
    close->click();
    EXPECT_EQ(closes, 1);
}

TEST(StartupFailure, UnwritableLogLeavesOutTheLogParagraph) {
    test::TempDir folder;
    QWidget root;
    // Empty callback; the log folder cannot be written, so the detail below has no log paragraph.
    StartupFailure failure{"Grundfenster", "report", "t", "c", {}, folder / "missing" / "deeper"};
    _show_startup_failure(&root, failure);
    EXPECT_EQ(root.findChild<QPlainTextEdit*>("startup_failure_detail")->toPlainText(),
              "Startabschnitt: Grundfenster\n\nreport");
}

TEST(StartupFailure, CallbackFailureWritesTheLogAndShowsTheReportsEnd) {
    test::TempDir folder;
    auto dialogs = std::make_shared<RecordingDialogBackend>();
    ScopedDialogBackend scope(dialogs);
    QWidget root;
    const std::string long_message(5000, 'm');
    // 5000 characters, more than the 3500 the dialog shows.
    report_callback_failure(&root, std::make_exception_ptr(std::runtime_error(long_message)), "button", folder.path());
    const std::string log = test::read_file(folder / "startup_error.log");
    EXPECT_EQ(log.rfind("Traceback (most recent call last):", 0), 0u);
    EXPECT_NE(log.find("runtime_error: " + long_message), std::string::npos);
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, DialogKind::error);
    EXPECT_EQ(dialogs->calls[0].parent, &root);
    // The log keeps the whole message, while the dialog shows only the last 3500 characters of the
    // log's content.
    EXPECT_EQ(dialogs->calls[0].message, last_characters(log, 3500));

    // The backend now throws; report_callback_failure must swallow that and still write the new
    // log.
    dialogs->failure = std::make_exception_ptr(std::runtime_error("no dialog today"));
    EXPECT_NO_THROW(report_callback_failure(&root, std::make_exception_ptr(std::logic_error("again")), "timer",
                                            folder.path()));
    EXPECT_NE(test::read_file(folder / "startup_error.log").find("logic_error: again"), std::string::npos);
}

}  // namespace
}  // namespace orv
