/*
 * These tests cover the language catalogs from file to process-wide state. _load_language_catalogs
 * reads a JSON file into one Catalog per supported language, keeping members in file order and
 * turning non-string values into their JSON text; any unreadable file gives all-empty catalogs.
 * _validate_language_catalogs throws LanguageCatalogError naming blank or missing required keys
 * per language. _load_and_check_language_catalogs loads the file into LANGUAGE_CATALOGS, writes a
 * warning, and fills each missing key with the key itself. ScopedCatalogs puts the previous global
 * catalogs back after each startup test.
 */
#include "i18n/language_catalogs.h"

#include "core/program_folders.h"
#include "tests/i18n/fake_application.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sstream>

namespace orv {
namespace {

using test::TempDir;
using test::write_file;

// entries() is walked in the catalog's own order, so tests can compare key order as well as
// content.
std::vector<std::string> keys_of(const Catalog& catalog) {
    std::vector<std::string> keys;
    for (const auto& [key, text] : catalog.entries()) keys.push_back(key);
    return keys;
}

// The result is true only when every catalog in the set is empty, the state the loader gives for a
// file it cannot read.
bool all_empty(const LanguageCatalogs& catalogs) {
    for (const Catalog& catalog : catalogs.catalogs)
        if (!catalog.empty()) return false;
    return true;
}

// Every required key with a text, except the keys listed, for one language.
std::string complete_language(std::initializer_list<std::string_view> except = {}) {
    // The result is one JSON object text. For example, with keys help and open_photo and except
    // {"help"}, it is {"open_photo": "text of open_photo"}.
    std::string out = "{";
    bool first = true;
    for (std::string_view key : REQUIRED_LANGUAGE_KEYS) {
        if (std::find(except.begin(), except.end(), key) != except.end()) continue;
        // A comma goes before every member but the first written, which may not be the first key
        // if that key was skipped.
        if (!first) out += ", ";
        first = false;
        out.append("\"").append(key).append("\": \"text of ").append(key).append("\"");
    }
    return out + "}";
}

// This builds one warning line in the form "FR: key1, key2, ..." in REQUIRED_LANGUAGE_KEYS order,
// as the startup warning prints it.
std::string all_keys_line(std::string_view code) {
    std::string line = std::string(code) + ": ";
    for (std::size_t i = 0; i < REQUIRED_LANGUAGE_KEYS.size(); ++i) {
        if (i) line += ", ";
        line += REQUIRED_LANGUAGE_KEYS[i];
    }
    return line;
}

// Member order comes from the file, not sorted order. "xx" and the non-object IT and ES members
// are dropped, while EN, absent from the file, still has an empty catalog.
TEST(LanguageCatalogs, ReadsEachLanguageInFileOrderAndIgnoresOtherMembers) {
    TempDir dir;
    write_file(dir / "languages.json", R"({
        "version": 3,
        "languages": {
            "FR": {"zeta": "Z", "alpha": "A", "count": 3, "flag": false, "none": null, "list": ["a", 1]},
            "xx": {"ignored": "yes"},
            "DE": {"open_photo": "Foto \u00f6ffnen", "help": "Hilfe"},
            "IT": "not an object",
            "ES": []
        }
    })");
    const LanguageCatalogs catalogs = _load_language_catalogs(dir / "languages.json");
    EXPECT_EQ(keys_of(catalogs.at("FR")), (std::vector<std::string>{"zeta", "alpha", "count", "flag", "none", "list"}));
    // Non-string values become their compact JSON text: 3 gives "3", false gives "false", null
    // gives "null", and a list gives its items joined by ", ".
    EXPECT_EQ(*catalogs.at("FR").find("count"), "3");
    EXPECT_EQ(*catalogs.at("FR").find("flag"), "false");
    EXPECT_EQ(*catalogs.at("FR").find("none"), "null");
    EXPECT_EQ(*catalogs.at("FR").find("list"), "[\"a\", 1]");
    // The literal is split after the escape because a hex escape would otherwise swallow the
    // letters "ff" that follow it.
    EXPECT_EQ(*catalogs.at("DE").find("open_photo"), "Foto \xC3\xB6""ffnen");
    EXPECT_TRUE(catalogs.at("EN").empty());
    EXPECT_TRUE(catalogs.at("IT").empty());
    EXPECT_TRUE(catalogs.at("ES").empty());
    EXPECT_EQ(catalogs.find("xx"), nullptr);
}

// Every damage in the table makes the loader give up on the whole file rather than keep the
// readable parts.
TEST(LanguageCatalogs, EveryUnreadableFileGivesFiveEmptyCatalogs) {
    TempDir dir;
    const std::string good = R"({"languages": {"EN": {"help": "Help"}}})";
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + good},
        {"invalid UTF-8", R"({"languages": {"EN": {"help": "H)" "\xFF" R"("}}})"},
        {"invalid JSON", R"({"languages": {"EN": {"help": "Help"}})"},
        {"top level not an object", "[" + good + "]"},
        {"languages not an object", R"({"languages": ["EN"]})"},
        {"lower-case codes", R"({"languages": {"de": {"help": "Hilfe"}, "en": {"help": "Help"}}})"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        write_file(dir / "languages.json", c.content);
        EXPECT_TRUE(all_empty(_load_language_catalogs(dir / "languages.json"))) << c.what;
    }
    // A missing path and a folder path are treated like damaged files.
    EXPECT_TRUE(all_empty(_load_language_catalogs(dir / "missing.json")));
    EXPECT_TRUE(all_empty(_load_language_catalogs(dir.path())));  // a folder
    // The same file without the mark is read.
    write_file(dir / "languages.json", good);
    EXPECT_EQ(*_load_language_catalogs(dir / "languages.json").at("EN").find("help"), "Help");
}

