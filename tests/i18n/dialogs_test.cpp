/*
 * Tests the dialog layer that translates titles and messages by the language of the parent's
 * application and passes them to a dialog backend. DialogLayerTest installs a recording backend
 * for the scope of each test, provides EN and DE catalogs, and installs a replacement hook that
 * records each call and answers "FRIENDLY" for the processing-failure title. The tests cover
 * message boxes, questions, file and colour choosers, having no parent, hooks installed twice or
 * not at all, a replacement that throws, and a backend that throws.
 */
#include "i18n/dialogs.h"

#include "i18n/recording_dialog_backend.h"
#include "tests/i18n/fake_application.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace orv {
namespace {

using test::FakeApplication;
using test::make_catalog;

// One call to the replacement hook, with the arguments it was given.
struct FriendlyCall {
    const QObject* parent;
    std::string title;
    std::string message;
};

// The translating layer installed over a recording backend, with an application in EN and a
// friendly replacement that records what it was asked and replaces messages of the
// processing-failure title.
class DialogLayerTest : public testing::Test {
protected:
    // Members start in declaration order, so backend_ exists before scoped_ installs it. The hooks
    // are reset before installing, so every test starts from this one replacement; the destructor
    // resets them again, so later tests do not inherit it.
    DialogLayerTest()
        : catalogs_(sample_catalogs()), backend_(std::make_shared<RecordingDialogBackend>()), scoped_(backend_) {
        _reset_dialog_translation_hooks_for_tests();
        _install_dialog_translation_hooks([this](const QObject* parent, const std::string& title,
                                                 const std::string& message) -> std::optional<std::string> {
            friendly_calls_.push_back({parent, title, message});
            // Both the key and its EN translation lead to a replacement; nullopt tells the layer
            // to keep the message it has.
            if (title == "processing_failed_title" || title == "Processing failed") return "FRIENDLY";
            return std::nullopt;
        });
    }
    ~DialogLayerTest() override { _reset_dialog_translation_hooks_for_tests(); }

    static LanguageCatalogs sample_catalogs() {
        LanguageCatalogs catalogs;
        // odd_title shares its text with processing_failed_title, so a replacement can be reached
        // through the translation alone.
        catalogs.at("EN") = make_catalog({
            {"original_protected_title", "Original protected"},
            {"original_protected_message", "Choose another name."},
            {"processing_failed_title", "Processing failed"},
            {"processing_failed_message", "The AI failed: {error}"},
            {"save_failed_title", "Saving failed"},
            {"odd_title", "Processing failed"},
            {"open_image", "Open photo"},
        });
        // DE holds only one key, enough to see the change of language in the second test.
        catalogs.at("DE") = make_catalog({{"original_protected_title", "Original geschützt"}});
        return catalogs;
    }

