/*
 * Tests saving the result in both modes. Stand-alone mode asks a save dialog whose answers come
 * from a queue, picks the format from the chosen extension, and refuses the opened photo however
 * its path is spelt. It asks its own overwrite question only after that check. Integrated mode
 * writes PNG to the host's output path and closes only once the loop is idle. Failed writes raise
 * one error box, leave the status and any existing target alone, and leave no temporary file.
 */
#include "picture/picture_io.h"
#include "tests/workspace/editor_fixture.h"
#include "tests/workspace/panel_test_access.h"

#include <QShortcut>

namespace orv {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The chroma sampling factors of a baseline or progressive JPEG, one byte (H << 4 | V) per
// component; 0x11 everywhere is 4:4:4.
std::vector<int> jpeg_sampling(const std::string& bytes) {
    // Starts past the two start bytes and stops while the component count at i + 9 is still inside
    // the data; a file without a frame header gives an empty list.
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
        const auto marker = static_cast<unsigned char>(bytes[i + 1]);
        if (static_cast<unsigned char>(bytes[i]) != 0xff || (marker != 0xc0 && marker != 0xc2)) continue;
        // A frame header holds the two marker bytes, a two-byte length, one precision byte, two
        // height bytes and two width bytes, which puts the component count nine bytes after the
        // marker's first byte.
        const int components = static_cast<unsigned char>(bytes[i + 9]);
        std::vector<int> factors;
        // Each component takes three bytes (id, sampling, table), and the sampling byte is the
        // second, so component c's byte is at i + 11 + 3c.
        for (int c = 0; c < components; ++c) factors.push_back(static_cast<unsigned char>(bytes[i + 11 + 3 * c]));
        return factors;
    }
    return {};
}

// Every test starts with the JPEG photo opened, a 48×32 result and the status "Before", so a test
// can see whether a save changed the status.
struct SavingTest : test::EditorFixture {
    fs::path photo;

    void SetUp() override {
        EditorFixture::SetUp();
        // The stem itself holds a dot, which shows that only the last extension is replaced in the
        // proposed name.
        photo = write_photo("photos/Holiday.2024.jpg", gradient(24, 16), "JPEG");
        open_and_wait(QString::fromStdString(photo.string()));
        ASSERT_FALSE(panel.original_image.isNull());
        panel.result_image = gradient(48, 32);
        panel.status_label->setText("Before");
    }
    // Each save dialog takes the next answer in order; std::nullopt answers like a cancelled
    // dialog.
    void choose(std::vector<std::optional<fs::path>> answers) {
        dialogs->file_answers.assign(answers.begin(), answers.end());
    }
    // Keeps the recorded order, so [0] is the first dialog of that kind and back() the last.
    std::vector<RecordingDialogBackend::Call> calls_of(DialogKind kind) const {
        std::vector<RecordingDialogBackend::Call> found;
        for (const auto& call : dialogs->calls)
            if (call.kind == kind) found.push_back(call);
        return found;
    }
};

TEST_F(SavingTest, SuffixIsCleanedForFileNames) {
    // A leading underscore is added when missing, an existing one is kept, and text of only
    // whitespace falls back to the default suffix.
    const std::pair<const char*, const char*> cases[] = {
        {"upscaled 4x", "_upscaled_4x"}, {"a//b", "_a_b"}, {"x: y", "_x__y"}, {"?x", "__x"},
        {"   ", "_sharpened"},         {"_done", "_done"}, {"a\t \nb<>|c", "_a_b_c"},
    };
    for (const auto& [value, expected] : cases) {
        panel.texts["filename_suffix_result"] = value;
        EXPECT_EQ(panel._filename_suffix("filename_suffix_result", "_sharpened"), expected) << value;
    }
    // A missing text gives the default. A text equal to its own key is still used as text, not
    // treated as missing.
    panel.texts.erase("filename_suffix_result");
    EXPECT_EQ(panel._filename_suffix("filename_suffix_result", "_sharpened"), "_sharpened");
    panel.texts["filename_suffix_result"] = "filename_suffix_result";  // a gap the catalog check filled
    EXPECT_EQ(panel._filename_suffix("filename_suffix_result", "_sharpened"), "_filename_suffix_result");
}

