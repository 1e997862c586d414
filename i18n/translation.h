// Looking texts up in the language catalogs: a key to its text in a language, a displayed text
// back to its key, raw settings and the application title. Pure functions of the catalogs they
// are given; the application's members of the same names (LanguageContext) pass
// LANGUAGE_CATALOGS and the current language. Interface thread when given LANGUAGE_CATALOGS.
#pragma once

#include "i18n/language_catalogs.h"

#include <string>
#include <string_view>

namespace orv {

// Fallback title when the catalog gives neither a name nor a title. A fixed diagnostic text.
inline constexpr const char* ORV_TITLE_FALLBACK = "PROGRAMM";

// The text of key in language, exactly as stored (possibly blank). The empty key, a key the
// catalog lacks, and any key of a language without a catalog come back unchanged.
std::string _tr(const LanguageCatalogs& catalogs, std::string_view language, std::string_view key);

// The key whose text equals value exactly: catalogs searched DE, EN, ES, FR, IT, each in its own
// key order, first match wins. A value no catalog holds comes back unchanged.
std::string _canonical_text(const LanguageCatalogs& catalogs, std::string_view value);

// The text of key in language, trimmed; when the key is absent, default_value trimmed.
// A present but blank text gives the empty text.
std::string _language_setting(const LanguageCatalogs& catalogs, std::string_view language, std::string_view key,
                              std::string_view default_value = {});

// "<app_name> <app_title>" trimmed, or ORV_TITLE_FALLBACK when that is empty.
std::string _compose_app_title(const LanguageCatalogs& catalogs, std::string_view language);

}  // namespace orv
