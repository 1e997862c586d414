// Choosing the interface language without the user: the saved preference (upscaler.bin), else
// the Windows display language, else the process locale, else EN. Interface thread only; never
// fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Asks the operating system for the user's UI language identifier (Windows
// GetUserDefaultUILanguage); nothing when the call fails or the platform has none.
using UiLanguageQuery = std::function<std::optional<std::uint32_t>()>;

// Replaces the query that detection uses (tests); nullptr restores the default, the platform
// layer's GetUserDefaultUILanguage, which answers nothing away from Windows.
void set_ui_language_query(UiLanguageQuery query);

// Primary language (the low ten bits) 7, 9, 10, 12, 16 to DE, EN, ES, FR, IT; nothing otherwise.
std::optional<std::string> _language_from_ui_language_id(std::optional<std::uint32_t> ui_language_id);

// The part of a locale name ("de_DE", "fr-CA", "it_IT.UTF-8") before the first underscore and
// then the first hyphen, upper-cased, when it is a supported code.
std::optional<std::string> _language_from_locale_name(std::string_view locale_name);

// The first of: the UI language, the locale's language, "EN".
std::string _detect_windows_language(std::optional<std::uint32_t> ui_language_id, std::string_view locale_name);
// The same for this process: the installed UI language query and the system locale's name.
std::string _detect_windows_language();

// The code saved in file (UTF-8, trimmed, upper-cased) when it is a supported code; nothing
// for a missing or unreadable file, invalid UTF-8 or any other content.
std::optional<std::string> _read_language_preference(const std::filesystem::path& file);

// The saved preference at _language_file_path(), else the detected language.
std::string _load_application_language();

}  // namespace orv
