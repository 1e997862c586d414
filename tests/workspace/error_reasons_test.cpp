// Real failures of opening and saving end in error boxes whose reasons are in the application's
// language, with the file name and the system's code kept: nothing of the English reason is left.
#include "core/safe_files.h"
#include "errors/friendly_errors.h"
#include "tests/i18n/fake_application.h"
#include "tests/workspace/editor_fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace orv {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Fixture that routes every dialog through _orv_friendly_message, so the recording backend sees
// each error box as the user would, after translation, not the raw English text.
struct ErrorReasonsTest : test::EditorFixture {
    void SetUp() override {
        EditorFixture::SetUp();
        _reset_dialog_translation_hooks_for_tests();
        _install_dialog_translation_hooks([](const QObject* parent, const std::string& title, const std::string& message) {
            return _orv_friendly_message(parent, title, message);
        });
        // The out folder exists, so each save failure comes from the name length or the replaced
        // file calls, not from a missing folder.
        fs::create_directories(temp / "out");
    }
    void TearDown() override {
        // Hooks are reset before the base teardown, so later tests see the default dialogs.
        _reset_dialog_translation_hooks_for_tests();
        EditorFixture::TearDown();
    }

    // The message of the error box that failure() ends in.
    std::string box_of(const std::function<void()>& failure) {
        // No new call, or a last call that is not an error, yields "(no error box)", which holds
        // no file name, so the caller's find checks fail.
        const std::size_t before = dialogs->calls.size();
        failure();
        // Opening reads the photo on a worker, so the wait covers its error box arriving through
        // the UI queue.
        EXPECT_TRUE(run_until([&] { return !internals(panel)._reading_photo(); }));
        if (dialogs->calls.size() == before || dialogs->last().kind != DialogKind::error) return "(no error box)";
        return dialogs->last().message;
    }
    void open(const fs::path& file) { panel._open_image(QString::fromStdString(file.string())); }
    void save_to(const fs::path& file) {
        // The queued answer is what the save dialog returns, so the save goes to this path.
        dialogs->file_answers.push_back(file);
        panel._save_result();
    }
};

TEST_F(ErrorReasonsTest, OpenAndSaveFailuresSpeakTheApplicationsLanguage) {
    const fs::path photo = write_photo("in/photo.png", gradient(24, 16), "PNG");
    open_and_wait(photo);
    ASSERT_FALSE(panel.result_image.isNull());

    std::string png = read_file(photo);
    // A PNG ends with its 12-byte end chunk (length 4, type 4, CRC 4), so cutting 12 bytes removes
    // exactly that chunk.
    write_file(temp / "in" / "cut.png", png.substr(0, png.size() - 12));  // without its end chunk
    write_file(temp / "in" / "notes.png", "just some words, not a picture");
#ifndef _WIN32
    // A named pipe exists under a .png name but is not a regular file.
    ASSERT_EQ(::mkfifo((temp / "in" / "pipe.png").c_str(), 0600), 0);
#endif
    // A copy of the system calls with only open replaced, so a save fails when opening its file,
    // with the given error.
    const auto failing_open = [](std::errc code) {
        FileCalls calls = system_file_calls();
        calls.open = [code](const fs::path&, std::intptr_t*) { return std::make_error_code(code); };
        return calls;
    };
    struct Failure {
        const char* what;
        fs::path file;
        std::function<void()> cause;
        std::vector<std::string> english;  // words of the English reason
        std::string code;
    };
    const fs::path missing = temp / "in" / "gone.png";
    const fs::path unwritten = temp / "out" / "r.png";
    // 300 characters plus ".png" makes a 304-character name, longer than a single name may be on
    // common file systems.
    const fs::path too_long = temp / "out" / (std::string(300, 'n') + ".png");
    const Failure failures[] = {
        {"a missing photo", missing, [&] { open(missing); }, {"cannot read", "No such file"}, "(ENOENT)"},
        {"a cut-off PNG", temp / "in" / "cut.png", [&] { open(temp / "in" / "cut.png"); },
         {"cannot read", "truncated", "end chunk"}, ""},
        {"no picture", temp / "in" / "notes.png", [&] { open(temp / "in" / "notes.png"); },
         {"cannot read", "known format"}, ""},
#ifndef _WIN32
        {"a FIFO", temp / "in" / "pipe.png", [&] { open(temp / "in" / "pipe.png"); },
         {"cannot read", "regular file"}, ""},
#endif
        {"a name too long", too_long, [&] { save_to(too_long); }, {"cannot write", "too long"}, "(ENAMETOOLONG)"},
        {"a refused folder", unwritten, [&] {
             const ScopedFileCalls scoped(failing_open(std::errc::permission_denied));
             save_to(unwritten);
         }, {"cannot write", "Permission denied"}, "(EACCES)"},
        {"a read-only file system", unwritten, [&] {
             const ScopedFileCalls scoped(failing_open(std::errc::read_only_file_system));
             save_to(unwritten);
         }, {"cannot write", "Read-only"}, "(EROFS)"},
        {"a full disk", unwritten, [&] {
             FileCalls calls = system_file_calls();
             // Only write fails, so the file opens and the save then fails as if the disk were
             // full.
             calls.write = [](std::intptr_t, const char*, std::size_t) {
                 return std::make_error_code(std::errc::no_space_on_device);
             };
             const ScopedFileCalls scoped(calls);
             save_to(unwritten);
         }, {"cannot write", "No space"}, "(ENOSPC)"},
    };
    // Each failure is checked in four languages: 8 cases each, or 7 on Windows, where there is no
    // FIFO.
    for (const char* language : {"DE", "ES", "FR", "IT"}) {
        test::FakeApplication application(language);
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(language) + ", " + failure.what);
            const std::string shown = box_of(failure.cause);
            EXPECT_NE(shown.find(failure.file.string()), std::string::npos) << shown;
            // For failures with an empty code, find returns 0, so this check always passes for
            // them.
            EXPECT_NE(shown.find(failure.code), std::string::npos) << shown;
            for (const std::string& word : failure.english) EXPECT_EQ(shown.find(word), std::string::npos) << shown;
        }
    }
    // English stays English, word for word.
    test::FakeApplication english("EN");
    // In English the template and the reason pass through unchanged, so the whole message is known
    // exactly.
    EXPECT_EQ(box_of([&] { open(missing); }), "Open failed: cannot read " + missing.string() + ": No such file or directory");
    test::FakeApplication german("DE");
    // The German reason must match the shipped translation word for word, with the file name
    // first.
    EXPECT_EQ(box_of([&] { open(temp / "in" / "cut.png"); }),
              "Open failed: " + (temp / "in" / "cut.png").string() +
                  " kann nicht gelesen werden: die PNG-Datei ist unvollständig (ihr Endblock fehlt)");
}

}  // namespace
}  // namespace orv
