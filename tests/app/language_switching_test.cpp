/*
 * Drives the main window's language switch and checks what it changes: the label of every control,
 * the selected segments, the saved language code, the error box when that code cannot be saved,
 * and the look of the flag bar. shown_texts collects the window's texts in a fixed order, and
 * expected_texts builds the same list from the catalogs, so one comparison covers every control.
 * text_of reads a catalog entry and returns the key itself when the entry is missing, which is
 * also what the window shows when it has no catalog.
 */
#include "tests/app/root_fixture.h"
#include "tests/workspace/panel_test_access.h"
#include "workspace/segmented_button.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace orv {
namespace {

using LanguageSwitching = test::RootFixture;

// Every text of the main window that the switch re-labels, in one list.
QStringList shown_texts(DarodoZidoredIru& app) {
    // The order here must match expected_texts entry for entry, because the two lists are compared
    // as wholes.
    QStringList texts{app.windowTitle(), app.app_name_label->text(), app.help_button->text(),
                      app.open_button->text(), internals(app).sidebar_title_label()->text(),
                      internals(app).sidebar_description_label()->text(), app.view_hint_label->text(), app.size_title->text(),
                      app._slider_rows[0].label->text(), app.remove_button->text(), app.cancel_button->text(),
                      app.save_button->text(), app.progress_text_label->text(), app.workspace_title_label->text(),
                      app.status_label->text()};
    // The segment values of the three selectors come last, in the same order as the last six keys
    // of expected_texts.
    texts << app.tool_selector->values() << app.view_selector->values() << app.size_selector->values();
    return texts;
}

QString text_of(const char* language, const char* key) {
    const std::string* text = LANGUAGE_CATALOGS.at(language).find(key);
    // With no entry, the key itself stands in, so the expected text for a missing catalog is the
    // key, as the window shows it.
    return text ? QString::fromStdString(*text) : QString(key);
}

// What shown_texts must read in language (the shipped logo is present, so the header shows the
// title part only).
QStringList expected_texts(const char* language) {
    // The window title joins name and title with a space and is trimmed, so an empty app_name
    // still gives just the title and no leading space.
    const QString title = text_of(language, "app_name") + " " + text_of(language, "app_title");
    QStringList texts{title.trimmed(), text_of(language, "app_title").trimmed()};
    for (const char* key : {"help", "open_photo", "sidebar_title", "sidebar_description", "view_hint",
                            "sharpen_size_title"})
        texts << text_of(language, key);
    // The strength row's label reads the percent text with its placeholder filled, e.g. "{value}
    // %" gives "100 %" at the starting strength.
    texts << text_of(language, "percent_value").replace("{value}", "100");
    for (const char* key : {"sharpen_button", "cancel_button", "save_result", "progress", "workspace_title",
                            "no_image_open", "preview_original", "preview_result", "view_fit", "view_100",
                            "size_2x", "size_4x"})
        texts << text_of(language, key);
    return texts;
}

TEST_F(LanguageSwitching, FlagClickRelabelsEveryControlKeepsTheChoicesAndSavesTheCode) {
    DarodoZidoredIru& app = make_root();
    // Choose the non-default segments first, so the switch is seen to keep choices that differ
    // from the start.
    app.tool_selector->segment(text_of("EN", "preview_original"))->click();
    app.view_selector->segment(text_of("EN", "view_100"))->click();
    app.size_selector->segment(text_of("EN", "size_4x"))->click();
    EXPECT_EQ(shown_texts(app), expected_texts("EN"));

    ASSERT_EQ(app._language_button_groups.size(), 1u);
    // The first flag of the bar is DE, as the bar is ordered by code.
    app._language_button_groups[0][0].second->click();  // DE

    // The chosen code is saved as the whole content of this file under the settings folder.
    EXPECT_EQ(test::read_file(ORV_REG_PATH / "upscaler.bin"), "DE");
    EXPECT_EQ(app.current_language(), "DE");
    EXPECT_EQ(shown_texts(app), expected_texts("DE"));
    // The stored choices now hold the German texts of the same keys, so they follow the language
    // rather than staying in English.
    EXPECT_EQ(app.tool_mode.get(), text_of("DE", "preview_original"));
    EXPECT_EQ(app.view_selector->selected(), text_of("DE", "view_100"));
    EXPECT_EQ(app.size_selector->selected(), text_of("DE", "size_4x"));
}

TEST_F(LanguageSwitching, UnwritableSettingsShowTheBoxInTheOldLanguageAndChangeNothing) {
    DarodoZidoredIru& app = make_root();
    const QStringList before = shown_texts(app);
    // A plain file put where the settings folder should be means the settings file cannot be
    // created, so saving fails.
    std::filesystem::remove_all(ORV_REG_PATH);
    test::write_file(ORV_REG_PATH, "");
    app._select_language("FR");
    EXPECT_EQ(app.current_language(), "EN");
    EXPECT_EQ(shown_texts(app), before);
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, DialogKind::error);
    // The error title comes from the English catalog, because the window never switched.
    EXPECT_EQ(QString::fromStdString(dialogs->calls[0].title), text_of("EN", "language_save_failed_title"));
}

