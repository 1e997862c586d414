/*
 * Tests set_text and set_placeholder_text, which show a key's text in the current language of the
 * widget's application once the translation hooks are installed. Each test gets sample catalogs
 * and a fake application in EN, and the hooks are reset and reinstalled around it. Finished texts
 * and keys the language lacks are shown as given. Nothing is translated while the hooks are reset
 * or while the application's language is empty.
 */
#include "i18n/widget_text.h"

#include "tests/i18n/fake_application.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace orv {
namespace {

using test::FakeApplication;

class WidgetTextTest : public testing::Test {
protected:
    // Resetting before installing puts the hooks in a known state whatever an earlier test did;
    // the destructor resets them so later tests start unhooked.
    WidgetTextTest() : catalogs_(sample()) {
        _reset_widget_translation_hooks_for_tests();
        _install_widget_translation_hooks();
    }
    ~WidgetTextTest() override { _reset_widget_translation_hooks_for_tests(); }

    static LanguageCatalogs sample() {
        LanguageCatalogs catalogs;
        catalogs.at("EN") = test::make_catalog({{"open_photo", "Open photo"}, {"help", "Help"}, {"hint", "Type here"}});
        catalogs.at("IT") = test::make_catalog({{"open_photo", "Apri foto"}, {"help", "Guida"}});
        return catalogs;
    }

    // Declared before app_, so the catalogs exist before the application is built and outlive it.
    test::ScopedCatalogs catalogs_;
    FakeApplication app_{"EN"};
};

TEST_F(WidgetTextTest, EveryWidgetKindShowsTheTextOfAKey) {
    // The widgets are children of app_ and are deleted with it, so the test never frees them.
    auto* label = new QLabel(&app_);
    auto* button = new QPushButton(&app_);
    auto* check = new QCheckBox(&app_);
    auto* radio = new QRadioButton(&app_);
    auto* entry = new QLineEdit(&app_);
    set_text(label, "open_photo");
    set_text(button, "help");
    set_text(check, "open_photo");
    set_text(radio, "help");
    set_text(entry, "open_photo");
    set_placeholder_text(entry, "hint");
    EXPECT_EQ(label->text(), "Open photo");
    EXPECT_EQ(button->text(), "Help");
    EXPECT_EQ(check->text(), "Open photo");
    EXPECT_EQ(radio->text(), "Help");
    EXPECT_EQ(entry->text(), "Open photo");
    EXPECT_EQ(entry->placeholderText(), "Type here");
}

TEST_F(WidgetTextTest, FinishedTextsPassAndTheLanguageIsReadAtEachCall) {
    auto* label = new QLabel(&app_);
    // A text that is not a key is shown unchanged.
    set_text(label, "Apri foto");
    EXPECT_EQ(label->text(), "Apri foto");
    app_.set_language("IT");
    set_text(label, "open_photo");
    EXPECT_EQ(label->text(), "Apri foto");
    // There is no fallback to EN: a key IT lacks is shown as the key.
    set_text(label, "hint");  // IT lacks it
    EXPECT_EQ(label->text(), "hint");
}

TEST_F(WidgetTextTest, NothingIsTranslatedBeforeInstallationOrWithoutAnApplication) {
    auto* label = new QLabel(&app_);
    // With the hooks reset, set_text shows the key itself.
    _reset_widget_translation_hooks_for_tests();
    set_text(label, "open_photo");
    EXPECT_EQ(label->text(), "open_photo");

    _install_widget_translation_hooks();
    _install_widget_translation_hooks();  // twice is harmless
    set_text(label, "open_photo");
    EXPECT_EQ(label->text(), "Open photo");
    // An empty language is treated as no language chosen, so keys stay untranslated.
    app_.set_language("");  // the application has not chosen a language yet
    set_text(label, "help");
    EXPECT_EQ(label->text(), "help");
}

}  // namespace
}  // namespace orv
