// The user's Windows interface language as one of the program's language codes. Used by the
// language detection and by the splash; both fall back to the locale when this gives nothing.
// Safe from any thread.
#pragma once

#include "platform/windows/desktop.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orv {

// The code for a Windows language identifier (LANGID), by its primary language (the low ten
// bits): 7 "DE", 9 "EN", 10 "ES", 12 "FR", 16 "IT"; nothing for any other language.
std::optional<std::string> language_code_for_langid(std::uint16_t langid);

// GetUserDefaultUILanguage mapped by language_code_for_langid; nothing away from Windows.
std::optional<std::string> windows_ui_language_code(Desktop& desktop);
std::optional<std::string> windows_ui_language_code();  // on system_desktop()

}  // namespace orv
