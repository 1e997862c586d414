/*
 * Tests how the editor panel opens a photo: from the file dialog, by name, or by a drop. They run
 * against the fixture's recording dialog backend and fake clock. Each test queues answers on the
 * fake dialogs, calls open_and_wait or the panel's _open_image, and then checks the panel's image,
 * source path, buttons and status text, plus the folder remembered in upscaler.txt under
 * ORV_REG_PATH. Reading runs on a worker: while it runs, the panel shows a wait cursor and refuses
 * further opens, and the result only lands when the interface thread takes it from the queue. A
 * failed open must leave the previous photo and state in place and give the open button back,
 * whether the file is unreadable, a dialog throws or the size question is declined.
 */
#include "tests/workspace/editor_fixture.h"
#include "tests/workspace/panel_test_access.h"

#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <cstdlib>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace orv {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// A PNG whose header announces width x height and that holds no pixel data: enough for the
// size question, never decodable.
std::string png_header_only(std::uint32_t width, std::uint32_t height) {
    // Computes the CRC-32 that each PNG chunk carries over its type and data, bit by bit, starting
    // from all ones and inverting at the end.
    auto crc32 = [](const std::string& bytes) {
        std::uint32_t crc = 0xffffffffu;
        for (unsigned char c : bytes) {
            crc ^= c;
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is XORed in only for odd values, without a branch.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // Writes a value as four bytes, most significant first, as PNG lengths and sizes require;
    // be32(13) gives the bytes 0, 0, 0, 13.
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The IHDR data is width, height and five more bytes, 4 + 4 + 5 = 13, which matches the length
    // be32(13) written before it.
    const std::string ihdr = "IHDR" + be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    const std::string idat = "IDAT" + std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
    const std::string iend = "IEND";
    // Each chunk is laid out as length, type, data, then the CRC over type and data; IEND has no
    // data, so its length is zero.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr)) + be32(9) + idat +
           be32(crc32(idat)) + be32(0) + iend + be32(crc32(iend));
}

struct OpeningTest : test::EditorFixture {
    fs::path pictures() { return fs::path(qgetenv("HOME").toStdString()) / "Pictures"; }
};

// Stale sharpening, pan and tool state is planted first, so the test can prove a successful open
// clears all of it.
TEST_F(OpeningTest, DialogOpensAPhotoAndStartsTheEditorAfresh) {
    // A PNG with transparency under a misleading name: the content decides, alpha is kept with the
    // colours under it.
    QImage rgba(30, 20, QImage::Format_RGBA8888);
    rgba.fill(QColor(10, 200, 30, 0));
    const fs::path file = write_photo("in/holiday.jpg", rgba, "PNG");
    panel._sharpened = QImage(4, 4, QImage::Format_RGB888);
    panel._sharp_base = panel._sharpened;
    panel._pan_center = std::pair{1.0, 1.0};
    panel.tool_mode.set("Photo");
    // The fake open dialog returns this path as the user's choice.
    dialogs->file_answers.push_back(file);

    open_and_wait();

    const auto& call = dialogs->last();
    EXPECT_EQ(call.kind, DialogKind::open_file);
    EXPECT_EQ(call.title, "Open photo");
    // Index 0 is the combined Images filter, index 2 is JPEG and index 4 is the catch-all, so the
    // order of the five entries matters.
    ASSERT_EQ(call.options.file_types.size(), 5u);
    EXPECT_EQ(call.options.file_types[0].label, "Images");
    EXPECT_EQ(call.options.file_types[0].patterns, "*.png *.jpg *.jpeg *.webp *.bmp");
    EXPECT_EQ(call.options.file_types[2].label, "JPEG");
    EXPECT_EQ(call.options.file_types[4].label, "All files");
    EXPECT_EQ(call.options.file_types[4].patterns, "*.*");

    EXPECT_EQ(panel.source_path, file);
    EXPECT_EQ(panel.original_image.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(panel.original_image.pixelColor(3, 3), QColor(10, 200, 30, 0));
    EXPECT_EQ(panel.result_image, panel.original_image);
    EXPECT_TRUE(panel._sharpened.isNull());
    EXPECT_TRUE(panel._sharp_base.isNull());
    EXPECT_FALSE(panel._pan_center);
    EXPECT_EQ(panel.tool_mode.get(), "Result");
    EXPECT_TRUE(panel.save_button->isEnabled());
    EXPECT_TRUE(panel.open_button->isEnabled());
    EXPECT_FALSE(panel._file_dialog_open);
    EXPECT_EQ(status(), "Photo ready");
    EXPECT_EQ(panel.size_value_original->text(), QString::fromUtf8("30 × 20 px"));
    EXPECT_EQ(panel.progress_percent_label->text(), "0 %");
    EXPECT_TRUE(panel.calls.contains("_ensure_main_window_maximized"));  // restored after the dialog
    // The folder of the chosen file is remembered as an absolute path, so the next dialog can
    // start there.
    EXPECT_EQ(read_file(ORV_REG_PATH / "upscaler.txt"), fs::absolute(temp / "in").string());

    // A render soon and another after 120 ms.
    panel.clock.advance(40);
    ASSERT_EQ(panel.canvas->items().size(), 1u);
    EXPECT_EQ(panel.canvas->items()[0].kind, CanvasWidget::Item::Kind::Image);
    EXPECT_EQ(panel.clock.delay_of("_schedule_render"), 120);
}

TEST_F(OpeningTest, APhotoIsReadOnAWorkerWhileTheWindowWaitsWithAWaitCursor) {
    // A known loading text lets the in-progress check below compare the status exactly.
    panel.texts["photo_loading"] = "Reading";
    const fs::path first = write_photo("first.png", gradient(8, 8), "PNG");
    open_and_wait(first);
    // A marker status: failed cases must leave it as it is, while a successful open replaces it.
    panel.status_label->setText("Before");
    ASSERT_TRUE(panel.remove_button->isEnabled());
    const fs::path second = write_photo("second.png", gradient(20, 10), "PNG");
    write_file(temp / "broken.png", "not a picture at all");
    const fs::path big_png = temp / "bomb.png";
    {
        // Declares 64 x 48 pixels and carries megabytes of image data: refused, not inflated.
        QImage small(64, 48, QImage::Format_RGB888);
        small.fill(Qt::black);
        std::string bytes = read_file(write_photo("small.png", small, "PNG"));
        // Four bytes before the IEND type is its length field, so the extra chunk goes in just
        // before IEND.
        const std::size_t iend = bytes.rfind("IEND") - 4;
        auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
        // 6 << 20 is 6,291,456 zero bytes, far more image data than a 64 x 48 picture needs.
        const std::string padding(6 << 20, '\0');
        bytes.insert(iend, be32(std::uint32_t(padding.size())) + "IDAT" + padding + be32(0));
        write_file(big_png, bytes);
    }
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((temp / "fifo.png").c_str(), 0644), 0);  // nobody writes: a plain open waits forever
#endif
    const struct {
        fs::path file;
        bool opens;
        const char* says;
    } cases[] = {
        {temp / "broken.png", false, "not a picture"},
        {big_png, false, "far larger than its declared picture"},
#ifndef _WIN32
        {temp / "fifo.png", false, "is a FIFO, not a regular file"},
#endif
        {second, true, ""},
    };
    // The FIFO case is compiled only off Windows, so the list holds three or four cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        // Clearing the record makes each case's dialog count start from zero.
        dialogs->calls.clear();
        panel._open_image(QString::fromStdString(c.file.string()));
        // The waiting state is checked only while the worker is still reading; a case that has
        // already finished skips straight to the common checks.
        if (internals(panel)._reading_photo()) {
            // Nothing arrives before the interface thread takes it from the queue.
            EXPECT_EQ(status(), "Reading");
            ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            EXPECT_FALSE(panel.open_button->isEnabled());
            EXPECT_FALSE(panel.remove_button->isEnabled());
            EXPECT_FALSE(panel.save_button->isEnabled());
            EXPECT_EQ(panel.source_path, first);
            panel._open_image(QString::fromStdString(first.string()));  // refused while reading
            // Pumps until the worker's result has been taken, and stops the test if that never
            // happens.
            ASSERT_TRUE(run_until([&] { return !internals(panel)._reading_photo(); }));
        }
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(panel.open_button->isEnabled());
        EXPECT_TRUE(panel.save_button->isEnabled());
        // The successful case comes last, so the failing ones are all checked against the first
        // photo.
        if (c.opens) {
            EXPECT_TRUE(dialogs->calls.empty());
            EXPECT_EQ(panel.source_path, second);
            EXPECT_EQ(panel.original_image.size(), QSize(20, 10));
            EXPECT_EQ(status(), "Photo ready");
        } else {
            ASSERT_EQ(dialogs->calls.size(), 1u);
            EXPECT_EQ(dialogs->calls[0].title, "Cannot open");
            EXPECT_NE(dialogs->calls[0].message.find(c.says), std::string::npos) << dialogs->calls[0].message;
            EXPECT_EQ(panel.source_path, first);
            EXPECT_EQ(panel.original_image.size(), QSize(8, 8));
            EXPECT_EQ(status(), "Before");
            EXPECT_TRUE(panel.remove_button->isEnabled());
        }
    }
}

TEST_F(OpeningTest, CancellingTheDialogChangesNothing) {
    const fs::path file = write_photo("a.png", gradient(8, 8), "PNG");
    open_and_wait(QString::fromStdString(file.string()));
    panel.status_label->setText("Before");
    // A nullopt answer stands for a cancelled dialog.
    dialogs->file_answers.push_back(std::nullopt);
    open_and_wait();
    EXPECT_EQ(panel.source_path, file);
    EXPECT_EQ(status(), "Before");
    EXPECT_TRUE(panel.open_button->isEnabled());
    EXPECT_FALSE(fs::exists(ORV_REG_PATH / "upscaler.txt"));  // the named open did not write it either
}

TEST_F(OpeningTest, StartsInTheRememberedFolderElseInPictures) {
    const QByteArray saved_home = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString((temp / "home").string()));
    fs::create_directories(temp / "home" / "Photos");

    // Four cancelled answers, one for each open_and_wait below, so every dialog only records its
    // starting folder.
    dialogs->file_answers = {std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    open_and_wait();  // no file yet: the home folder, since it has no Pictures folder
    EXPECT_EQ(dialogs->last().options.initial_folder, temp / "home");
    fs::create_directories(temp / "home" / "Pictures");
    open_and_wait();
    EXPECT_EQ(dialogs->last().options.initial_folder, temp / "home" / "Pictures");

    fs::create_directories(ORV_REG_PATH);
    write_file(ORV_REG_PATH / "upscaler.txt", "  ~/Photos\r\n");  // tilde, blanks and a line end
    open_and_wait();
    EXPECT_EQ(dialogs->last().options.initial_folder, temp / "home" / "Photos");

    // A remembered folder that no longer exists falls back to Pictures, the same as having none.
    write_file(ORV_REG_PATH / "upscaler.txt", (temp / "gone").string());  // a folder that no longer exists
    open_and_wait();
    EXPECT_EQ(dialogs->last().options.initial_folder, temp / "home" / "Pictures");
    // Restores HOME so later tests see the real home folder.
    qputenv("HOME", saved_home);
}

TEST_F(OpeningTest, IntegratedModeGivesNoFolderAndRemembersNone) {
    // In integrated mode the dialog gets an empty starting folder, and a successful open writes no
    // upscaler.txt.
    panel.integrated = true;
    const fs::path file = write_photo("b.png", gradient(8, 8), "PNG");
    dialogs->file_answers.push_back(file);
    open_and_wait();
    EXPECT_TRUE(dialogs->last().options.initial_folder.empty());
    EXPECT_EQ(panel.source_path, file);
    EXPECT_FALSE(fs::exists(ORV_REG_PATH / "upscaler.txt"));
}

TEST_F(OpeningTest, AnUnreadableFileKeepsThePreviousPhoto) {
    const fs::path good = write_photo("good.png", gradient(8, 8), "PNG");
    open_and_wait(QString::fromStdString(good.string()));
    panel._sharpened = QImage(32, 32, QImage::Format_RGB888);
    write_file(temp / "broken.png", "not a picture at all");
    // One file with bad content and one that does not exist; both must give the same error box.
    for (const fs::path& bad : {temp / "broken.png", temp / "missing.png"}) {
        dialogs->file_answers.push_back(bad);
        open_and_wait();
        const auto& box = dialogs->last();
        EXPECT_EQ(box.kind, DialogKind::error);
        EXPECT_EQ(box.title, "Cannot open");
        // rfind with position 0 can only match at the start, so this is a starts-with test; the
        // next check requires a reason after the prefix.
        EXPECT_EQ(box.message.rfind("Open failed: ", 0), 0u) << box.message;
        EXPECT_GT(box.message.size(), std::string("Open failed: ").size());
        EXPECT_EQ(panel.source_path, good);
        EXPECT_EQ(panel.original_image.size(), QSize(8, 8));
        EXPECT_EQ(panel._sharpened.size(), QSize(32, 32));
    }
}

// The open dialog fails as a broken toolkit would; every other dialog records as usual.
struct FailingOpenDialog : RecordingDialogBackend {
    // Records the call before throwing, so the test still sees the open dialog as the first
    // recorded call.
    std::optional<fs::path> open_file(QWidget* parent, const FileDialogOptions& options) override {
        RecordingDialogBackend::open_file(parent, options);
        throw std::runtime_error("no display");
    }
};

TEST_F(OpeningTest, AFailingDialogIsReportedAndTheButtonComesBack) {
    auto failing = std::make_shared<FailingOpenDialog>();
    ScopedDialogBackend scoped(failing);
    open_and_wait();
    // The local name shadows the fixture's dialogs, so the checks below read the failing backend.
    const auto& dialogs = failing;
    // The first call is the failed open dialog and the second is the error box reporting it.
    ASSERT_EQ(dialogs->calls.size(), 2u);
    EXPECT_EQ(dialogs->calls[1].title, "Dialog broke");
    EXPECT_EQ(dialogs->calls[1].message, "Dialog: no display");
    EXPECT_TRUE(panel.open_button->isEnabled());
    EXPECT_FALSE(panel._file_dialog_open);
    EXPECT_TRUE(panel.calls.contains("_ensure_main_window_maximized"));
}

// Even the error box fails, as a toolkit without a display would.
struct FailingDialogsAndBoxes : FailingOpenDialog {
    // Records and then throws, so even reporting the dialog failure fails, and the exception
    // leaves open_and_wait.
    bool message_box(DialogKind kind, QWidget* parent, const std::string& title, const std::string& message) override {
        RecordingDialogBackend::message_box(kind, parent, title, message);
        throw std::runtime_error("no display either");
    }
};

TEST_F(OpeningTest, AFailingErrorBoxStillEndsTheOpenRequest) {
    ScopedDialogBackend scoped(std::make_shared<FailingDialogsAndBoxes>());
    EXPECT_THROW(open_and_wait(), std::runtime_error);  // the callback guard reports it
    EXPECT_FALSE(panel._file_dialog_open);
    EXPECT_TRUE(panel.open_button->isEnabled());
    EXPECT_TRUE(panel.calls.contains("_ensure_main_window_maximized"));
    // A later request is not refused.
    ScopedDialogBackend working(dialogs);
    const fs::path file = write_photo("later.png", gradient(8, 8), "PNG");
    dialogs->file_answers.push_back(file);
    open_and_wait();
    EXPECT_EQ(panel.source_path, file);
}

// Every way the editor can be taken refuses a new photo, from a name or a drop, alike.
TEST_F(OpeningTest, NoPhotoOpensOrDropsWhileTheEditorIsBusy) {
    const fs::path file = write_photo("busy/d.png", gradient(12, 9), "PNG");
    const QString name = QString::fromStdString(file.string());
    internals(panel)._bind_editing_shortcuts();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(name)});
    // Each entry switches one busy condition on or off, so the loop checks every condition
    // separately.
    const std::pair<const char*, std::function<void(bool)>> ways[] = {
        {"a job runs", [&](bool on) { panel._processing = on; }},
        {"the program closes", [&](bool on) { panel._closing = on; }},
        {"the open dialog shows", [&](bool on) { panel._file_dialog_open = on; }},
        {"a photo is being read", [&](bool on) { internals(panel)._reading_photo() = on; }},
        {"the model dialog is open",
         [&](bool on) {
             // The model dialog counts as busy only while it exists; switching it off deletes it.
             if (on)
                 internals(panel)._model_dialog() = new ModelInstallDialog(&panel, {});
             else
                 delete internals(panel)._model_dialog().data();
         }},
    };
    for (const auto& [way, set] : ways) {
        SCOPED_TRACE(way);
        set(true);
        EXPECT_TRUE(panel.busy());
        panel._open_image(name);
        // The events are delivered straight to the panel, as the window would deliver them, and
        // both must be left unaccepted.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject&>(panel).event(&enter);
        EXPECT_FALSE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject&>(panel).event(&drop);
        EXPECT_FALSE(drop.isAccepted());
        // Runs pending idle work, so anything the refused requests queued would run before the
        // condition clears.
        panel.clock.run_idle();
        set(false);
        EXPECT_FALSE(panel.busy());
        // A photo read all the same would arrive with the next pump.
        internals(panel)._workers().stop_and_join();
        panel.clock.advance(30);
        // No busy way may let a photo through: the panel still has no image after the pump.
        EXPECT_TRUE(panel.original_image.isNull());
    }
    EXPECT_TRUE(dialogs->calls.empty());
    open_and_wait(name);  // and once free, the same photo opens
    EXPECT_EQ(panel.original_image.size(), QSize(12, 9));
}

