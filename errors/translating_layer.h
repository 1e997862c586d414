// Installing the translating layer at start-up, after the catalogs are checked and before the
// application's window exists: dialogs and widget texts translate language keys from then on,
// and every error box passes through the friendly replacement.
//
// The dependency runs one way: errors/ uses i18n/ (catalogs, the dialog facade), and i18n/ gets
// the friendly replacement only through the hook installed here, so the facade never links
// errors/. Interface thread only.
#pragma once

namespace orv {

// Installs the dialog hooks (with _orv_friendly_message for error boxes) and then the widget
// hooks. Installing again changes nothing.
void _install_translating_layer();

}  // namespace orv