TEST_F(LanguageSwitching, UnsupportedCodeChangesAndWritesNothing) {
    DarodoZidoredIru& app = make_root();
    app._select_language("PT");
    EXPECT_FALSE(std::filesystem::exists(ORV_REG_PATH / "upscaler.bin"));
    EXPECT_EQ(app.current_language(), "EN");
    // Lower-case "fr" is taken as FR, while "PT" is refused outright because it is no supported
    // language.
    app._select_language("fr");
    EXPECT_EQ(app.current_language(), "FR") << "a code is taken in any letter case";
}

TEST_F(LanguageSwitching, MissingOrBrokenLanguageFileLeavesKeysAndTheFallbackTitle) {
    // Two rounds: an empty string means the file is deleted, anything else is written as a cut-off
    // JSON text.
    for (const char* content : {"", "{ \"languages\": "}) {
        DarodoZidoredIru& app = make_root();
        app.size_selector->segment(text_of("EN", "size_4x"))->click();
        if (*content)
            test::write_file(program / "languages.json", content);
        else
            std::filesystem::remove(program / "languages.json");
        app._select_language("EN");
        // Without a catalog the title falls back to this fixed text, and every other label shows
        // its key.
        EXPECT_EQ(app.windowTitle(), "PROGRAMM");
        EXPECT_EQ(app.open_button->text(), "open_photo");
        EXPECT_EQ(app.tool_selector->values(), QStringList({"preview_original", "preview_result"}));
        EXPECT_EQ(app.size_mode.get(), "size_4x") << "the choice survives as its key";
        EXPECT_EQ(app.size_selector->selected(), "size_4x");
        // Put the shipped file back and reload the catalogs so that the next round starts from a
        // working state.
        std::filesystem::copy_file(std::filesystem::current_path() / "languages.json", program / "languages.json",
                                   std::filesystem::copy_options::overwrite_existing);
        LANGUAGE_CATALOGS = _load_language_catalogs();
        root.reset();
    }
}

TEST_F(LanguageSwitching, ClickingTheActiveFlagRewritesAndReloads) {
    DarodoZidoredIru& app = make_root();
    app._select_language("EN");
    // Overwrite the saved code with something else, so that only a fresh write can make it read EN
    // again.
    test::write_file(ORV_REG_PATH / "upscaler.bin", "xx");
    const std::string edited = std::string(R"({"languages": {"EN": {"open_photo": "Pick a photo"}}})");
    test::write_file(program / "languages.json", edited);
    // Index 1 is the EN flag, the language that is already active, yet the click still writes the
    // code and reloads the edited file.
    app._language_button_groups[0][1].second->click();
    EXPECT_EQ(test::read_file(ORV_REG_PATH / "upscaler.bin"), "EN");
    EXPECT_EQ(app.open_button->text(), "Pick a photo");
}

TEST_F(LanguageSwitching, FlagBarShowsPicturesOrTheCodeInTheActiveColour) {
    // IT loses its picture and FR gets a file that is no picture, so both flags must fall back to
    // showing their code as text.
    std::filesystem::remove(program / "flag_it.png");
    test::write_file(program / "flag_fr.png", "not a picture");
    DarodoZidoredIru& app = make_root();
    const auto bar = app._language_button_groups.at(0);  // a copy: recolouring rebuilds the registry
    ASSERT_EQ(bar.size(), 5u);
    for (const auto& [code, button] : bar) {
        EXPECT_EQ(button->size(), QSize(44, 30));
        const bool missing = code == "IT" || code == "FR";
        EXPECT_EQ(button->text(), missing ? QString::fromStdString(code) : QString()) << code;
        if (!missing) {
            // The icon is two pixels narrower and lower than the 44 by 30 button, leaving one
            // pixel free on each side.
            EXPECT_EQ(button->iconSize(), QSize(42, 28));
        }
    }
    // bar[4] is IT; inactive flags carry the grey-blue text colour and the active one white.
    EXPECT_NE(bar[4].second->styleSheet().indexOf("color: #d7deea"), -1);
    app._select_language("IT");
    EXPECT_NE(bar[4].second->styleSheet().indexOf("color: #ffffff"), -1);
    EXPECT_NE(bar[1].second->styleSheet().indexOf("color: #d7deea"), -1);
}

TEST_F(LanguageSwitching, DestroyedBarLeavesTheRegistry) {
    DarodoZidoredIru& app = make_root();
    auto* extra = new QWidget(&app);
    // A second bar on another widget adds a second group; deleting that bar alone leaves its group
    // registered until the refresh drops it.
    delete app._build_language_flag_bar(extra);
    ASSERT_EQ(app._language_button_groups.size(), 2u);
    app._refresh_language_buttons();
    EXPECT_EQ(app._language_button_groups.size(), 1u);
}

}  // namespace
}  // namespace orv
