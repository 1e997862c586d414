/*
 * _application_from_parent walks from a widget up through its Qt parents to the nearest
 * LanguageContext whose language is not empty. A widget with no such ancestor falls back to
 * registered_application(), which names a live application while one exists and nullptr once it is
 * destroyed.
 */
#include "i18n/language_context.h"

#include "tests/i18n/fake_application.h"

#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

namespace orv {
namespace {

using test::FakeApplication;

TEST(ApplicationFromParent, FindsTheApplicationFromAnyWidgetInsideIt) {
    FakeApplication app("FR");
    // The panel and label are owned by app through Qt parenting and are deleted with it.
    auto* panel = new QWidget(&app);
    auto* label = new QLabel(panel);
    EXPECT_EQ(_application_from_parent(label), &app);
    EXPECT_EQ(_application_from_parent(panel), &app);
    EXPECT_EQ(_application_from_parent(&app), &app);
    EXPECT_EQ(_application_from_parent(nullptr), nullptr);
}

TEST(ApplicationFromParent, FindsNothingBeforeTheApplicationHasALanguage) {
    FakeApplication app;  // constructor has not chosen a language yet
    QLabel label(&app);
    // An empty language makes the application invisible even to its own children.
    EXPECT_EQ(_application_from_parent(&label), nullptr);
    app.set_language("DE");
    EXPECT_EQ(_application_from_parent(&label), &app);
}

TEST(ApplicationFromParent, ASeparateWindowBelongsToTheProcessApplication) {
    // The window is declared before app so that it outlives the application and can be checked
    // after app is destroyed.
    QWidget separate_window;
    {
        FakeApplication app("IT");
        EXPECT_EQ(registered_application(), &app);
        EXPECT_EQ(_application_from_parent(&separate_window), &app);
    }
    EXPECT_EQ(registered_application(), nullptr);
    EXPECT_EQ(_application_from_parent(&separate_window), nullptr);
}

TEST(ApplicationFromParent, TheNearestContextWithALanguageWins) {
    FakeApplication outer("EN");
    auto* inner = new FakeApplication("ES");
    inner->setParent(&outer);
    QLabel* label = new QLabel(inner);
    EXPECT_EQ(_application_from_parent(label), inner);
    // Clearing the inner language makes the search continue past inner to outer.
    inner->set_language("");
    EXPECT_EQ(_application_from_parent(label), &outer);
}

}  // namespace
}  // namespace orv
