// Qt's own texts in the interface language, from the qtbase_*.qm files that ship beside the
// executable (the tests run there); and the Qt dialogs giving the focus back when they close.
#include "core/program_folders.h"
#include "i18n/qt_dialog_backend.h"
#include "i18n/toolkit_translation.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace orv {
namespace {

// The Yes and No texts Qt puts on a question box.
struct ButtonTexts {
    QString yes, no;
};

// The box is built but never shown; its buttons take their texts from whatever Qt translation is
// installed at that moment.
ButtonTexts question_buttons() {
    QMessageBox box(QMessageBox::Question, "t", "m", QMessageBox::Yes | QMessageBox::No);
    return {box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text()};
}

// Reinstalling English after each test leaves Qt's English texts for whatever runs next, in any
// order.
struct ToolkitTranslation : ::testing::Test {
    void TearDown() override { install_toolkit_translation("EN", RUNTIME_BASE_DIRECTORY); }
};

TEST_F(ToolkitTranslation, MessageBoxButtonsSpeakEveryLanguageAndSwitchBack) {
    struct Case {
        const char* code;
        const char* yes;
        const char* no;
    };
    // The expected texts keep Qt's & mnemonic marks. They are UTF-8 literals, so fromUtf8 is
    // needed for í and ì to compare.
    const Case cases[] = {{"FR", "&Oui", "&Non"}, {"DE", "&Ja", "&Nein"}, {"ES", "&Sí", "&No"},
                          {"IT", "&Sì", "&No"},   {"EN", "&Yes", "&No"}};
    // EN comes last, so the loop also proves that a later install replaces an earlier language.
    for (const Case& c : cases) {
        EXPECT_TRUE(install_toolkit_translation(c.code, RUNTIME_BASE_DIRECTORY)) << c.code;
        const ButtonTexts texts = question_buttons();
        EXPECT_EQ(texts.yes, QString::fromUtf8(c.yes)) << c.code;
        EXPECT_EQ(texts.no, QString::fromUtf8(c.no)) << c.code;
    }
}

TEST_F(ToolkitTranslation, AMissingFileLeavesQtsEnglishTexts) {
    ASSERT_TRUE(install_toolkit_translation("FR", RUNTIME_BASE_DIRECTORY));
    test::TempDir empty;
    // A failed install returns false and drops the French already installed; the next line expects
    // English, not French.
    EXPECT_FALSE(install_toolkit_translation("FR", empty.path()));
    EXPECT_EQ(question_buttons().yes, "&Yes");
    // The file name is "qtbase_" plus the lowercased code plus ".qm".
    EXPECT_EQ(toolkit_translation_file("IT"), "qtbase_it.qm");
}

// The save dialog as the program shows it, looked at while it runs and then cancelled.
struct ShownSaveDialog {
    // The defaults remain when no file dialog is the active modal widget; the button and label
    // lists then stay empty.
    bool asks_before_overwriting = true;
    QStringList buttons;
    QStringList labels;
};

ShownSaveDialog look_at_save_dialog(bool confirm_overwrite) {
    ShownSaveDialog seen;
    // Queued before save_as blocks, this runs once the dialog's event loop turns. Capturing seen
    // by reference holds because save_as returns before this function does.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen.asks_before_overwriting = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        for (auto* button : dialog->findChildren<QPushButton*>()) seen.buttons << button->text();
        for (auto* label : dialog->findChildren<QLabel*>()) seen.labels << label->text();
        // Rejecting ends the modal loop, so save_as returns.
        dialog->reject();
    });
    FileDialogOptions options;
    options.title = "Save";
    options.confirm_overwrite = confirm_overwrite;
    QtDialogBackend().save_as(nullptr, options);
    return seen;
}

TEST_F(ToolkitTranslation, TheSaveDialogSpeaksTheLanguageAndAsksAboutOverwritingOnlyWhenTold) {
    ASSERT_TRUE(install_toolkit_translation("FR", RUNTIME_BASE_DIRECTORY));
    const ShownSaveDialog french = look_at_save_dialog(false);
    EXPECT_FALSE(french.asks_before_overwriting);
    EXPECT_TRUE(french.buttons.contains("Annuler")) << french.buttons.join(", ").toStdString();
    // The French labels keep the space before the colon and the mnemonic mark.
    EXPECT_TRUE(french.labels.contains("Voir dans :")) << french.labels.join(", ").toStdString();
    EXPECT_TRUE(french.labels.contains("&Nom de fichier :")) << french.labels.join(", ").toStdString();
    install_toolkit_translation("EN", RUNTIME_BASE_DIRECTORY);
    const ShownSaveDialog english = look_at_save_dialog(true);
    EXPECT_TRUE(english.asks_before_overwriting);
    EXPECT_TRUE(english.buttons.contains("Cancel")) << english.buttons.join(", ").toStdString();
}

// A box or file dialog that was the active window leaves its window active again with the focus
// where it was, so that the keyboard and a screen reader carry on there.
TEST(QtDialogs, AClosedDialogGivesTheActivationBackToItsWindow) {
    QWidget window;
    auto* button = new QPushButton("Upscale", &window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    // Call this before each blocking dialog call. It queues a check that a modal dialog is up,
    // makes it the active window, waits until it really is, then rejects it, so the later wait
    // measures activation coming back to the window.
    const auto close_when_active = [] {
        QTimer::singleShot(0, [] {
            QWidget* dialog = QApplication::activeModalWidget();
            // A failed ASSERT here leaves only the lambda, not the test.
            ASSERT_NE(dialog, nullptr);
            dialog->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            static_cast<QDialog*>(dialog)->reject();
        });
    };
    close_when_active();
    QtDialogBackend().message_box(DialogKind::error, &window, "Failed", "The model could not be installed.");
    // qWaitFor polls until the main window is active again or the wait times out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
    EXPECT_EQ(QApplication::focusWidget(), button);
    close_when_active();
    // Default options; the same close-and-check path is reused for the file dialog.
    QtDialogBackend().open_file(&window, {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
    EXPECT_EQ(QApplication::focusWidget(), button);
}

}  // namespace
}  // namespace orv