TEST_F(SavingTest, TheDialogProposesTheNameAndTheExtensionPicksTheFormat) {
    struct Case {
        const char* name;
        std::string format;
    };
    const Case cases[] = {{"out/result.JPG", "jpeg"}, {"out/result.WEBP", "webp"}, {"out/result.tif", "tiff"},
                          {"out/deeper/still/result.png", "png"}};
    // Each case saves again into a fresh name; the intermediate folders of the last one do not
    // exist beforehand.
    for (const Case& c : cases) {
        choose({temp / c.name});
        panel._save_result();
        const auto dialog = calls_of(DialogKind::save_as).back();
        EXPECT_EQ(dialog.title, "Save result");
        // The proposed name is the photo's stem with "_upscaled" and ".png", whatever extension is
        // chosen later.
        EXPECT_EQ(dialog.options.initial_file, "Holiday.2024_upscaled.png");
        EXPECT_EQ(dialog.options.default_extension, ".png");
        EXPECT_TRUE(dialog.options.initial_folder.empty());
        // Three choices are offered, and the second holds both JPEG spellings.
        ASSERT_EQ(dialog.options.file_types.size(), 3u);
        EXPECT_EQ(dialog.options.file_types[1].patterns, "*.jpg *.jpeg");
        EXPECT_EQ(read_picture_header(temp / c.name).format, c.format) << c.name;
        EXPECT_EQ(read_picture(temp / c.name).size(), QSize(48, 32));
        EXPECT_EQ(status(), "Saved");
    }
    // All three components at 0x11 means the JPEG is saved without chroma subsampling.
    EXPECT_EQ(jpeg_sampling(read_file(temp / "out/result.JPG")), (std::vector<int>{0x11, 0x11, 0x11}));
    EXPECT_EQ(read_picture(temp / "out/result.tif"), panel.result_image);  // lossless TIFF keeps every pixel
    // A stand-alone save keeps the window and maximizes it; it never closes the program.
    EXPECT_TRUE(panel.calls.contains("_ensure_main_window_maximized"));
    EXPECT_FALSE(panel.calls.contains("_close_application"));
}

TEST_F(SavingTest, ThePhotoItselfIsRefusedAsOftenAsItIsChosen) {
    fs::create_hard_link(photo, temp / "photos" / "link.jpg");
    std::string other_case = photo.string();
    other_case.replace(other_case.size() - 3, 3, "JPG");
    // The same file by its own path, through "." and "..", and through a hard link; the final
    // cancel ends the loop.
    choose({photo, temp / "photos" / "." / ".." / "photos" / "Holiday.2024.jpg", temp / "photos" / "link.jpg",
            std::nullopt});
    const std::string before = read_file(photo);
    panel._save_result();
    // Three refusals each reopen the dialog, so four dialogs and three warnings show that no
    // spelling slipped through.
    EXPECT_EQ(calls_of(DialogKind::save_as).size(), 4u);
    const auto warnings = calls_of(DialogKind::warning);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].title, "Protected");
    EXPECT_EQ(warnings[0].message, "That is the photo");
    EXPECT_EQ(read_file(photo), before);
    EXPECT_EQ(status(), "Before");
}

