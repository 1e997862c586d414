#include "i18n/translation.h"

#include <QString>
#include <QStringDecoder>

namespace orv {

std::string trim_whitespace(std::string_view text) {
    const auto is_ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    bool plain_ascii = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) plain_ascii = false;
    if (plain_ascii) {
        std::size_t begin = 0;
        std::size_t end = text.size();
        while (begin < end && is_ascii_space(text[begin])) ++begin;
        while (end > begin && is_ascii_space(text[end - 1])) --end;
        return std::string(text.substr(begin, end - begin));
    }
    // Decoded without dropping a leading byte-order mark: it is not white space.
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString decoded = decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return decoded.trimmed().toStdString();
}

std::string _tr(const LanguageCatalogs& catalogs, std::string_view language, std::string_view key) {
    if (key.empty()) return {};
    if (const Catalog* catalog = catalogs.find(language))
        if (const std::string* text = catalog->find(key)) return *text;
    return std::string(key);
}

std::string _canonical_text(const LanguageCatalogs& catalogs, std::string_view value) {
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
    std::string joined = trim_whitespace(name + " " + title);
    return joined.empty() ? std::string(ORV_TITLE_FALLBACK) : joined;
}

}  // namespace orv
