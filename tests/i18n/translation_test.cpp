/*
 * Tests the text lookups over hand-made LanguageCatalogs and the application members that read the
 * process-wide LANGUAGE_CATALOGS. A key that no catalog holds comes back unchanged, so finished
 * texts pass through. Reverse lookup searches every language in order and each catalog in file
 * order, exactly, with no trimming or case folding. Settings and the composed title are trimmed
 * and fall back only when nothing usable is stored. The member forms are checked to read the
 * current catalogs and language at each call, not a copy taken earlier.
 */
#include "core/text_format.h"
#include "i18n/translation.h"

#include "tests/i18n/fake_application.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

using test::make_catalog;

// DE puts zoom_label before view_100 with the same text, and EN pads app_name and app_title to
// show trimming. FR holds one key, and IT's catalog exists but stays empty.
LanguageCatalogs sample_catalogs() {
    LanguageCatalogs catalogs;
    catalogs.at("DE") = make_catalog({{"view_fit", "Einpassen"}, {"zoom_label", "100 %"}, {"view_100", "100 %"}});
    catalogs.at("EN") = make_catalog({{"view_fit", "Fit"}, {"view_100", "100 %"}, {"blank", " "},
                                      {"app_name", " ORV "}, {"app_title", " Upscaler\t"}});
    catalogs.at("FR") = make_catalog({{"view_fit", "Ajuster"}});
    return catalogs;
}

TEST(Translation, TrGivesTheStoredTextOrTheKeyItself) {
    const LanguageCatalogs catalogs = sample_catalogs();
    EXPECT_EQ(_tr(catalogs, "EN", "view_fit"), "Fit");
    EXPECT_EQ(_tr(catalogs, "FR", "view_fit"), "Ajuster");
    EXPECT_EQ(_tr(catalogs, "EN", "blank"), " ");                // not trimmed
    // An absent key yields the key itself, which is also why the finished text "Fit" at the end of
    // this test passes through.
    EXPECT_EQ(_tr(catalogs, "EN", "unknown_key"), "unknown_key");
    EXPECT_EQ(_tr(catalogs, "EN", ""), "");
    EXPECT_EQ(_tr(catalogs, "IT", "view_fit"), "view_fit");      // empty catalog
    EXPECT_EQ(_tr(catalogs, "XX", "view_fit"), "view_fit");      // no catalog
    EXPECT_EQ(_tr(catalogs, "EN", "Fit"), "Fit");                // a finished text passes
}

TEST(Translation, CanonicalTextTakesTheFirstMatchInLanguageAndFileOrder) {
    const LanguageCatalogs catalogs = sample_catalogs();
    // DE's zoom_label stands before view_100 and reads like EN's view_100.
    EXPECT_EQ(_canonical_text(catalogs, "100 %"), "zoom_label");
    EXPECT_EQ(_canonical_text(catalogs, "Ajuster"), "view_fit");
    EXPECT_EQ(_canonical_text(catalogs, "Fit"), "view_fit");
    // With no exact match the text itself is returned.
    EXPECT_EQ(_canonical_text(catalogs, "fit"), "fit");          // case matters
    EXPECT_EQ(_canonical_text(catalogs, "Fit "), "Fit ");        // white space matters
}

TEST(Translation, LanguageSettingTrimsAndUsesTheDefaultOnlyForAbsentKeys) {
    const LanguageCatalogs catalogs = sample_catalogs();
    EXPECT_EQ(_language_setting(catalogs, "EN", "app_name"), "ORV");
    // A key that is present but blank gives "" and not the default; the default is used only when
    // the key is missing.
    EXPECT_EQ(_language_setting(catalogs, "EN", "blank", "fallback"), "");
    // The default is trimmed too, so "  _sharpened " becomes "_sharpened".
    EXPECT_EQ(_language_setting(catalogs, "EN", "absent", "  _sharpened "), "_sharpened");
    EXPECT_EQ(_language_setting(catalogs, "EN", "absent"), "");
    // An unknown language also falls back to the default.
    EXPECT_EQ(_language_setting(catalogs, "XX", "app_name", "d"), "d");
}

TEST(Translation, AppTitleJoinsNameAndTitleOrFallsBack) {
    const struct {
        test::CatalogTexts texts;
        const char* title;
    } cases[] = {
        {{{"app_name", " ORV "}, {"app_title", " Upscaler\t"}}, "ORV Upscaler"},
        {{{"app_title", "Upscaler"}}, "Upscaler"},
        {{{"app_name", ""}, {"app_title", "Upscaler"}}, "Upscaler"},
        {{{"app_name", "ORV"}}, "ORV"},
        {{{"app_name", " "}, {"app_title", ""}}, "PROGRAMM"},
        {{}, "PROGRAMM"},
        // After the start-up gap filling the keys are their own texts.
        {{{"app_name", "app_name"}, {"app_title", "app_title"}}, "app_name app_title"},
    };
    // Each case gets fresh catalogs with only ES filled. The rule traced: both parts are trimmed
    // and joined by one space, either part alone is used when the other is empty, and both blank
    // gives "PROGRAMM".
    for (const auto& c : cases) {
        LanguageCatalogs catalogs;
        catalogs.at("ES") = make_catalog(c.texts);
        EXPECT_EQ(_compose_app_title(catalogs, "ES"), c.title);
    }
}

TEST(Translation, TrimWhitespaceHandlesUnicodeSpaces) {
    EXPECT_EQ(trim_whitespace("  a b \n"), "a b");
    // Only the surrounding spaces go; the two bytes of é stay.
    EXPECT_EQ(trim_whitespace("\xC2\xA0" "caf\xC3\xA9\xE3\x80\x80"), "caf\xC3\xA9");  // no-break and ideographic space
    EXPECT_EQ(trim_whitespace(" \t "), "");
}

// The members read LANGUAGE_CATALOGS at each call; emptying it near the end of this test changes
// the very next answer.
TEST(Translation, ApplicationMembersReadTheProcessCatalogsAtEachCall) {
    test::ScopedCatalogs keep(sample_catalogs());
    test::FakeApplication app("EN");
    EXPECT_EQ(app._tr("view_fit"), "Fit");
    EXPECT_EQ(app._compose_app_title(), "ORV Upscaler");
    app.set_language("DE");
    EXPECT_EQ(app._tr("view_fit"), "Einpassen");
    // DE has neither app_name nor app_title, so the title falls back to "PROGRAMM".
    EXPECT_EQ(app._compose_app_title(), "PROGRAMM");
    // Reverse lookup ignores the current language: the FR text resolves while the application is
    // set to DE.
    EXPECT_EQ(app._canonical_text("Ajuster"), "view_fit");
    EXPECT_EQ(app._language_setting("missing", "x"), "x");
    LANGUAGE_CATALOGS = {};
    EXPECT_EQ(app._tr("view_fit"), "view_fit");
}

}  // namespace
}  // namespace orv
