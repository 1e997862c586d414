/*
 * Routes every error box through _orv_friendly_message by handing it to the dialog hooks, then
 * installs the widget hooks.
 */
#include "errors/translating_layer.h"

#include "errors/friendly_errors.h"
#include "i18n/dialogs.h"
#include "i18n/widget_text.h"

namespace orv {

void _install_translating_layer() {
    _install_dialog_translation_hooks(
        [](const QObject* parent, const std::string& title, const std::string& message) {
            return _orv_friendly_message(parent, title, message);
        });
    _install_widget_translation_hooks();
}

}  // namespace orv
