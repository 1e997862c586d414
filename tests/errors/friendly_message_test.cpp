/*
 * Tests how failure messages shown to the user are swapped for translated plain texts, and what is
 * left for later reading. `_orv_friendly_message` keeps or replaces a message based on its title
 * and wording. When it replaces one, it writes the raw title and message to a last-error file and
 * appends that file's path to the text. The fixture points the program folders into a temporary
 * directory, installs sample catalogs and a recording dialog backend, and fixes the detected
 * language. The later tests cover how the language is chosen, how the file is cut down, the
 * large-image question, and the whole path through the installed translating layer.
 */
#include "errors/friendly_errors.h"
#include "errors/last_error_file.h"
#include "errors/translating_layer.h"

#include "i18n/dialogs.h"
#include "i18n/language_detection.h"
#include "core/program_folders.h"
#include "i18n/recording_dialog_backend.h"
#include "i18n/widget_text.h"
#include "tests/i18n/fake_application.h"
#include "tests/support/test_support.h"

#include <QLabel>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::FakeApplication;
using test::make_catalog;
using test::read_file;

// Copies a view into a `std::string`, so expected texts from `_orv_error_texts_for` can be
// compared with or joined to `std::string` results.
std::string text(std::string_view view) { return std::string(view); }

// Folders in a temporary place, catalogs with failure titles in two languages, a recording
// dialog backend, and Italian as the detected language (no saved preference yet).
class FriendlyErrorsTest : public testing::Test {
protected:
    // Members are built in declaration order. So `dir_` exists before the body uses it, and both
    // `keep_` paths copy the globals before the body overwrites them. `backend_` is also set
    // before `scoped_backend_` is built from it.
    FriendlyErrorsTest()
        : keep_appdata_(APPDATA_DIRECTORY), keep_reg_(ORV_REG_PATH), catalogs_(sample_catalogs()),
          backend_(std::make_shared<RecordingDialogBackend>()), scoped_backend_(backend_) {
        APPDATA_DIRECTORY = dir_ / "Roaming";
        ORV_REG_PATH = APPDATA_DIRECTORY / "zudoror";
        // The query always answers with the same fixed id, which the tests below see detected as
        // IT. The destructor clears it again.
        set_ui_language_query([] { return std::optional<std::uint32_t>(0x0410); });
    }
    // Undoes the constructor's global changes. It also resets the dialog and widget hooks that
    // `_install_translating_layer` sets, so one test's layer does not carry into the next.
    ~FriendlyErrorsTest() override {
        set_ui_language_query(nullptr);
        APPDATA_DIRECTORY = keep_appdata_;
        ORV_REG_PATH = keep_reg_;
        _reset_dialog_translation_hooks_for_tests();
        _reset_widget_translation_hooks_for_tests();
    }

    // Only DE and FR get titles. FR alone has a translation of `program_error_title`, so for DE
    // that key must be matched as it stands.
    static LanguageCatalogs sample_catalogs() {
        LanguageCatalogs catalogs;
        catalogs.at("DE") = make_catalog({{"processing_failed_title", "Verarbeitung fehlgeschlagen"},
                                          {"save_failed_title", "Speichern fehlgeschlagen"}});
        catalogs.at("FR") = make_catalog({{"processing_failed_title", "Échec du traitement"},
                                          {"save_failed_title", "Échec de l'enregistrement"},
                                          {"program_error_title", "Erreur du programme"}});
        return catalogs;
    }

    // The file the code under test writes. It is derived from the redirected `APPDATA_DIRECTORY`,
    // so it lands inside `dir_`.
    fs::path last_error_file() const {
        return APPDATA_DIRECTORY / "Talvenor" / "logs" / (_orv_app_name() + "_last_error.txt");
    }

    // The expected replaced text is the body, a blank line, then the language's details paragraph
    // with its `{path}` placeholder (6 characters) swapped for the file path. The details text
    // must contain `{path}`, or `replace` throws `std::out_of_range`.
    std::string with_details(std::string_view body, std::string_view language) const {
        const std::string path = last_error_file().string();
        std::string details = text(_orv_error_texts_for(language)->details);
        details.replace(details.find("{path}"), 6, path);
        return text(body) + "\n\n" + details;
    }