// With every key set in every language, validation passes. Blank and empty texts count as missing.
// The error lists one line per incomplete language in table order, EN before IT.
TEST(LanguageCatalogs, ValidationNamesTheGapsOfEachLanguageInTableOrder) {
    LanguageCatalogs catalogs;
    for (Catalog& catalog : catalogs.catalogs)
        for (std::string_view key : REQUIRED_LANGUAGE_KEYS) catalog.set(key, "text");
    EXPECT_NO_THROW(_validate_language_catalogs(catalogs));

    catalogs.at("EN").set("help", " \t\n");        // blank counts as missing
    catalogs.at("EN").set("back_to_menu", "");
    catalogs.at("IT") = test::make_catalog({{"apply_result", "Applica"}});
    try {
        _validate_language_catalogs(catalogs);
        FAIL() << "incomplete catalogs passed the check";
    } catch (const LanguageCatalogError& error) {
        std::string it_line = "IT: ";
        // The IT line lists all required keys except the last, since i + 1 < size stops one short.
        // That matches IT holding only apply_result, which must therefore be the last required
        // key.
        for (std::size_t i = 0; i + 1 < REQUIRED_LANGUAGE_KEYS.size(); ++i)
            it_line += std::string(i ? ", " : "") + std::string(REQUIRED_LANGUAGE_KEYS[i]);
        EXPECT_EQ(std::string(error.what()), "Language files are incomplete:\nEN: back_to_menu, help\n" + it_line);
    }
}

TEST(LanguageCatalogs, StartupCheckWithoutAFileWarnsAboutEveryKeyAndShowsKeysAsTexts) {
    TempDir dir;
    // ScopedCatalogs({}) empties LANGUAGE_CATALOGS for this test and restores the previous
    // catalogs when the test ends.
    test::ScopedCatalogs keep({});
    std::ostringstream warnings;
    _load_and_check_language_catalogs(dir / "languages.json", warnings);

    std::string expected = "Sprachwarnung: Language files are incomplete:";
    for (std::string_view code : SUPPORTED_LANGUAGES) expected.append("\n").append(all_keys_line(code));
    // The warning starts with "Sprachwarnung: ", lists every supported language with every key,
    // and ends in one newline.
    EXPECT_EQ(warnings.str(), expected + "\n");
    for (std::string_view code : SUPPORTED_LANGUAGES) {
        EXPECT_EQ(keys_of(LANGUAGE_CATALOGS.at(code)).size(), REQUIRED_LANGUAGE_KEYS.size());
        // Each missing key is filled with its own name, so the interface shows keys where texts
        // are lacking.
        EXPECT_EQ(*LANGUAGE_CATALOGS.at(code).find("open_photo"), "open_photo");
    }
}

