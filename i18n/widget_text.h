// Setting the texts of labels, buttons (push buttons, check boxes, switches, radio buttons) and
// entry fields through the translating layer: once installed, a text that is a language key
// shows as the key's text in the language of the application found from the widget; a finished
// text, or any text that is not a key, shows unchanged. Interface thread only.
#pragma once

#include <string>
#include <string_view>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QObject;

namespace orv {

// Turns translation on for the setters below. Installing again changes nothing.
void _install_widget_translation_hooks();
bool widget_translation_installed();
// Tests only: undoes the installation.
void _reset_widget_translation_hooks_for_tests();

// text as the widget would show it: translated for the application found from widget once the
// layer is installed, else unchanged. For widgets of our own that show texts.
std::string _translate_widget_text(const QObject* widget, std::string_view text);

void set_text(QLabel* label, std::string_view text);
void set_text(QAbstractButton* button, std::string_view text);
void set_text(QLineEdit* entry, std::string_view text);
// The grey hint of an empty entry field.
void set_placeholder_text(QLineEdit* entry, std::string_view text);

}  // namespace orv
