// Checks the help pages that ship beside the executable: one per language, self-contained, and
// naming the controls with the same words the interface shows in that language.
#include "i18n/language_catalogs.h"
#include "i18n/ordered_json.h"
#include "core/program_folders.h"
#include "i18n/translation.h"
#include "tests/support/test_support.h"

#include <QRegularExpression>
#include <QString>
#include <gtest/gtest.h>

namespace orv {
namespace {

std::string lower(std::string_view code) {
    std::string out(code);
    for (char& c : out) c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The page's text with the entities it uses decoded.
std::string page_text(std::string_view code) {
    QString html = QString::fromStdString(test::read_file(RUNTIME_BASE_DIRECTORY / (lower(code) + ".html")));
    html.replace("&nbsp;", QString(QChar(0x00A0))).replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
    return html.toStdString();
}

TEST(ShippedHelpPages, EachLanguageHasASelfContainedPage) {
    for (std::string_view code : SUPPORTED_LANGUAGES) {
        const std::string raw = test::read_file(RUNTIME_BASE_DIRECTORY / (lower(code) + ".html"));
        EXPECT_TRUE(is_valid_utf8(raw)) << code;
        EXPECT_NE(raw.find("<html lang=\"" + lower(code) + "\">"), std::string::npos) << code;
        EXPECT_NE(raw.find("<meta charset=\"utf-8\">"), std::string::npos) << code;
        // Nothing is fetched from elsewhere: every link is an anchor on the page itself.
        const QRegularExpression reference("(?:href|src)=\"([^\"]*)\"");
        for (auto it = reference.globalMatch(QString::fromStdString(raw)); it.hasNext();)
            EXPECT_TRUE(it.next().captured(1).startsWith('#')) << code;
        EXPECT_EQ(raw.find("url("), std::string::npos) << code;
        EXPECT_EQ(raw.find("@import"), std::string::npos) << code;
    }
}

TEST(ShippedHelpPages, CoverTheModelFileIntegratedModeAndLimits) {
    for (std::string_view code : SUPPORTED_LANGUAGES) {
        const std::string text = page_text(code);
        for (const char* fact : {"%APPDATA%\\Talvenor\\AI-Bibliothek\\realesr-general-x4v3.onnx", "--integrated",
                                 "--owner-hwnd", "--language", "--input", "--output", "_last_error.txt", "80 ", "50 ",
                                 "250 ", ".png", ".jpg", ".webp", "<kbd>O</kbd>", "<kbd>S</kbd>"})
            EXPECT_NE(text.find(fact), std::string::npos) << code << " lacks " << fact;
    }
}

// Every key the window answers to is on every page, the ones no menu or tool tip shows included.
TEST(ShippedHelpPages, NameEveryKey) {
    for (std::string_view code : SUPPORTED_LANGUAGES) {
        const std::string text = page_text(code);
        for (const char* key : {"<kbd>Tab</kbd>", "<kbd>O</kbd>", "<kbd>S</kbd>", "<kbd>0</kbd>", "<kbd>1</kbd>",
                                "<kbd>F1</kbd>", "id=\"keyboard\"", "href=\"#keyboard\""})
            EXPECT_NE(text.find(key), std::string::npos) << code << " lacks " << key;
    }
}

TEST(ShippedHelpPages, NameTheControlsAsTheInterfaceDoes) {
    const LanguageCatalogs catalogs = _load_language_catalogs(RUNTIME_BASE_DIRECTORY / ORV_LANGUAGES_FILE);
    for (std::string_view code : SUPPORTED_LANGUAGES) {
        const std::string text = page_text(code);
        for (const char* key : {"open_photo", "sharpen_button", "cancel_button", "save_result", "apply_result",
                                "back_to_menu", "sharpen_strength", "sharpen_size_title", "view_fit", "preview_original",
                                "preview_result", "view_100", "model_missing", "ai_runtime_missing", "upscale_limited_note", "help",
                                "model_download_button", "model_choose_file_button"}) {
            const std::string label = _tr(catalogs, code, key);
            EXPECT_NE(text.find(label), std::string::npos) << code << " page does not name " << key << " \"" << label << "\"";
        }
    }
}

}  // namespace
}  // namespace orv
