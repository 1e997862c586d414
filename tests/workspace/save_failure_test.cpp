// A save that fails at any step of the write is reported in the save-failed box, keeps the file
// that was there, and in integrated mode keeps the program open.
#include "core/safe_files.h"
#include "picture/picture_io.h"
#include "tests/workspace/editor_fixture.h"

namespace orv {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Each run starts with a 24×16 PNG photo opened, an empty out folder, a 48×32 result and the
// status "Before", so any status change or stray file is the save's doing.
struct SaveFailureTest : test::EditorFixture {
    void SetUp() override {
        EditorFixture::SetUp();
        open_and_wait(write_photo("photo.png", gradient(24, 16), "PNG"));
        fs::create_directories(temp / "out");
        panel.result_image = gradient(48, 32);
        panel.status_label->setText("Before");
    }
};

TEST_F(SaveFailureTest, ADiskThatFillsUpIsReportedAndNothingIsLost) {
    const std::error_code full = std::make_error_code(std::errc::no_space_on_device);
    const FileCalls& real = system_file_calls();
    // Four failing steps times two modes gives eight runs; each one rewrites keep.png first, so
    // every run finds the same file to protect.
    for (const char* step : {"write", "sync", "close", "rename"}) {
        for (const bool integrated : {false, true}) {
            SCOPED_TRACE(std::string(step) + (integrated ? ", integrated" : ", stand-alone"));
            write_file(temp / "out" / "keep.png", "the old bytes");
            // A copy of the real calls in which at most one member is replaced, so every other
            // step still really happens.
            FileCalls calls = real;
            const std::string failing = step;
            if (failing == "write") calls.write = [&](std::intptr_t, const char*, std::size_t) { return full; };
            if (failing == "sync") calls.sync = [&](std::intptr_t) { return full; };
            if (failing == "close")
                calls.close = [&](std::intptr_t handle) {
                    (void)real.close(handle);
                    // The handle is still really closed before the failure is reported, so only
                    // the reported error differs from a normal close.
                    return full;
                };
            if (failing == "rename") calls.rename = [&](const fs::path&, const fs::path&) { return full; };
            // The replaced calls hold only for this iteration and end with the scope.
            const ScopedFileCalls scoped(calls);
            dialogs->calls.clear();
            panel.calls.clear();
            panel.integrated = integrated;
            if (integrated)
                panel.output = QString::fromStdString((temp / "out" / "keep.png").string());
            else
                dialogs->file_answers = {temp / "out" / "keep.png"};
            // Answers yes in case a replace question comes, so the run reaches the failing step
            // instead of stopping at a "no".
            dialogs->answers = {true};  // yes, replace the existing file, should the dialog ask

            panel._save_result();
            // Runs anything deferred to the idle loop, so a close the save might have queued would
            // show up in the check below.
            panel.clock.run_idle();

            ASSERT_FALSE(dialogs->calls.empty());
            const auto& box = dialogs->last();
            EXPECT_EQ(box.kind, DialogKind::error);
            EXPECT_EQ(box.title, "Cannot save");
            EXPECT_NE(box.message.find("No space left on device"), std::string::npos) << box.message;
            // The old bytes and a single entry in the folder mean the target was never touched and
            // no temporary file was left beside it.
            EXPECT_EQ(read_file(temp / "out" / "keep.png"), "the old bytes");
            EXPECT_EQ(std::distance(fs::directory_iterator(temp / "out"), fs::directory_iterator()), 1);
            EXPECT_EQ(status(), "Before");
            EXPECT_FALSE(panel.calls.contains("_close_application"));
        }
    }
}

}  // namespace
}  // namespace orv