    test::TempDir dir_;
    fs::path keep_appdata_;
    fs::path keep_reg_;
    test::ScopedCatalogs catalogs_;
    std::shared_ptr<RecordingDialogBackend> backend_;
    ScopedDialogBackend scoped_backend_;
};

// An ordinary title with ordinary wording returns `nullopt` whether it is given as a key or
// translated, and no file is written.
TEST_F(FriendlyErrorsTest, APlainFailureUnderAnOrdinaryTitleIsLeftAloneAndWritesNothing) {
    FakeApplication app("FR");
    EXPECT_EQ(_orv_friendly_message(&app, "save_failed_title", "Permission denied: /photos/a.png"), std::nullopt);
    EXPECT_EQ(_orv_friendly_message(&app, "Échec de l'enregistrement", "disk full"), std::nullopt);
    EXPECT_FALSE(fs::exists(last_error_file()));
}

// The memory words are matched regardless of letter case. The file keeps the title and the raw
// message after its header lines.
TEST_F(FriendlyErrorsTest, MemoryWordsGiveTheMemoryTextWithTheDetailsPath) {
    FakeApplication app("FR");
    const auto message = _orv_friendly_message(&app, "save_failed_title", "write failed: NoT eNoUgH MeMoRy");
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, with_details(_orv_error_texts_for("FR")->memory, "FR"));
    EXPECT_TRUE(last_error_file().is_absolute());
    const std::string content = read_file(last_error_file());
    EXPECT_NE(content.find("\nsave_failed_title\n\nwrite failed: NoT eNoUgH MeMoRy\n"), std::string::npos);
}

// Titles from any catalog, and a key no sample catalog defines, all count as failure titles. The
// replacement is always in the application's language, DE.
TEST_F(FriendlyErrorsTest, FailureTitlesInAnyLanguageAreAlwaysReplaced) {
    FakeApplication app("DE");
    for (const char* title : {"processing_failed_title", "Verarbeitung fehlgeschlagen", "Échec du traitement",
                              "program_error_title", "Erreur du programme", "colorization_failed_title"}) {
        EXPECT_EQ(_orv_friendly_message(&app, title, "Tile 3 failed: invalid dimensions"),
                  with_details(_orv_error_texts_for("DE")->generic, "DE"))
            << title;
        EXPECT_EQ(_orv_friendly_message(&app, title, "unable to allocate 2 GiB"),
                  with_details(_orv_error_texts_for("DE")->memory, "DE"))
            << title;
    }
}

// These wordings are replaced even under a title that is not a failure title. Size-limit refusals
// and decompression bombs give the memory text, and a Python traceback gives the generic text.
TEST_F(FriendlyErrorsTest, RefusedHugePicturesAndRawReportsAreReplacedUnderAnyTitle) {
    FakeApplication app("EN");
    EXPECT_EQ(_orv_friendly_message(&app, "image_open_failed_title",
                                    "Image size (300000000 pixels) exceeds limit of 250000000 pixels"),
              with_details(_orv_error_texts_for("EN")->memory, "EN"));
    EXPECT_EQ(_orv_friendly_message(&app, "image_open_failed_title", "possible decompression bomb"),
              with_details(_orv_error_texts_for("EN")->memory, "EN"));
    EXPECT_EQ(_orv_friendly_message(&app, "Anything", "Traceback (most recent call last):\n  in x\nValueError: bad"),
              with_details(_orv_error_texts_for("EN")->generic, "EN"));
}

// Once a catalog maps another key to the same failure text, that title is replaced too. The match
// is exact, so the key itself, an empty title and other letter case are not failures.
TEST_F(FriendlyErrorsTest, AnotherTitleWordedLikeAFailureTitleIsReplacedToo) {
    LANGUAGE_CATALOGS.at("DE").set("save_failed_title", "Verarbeitung fehlgeschlagen");
    FakeApplication app("DE");
    EXPECT_TRUE(_orv_friendly_message(&app, "Verarbeitung fehlgeschlagen", "plain"));
    EXPECT_TRUE(_orv_title_is_failure("Verarbeitung fehlgeschlagen"));
    EXPECT_FALSE(_orv_title_is_failure(""));
    EXPECT_FALSE(_orv_title_is_failure("save_failed_title"));
    EXPECT_FALSE(_orv_title_is_failure("verarbeitung fehlgeschlagen"));  // exact match only
}