// FR has one extra key and a blank help. The warning lists every key for FR, help included, but
// only truly absent keys are filled. The filled keys follow the file's own order, and the complete
// languages are left alone.
TEST(LanguageCatalogs, StartupCheckKeepsBlankTextsAndAppendsMissingKeysAfterTheFileOrder) {
    TempDir dir;
    const std::string full = complete_language();
    write_file(dir / "languages.json",
               "{\"languages\": {\"DE\": " + full + ", \"EN\": " + full + ", \"ES\": " + full + ", \"IT\": " + full +
                   ", \"FR\": {\"zz_extra\": \"x\", \"help\": \" \"}}}");
    test::ScopedCatalogs keep({});
    std::ostringstream warnings;
    _load_and_check_language_catalogs(dir / "languages.json", warnings);

    EXPECT_EQ(warnings.str(), "Sprachwarnung: Language files are incomplete:\n" + all_keys_line("FR") + "\n");
    const Catalog& fr = LANGUAGE_CATALOGS.at("FR");
    // A blank text is reported but kept as written, not overwritten by the key name.
    EXPECT_EQ(*fr.find("help"), " ");  // named in the warning, but not filled
    EXPECT_EQ(*fr.find("open_photo"), "open_photo");
    const std::vector<std::string> keys = keys_of(fr);
    ASSERT_EQ(keys.size(), REQUIRED_LANGUAGE_KEYS.size() + 1);
    EXPECT_EQ(keys[0], "zz_extra");
    EXPECT_EQ(keys[1], "help");
    EXPECT_EQ(keys[2], "back_to_menu");
    EXPECT_EQ(*LANGUAGE_CATALOGS.at("DE").find("help"), "text of help");
}

TEST(LanguageCatalogs, CompleteCatalogsPassSilently) {
    TempDir dir;
    const std::string full = complete_language();
    std::string file = "{\"languages\": {";
    for (std::string_view code : SUPPORTED_LANGUAGES)
        file += std::string(code == "DE" ? "" : ", ") + "\"" + std::string(code) + "\": " + full;
    write_file(dir / "languages.json", file + "}}");
    test::ScopedCatalogs keep({});
    std::ostringstream warnings;
    _load_and_check_language_catalogs(dir / "languages.json", warnings);
    EXPECT_EQ(warnings.str(), "");
    EXPECT_EQ(*LANGUAGE_CATALOGS.at("IT").find("apply_result"), "text of apply_result");
}

TEST(LanguageCatalogs, PathsFollowTheFixedFolders) {
    const auto keep_base = RUNTIME_BASE_DIRECTORY;
    const auto keep_reg = ORV_REG_PATH;
    RUNTIME_BASE_DIRECTORY = "/opt/orv";
    ORV_REG_PATH = "/home/u/AppData/Roaming/zudoror";
    EXPECT_EQ(_languages_path(), std::filesystem::path("/opt/orv/languages.json"));
    EXPECT_EQ(_flag_image_path("EN"), std::filesystem::path("/opt/orv/flag_en.png"));
    EXPECT_EQ(_flag_image_path("IT"), std::filesystem::path("/opt/orv/flag_it.png"));
    EXPECT_EQ(_flag_image_path("XX"), std::filesystem::path());
    EXPECT_EQ(_language_file_path(), std::filesystem::path("/home/u/AppData/Roaming/zudoror/upscaler.bin"));
    RUNTIME_BASE_DIRECTORY = keep_base;
    ORV_REG_PATH = keep_reg;
}

}  // namespace
}  // namespace orv
