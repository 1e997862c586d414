/*
 * Picks the interface language in a fixed order: a supported code saved in the preference file,
 * then the primary language of the Windows UI language identifier, then the language part of the
 * system locale name, then EN. The UI language query is a replaceable function held in one
 * function-local static. Every step that touches the system or a file catches all exceptions and
 * turns them into "nothing", so the next source decides.
 */
#include "i18n/language_detection.h"

#include "i18n/language_catalogs.h"
#include "i18n/ordered_json.h"
#include "core/text_format.h"
#include "i18n/translation.h"
#include "platform/windows/desktop.h"
#include "platform/windows/ui_language.h"

#include <QLocale>
#include <fstream>
#include <sstream>

namespace orv {
namespace fs = std::filesystem;

namespace {

// Widens the platform's 16-bit identifier; nothing from the platform stays nothing.
std::optional<std::uint32_t> system_ui_language() {
    const std::optional<std::uint16_t> langid = system_desktop().user_default_ui_language();
    if (!langid) return std::nullopt;
    return *langid;
}

// Initialised to the platform query on first use; set_ui_language_query overwrites this same
// object.
UiLanguageQuery& ui_language_query() {
    static UiLanguageQuery query = system_ui_language;
    return query;
}

// text upper-cased when that is a supported code. Codes are ASCII, so only ASCII letters are
// raised; anything else cannot become a code.
std::optional<std::string> supported_upper(std::string_view text) {
    // Example: "de" and "De" both become "DE"; "de-at" and "" are not supported codes and give
    // nothing.
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (is_supported_language(upper)) return upper;
    return std::nullopt;
}

std::string system_locale_name() {
    try {
        return QLocale::system().name().toStdString();
    } catch (...) {
        // An empty name yields no code from _language_from_locale_name, so detection falls back to
        // EN.
        return {};
    }
}

}  // namespace

void set_ui_language_query(UiLanguageQuery query) {
    // An empty std::function restores the platform query instead of leaving detection without one.
    ui_language_query() = query ? std::move(query) : UiLanguageQuery(system_ui_language);
}

std::optional<std::string> _language_from_ui_language_id(std::optional<std::uint32_t> ui_language_id) {
    if (!ui_language_id) return std::nullopt;
    // Example: 0x0407 & 0x3FF is 7, which the header maps to DE.
    return language_code_for_langid(static_cast<std::uint16_t>(*ui_language_id & 0x3FF));
}

std::optional<std::string> _language_from_locale_name(std::string_view locale_name) {
    // Example: "fr-CA" has no underscore, so all of it is kept before the hyphen cut leaves "fr".
    // "it_IT.UTF-8" is cut to "it".
    std::string_view language = locale_name.substr(0, locale_name.find('_'));
    language = language.substr(0, language.find('-'));
    return supported_upper(language);
}

std::string _detect_windows_language(std::optional<std::uint32_t> ui_language_id, std::string_view locale_name) {
    if (auto code = _language_from_ui_language_id(ui_language_id)) return *code;
    if (auto code = _language_from_locale_name(locale_name)) return *code;
    return "EN";
}

std::string _detect_windows_language() {
    std::optional<std::uint32_t> ui_language_id;
    try {
        if (const UiLanguageQuery& query = ui_language_query()) ui_language_id = query();
    } catch (...) {
        // A throwing query counts as no identifier, so the locale name decides.
        ui_language_id.reset();
    }
    return _detect_windows_language(ui_language_id, system_locale_name());
}

std::optional<std::string> _read_language_preference(const fs::path& file) {
    try {
        std::error_code ec;
        // The error_code overload makes a missing or inaccessible path give false instead of
        // throwing.
        if (!fs::is_regular_file(file, ec)) return std::nullopt;
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream content;
        content << in.rdbuf();
        const std::string bytes = content.str();
        if (!is_valid_utf8(bytes)) return std::nullopt;
        // Example: a file holding "it" followed by a line break gives "IT".
        return supported_upper(trim_whitespace(bytes));
    } catch (...) {
        return std::nullopt;
    }
}

std::string _load_application_language() {
    if (auto saved = _read_language_preference(_language_file_path())) return *saved;
    return _detect_windows_language();
}

}  // namespace orv