// A plain file where the folder should go stops the logs folder from being made. The answer is
// then the generic text alone, with no details paragraph.
TEST_F(FriendlyErrorsTest, WithoutAWritableLogFolderTheTextEndsAfterItsParagraphs) {
    test::write_file(dir_ / "blocker", "a file where the folder should be");
    APPDATA_DIRECTORY = dir_ / "blocker";
    FakeApplication app("ES");
    EXPECT_EQ(_orv_friendly_message(&app, "processing_failed_title", "x"), text(_orv_error_texts_for("ES")->generic));
}

// A widget's language comes from its parent application. With no parent, a saved preference wins,
// and lowercase "es" is accepted. Otherwise detection decides. A parent language with no texts
// gives EN; it does not fall through to the preference.
TEST_F(FriendlyErrorsTest, TheLanguageComesFromTheParentElseTheSavedPreferenceElseDetection) {
    FakeApplication app("FR");
    QLabel inside(&app);
    EXPECT_EQ(&_orv_error_texts(&inside), _orv_error_texts_for("FR"));
    EXPECT_EQ(&_orv_error_texts(nullptr), _orv_error_texts_for("IT"));  // detected
    fs::create_directories(ORV_REG_PATH);
    test::write_file(ORV_REG_PATH / "upscaler.bin", "es");
    EXPECT_EQ(&_orv_error_texts(nullptr), _orv_error_texts_for("ES"));
    app.set_language("PT");  // not in the table
    EXPECT_EQ(&_orv_error_texts(&inside), _orv_error_texts_for("EN"));
}

