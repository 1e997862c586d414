// The main window as start-up builds it, driven from the keyboard and through Qt's accessibility
// interfaces: the Tab stops including the language flags, and flags that say and show which
// language is active.
#include "tests/app/root_fixture.h"
#include "tests/workspace/panel_test_access.h"
#include "workspace/segmented_button.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QFrame>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace orv {
namespace {

struct KeyboardAccess : test::RootFixture {
    DarodoZidoredIru& shown_root(CommandLineOptions options = english()) {
        DarodoZidoredIru& app = make_root(std::move(options));
        app.resize(1400, 900);
        app.show();
        app.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&app));
        return app;
    }

    // The widgets Tab reaches from the window, until one comes round again.
    static std::vector<QWidget*> tab_round(DarodoZidoredIru& app) {
        app.setFocus();
        std::vector<QWidget*> seen;
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (std::find(seen.begin(), seen.end(), now) != seen.end()) break;
            seen.push_back(now);
        }
        return seen;
    }

    static std::vector<QWidget*> flags(DarodoZidoredIru& app) {
        std::vector<QWidget*> buttons;
        for (const auto& [code, button] : app._language_button_groups.at(0)) buttons.push_back(button);
        return buttons;
    }
};

TEST_F(KeyboardAccess, TabReadsTheSidebarDownThenTheHeaderFlagsAndHelp) {
    DarodoZidoredIru& app = shown_root();
    std::vector<QWidget*> expected{app.open_button, app.tool_selector->tab_stop(), app.view_selector->tab_stop(),
                                   app.size_selector->tab_stop(), internals(app).strength_slider()};
    for (QWidget* flag : flags(app)) expected.push_back(flag);
    expected.push_back(app.help_button);
    EXPECT_EQ(tab_round(app), expected);
}

TEST_F(KeyboardAccess, IntegratedModeSkipsTheHiddenOpenButtonAndFlagsAndReachesBack) {
    CommandLineOptions options = english();
    options.integrated = true;
    DarodoZidoredIru& app = shown_root(options);
    ASSERT_NE(app.back_button, nullptr);
    const std::vector<QWidget*> expected{app.tool_selector->tab_stop(), app.view_selector->tab_stop(),
                                         app.size_selector->tab_stop(), internals(app).strength_slider(),
                                         app.back_button, app.help_button};
    EXPECT_EQ(tab_round(app), expected);
}

TEST_F(KeyboardAccess, TheActiveFlagIsCheckedAndFramedAndPressChoosesALanguage) {
    DarodoZidoredIru& app = shown_root();
    const auto active = [&] {
        QStringList codes;
        for (const auto& [code, button] : app._language_button_groups.at(0)) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
            EXPECT_EQ(face->role(), QAccessible::RadioButton) << code;
            if (face->state().checked) codes << QString::fromStdString(code);
        }
        return codes;
    };
    // The frame: the pixel left of the picture is white on the active flag only.
    const auto framed = [&] {
        QApplication::processEvents();
        const QImage header = app.header->grab().toImage();
        QStringList codes;
        for (const auto& [code, button] : app._language_button_groups.at(0)) {
            const QPoint left = button->mapTo(app.header, QPoint(0, button->height() / 2));
            const qreal ratio = header.devicePixelRatio();
            if (header.pixelColor(int(left.x() * ratio), int(left.y() * ratio)) == QColor("#ffffff"))
                codes << QString::fromStdString(code);
        }
        return codes;
    };
    EXPECT_EQ(active(), QStringList{"EN"});
    EXPECT_EQ(framed(), QStringList{"EN"});
    QWidget* german = flags(app).at(0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(german)->text(QAccessible::Name), "Deutsch");

    QAccessible::queryAccessibleInterface(german)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(app.current_language(), "DE");
    EXPECT_EQ(active(), QStringList{"DE"});
    EXPECT_EQ(framed(), QStringList{"DE"});
    // Toggle, as some tools send it, never leaves no language marked.
    QAccessible::queryAccessibleInterface(german)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(active(), QStringList{"DE"});

    // A choice that cannot be saved marks nothing new.
    std::filesystem::remove_all(ORV_REG_PATH);
    test::write_file(ORV_REG_PATH, "");
    QWidget* french = flags(app).at(3);
    french->setFocus();
    QTest::keyClick(french, Qt::Key_Space);
    EXPECT_EQ(app.current_language(), "DE");
    EXPECT_EQ(active(), QStringList{"DE"});
    EXPECT_EQ(dialogs->last().kind, DialogKind::error);
}

// What a screen reader announces walking the window with Tab from the start: the control that has
// the focus at once, then each stop by its name and role, the header's logo by its name too.
TEST_F(KeyboardAccess, AScreenReaderHearsTheFirstControlAtOnceAndANameForEveryStop) {
    DarodoZidoredIru& app = shown_root();
    EXPECT_EQ(QApplication::focusWidget(), app.open_button.data());
    ASSERT_NE(app.logo_label, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(app.logo_label)->text(QAccessible::Name), "ORV");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(app.logo_label)->role(), QAccessible::Graphic);

    QStringList heard;
    for (int i = 0; i < 30; ++i) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        const QString said = face->text(QAccessible::Name);
        if (heard.contains(said)) break;
        EXPECT_NE(face->role(), QAccessible::Client) << said.toStdString();  // a "filler" says nothing
        heard << said;
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Tab);
    }
    EXPECT_EQ(heard, QStringList({"Open photo", "Result", "Fit", "2x", "AI strength", "Deutsch", "English", "Español",
                                  "Français", "Italiano", "Help"}));
}

TEST_F(KeyboardAccess, TheArrowsGoAlongTheFlagsWithoutChoosingAndF1OpensTheHelpPage) {
    DarodoZidoredIru& app = shown_root();
    const std::vector<QWidget*> flag = flags(app);
    flag.at(4)->setFocus(Qt::TabFocusReason);  // Italiano
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), flag.at(0));  // round the end to Deutsch
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), flag.at(1));
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), flag.at(0));
    EXPECT_EQ(app.current_language(), "EN");  // moving chose nothing
    // Right on the help button stays there, as on every command button.
    app.help_button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), app.help_button.data());

    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Space, Qt::NoModifier);
    ASSERT_EQ(opened.size(), 1u);
    flag.at(0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    ASSERT_EQ(app.current_language(), "DE");
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_F1);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].fileName(), "en.html");
    EXPECT_EQ(opened[1].fileName(), "de.html");  // the help of the language now shown
    EXPECT_EQ(app.help_button->toolTip(), "Hilfe (F1)");
}

}  // namespace
}  // namespace orv
