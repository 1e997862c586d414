// The main window in each of the five languages, as a user sees it: every sidebar control fits
// its column in both modes, Qt's own texts (dialog buttons) speak the language and follow the flag
// bar, the flags say which language they choose, and the windows carry the program icon.
#include "i18n/language_catalogs.h"
#include "tests/app/root_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace orv {
namespace {

using EveryLanguage = test::RootFixture;

// Fixes the start language and chooses stand-alone or integrated mode; every other field keeps its
// default.
CommandLineOptions options_for(std::string_view code, bool integrated) {
    CommandLineOptions options;
    options.language = std::string(code);
    options.integrated = integrated;
    return options;
}

// Names a widget in failure messages by its text where it has one, else by its class.
QString what(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget)) return "label '" + label->text() + "'";
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return "button '" + button->text() + "'";
    return widget->metaObject()->className();
}

// Every control that shows text in the column, with what is wrong with it, if anything.
QStringList misfits(const QWidget* column, int column_width) {
    QStringList found;
    for (const QWidget* widget : column->findChildren<QWidget*>()) {
        // Controls hidden in this mode are left out.
        if (!widget->isVisibleTo(column)) continue;
        const auto* label = qobject_cast<const QLabel*>(widget);
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        if (!label && !button) continue;
        // The top-left corner is mapped into the column's coordinates, so nested controls are
        // measured against the column's own edges.
        const QRect place(widget->mapTo(column, QPoint(0, 0)), widget->size());
        // right() is left + width - 1. For example, left 0 and width 200 give 199, which fits a
        // column of 200.
        if (place.left() < 0 || place.right() >= column_width)
            found << what(widget) + QString(" spans %1..%2 of %3").arg(place.left()).arg(place.right()).arg(column_width);
        // Wrapping labels grow downward, so they are checked for the height they need at their
        // width. Other controls are checked for the width they ask for.
        if (label && label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height()) found << what(widget) + " is cut off below";
        } else if (widget->sizeHint().width() > widget->width()) {
            found << what(widget) + QString(" needs %1 px, has %2").arg(widget->sizeHint().width()).arg(widget->width());
        }
    }
    return found;
}

// Every supported language is tried in both modes, with a fixed 1400x900 window. processEvents
// lets the layouts settle before anything is measured.
TEST_F(EveryLanguage, EverySidebarControlFitsItsColumnInBothModes) {
    for (const bool integrated : {false, true}) {
        for (const std::string_view code : SUPPORTED_LANGUAGES) {
            const std::string mode = std::string(code) + (integrated ? ", integrated" : ", stand-alone");
            DarodoZidoredIru& app = make_root(options_for(code, integrated));
            ASSERT_NE(app.sidebar, nullptr) << mode;
            app.setGeometry(0, 0, 1400, 900);
            app.show();
            QApplication::processEvents();
            const QWidget* viewport = app.sidebar->viewport();
            const QWidget* content = app.sidebar->widget();
            // Controls are checked against the viewport's width, so the column must be exactly
            // that wide.
            EXPECT_EQ(content->width(), viewport->width()) << mode << ": the column is wider than the sidebar";
            QStringList wrong = misfits(content, viewport->width());
            if (app.back_frame) wrong << misfits(app.back_frame, app.back_frame->width());
            EXPECT_TRUE(wrong.isEmpty()) << mode << ": " << wrong.join("; ").toStdString();
            // Resets the fixture's root so each round builds a fresh one.
            root.reset();
        }
    }
}

// Reads the Yes text that Qt gives a new message box at this moment.
QString yes_button_text() {
    QMessageBox box(QMessageBox::Question, "t", "m", QMessageBox::Yes | QMessageBox::No);
    return box.button(QMessageBox::Yes)->text();
}

// The root starts in French and then switches through the flags. The final switch back to EN
// leaves Qt's texts in English for what follows.
TEST_F(EveryLanguage, QtsOwnTextsSpeakTheLanguageFromTheStartAndFollowTheFlags) {
    DarodoZidoredIru& app = make_root(options_for("FR", false));
    EXPECT_EQ(yes_button_text(), "&Oui");
    app._select_language("DE");
    EXPECT_EQ(yes_button_text(), "&Ja");
    app._select_language("EN");
    EXPECT_EQ(yes_button_text(), "&Yes");
    app._select_language("IT");
    EXPECT_EQ(yes_button_text(), QString::fromUtf8("&Sì"));
    app._select_language("EN");
}

// The first flag group's tooltips and accessible names must be each language's own name, in the
// group's order.
TEST_F(EveryLanguage, FlagsNameTheirLanguageInItsOwnWords) {
    DarodoZidoredIru& app = make_root();
    ASSERT_FALSE(app._language_button_groups.empty());
    QStringList tips, spoken;
    for (const auto& [code, button] : app._language_button_groups.front()) {
        ASSERT_TRUE(button);
        tips << button->toolTip();
        spoken << button->accessibleName();
    }
    const QStringList names{"Deutsch", "English", QString::fromUtf8("Español"), QString::fromUtf8("Français"),
                            "Italiano"};
    EXPECT_EQ(tips, names);
    EXPECT_EQ(spoken, names);
}

// The application icon is cleared first, so the checks show that building the root sets an icon
// with 16- and 256-pixel sizes and that the root uses that same icon.
TEST_F(EveryLanguage, EveryWindowCarriesTheProgramIcon) {
    QApplication::setWindowIcon(QIcon());
    DarodoZidoredIru& app = make_root();
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16))) << sizes.size();
    EXPECT_TRUE(sizes.contains(QSize(256, 256))) << sizes.size();
    EXPECT_EQ(app.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
}

}  // namespace
}  // namespace orv