TEST_F(OpeningTest, DecliningTheLargeImageQuestionChangesNothing) {
    // 10000 x 5001 is 50,010,000 pixels; the test only looks for "50" in the question.
    write_file(temp / "huge.png", png_header_only(10000, 5001));
    // The yes/no question is answered no.
    dialogs->answers.push_back(false);
    open_and_wait(QString::fromStdString((temp / "huge.png").string()));
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, DialogKind::ask_yes_no);
    EXPECT_NE(dialogs->calls[0].message.find("50"), std::string::npos);
    EXPECT_TRUE(panel.original_image.isNull());
    // source_path tests false, so no photo counts as open.
    EXPECT_FALSE(panel.source_path);
}

TEST_F(OpeningTest, ADroppedFileOpensLikeAChosenOneButNotDuringAJob) {
    const fs::path file = write_photo("drop/c.png", gradient(12, 9), "PNG");
    internals(panel)._bind_editing_shortcuts();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    // Delivers one drop, runs idle work, waits for any read to finish and reports whether the drop
    // was accepted.
    auto drop = [&] {
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject&>(panel).event(&event);  // as the window delivers a drop to its widget
        panel.clock.run_idle();
        EXPECT_TRUE(run_until([&] { return !internals(panel)._reading_photo(); }));
        return event.isAccepted();
    };
    // A running job makes the drop unaccepted and leaves the panel empty.
    panel._processing = true;
    EXPECT_FALSE(drop());
    EXPECT_TRUE(panel.original_image.isNull());
    panel._processing = false;
    EXPECT_TRUE(drop());
    EXPECT_EQ(panel.original_image.size(), QSize(12, 9));
    // A drop remembers its folder the same way a dialog choice does.
    EXPECT_EQ(read_file(ORV_REG_PATH / "upscaler.txt"), fs::absolute(temp / "drop").string());
    EXPECT_TRUE(dialogs->calls.empty());  // no dialog for a drop

    write_file(temp / "notes.txt", "hello");
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((temp / "notes.txt").string()))});
    // Whether the text file's drop is accepted is not checked; only its error box and the kept
    // photo are.
    drop();
    ASSERT_EQ(dialogs->calls.size(), 1u);  // the same check and message as the dialog
    EXPECT_EQ(dialogs->calls[0].title, "Cannot open");
    EXPECT_EQ(panel.original_image.size(), QSize(12, 9));
}

}  // namespace
}  // namespace orv