    // Declared before backend_ and scoped_, so it is also built first.
    test::ScopedCatalogs catalogs_;
    std::shared_ptr<RecordingDialogBackend> backend_;
    ScopedDialogBackend scoped_;
    FakeApplication app_{"EN"};
    std::vector<FriendlyCall> friendly_calls_;
};

TEST_F(DialogLayerTest, MessageBoxesShowKeysInTheCurrentLanguage) {
    QLabel inside(&app_);
    // The label gets EN text through its parent app_, so the language is found through the parent
    // chain.
    show_warning(&inside, "original_protected_title", "original_protected_message");
    EXPECT_EQ(backend_->last().kind, DialogKind::warning);
    EXPECT_EQ(backend_->last().parent, &inside);
    EXPECT_EQ(backend_->last().title, "Original protected");
    EXPECT_EQ(backend_->last().message, "Choose another name.");

    app_.set_language("DE");
    // A message that is not a key passes through as written.
    show_info(&app_, "original_protected_title", "Already a finished text");
    EXPECT_EQ(backend_->last().kind, DialogKind::information);
    EXPECT_EQ(backend_->last().title, "Original geschützt");
    EXPECT_EQ(backend_->last().message, "Already a finished text");
    // Warnings and information boxes never reach the replacement hook.
    EXPECT_TRUE(friendly_calls_.empty());  // only error boxes are offered to the replacement
}

TEST_F(DialogLayerTest, WithoutAParentNothingIsTranslatedButErrorsStillGetTheFriendlyCheck) {
    // Without a parent there is no language to use, so both keys are shown raw.
    show_warning(nullptr, "original_protected_title", "original_protected_message");
    EXPECT_EQ(backend_->last().title, "original_protected_title");
    EXPECT_EQ(backend_->last().message, "original_protected_message");

    show_error(nullptr, "processing_failed_title", "raw failure");
    ASSERT_EQ(friendly_calls_.size(), 1u);
    EXPECT_EQ(friendly_calls_[0].parent, nullptr);
    EXPECT_EQ(backend_->last().title, "processing_failed_title");
    EXPECT_EQ(backend_->last().message, "FRIENDLY");
}

TEST_F(DialogLayerTest, ErrorBoxesOfferTheTitleAsPassedAndTheTranslatedMessage) {
    show_error(&app_, "processing_failed_title", "processing_failed_message");
    ASSERT_EQ(friendly_calls_.size(), 1u);
    EXPECT_EQ(friendly_calls_[0].parent, &app_);
    EXPECT_EQ(friendly_calls_[0].title, "processing_failed_title");
    // The replacement gets the title as passed but the message already translated, with {error}
    // still unfilled.
    EXPECT_EQ(friendly_calls_[0].message, "The AI failed: {error}");
    EXPECT_EQ(backend_->last().kind, DialogKind::error);
    EXPECT_EQ(backend_->last().title, "Processing failed");
    EXPECT_EQ(backend_->last().message, "FRIENDLY");

    // The already translated title is replaced the same way.
    show_error(&app_, "Processing failed", "boom");
    EXPECT_EQ(backend_->last().message, "FRIENDLY");
}

TEST_F(DialogLayerTest, AnErrorWithoutReplacementIsShownAsCalledTranslated) {
    show_error(&app_, "save_failed_title", "Disk is read-only");
    EXPECT_EQ(backend_->last().title, "Saving failed");
    EXPECT_EQ(backend_->last().message, "Disk is read-only");
    // The key as passed, then its translation, were offered; neither asked for a replacement.
    ASSERT_EQ(friendly_calls_.size(), 2u);
    EXPECT_EQ(friendly_calls_[0].title, "save_failed_title");
    EXPECT_EQ(friendly_calls_[1].title, "Saving failed");
}

TEST_F(DialogLayerTest, AKeyWhoseTextReadsLikeAFailureTitleIsReplacedToo) {
    // The key itself gives nullopt; its translation "Processing failed" then brings the
    // replacement.
    show_error(&app_, "odd_title", "anything");
    EXPECT_EQ(backend_->last().title, "Processing failed");
    EXPECT_EQ(backend_->last().message, "FRIENDLY");
}

TEST_F(DialogLayerTest, QuestionsReturnTheUsersAnswer) {
    // Answers are used in call order: false, true, true, then false, which ask_question reports as
    // "no". When the queue is empty, default_answer decides, and true becomes "yes".
    backend_->answers = {false, true, true, false};
    EXPECT_FALSE(ask_yes_no(&app_, "open_image", "q"));
    EXPECT_TRUE(ask_ok_cancel(&app_, "open_image", "q"));
    EXPECT_TRUE(ask_retry_cancel(&app_, "open_image", "q"));
    EXPECT_EQ(ask_question(&app_, "open_image", "q"), "no");
    backend_->default_answer = true;
    EXPECT_EQ(ask_question(&app_, "open_image", "q"), "yes");
    ASSERT_EQ(backend_->calls.size(), 5u);
    EXPECT_EQ(backend_->calls[0].kind, DialogKind::ask_yes_no);
    EXPECT_EQ(backend_->calls[1].kind, DialogKind::ask_ok_cancel);
    EXPECT_EQ(backend_->calls[2].kind, DialogKind::ask_retry_cancel);
    EXPECT_EQ(backend_->calls[3].kind, DialogKind::ask_question);
    // Each of the five calls had its title key translated.
    for (const auto& call : backend_->calls) EXPECT_EQ(call.title, "Open photo");
}

TEST_F(DialogLayerTest, FileDialogsTranslateOnlyTheTitle) {
    FileDialogOptions options;
    options.title = "open_image";
    options.initial_folder = "/photos";
    // The initial file name and the file-type labels stay as given, even though one is a key.
    options.initial_file = "open_image";
    options.default_extension = ".png";
    options.file_types = {{"filetype_images", "*.png *.jpg"}, {"PNG", "*.png"}};
    // Answers are taken in turn: a path for the open dialog, then nullopt as a cancelled save.
    backend_->file_answers = {std::filesystem::path("/photos/a.png"), std::nullopt};

    EXPECT_EQ(ask_open_filename(&app_, options), std::filesystem::path("/photos/a.png"));
    const auto& call = backend_->last();
    EXPECT_EQ(call.kind, DialogKind::open_file);
    EXPECT_EQ(call.title, "Open photo");
    EXPECT_EQ(call.options.title, "Open photo");
    EXPECT_EQ(call.options.initial_folder, std::filesystem::path("/photos"));
    EXPECT_EQ(call.options.initial_file, "open_image");
    EXPECT_EQ(call.options.default_extension, ".png");
    ASSERT_EQ(call.options.file_types.size(), 2u);
    EXPECT_EQ(call.options.file_types[0].label, "filetype_images");

    EXPECT_EQ(ask_save_as_filename(&app_, options), std::nullopt);  // cancelled
    EXPECT_EQ(backend_->last().kind, DialogKind::save_as);
    EXPECT_EQ(ask_directory(&app_, options), std::nullopt);
    EXPECT_EQ(backend_->last().kind, DialogKind::choose_folder);
    backend_->files_answer = {"/a.png", "/b.png"};
    // The backend's list of files is returned as it stands; with no parent the title stays
    // untranslated.
    EXPECT_EQ(ask_open_filenames(nullptr, options).size(), 2u);
    EXPECT_EQ(backend_->last().title, "open_image");  // no parent, no translation
}

TEST_F(DialogLayerTest, ColourChooserTranslatesItsTitleAndGivesNothingForAnInvalidColour) {
    backend_->colour_answer = QColor(10, 20, 30);
    EXPECT_EQ(ask_colour(&app_, "open_image", QColor(Qt::red)), QColor(10, 20, 30));
    EXPECT_EQ(backend_->last().title, "Open photo");
    EXPECT_EQ(backend_->last().initial_colour, QColor(Qt::red));
    // An invalid colour from the backend means the user chose nothing, so the result is nullopt.
    backend_->colour_answer = QColor();
    EXPECT_EQ(ask_colour(&app_, "open_image"), std::nullopt);
}

TEST_F(DialogLayerTest, InstallingTwiceKeepsTheFirstInstallation) {
    bool second_called = false;
    // This second installation is ignored while the fixture's hook is in place.
    _install_dialog_translation_hooks([&](const QObject*, const std::string&, const std::string&) {
        second_called = true;
        return std::optional<std::string>("SECOND");
    });
    show_error(&app_, "processing_failed_title", "x");
    EXPECT_FALSE(second_called);
    EXPECT_EQ(backend_->last().message, "FRIENDLY");
    EXPECT_EQ(friendly_calls_.size(), 1u);
}

TEST_F(DialogLayerTest, BeforeInstallationTextsPassUnchangedAndNoReplacementRuns) {
    // After a reset no hooks exist: texts pass unchanged, the replacement is never called, and
    // _translate_dialog_value returns its input.
    _reset_dialog_translation_hooks_for_tests();
    show_error(&app_, "processing_failed_title", "processing_failed_message");
    EXPECT_EQ(backend_->last().title, "processing_failed_title");
    EXPECT_EQ(backend_->last().message, "processing_failed_message");
    EXPECT_TRUE(friendly_calls_.empty());
    EXPECT_EQ(_translate_dialog_value(&app_, "open_image"), "open_image");
}

TEST_F(DialogLayerTest, AFailingReplacementLeavesTheMessageAndAFailingToolkitReachesTheCaller) {
    _reset_dialog_translation_hooks_for_tests();
    // A replacement that throws is caught, and the message is shown as it was passed.
    _install_dialog_translation_hooks([](const QObject*, const std::string&, const std::string&) -> std::optional<std::string> {
        throw std::runtime_error("replacement broke");
    });
    show_error(&app_, "save_failed_title", "plain");
    EXPECT_EQ(backend_->last().message, "plain");

    // A backend failure is not caught: message boxes and file dialogs both pass it on to their
    // caller.
    backend_->failure = std::make_exception_ptr(std::runtime_error("no display"));
    EXPECT_THROW(show_warning(&app_, "a", "b"), std::runtime_error);
    EXPECT_THROW(ask_open_filename(&app_, {}), std::runtime_error);
}

}  // namespace
}  // namespace orv
