/*
 * Every setter passes its text through _translate_widget_text. That function returns the text
 * unchanged until the hooks are installed, or when no application is found from the widget. The
 * switch is one process-wide bool shared by all of these functions.
 */
#include "i18n/widget_text.h"

#include "i18n/language_context.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace orv {
namespace {

bool g_installed = false;

QString shown(const QObject* widget, std::string_view text) {
    return QString::fromStdString(_translate_widget_text(widget, text));
}

}  // namespace

void _install_widget_translation_hooks() { g_installed = true; }

bool widget_translation_installed() { return g_installed; }

void _reset_widget_translation_hooks_for_tests() { g_installed = false; }

std::string _translate_widget_text(const QObject* widget, std::string_view text) {
    if (!g_installed) return std::string(text);
    // The application is looked up on every call, not stored; a null result leaves the text as
    // given.
    const LanguageContext* application = _application_from_parent(widget);
    if (!application) return std::string(text);
    return application->_tr(text);
}

void set_text(QLabel* label, std::string_view text) { label->setText(shown(label, text)); }

void set_text(QAbstractButton* button, std::string_view text) { button->setText(shown(button, text)); }

void set_text(QLineEdit* entry, std::string_view text) { entry->setText(shown(entry, text)); }

void set_placeholder_text(QLineEdit* entry, std::string_view text) {
    entry->setPlaceholderText(shown(entry, text));
}

}  // namespace orv
