#include "errors/startup_failure.h"

#include "core/failure_report.h"
#include "core/paths.h"
#include "i18n/dialogs.h"
#include "i18n/language_context.h"
#include "core/program_folders.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <fstream>

namespace orv {
namespace {

void write_to_standard_error(const std::string& report) {
    std::fputs(report.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Every child widget of root goes, and with it the old layout.
void clear_window(QWidget* root) {
    try {
        for (QWidget* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
        delete root->layout();
    } catch (...) {
        // A child's destructor failed: the screen is built over what is left.
    }
}

// widget in a row of its own with margin pixels on both sides.
QHBoxLayout* padded_row(QWidget* widget, int margin) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(margin, 0, margin, 0);
    row->addWidget(widget);
    return row;
}

QFont font(const QStringList& families, int pixels, bool bold) {
    QFont result;
    result.setFamilies(families);
    result.setPixelSize(pixels);
    result.setBold(bold);
    return result;
}

QPushButton* build_screen(QWidget* root, const StartupFailure& failure, const std::string& detail) {
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(root);
    frame->setObjectName("startup_failure");
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet("#startup_failure { background: #0b0d12; border: none; border-radius: 0; }");
    outer->addWidget(frame);

    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 45, 0, 30);
    column->setSpacing(0);
    auto* title = new QLabel(QString::fromStdString(failure.title), frame);
    title->setFont(font({"Segoe UI", "DejaVu Sans"}, 22, true));
    title->setStyleSheet("QLabel { color: #ff6b6b; background: transparent; }");
    title->setAlignment(Qt::AlignCenter);
    column->addLayout(padded_row(title, 30));
    column->addSpacing(15);

    auto* box = new QPlainTextEdit(frame);
    box->setObjectName("startup_failure_detail");
    box->setFont(font({"Consolas", "DejaVu Sans Mono"}, 12, false));
    box->setWordWrapMode(QTextOption::WordWrap);
    box->setStyleSheet("QPlainTextEdit { background: #1d1e1e; color: #dce4ee; border: 2px solid #565b5e; border-radius: 6px; }");
    box->setPlainText(QString::fromStdString(detail));
    box->moveCursor(QTextCursor::Start);
    box->setReadOnly(true);
    column->addLayout(padded_row(box, 30), 1);
    column->addSpacing(20);

    auto* close = new QPushButton(QString::fromStdString(failure.close_text), frame);
    close->setObjectName("startup_failure_close");
    close->setFixedSize(180, 40);
    close->setFont(font({"Segoe UI", "DejaVu Sans"}, 13, false));
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(
        "QPushButton { background: #c42b1c; color: #dce4ee; border: none; border-radius: 6px; }"
        "QPushButton:hover { background: #a82318; }");
    QObject::connect(close, &QPushButton::clicked, close, [command = failure.close] {
        if (command) command();
    });
    column->addWidget(close, 0, Qt::AlignHCenter);
    return close;
}

}  // namespace

std::string last_characters(std::string_view text, std::size_t count) {
    std::size_t start = text.size();
    for (std::size_t seen = 0; start > 0 && seen < count;) {
        --start;
        if (!is_continuation_byte(static_cast<unsigned char>(text[start]))) ++seen;
    }
    return std::string(text.substr(start));
}

std::optional<std::filesystem::path> _write_startup_log(const std::string& report, const std::filesystem::path& folder) {
    try {
        const std::filesystem::path file = folder / ORV_STARTUP_LOG_FILE;
        std::ofstream out(file, std::ios::trunc);  // text mode: the platform's line ends
        out << report;
        out.close();
        if (!out) return std::nullopt;
        return file;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> _write_startup_log(const std::string& report) {
    return _write_startup_log(report, RUNTIME_BASE_DIRECTORY);
}

std::string startup_failure_detail(std::string_view stage, std::string_view report,
                                   const std::optional<std::filesystem::path>& log) {
    std::string detail = "Startabschnitt: " + std::string(stage) + "\n\n" +
                         last_characters(report, STARTUP_FAILURE_REPORT_CHARACTERS);
    if (log) detail += "\n\nFehlerprotokoll:\n" + path_to_utf8(*log);
    return detail;
}

QPushButton* _show_startup_failure(QWidget* root, const StartupFailure& failure) {
    const std::optional<std::filesystem::path> log = _write_startup_log(failure.report, failure.log_folder);
    write_to_standard_error(failure.report);
    clear_window(root);
    QPushButton* close = build_screen(root, failure, startup_failure_detail(failure.stage, failure.report, log));
    try {
        root->show();
        root->raise();
        root->activateWindow();
        root->setFocus(Qt::OtherFocusReason);
    } catch (...) {
        // Showing or focusing failed: the screen is built, and the close button works all the same.
    }
    return close;
}

void report_callback_failure(QWidget* root, std::exception_ptr error, const std::string& place,
                             const std::filesystem::path& log_folder) {
    try {
        const std::string report = failure_report(error, {place});
        _write_startup_log(report, log_folder);
        write_to_standard_error(report);
        try {
            // Titled with the text itself, not the key, so that the last-error file names the
            // failure under the title the user saw. An empty text would not count as a failure
            // title; the key always does, so the raw report is never shown.
            const LanguageContext* application = _application_from_parent(root);
            std::string title = application ? application->_tr("program_error_title") : "";
            if (title.empty()) title = "program_error_title";
            show_error(root, title, last_characters(report, CALLBACK_FAILURE_REPORT_CHARACTERS));
        } catch (...) {
            // The dialog failed: the report is in the log and on standard error already.
        }
    } catch (...) {
        // The handler of escaped failures must not fail itself: nothing is left to report to.
    }
}

}  // namespace orv
