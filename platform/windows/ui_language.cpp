/*
 * Maps the user's Windows interface language to one of the program's language codes, reading the
 * language identifier through the given desktop or the system one.
 */
#include "platform/windows/ui_language.h"

namespace orv {

std::optional<std::string> language_code_for_langid(std::uint16_t langid) {
    // The mask keeps only the primary language, so 0x0409 and 0x0809 both give 0x09, "EN".
    switch (langid & 0x3FF) {
        case 0x07: return "DE";
        case 0x09: return "EN";
        case 0x0A: return "ES";
        case 0x0C: return "FR";
        case 0x10: return "IT";
        default: return std::nullopt;
    }
}

std::optional<std::string> windows_ui_language_code(Desktop& desktop) {
    const auto langid = desktop.user_default_ui_language();
    return langid ? language_code_for_langid(*langid) : std::nullopt;
}

std::optional<std::string> windows_ui_language_code() { return windows_ui_language_code(system_desktop()); }

}  // namespace orv
