// Checks the languages.json that ships beside the executable: every language complete, every text
// with exactly the placeholders its callers fill, selector texts that map back to their keys,
// and a good window title and file-name suffix.
#include "core/text_format.h"
#include "i18n/language_catalogs.h"
#include "core/program_folders.h"
#include "i18n/translation.h"

#include <QRegularExpression>
#include <QString>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace orv {
namespace {

// Placeholders per key, as their callers fill them; every other key has none.
const std::map<std::string, std::set<std::string>> PLACEHOLDERS = {
    {"sharpen_done", {"w", "h"}},
    {"sharpen_running", {"done", "total"}},
    {"sharpen_size_limited", {"w", "h"}},
    {"display_error_message", {"error"}},
    {"file_dialog_open_failed_message", {"error"}},
    {"help_open_failed_message", {"error"}},
    {"help_target_open_failed_message", {"target"}},
    {"image_open_failed_message", {"error"}},
    {"language_save_failed_message", {"error"}},
    {"model_missing_message", {"path"}},
    {"model_download_source", {"address"}},
    {"model_install_failed_message", {"error"}},
    {"model_drop_message", {"file"}},
    {"percent_value", {"value"}},
    {"progress_percent", {"value"}},
    {"processing_failed_message", {"error"}},
    {"save_failed_message", {"error"}},
    {"overwrite_message", {"file"}},
    {"startup_message", {"app_title"}},
    {"visual_cpp_runtime_missing_message", {"address"}},
};

// Each of these keys' texts must resolve back to its own key by reverse lookup. Because that
// lookup takes the first match across all languages, a text equal to another key's text in an
// earlier language fails the round trip.
const char* const SELECTOR_KEYS[] = {"preview_original", "preview_result", "view_fit", "view_100", "size_2x", "size_4x"};

// Collects the names between innermost braces, so "{w}x{h}" gives {w, h}, "{{a}}" gives "a", and
// "{}" gives an empty name. Repeats count once.
std::set<std::string> placeholders_in(const std::string& text) {
    std::set<std::string> names;
    const QRegularExpression field("\\{([^{}]*)\\}");
    for (auto it = field.globalMatch(QString::fromStdString(text)); it.hasNext();)
        names.insert(it.next().captured(1).toStdString());
    return names;
}

class ShippedLanguages : public testing::Test {
protected:
    // The shipped catalogs are loaded once for the whole suite and shared through catalogs_ by
    // every test, so no test may change them.
    static void SetUpTestSuite() { catalogs_ = _load_language_catalogs(RUNTIME_BASE_DIRECTORY / ORV_LANGUAGES_FILE); }
    static LanguageCatalogs catalogs_;
};

LanguageCatalogs ShippedLanguages::catalogs_;

TEST_F(ShippedLanguages, EveryLanguageHasEveryRequiredTextAndTheFileTypeLabels) {
    EXPECT_NO_THROW(_validate_language_catalogs(catalogs_));
    // The later check compares whole sets, so a language fails for an extra key as well as a
    // missing one.
    std::set<std::string> expected_keys(REQUIRED_LANGUAGE_KEYS.begin(), REQUIRED_LANGUAGE_KEYS.end());
    expected_keys.insert({"filetype_images", "filetype_all", "overwrite_title", "overwrite_message", "photo_loading",
                          "result_saved_flattened"});
    // The model install's dialog, its file dialog, its drop question and its outcomes.
    expected_keys.insert({"model_install_offer", "model_download_source", "model_address_label", "model_download_button",
                          "model_choose_file_button", "model_file_dialog_title", "filetype_model", "model_downloading",
                          "model_installing", "model_installed", "model_install_failed_title",
                          "model_install_failed_message", "model_drop_title", "model_drop_message"});
    // Why no photo can be upscaled when Windows lacks the Visual C++ runtime.
    expected_keys.insert("visual_cpp_runtime_missing_message");
    for (std::string_view code : SUPPORTED_LANGUAGES) {
        std::set<std::string> keys;
        for (const auto& [key, text] : catalogs_.at(code).entries()) {
            keys.insert(key);
            // A text must hold more than white space, and must equal its trimmed form, so no space
            // may lead or trail it.
            EXPECT_FALSE(trim_whitespace(text).empty()) << code << " " << key;
            EXPECT_EQ(text, trim_whitespace(text)) << code << " " << key << " has stray white space";
        }
        EXPECT_EQ(keys, expected_keys) << code;
    }
}

TEST_F(ShippedLanguages, EveryTextHasExactlyThePlaceholdersItsCallerFills) {
    for (std::string_view code : SUPPORTED_LANGUAGES) {
        for (const auto& [key, text] : catalogs_.at(code).entries()) {
            // A key not listed in PLACEHOLDERS must contain no braces at all.
            const auto expected = PLACEHOLDERS.count(key) ? PLACEHOLDERS.at(key) : std::set<std::string>{};
            EXPECT_EQ(placeholders_in(text), expected) << code << " " << key;
            FormatArgs values;
            // Every expected name gets "X", so formatting must succeed when exactly the callers'
            // fields are supplied.
            for (const std::string& name : expected) values.emplace(name, "X");
            EXPECT_NO_THROW(format_text(text, values)) << code << " " << key;
        }
    }
}

TEST_F(ShippedLanguages, SelectorTextsMapBackToTheirKeysInEveryLanguage) {
    for (std::string_view code : SUPPORTED_LANGUAGES)
        for (const char* key : SELECTOR_KEYS)
            EXPECT_EQ(_canonical_text(catalogs_, _tr(catalogs_, code, key)), key) << code;
}

TEST_F(ShippedLanguages, TitlesAndFileNameSuffixesAreGood) {
    // An underscore followed by groups of letters of any script or digits, one underscore between
    // groups. "_sharpened" passes; "_", "_a__b" and "_a-b" fail.
    const QRegularExpression clean_suffix("^_[\\p{L}0-9]+(_[\\p{L}0-9]+)*$");
    std::set<std::string> titles;
    for (std::string_view code : SUPPORTED_LANGUAGES) {
        const std::string title = _compose_app_title(catalogs_, code);
        // rfind from position 0 returning 0 means the title starts with "ORV ".
        EXPECT_EQ(title.rfind("ORV ", 0), 0u) << code << ": " << title;
        titles.insert(title);
        const std::string suffix = _language_setting(catalogs_, code, "filename_suffix_result");
        EXPECT_TRUE(clean_suffix.match(QString::fromStdString(suffix)).hasMatch()) << code << ": " << suffix;
    }
    // A repeated title would collapse in the set and make it smaller than the language list.
    EXPECT_EQ(titles.size(), SUPPORTED_LANGUAGES.size());  // each language words its own title
}

}  // namespace
}  // namespace orv