TEST_F(SavingTest, ThePhotoIsRefusedBeforeAnyOverwriteQuestionOtherFilesAreAskedAbout) {
    panel.texts["overwrite_title"] = "Replace?";
    panel.texts["overwrite_message"] = "{file} exists. Replace it?";
    write_file(temp / "old.png", "old");
    // The photo: one clear refusal, no question. An existing file: asked; "no" goes back to the
    // dialog, "yes" replaces it.
    choose({photo, temp / "old.png", temp / "old.png"});
    // The yes/no answers are used in order: the first "no" sends the user back to the dialog, and
    // the second "yes" replaces the file.
    dialogs->answers = {false, true};
    panel._save_result();
    std::vector<DialogKind> kinds;
    for (const auto& call : dialogs->calls) kinds.push_back(call.kind);
    EXPECT_EQ(kinds, (std::vector<DialogKind>{DialogKind::save_as, DialogKind::warning, DialogKind::save_as,
                                               DialogKind::ask_yes_no, DialogKind::save_as, DialogKind::ask_yes_no}));
    // The dialog's own overwrite question is off: had it asked, the user would be asked to replace
    // the photo before hearing it is refused.
    for (const auto& dialog : calls_of(DialogKind::save_as))
        EXPECT_FALSE(dialog.options.confirm_overwrite) << "the dialog must not ask before the photo is checked";
    const auto question = calls_of(DialogKind::ask_yes_no).front();
    EXPECT_EQ(question.title, "Replace?");
    // {file} is filled with the file name only, not the whole path.
    EXPECT_EQ(question.message, "old.png exists. Replace it?");
    EXPECT_EQ(read_picture(temp / "old.png"), panel.result_image);
    EXPECT_EQ(status(), "Saved");

    // A new file is written without a question.
    dialogs->calls.clear();
    choose({temp / "new.png"});
    panel._save_result();
    EXPECT_TRUE(calls_of(DialogKind::ask_yes_no).empty());
    EXPECT_TRUE(fs::exists(temp / "new.png"));
}

