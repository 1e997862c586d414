/*
 * Every lookup falls back instead of failing: a missing catalog or key yields the key itself, the
 * default value, or the fixed title.
 */
#include "i18n/translation.h"

#include "core/text_format.h"


namespace orv {

std::string _tr(const LanguageCatalogs& catalogs, std::string_view language, std::string_view key) {
    // Returning before the lookup keeps an empty key empty even if a catalog stores a text under
    // it.
    if (key.empty()) return {};
    if (const Catalog* catalog = catalogs.find(language))
        if (const std::string* text = catalog->find(key)) return *text;
    return std::string(key);
}

std::string _canonical_text(const LanguageCatalogs& catalogs, std::string_view value) {
    // Each call walks every entry of every catalog until one matches, so a value that no catalog
    // holds costs a full pass.
    for (const Catalog& catalog : catalogs.catalogs)
        for (const auto& [key, text] : catalog.entries())
            if (text == value) return key;
    return std::string(value);
}

std::string _language_setting(const LanguageCatalogs& catalogs, std::string_view language, std::string_view key,
                              std::string_view default_value) {
    if (const Catalog* catalog = catalogs.find(language))
        if (const std::string* text = catalog->find(key)) return trim_whitespace(*text);
    return trim_whitespace(default_value);
}

std::string _compose_app_title(const LanguageCatalogs& catalogs, std::string_view language) {
    const std::string name = _language_setting(catalogs, language, ORV_APP_NAME_KEY);
    const std::string title = _language_setting(catalogs, language, ORV_APP_TITLE_KEY);
    // Trimming the join drops the space when either part is blank: a name "X" and a blank title
    // give "X".
    std::string joined = trim_whitespace(name + " " + title);
    return joined.empty() ? std::string(ORV_TITLE_FALLBACK) : joined;
}

}  // namespace orv
