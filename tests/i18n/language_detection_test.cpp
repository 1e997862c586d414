/*
 * These tests cover choosing the interface language. The Windows UI language id is mapped first,
 * then the language part of a locale name, and English comes last. Parameterless
 * _detect_windows_language asks a query installed through set_ui_language_query, which may throw.
 * _read_language_preference accepts a saved file only when it trims and upper-cases to a supported
 * code. _load_application_language prefers that saved choice over detection.
 */
#include "i18n/language_detection.h"

#include "i18n/language_catalogs.h"
#include "core/program_folders.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

using test::TempDir;
using test::write_file;

TEST(LanguageDetection, MapsThePrimaryUiLanguage) {
    const struct {
        std::uint32_t id;
        std::optional<std::string> code;
    } cases[] = {
        {0x0407, "DE"}, {0x0807, "DE"}, {0x0409, "EN"}, {0x0809, "EN"}, {0x0C0A, "ES"}, {0x040A, "ES"},
        {0x040C, "FR"}, {0x0C0C, "FR"}, {0x0410, "IT"}, {0x0810, "IT"}, {0x0416, std::nullopt}, {0x0000, std::nullopt},
    };
    // std::hex prints the failing id in hexadecimal, as the table writes it.
    for (const auto& c : cases) EXPECT_EQ(_language_from_ui_language_id(c.id), c.code) << std::hex << c.id;
    EXPECT_EQ(_language_from_ui_language_id(std::nullopt), std::nullopt);
}

// The letters before '_', '-' or '.' are taken case-insensitively. A name that begins with a
// separator, or whose language is not offered, gives nothing.
TEST(LanguageDetection, TakesTheLanguagePartOfTheLocaleName) {
    const struct {
        const char* name;
        std::optional<std::string> code;
    } cases[] = {
        {"de_DE", "DE"}, {"fr-CA", "FR"}, {"it_IT.UTF-8", "IT"}, {"es", "ES"}, {"EN_us", "EN"},
        {"pt_BR", std::nullopt}, {"C", std::nullopt}, {"", std::nullopt}, {"_DE", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(_language_from_locale_name(c.name), c.code) << c.name;
}

TEST(LanguageDetection, FallsThroughUiLanguageThenLocaleThenEnglish) {
    // The UI language wins over the locale; the locale is asked only when the id maps to nothing.
    EXPECT_EQ(_detect_windows_language(0x0807, "fr_FR"), "DE");
    EXPECT_EQ(_detect_windows_language(0x0416, "it_IT"), "IT");  // Portuguese is not offered
    EXPECT_EQ(_detect_windows_language(0x0416, "pt_BR"), "EN");
    EXPECT_EQ(_detect_windows_language(std::nullopt, ""), "EN");
}

TEST(LanguageDetection, AsksTheInstalledQueryAndSurvivesItsFailure) {
    // The parameterless form uses this installed query instead of the system's.
    set_ui_language_query([] { return std::optional<std::uint32_t>(0x040C); });
    EXPECT_EQ(_detect_windows_language(), "FR");
    set_ui_language_query([]() -> std::optional<std::uint32_t> { throw std::runtime_error("no kernel32"); });
    // When the query throws, detection still returns a supported code; this test does not fix
    // which one.
    EXPECT_TRUE(is_supported_language(_detect_windows_language()));
    // Clearing the hook keeps the fake query from reaching later tests.
    set_ui_language_query(nullptr);
}

// Leading and trailing white space are trimmed and letters upper-cased. Inner spaces, a region
// part, a byte-order mark and invalid UTF-8 are all refused.
TEST(LanguagePreference, AcceptsOnlyASupportedCodeAfterTrimmingAndUpperCasing) {
    TempDir dir;
    const auto file = dir / "upscaler.bin";
    const struct {
        std::string content;
        std::optional<std::string> code;
    } cases[] = {
        {" fr\n", "FR"},
        {"IT", "IT"},
        {"\t\r\nde  ", "DE"},
        {"EN-US", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"D E", std::nullopt},
        {"\xEF\xBB\xBF" "DE", std::nullopt},  // a byte-order mark is not white space
        {"d\xFF", std::nullopt},              // invalid UTF-8
    };
    for (const auto& c : cases) {
        write_file(file, c.content);
        EXPECT_EQ(_read_language_preference(file), c.code) << c.content;
    }
    EXPECT_EQ(_read_language_preference(dir / "missing.bin"), std::nullopt);
    EXPECT_EQ(_read_language_preference(dir.path()), std::nullopt);  // a folder
}

TEST(LanguagePreference, ApplicationLanguageIsTheSavedOneElseTheDetectedOne) {
    TempDir dir;
    const auto keep = ORV_REG_PATH;
    // ORV_REG_PATH points into the temporary folder, which is not created yet, so the first lookup
    // finds no file.
    ORV_REG_PATH = dir / "zudoror";
    set_ui_language_query([] { return std::optional<std::uint32_t>(0x0410); });
    EXPECT_EQ(_load_application_language(), "IT");  // no file yet
    std::filesystem::create_directories(ORV_REG_PATH);
    write_file(ORV_REG_PATH / "upscaler.bin", "es");
    EXPECT_EQ(_load_application_language(), "ES");
    write_file(ORV_REG_PATH / "upscaler.bin", "klingon");
    // Unsupported saved content falls back to detection instead of failing.
    EXPECT_EQ(_load_application_language(), "IT");
    set_ui_language_query(nullptr);
    ORV_REG_PATH = keep;
}

}  // namespace
}  // namespace orv