// A 10,000-character message beginning "HEAD" keeps only its last 6,000 characters, so
// `substr(4000)` is expected and HEAD is gone. A second write replaces the whole file, so neither
// HEAD nor the earlier tail is left.
TEST_F(FriendlyErrorsTest, TheLastErrorFileKeepsTheEndOfOneErrorAtATime) {
    std::string message = "HEAD";
    for (int i = 0; message.size() < 10'000; ++i) message += std::to_string(i % 10);
    message.resize(10'000);
    const auto file = _orv_write_last_error("processing_failed_title", message);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, last_error_file());
    const std::string content = read_file(*file);
    // The header is a timestamp line, the application name, the title and an empty line, and the
    // message follows.
    const QRegularExpression shape("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\n([^\\n]+)\\nprocessing_failed_title\\n\\n");
    const auto match = shape.match(QString::fromStdString(content));
    ASSERT_TRUE(match.hasMatch()) << content.substr(0, 80);
    EXPECT_EQ(match.captured(1).toStdString(), _orv_app_name());
    EXPECT_EQ(content.substr(match.capturedLength()), message.substr(4000) + "\n");

    ASSERT_TRUE(_orv_write_last_error("second", "short"));
    const std::string second = read_file(*file);
    EXPECT_NE(second.find("\nsecond\n\nshort\n"), std::string::npos);
    EXPECT_EQ(second.find("HEAD"), std::string::npos);
    EXPECT_EQ(second.find(message.substr(9000)), std::string::npos);
}

// There are 7,001 characters in 14,004 bytes. Keeping the last 6,000 characters leaves 5,999
// two-byte ones plus the four-byte one. Cutting at 6,000 bytes would leave only 2,998 of them, so
// the cut counts characters.
TEST_F(FriendlyErrorsTest, TheLastErrorFileCountsUnicodeCharacters) {
    std::string message;
    for (int i = 0; i < 7000; ++i) message += "\xC3\xA9";  // é, two bytes each
    message += "\xF0\x9F\x98\x80";                          // one character, four bytes
    const auto file = _orv_write_last_error("t", message);
    ASSERT_TRUE(file);
    const std::string content = read_file(*file);
    std::string expected_tail;
    for (int i = 0; i < 5999; ++i) expected_tail += "\xC3\xA9";
    expected_tail += "\xF0\x9F\x98\x80\n";
    EXPECT_EQ(content.substr(content.find("\nt\n\n") + 4), expected_tail);
}

// The name comes from this test binary, so it reads `errors_tests`.
TEST_F(FriendlyErrorsTest, TheApplicationNameIsTheExecutablesStem) {
    EXPECT_EQ(_orv_app_name(), "errors_tests");
}

// 10,000 × 5,000 is exactly the limit and asks nothing. Above it, 50,010,000 pixels shows "50",
// 50,500,000 shows "50" and 51,500,000 shows "52". So halves round to the even number.
TEST_F(FriendlyErrorsTest, VeryLargeImagesAskFirstWithRoundedMegapixels) {
    FakeApplication app("EN");
    EXPECT_TRUE(_orv_confirm_large_image(&app, 10'000, 5'000));  // exactly the limit
    EXPECT_TRUE(backend_->calls.empty());

    const struct {
        std::int64_t width, height;
        const char* megapixels;
    } cases[] = {{10'000, 5'001, "50"}, {10'100, 5'000, "50"}, {10'300, 5'000, "52"}, {20'000, 20'000, "400"}};
    for (const auto& c : cases) {
        backend_->answers = {false};
        EXPECT_FALSE(_orv_confirm_large_image(&app, c.width, c.height));
        const auto& call = backend_->last();
        EXPECT_EQ(call.kind, DialogKind::ask_yes_no);
        EXPECT_EQ(call.parent, &app);
        EXPECT_EQ(call.title, "Very large image");
        EXPECT_EQ(call.message, "This image has " + std::string(c.megapixels) + " megapixels (" +
                                    std::to_string(c.width) + " \xC3\x97 " + std::to_string(c.height) +
                                    " pixels).\n\nProcessing may take a very long time or fail because of "
                                    "insufficient memory.\n\nContinue anyway?");
    }
    // A yes answer lets processing go on.
    backend_->answers = {true};
    EXPECT_TRUE(_orv_confirm_large_image(&app, 10'000, 5'001));
    // When the dialog itself throws, the question counts as answered yes.
    backend_->failure = std::make_exception_ptr(std::runtime_error("no display"));
    EXPECT_TRUE(_orv_confirm_large_image(&app, 10'000, 5'001));
}

// Through the layer, the title and message come out in Italian. The numbers are kept as computed:
// 8,000 × 8,000 gives 64 megapixels.
TEST_F(FriendlyErrorsTest, TheQuestionGoesThroughTheTranslatingLayerUnchanged) {
    _install_translating_layer();
    FakeApplication app("IT");
    backend_->answers = {true};
    EXPECT_TRUE(_orv_confirm_large_image(&app, 8'000, 8'000));
    EXPECT_EQ(backend_->last().title, "Immagine molto grande");
    EXPECT_EQ(backend_->last().message.rfind("Questa immagine ha 64 megapixel (8000 \xC3\x97 8000 pixel).\n\n", 0), 0u);
}

// Installing twice leaves both hooks installed. A failure title is translated while the message is
// replaced, and the file keeps the key as passed.
TEST_F(FriendlyErrorsTest, TheInstalledLayerMakesErrorBoxesFriendly) {
    _install_translating_layer();
    _install_translating_layer();  // twice is harmless
    EXPECT_TRUE(dialog_translation_installed());
    EXPECT_TRUE(widget_translation_installed());
    FakeApplication app("FR");
    show_error(&app, "processing_failed_title", "RuntimeError: tile 2");
    ASSERT_EQ(backend_->calls.size(), 1u);
    EXPECT_EQ(backend_->last().title, "Échec du traitement");
    EXPECT_EQ(backend_->last().message, with_details(_orv_error_texts_for("FR")->generic, "FR"));
    // The file records the title as the caller passed it.
    EXPECT_NE(read_file(last_error_file()).find("\nprocessing_failed_title\n\nRuntimeError: tile 2\n"),
              std::string::npos);

    // Under an ordinary title, only the reason is translated, into a short text with its error
    // code.
    show_error(&app, "save_failed_title", "Permission denied");  // not replaced; its reason is translated
    EXPECT_EQ(backend_->last().title, "Échec de l'enregistrement");
    EXPECT_EQ(backend_->last().message, "permission refusée (EACCES)");

    show_warning(&app, "processing_failed_title", "out of memory");  // only error boxes are replaced
    EXPECT_EQ(backend_->last().message, "out of memory");

    // With no parent, the detected language is IT. The sample catalogs give IT no titles, so the
    // title stays as the key while the message is replaced in Italian.
    show_error(nullptr, "processing_failed_title", "x");  // no parent: detected language, IT
    EXPECT_EQ(backend_->last().title, "processing_failed_title");
    EXPECT_EQ(backend_->last().message, with_details(_orv_error_texts_for("IT")->generic, "IT"));
}

}  // namespace
}  // namespace orv