TEST_F(SavingTest, OriginalFileTestKnowsSpellingsLinksAndMissingFiles) {
    const fs::path cwd = fs::current_path();
    // Makes the relative names below resolve inside the temporary folder; the old folder is
    // restored at the end.
    fs::current_path(temp.path());
    fs::create_hard_link(photo, temp / "hard.jpg");
    struct Case {
        QString name;
        bool original;
    };
    const Case cases[] = {
        {QString::fromStdString(photo.string()), true},
        {"photos/Holiday.2024.jpg", true},                 // relative to the current folder
        {"photos/./x/../Holiday.2024.jpg", true},          // resolved textually when x is missing
        {"hard.jpg", true},                                // a hard link is the same file
        {"photos/Holiday.2024.png", false},
        {"photos/missing.jpg", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(panel._is_original_file(c.name), c.original) << c.name.toStdString();
    // With the photo gone, names are normalized lexically and compared as text, so ".." still
    // matches but a different letter case does not.
    fs::remove(photo);  // the photo gone: the paths are compared as text
    EXPECT_TRUE(panel._is_original_file("photos/../photos/Holiday.2024.jpg"));
    EXPECT_FALSE(panel._is_original_file("photos/Holiday.2024.JPG"));  // letter case counts off Windows
    // Without an opened photo no name counts as the original.
    panel.source_path.reset();
    EXPECT_FALSE(panel._is_original_file("photos/Holiday.2024.jpg"));
    fs::current_path(cwd);
}

TEST_F(SavingTest, IntegratedModeWritesPngToTheOutputAndCloses) {
    panel.integrated = true;
    // Integrated mode forces PNG: a .jpg name becomes .png, an upper-case .PNG is kept as given,
    // and a name without an extension gets .png.
    const std::pair<const char*, const char*> cases[] = {{"host/out.jpg", "host/out.png"},
                                                         {"host/OUT.PNG", "host/OUT.PNG"},
                                                         {"host/noext", "host/noext.png"}};
    for (const auto& [given, written] : cases) {
        panel.calls.clear();
        panel.output = QString::fromStdString((temp / given).string());
        panel._save_result();
        EXPECT_TRUE(calls_of(DialogKind::save_as).empty());
        EXPECT_EQ(read_picture_header(temp / written).format, "png") << given;
        EXPECT_EQ(read_picture(temp / written), panel.result_image);
        // The close waits for the idle loop, so at this point the file is written but the program
        // is still open.
        EXPECT_FALSE(panel.calls.contains("_close_application"));  // only once the loop is idle
        panel.clock.run_idle();
        EXPECT_TRUE(panel.calls.contains("_close_application")) << given;
    }
    EXPECT_FALSE(fs::exists(temp / "host/out.jpg"));
}

// An output naming the JPEG photo is written as a .png beside it. An output whose forced .png name
// is a PNG photo is refused with one warning, and the program stays open.
TEST_F(SavingTest, IntegratedOutputThatIsAPngPhotoIsRefusedAJpegPhotoGetsAPngBesideIt) {
    panel.integrated = true;
    panel.output = QString::fromStdString(photo.string());  // Holiday.2024.jpg: written as .png beside it
    panel._save_result();
    EXPECT_TRUE(fs::exists(temp / "photos" / "Holiday.2024.png"));
    panel.clock.run_idle();
    EXPECT_TRUE(panel.calls.contains("_close_application"));

    const fs::path png_photo = write_photo("photos/scan.png", gradient(10, 10), "PNG");
    open_and_wait(QString::fromStdString(png_photo.string()));
    const std::string before = read_file(png_photo);
    panel.calls.clear();
    panel.status_label->setText("Before");
    panel.output = QString::fromStdString((temp / "photos" / "scan.jpeg").string());  // forced to scan.png
    panel._save_result();
    ASSERT_EQ(calls_of(DialogKind::warning).size(), 1u);
    EXPECT_EQ(read_file(png_photo), before);
    EXPECT_FALSE(fs::exists(temp / "photos" / "scan.jpeg"));
    EXPECT_EQ(status(), "Before");
    panel.clock.run_idle();
    EXPECT_FALSE(panel.calls.contains("_close_application"));  // the program stays open
}

// An empty output path falls back to the dialog and to the chosen format, and a save made this way
// does not close.
TEST_F(SavingTest, IntegratedWithoutAnOutputPathSavesLikeStandAlone) {
    panel.integrated = true;
    panel.output = QString();
    choose({temp / "any.webp"});
    panel._save_result();
    EXPECT_EQ(read_picture_header(temp / "any.webp").format, "webp");
    panel.clock.run_idle();
    EXPECT_FALSE(panel.calls.contains("_close_application"));
}

TEST_F(SavingTest, AFailedWriteIsReportedAndLeavesNothingBehind) {
    // A file stands where the folder of the target should be, so creating the target fails before
    // anything is written.
    write_file(temp / "blocker", "a file where a folder should be");
    choose({temp / "blocker" / "result.png"});
    panel._save_result();
    auto errors = calls_of(DialogKind::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "Cannot save");
    // rfind at 0 checks that the message begins with "Save failed: ".
    EXPECT_EQ(errors[0].message.rfind("Save failed: ", 0), 0u);
    EXPECT_EQ(status(), "Before");

    // A target that cannot be replaced stays as it was, and no temporary file is left.
    fs::create_directories(temp / "target.png" / "inside");
    choose({temp / "target.png"});
    panel._save_result();
    EXPECT_EQ(calls_of(DialogKind::error).size(), 2u);
    EXPECT_TRUE(fs::is_directory(temp / "target.png" / "inside"));
    // Only the names that existed before the saves may remain, so any temporary file from either
    // failure would show up here.
    for (const auto& entry : fs::directory_iterator(temp.path()))
        EXPECT_TRUE(entry.path().filename() == "blocker" || entry.path().filename() == "target.png" ||
                    entry.path().filename() == "photos" || entry.path().filename() == "settings")
            << entry.path();
}

// A cancelled dialog changes nothing. Without a result, the second save opens no dialog at all,
// which is why the count stays at one.
TEST_F(SavingTest, CancellingOrNothingToSaveWritesNothing) {
    choose({std::nullopt});
    panel._save_result();
    EXPECT_EQ(status(), "Before");
    panel.result_image = QImage();
    panel._save_result();
    EXPECT_EQ(calls_of(DialogKind::save_as).size(), 1u);
}

TEST_F(SavingTest, CtrlSDoesWhatTheSaveButtonDoesWhenItIsEnabled) {
    internals(panel)._bind_editing_shortcuts();
    QShortcut* shortcut = panel.findChild<QShortcut*>();
    ASSERT_NE(shortcut, nullptr);
    EXPECT_EQ(shortcut->key(), QKeySequence("Ctrl+S"));
    // With the button disabled, Ctrl+S opens no dialog, so the shortcut follows the button's
    // state.
    panel.save_button->setEnabled(false);
    emit shortcut->activated();
    EXPECT_TRUE(dialogs->calls.empty());
    panel.save_button->setEnabled(true);
    choose({temp / "keyed.png"});
    emit shortcut->activated();
    EXPECT_TRUE(fs::exists(temp / "keyed.png"));
}

}  // namespace
}  // namespace orv
